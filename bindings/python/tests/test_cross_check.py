"""Random inputs through the package and through the command-line tool,
which runs the same C library by its own path: the answers must agree."""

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
