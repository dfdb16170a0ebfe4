#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Every source file of the tree carries the licence's SPDX line near its top.

usage: check_spdx.py [--add] [ROOT]

With --add, the line is written where it is missing (after a shebang or an
XML declaration), in the file's own comment syntax; without it, the files
that lack it are listed and the exit status is 1.
"""
import os
import sys

TAG = "SPDX-License-Identifier: ISC"
# Folders of data, documentation and build output, relative to the root;
# and caches anywhere.
SKIP_PATHS = {".git", "docs", "tests/data", "tests/fuzz/corpus"}
SKIP_NAMES = {"__pycache__", ".pytest_cache", ".mypy_cache"}


def comment_for(name):
    base = os.path.basename(name)
    ext = os.path.splitext(base)[1]
    if ext == ".h" and os.path.basename(os.path.dirname(os.path.abspath(name))) == "include":
        return "/* " + TAG + " */"  # the C headers, which C90 code includes too
    if ext in (".c", ".cpp", ".h", ".hpp", ".java"):
        return "// " + TAG
    if ext in (".py", ".sh", ".cmake", ".toml") or base in ("CMakeLists.txt", "run", "proguard.txt", "saferplus.pc.in", "saferplusConfig.cmake.in", ".clang-format") or base.startswith("saferplus.bash"):
        return "# " + TAG
    if ext == ".map":
        return "/* " + TAG + " */"
    if ext == ".xml":
        return "<!-- " + TAG + " -->"
    if base.endswith(".1.in") or base.endswith(".1"):
        return '.\\" ' + TAG
    return None


def sources(root):
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)

        def kept(d):
            path = d if rel == "." else os.path.join(rel, d)
            top_build = rel == "." and d.startswith("build")
            return path not in SKIP_PATHS and d not in SKIP_NAMES and not top_build

        dirs[:] = [d for d in dirs if kept(d)]
        for f in files:
            path = os.path.join(top, f)
            if os.path.islink(path):
                continue
            c = comment_for(path)
            if c:
                yield path, c


def main():
    add = "--add" in sys.argv[1:]
    args = [a for a in sys.argv[1:] if a != "--add"]
    root = args[0] if args else "."
    missing = []
    for path, c in sources(root):
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        head = "\n".join(text.splitlines()[:3])
        if TAG in head:
            continue
        if not add:
            missing.append(path)
            continue
        lines = text.splitlines(keepends=True)
        at = 1 if lines and (lines[0].startswith("#!") or lines[0].startswith("<?xml")) else 0
        lines.insert(at, c + "\n")
        with open(path, "w", encoding="utf-8") as fh:
            fh.write("".join(lines))
    for m in missing:
        print("no SPDX line: " + os.path.relpath(m, root))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
