"""The type hints hold: the package, and a caller using it, pass mypy's
strict mode (where mypy is installed: Debian's mypy)."""

import os
import subprocess
import sys

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CALLER = '''
import saferplus
from saferplus import bluetooth

with saferplus.Key(bytes(16)) as key:
    block: bytes = key.encrypt(bytes(16))
    buffer = bytearray(32)
    nothing: None = saferplus.CbcEncryptor(key, bytes(16)).update(buffer, out=buffer)
    stream: bytes = saferplus.Ofb(key, bytes(16)).update(memoryview(b"abc"))
sres: bytes = bluetooth.e1(bytes(16), bytes(16), bytes(6)).sres
'''


def test_strict_mypy_on_the_package_and_a_caller(tmp_path):
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode:
        pytest.skip(f"{sys.executable} has no mypy (on Debian: apt-get install mypy)")
    (tmp_path / "caller.py").write_text(CALLER)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
         os.path.join(PACKAGE_ROOT, "saferplus"), str(tmp_path / "caller.py")],
        capture_output=True, text=True, timeout=300, cwd=tmp_path,
        env=dict(os.environ, MYPYPATH=PACKAGE_ROOT))
    assert done.returncode == 0, done.stdout + done.stderr
