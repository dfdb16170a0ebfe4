# SPDX-License-Identifier: ISC
"""The Python page's example (docs/python.md) runs and prints what the page says."""

import os
import re
import subprocess
import sys

from conftest import DATA

PAGE = os.path.join(DATA, "..", "..", "docs", "python.md")


def test_the_documented_example_prints_what_it_shows():
    with open(PAGE) as f:
        section = f.read()
    example = r"<<'EOF'\n(.*?)\nEOF\n```\n\nprints\n\n```\n(.*?)```"
    code, shown = re.search(example, section, re.S).groups()
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "-"], input=code, capture_output=True, text=True,
                          timeout=60, env=dict(os.environ, PYTHONPATH=package_root))
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
