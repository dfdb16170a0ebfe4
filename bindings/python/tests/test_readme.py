"""The README's Python example runs and prints what the README says."""

import os
import re
import subprocess
import sys

from conftest import DATA

README = os.path.join(DATA, "..", "..", "README.md")


def test_the_readme_example_prints_what_it_shows():
    with open(README) as f:
        text = f.read()
    section = text[text.index("\n## Python\n"):]
    section = section[: section.index("\n## ", 1)]
    example = r"<<'EOF'\n(.*?)\nEOF\n```\n\nprints\n\n```\n(.*?)```"
    code, shown = re.search(example, section, re.S).groups()
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "-"], input=code, capture_output=True, text=True,
                          timeout=60, env=dict(os.environ, PYTHONPATH=package_root))
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
