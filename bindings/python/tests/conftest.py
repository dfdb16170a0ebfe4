# SPDX-License-Identifier: ISC
"""Shared helpers for the binding's tests.

Environment (set by ctest): SAFERPLUS_LIBRARY, the library under test;
SAFERPLUS_TEST_DATA, the known-answer files (tests/data); SAFERPLUS_TOOL,
the command-line tool built from the same library, for the cross-checks.
"""

import os
import shlex
import subprocess
from typing import Dict, List, Tuple

import pytest

DATA = os.environ.get(
    "SAFERPLUS_TEST_DATA",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "data"),
)


def kat(name: str) -> List[Tuple[str, Dict[str, bytes]]]:
    """The records of tests/data/NAME: (section, {field: bytes}) each."""
    records: List[Tuple[str, Dict[str, bytes]]] = []
    section, current = "", {}
    with open(os.path.join(DATA, name)) as f:
        for line in f.read().splitlines() + [""]:
            line = line.strip()
            if line.startswith("#"):
                continue
            if not line or line.startswith("["):
                if current:
                    records.append((section, current))
                current = {}
                if line:
                    section = line.strip("[]")
                continue
            field, value = (part.strip() for part in line.split("=", 1))
            current[field] = bytes.fromhex(value)
    assert records, f"no records in {name}"
    return records


@pytest.fixture(scope="session")
def tool():
    """Runs the command-line tool: tool(*args, data=b"") -> stdout bytes."""
    command = os.environ.get("SAFERPLUS_TOOL")
    if not command:
        pytest.skip("SAFERPLUS_TOOL is not set: no tool to cross-check against")

    def run(*args: str, data: bytes = b"") -> bytes:
        done = subprocess.run(
            [*shlex.split(command), *args], input=data, capture_output=True, timeout=120
        )
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        return done.stdout

    return run
