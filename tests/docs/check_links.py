#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Every relative link of the README, the project files and docs/ resolves.

  check_links.py SOURCE_DIR

A link names a file of the tree (the plot, a header, another page) and, for
a Markdown page, optionally one of its headings (`page.md#anchor`, the
anchor as the usual renderers make it: lower case, punctuation dropped,
spaces as hyphens). Links inside code blocks and to other sites are not
followed. Pages moved or headings renamed show up here as broken links.
"""
import glob
import os
import re
import sys


def anchors(path):
    found, in_code = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            elif not in_code and (m := re.match(r"#+ (.*)", line)):
                title = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower())
                found.add(title.replace(" ", "-"))
    return found


def main():
    root = sys.argv[1]
    pages = [os.path.join(root, p) for p in ("README.md", "SECURITY.md", "CHANGELOG.md")]
    pages += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    broken = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            name = os.path.relpath(page, root)
            if not os.path.exists(full):
                print(f"{name}: {target}: no such file")
                broken += 1
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                print(f"{name}: {target}: no such heading")
                broken += 1
    print(f"{len(pages)} pages, {broken} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
