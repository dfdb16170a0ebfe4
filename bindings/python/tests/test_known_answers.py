# SPDX-License-Identifier: ISC
"""The known-answer files the C tests use, through the Python package."""

import pytest

import saferplus
from saferplus import bluetooth
from conftest import kat

STREAMS = {
    "cbc.txt": (saferplus.CbcEncryptor, saferplus.CbcDecryptor),
    "cfb.txt": (saferplus.CfbEncryptor, saferplus.CfbDecryptor),
    "ofb.txt": (saferplus.Ofb, saferplus.Ofb),
}


@pytest.mark.parametrize("record", [r for _, r in kat("ecb.txt")],
                         ids=lambda r: f"{r['Key'].hex()[:8]}/{len(r['Key'])}")
def test_ecb_known_answers_one_block_and_bulk(record):
    with saferplus.Key(record["Key"]) as key:
        assert key.encrypt(record["In"]) == record["Out"]
        assert key.decrypt(record["Out"]) == record["In"]
        assert key.ecb_encrypt(record["In"] * 5) == record["Out"] * 5
        assert key.ecb_decrypt(record["Out"] * 5) == record["In"] * 5


@pytest.mark.parametrize("name", sorted(STREAMS))
def test_stream_known_answers_and_final_register(name):
    encryptor, decryptor = STREAMS[name]
    for _, r in kat(name):
        with saferplus.Key(r["Key"]) as key:
            enc = encryptor(key, r["IV"])
            assert enc.update(r["In"]) == r["Out"]
            # CBC's register is the last ciphertext block.
            assert enc.iv == r.get("IVOut", r["Out"][-16:])
            assert decryptor(key, r["IV"]).update(r["Out"]) == r["In"]


BLUETOOTH = {
    "Ar": lambda r: bluetooth.ar(r["Key"], r["In"]),
    "E1": lambda r: tuple(bluetooth.e1(r["Key"], r["Rand"], r["Address"])),
    "E21": lambda r: bluetooth.e21(r["Rand"], r["Address"]),
    "E22": lambda r: bluetooth.e22(r["Rand"], r["Pin"], r["Address"]),
    "E3": lambda r: bluetooth.e3(r["Key"], r["Rand"], r["Cof"]),
}


@pytest.mark.parametrize("section,record", kat("bluetooth.txt"),
                         ids=lambda v: v if isinstance(v, str) else "")
def test_bluetooth_sample_data(section, record):
    expected = (record["Sres"], record["Aco"]) if section == "E1" else record["Out"]
    assert BLUETOOTH[section](record) == expected


def test_ar_is_the_block_cipher_in_reversed_byte_order():
    k = bytes(range(16))
    x = bytes(range(100, 116))
    with saferplus.Key(k[::-1]) as key:
        assert bluetooth.ar(k, x) == key.encrypt(x[::-1])[::-1]
