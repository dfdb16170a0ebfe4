# SPDX-License-Identifier: ISC
"""Random inputs through the package and through the command-line tool,
which runs the same C library by its own path: the answers must agree."""

import ctypes
import random

import pytest

import saferplus
from saferplus import bluetooth

rng = random.Random(2024)

MODES = {
    "ecb": None,
    "cbc": (saferplus.CbcEncryptor, saferplus.CbcDecryptor),
    "cfb": (saferplus.CfbEncryptor, saferplus.CfbDecryptor),
    "ofb": (saferplus.Ofb, saferplus.Ofb),
}


@pytest.mark.parametrize("mode", sorted(MODES))
@pytest.mark.parametrize("key_size", saferplus.KEY_SIZES)
def test_modes_agree_with_the_tool(tool, mode, key_size):
    k, iv = rng.randbytes(key_size), rng.randbytes(16)
    size = 16 * 300 if mode in ("ecb", "cbc") else 4801
    data = rng.randbytes(size)
    args = ["--mode", mode, "--key", k.hex()]
    args += ["--no-padding"] if mode in ("ecb", "cbc") else []
    args += [] if mode == "ecb" else ["--iv", iv.hex()]
    expected = tool("encrypt", *args, data=data)
    with saferplus.Key(k) as key:
        if MODES[mode] is None:
            assert key.ecb_encrypt(data) == expected
            assert key.ecb_decrypt(expected) == data
        else:
            encryptor, decryptor = MODES[mode]
            assert encryptor(key, iv).update(data) == expected
            assert decryptor(key, iv).update(expected) == data


def test_bluetooth_functions_agree_with_the_tool(tool):
    def hexes(*values):
        return [v.hex() for v in values]

    for _ in range(4):
        k, r, a, cof = rng.randbytes(16), rng.randbytes(16), rng.randbytes(6), rng.randbytes(12)
        for name, function in (("ar", bluetooth.ar), ("ar-prime", bluetooth.ar_prime)):
            out = tool("bt", name, "--key", k.hex(), "--rand", r.hex()).split()
            assert [function(k, r).hex()] == [o.decode() for o in out]
        sres, aco = bluetooth.e1(k, r, a)
        out = tool("bt", "e1", "--key", k.hex(), "--rand", r.hex(), "--address", a.hex()).split()
        assert [o.decode() for o in out] == ["SRES", sres.hex(), "ACO", aco.hex()]
        out = tool("bt", "e21", "--rand", r.hex(), "--address", a.hex())
        assert out.decode().split() == hexes(bluetooth.e21(r, a))
        out = tool("bt", "e3", "--key", k.hex(), "--rand", r.hex(), "--cof", cof.hex())
        assert out.decode().split() == hexes(bluetooth.e3(k, r, cof))
    for pin_length in range(1, 17):
        r, a, pin = rng.randbytes(16), rng.randbytes(6), rng.randbytes(pin_length)
        out = tool("bt", "e22", "--rand", r.hex(), "--pin", pin.hex(), "--address", a.hex())
        assert out.decode().split() == hexes(bluetooth.e22(r, pin, a))


def test_modes_agree_with_the_libraries_one_call_functions():
    """The package uses the bulk entry points; the original one-block and
    one-call C functions, called here directly, must give the same."""
    lib = ctypes.CDLL(saferplus.library_path)
    u8p = ctypes.POINTER(ctypes.c_uint8)

    def buf(data):
        return (ctypes.c_uint8 * len(data)).from_buffer_copy(data)

    for key_size in saferplus.KEY_SIZES:
        k, iv, data = rng.randbytes(key_size), rng.randbytes(16), rng.randbytes(16 * 33)
        ks = (ctypes.c_uint8 * 529)()
        assert lib.safer_init(buf(k), key_size, ks) == 1
        with saferplus.Key(k) as key:
            assert bytes(ks) == bytes(key.record())
            # ECB and CBC one block at a time.
            ecb, cbc, chain = b"", b"", iv
            for i in range(0, len(data), 16):
                out = (ctypes.c_uint8 * 16)()
                assert lib.safer_ecbencode(buf(data[i:i + 16]), out, ks) == 0
                ecb += bytes(out)
                assert lib.safer_cbcencode(buf(data[i:i + 16]), out, buf(chain), ks) == 0
                chain = bytes(out)
                cbc += chain
            assert key.ecb_encrypt(data) == ecb
            assert saferplus.CbcEncryptor(key, iv).update(data) == cbc
            # CFB-8 and OFB-8 in one call each, with the register after it.
            for name, stream in (("safer_cfbencode", saferplus.CfbEncryptor),
                                 ("safer_cfbdecode", saferplus.CfbDecryptor),
                                 ("safer_ofbencode", saferplus.Ofb)):
                out, register = (ctypes.c_uint8 * len(data))(), buf(iv)
                function = getattr(lib, name)
                function.argtypes = [u8p, u8p, ctypes.c_uint32, u8p, u8p]
                assert function(buf(data), out, len(data), register, ks) == 0
                ours = stream(key, iv)
                assert ours.update(data) == bytes(out), name
                assert ours.iv == bytes(register), name
