# SPDX-License-Identifier: ISC
"""The type hints hold: the package, and a caller using it, pass mypy's
strict mode (where mypy is installed: Debian's mypy)."""

import os
import subprocess
import sys

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CALLER = '''
from typing import Tuple

import saferplus
from saferplus import bluetooth

with saferplus.Key(bytes(16)) as key:
    block: bytes = key.encrypt(bytes(16))
    buffer = bytearray(32)
    nothing: None = saferplus.CbcEncryptor(key, bytes(16)).update(buffer, out=buffer)
    stream: bytes = saferplus.Ofb(key, bytes(16)).update(memoryview(b"abc"))
    ctr: bytes = saferplus.Ctr(key, bytes(16)).update(b"abc")
    with saferplus.Cfb128Decryptor(key, bytes(16)) as cfb:
        none: None = cfb.update(buffer, buffer)
    tag: bytes = saferplus.cmac(key, b"message", tag_size=8)
    saferplus.cmac_verify(key, b"message", tag, tag_size=8)
    with saferplus.Cmac(key) as mac:
        mac.update(memoryview(buffer))
        mac_tag: bytes = mac.digest()
    gcm = saferplus.Gcm(key, tag_size=12)
    sealed: bytes = gcm.seal(bytes(12), b"plain", b"aad")
    opened: bytes = gcm.open(bytes(12), sealed, b"aad")
    pair: Tuple[bytes, bytes] = saferplus.Eax(key).encrypt(b"n", b"plain")
    detached: bytes = saferplus.Eax(key).encrypt(b"n", buffer, b"", buffer)
    into: None = saferplus.Eax(key).decrypt(b"n", buffer, detached, b"", buffer)
    with saferplus.GcmEncryptor(key, bytes(12)) as enc:
        enc.aad(b"aad")
        piece: bytes = enc.update(b"plain")
        final: bytes = enc.finish()
    with saferplus.EaxDecryptor(key, b"n") as dec:
        dec.update(buffer, buffer)
        try:
            dec.verify(final)
        except saferplus.InvalidTag as error:
            failure: ValueError = error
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
