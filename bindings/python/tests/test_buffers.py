# SPDX-License-Identifier: ISC
"""Bytes-like arguments: every kind of buffer, writing into writable ones
and in place, and clear errors for the wrong kind or length."""

import array
import ctypes

import pytest

import saferplus
from saferplus import _buffers, bluetooth

KEY = bytes.fromhex("78ae8da840f61247136ec75a68a71cae")
IV = bytes(range(16))
DATA = bytes(range(48))


@pytest.fixture
def key():
    with saferplus.Key(KEY) as k:
        yield k


KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "read-only memoryview of a bytearray": lambda b: memoryview(bytearray(b)).toreadonly(),
    "memoryview slice": lambda b: memoryview(b"xx" + b + b"yy")[2:-2],
    "array of uint32": lambda b: array.array("I", b),
    "ctypes array": lambda b: (ctypes.c_uint8 * len(b)).from_buffer_copy(b),
}

# Every operation on whole blocks or bytes: f(key, data, out) as the
# package calls it.
OPERATIONS = {
    "ecb_encrypt": lambda k, d, o=None: k.ecb_encrypt(d, o),
    "ecb_decrypt": lambda k, d, o=None: k.ecb_decrypt(d, o),
    "cbc_encrypt": lambda k, d, o=None: saferplus.CbcEncryptor(k, IV).update(d, o),
    "cbc_decrypt": lambda k, d, o=None: saferplus.CbcDecryptor(k, IV).update(d, o),
    "cfb_encrypt": lambda k, d, o=None: saferplus.CfbEncryptor(k, IV).update(d, o),
    "cfb_decrypt": lambda k, d, o=None: saferplus.CfbDecryptor(k, IV).update(d, o),
    "ofb": lambda k, d, o=None: saferplus.Ofb(k, IV).update(d, o),
}


@pytest.mark.parametrize("operation", sorted(OPERATIONS))
def test_every_buffer_kind_gives_the_same_bytes_and_writes_in_place(key, operation):
    run = OPERATIONS[operation]
    expected = run(key, DATA)
    assert type(expected) is bytes and len(expected) == len(DATA)
    for kind, make in KINDS.items():
        assert run(key, make(DATA)) == expected, kind
        # Into a separate writable buffer, and in place into the input.
        out = bytearray(len(DATA))
        assert run(key, make(DATA), out) is None and out == expected, kind
        buffer = make(DATA)
        if not memoryview(buffer).readonly:
            assert run(key, buffer, buffer) is None, kind
            assert memoryview(buffer).cast("B").tobytes() == expected, kind
    # In place through two views of the same memory.
    buffer = bytearray(DATA)
    run(key, memoryview(buffer), memoryview(buffer))
    assert buffer == expected
    # Empty input: empty output, nothing else.
    assert run(key, b"") == b""


def test_one_block_operations_in_place_and_into_out(key):
    block = bytearray(DATA[:16])
    key.encrypt(block, block)
    assert bytes(block) == key.encrypt(DATA[:16])
    out = memoryview(bytearray(16))
    key.decrypt(block, out)
    assert out.tobytes() == DATA[:16]


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda k: k.encrypt(bytes(15)), ValueError, "block must be 16 bytes long, not 15"),
        (lambda k: k.decrypt(bytes(17)), ValueError, "block must be 16 bytes long, not 17"),
        (lambda k: k.ecb_encrypt(bytes(20)), ValueError, "whole number of 16-byte blocks, not 20"),
        (lambda k: saferplus.CbcDecryptor(k, IV).update(bytes(1)), ValueError,
         "16-byte blocks, not 1"),
        (lambda k: k.encrypt(DATA[:16], bytearray(15)), ValueError,
         "out must be 16 bytes long, not 15"),
        (lambda k: k.ecb_encrypt(DATA, bytes(48)), TypeError, "out must be writable"),
        (lambda k: k.ecb_encrypt(DATA, memoryview(bytearray(48)).toreadonly()), TypeError,
         "out must be writable"),
        (lambda k: k.encrypt(16), TypeError,
         "block must be a bytes-like object (bytes, bytearray, memoryview), not int"),
        (lambda k: k.encrypt(list(range(16))), TypeError, "not list"),
        (lambda k: k.ecb_encrypt(memoryview(bytes(64))[::2]), TypeError, "contiguous"),
        (lambda k: saferplus.Ofb(k, bytes(15)), ValueError,
         "iv must be 16 bytes long, not 15"),
        (lambda k: saferplus.Ofb(k, None), TypeError, "iv must be a bytes-like object"),
        (lambda k: saferplus.Ofb(KEY, IV), TypeError,
         "key must be a saferplus.Key, not bytes"),
        (lambda k: saferplus.Key(bytes(20)), ValueError,
         "key must be 16, 24 or 32 bytes long, not 20"),
        (lambda k: saferplus.Key(b""), ValueError, "not 0"),
        (lambda k: saferplus.Key("k" * 16), TypeError, "key must be"),
        (lambda k: bluetooth.ar(bytes(16), bytes(15)), ValueError,
         "block must be 16 bytes long, not 15"),
        (lambda k: bluetooth.e1(bytes(16), bytes(16), bytes(5)), ValueError,
         "address must be 6 bytes long, not 5"),
        (lambda k: bluetooth.e21(bytes(16), bytearray(7)), ValueError, "address must be 6 bytes"),
        (lambda k: bluetooth.e22(bytes(16), b"", bytes(6)), ValueError,
         "pin must be 1 to 16 bytes long, not 0"),
        (lambda k: bluetooth.e22(bytes(16), bytes(17), bytes(6)), ValueError,
         "pin must be 1 to 16 bytes long, not 17"),
        (lambda k: bluetooth.e3(bytes(16), bytes(16), bytes(16)), ValueError,
         "cof must be 12 bytes long, not 16"),
        (lambda k: bluetooth.e3(bytes(16), "r" * 16, bytes(12)), TypeError, "rand must be"),
    ],
)
def test_bad_arguments_are_refused_with_their_names(key, call, error, message):
    with pytest.raises(error) as caught:
        call(key)
    assert message in str(caught.value)


@pytest.mark.parametrize("written_in_place", [True, False], ids=["bytes filled in", "copied"])
def test_results_are_bytes_of_their_own(monkeypatch, key, written_in_place):
    # Where CPython allows it the library writes the result into the bytes
    # object returned; elsewhere a scratch buffer is copied out. Either way
    # the caller gets plain bytes that later changes to the input leave alone.
    if not written_in_place:
        monkeypatch.setattr(_buffers, "_BYTES_API", None)
    elif _buffers._BYTES_API is None:
        pytest.skip("this interpreter has no C API to fill a bytes object in")
    data = bytearray(DATA)
    gcm = saferplus.Gcm(key)
    results = [key.ecb_encrypt(data), saferplus.Ctr(key, IV).update(data),
               gcm.seal(bytes(12), data), gcm.encrypt(bytes(12), data)[0],
               saferplus.CbcEncryptor(key, IV).update(b""), key.encrypt(data[:16])]
    expected = [bytes(r) for r in results]
    data[:] = bytes(48)
    assert [type(r) for r in results] == [bytes] * len(results)
    assert results == expected
    assert results[0] == bytes(OPERATIONS["ecb_encrypt"](key, DATA))
    assert gcm.open(bytes(12), results[2]) == DATA


@pytest.mark.parametrize("written_in_place", [True, False], ids=["bytes filled in", "copied"])
def test_a_result_cut_short_by_an_error_is_wiped(monkeypatch, key, written_in_place):
    if not written_in_place:
        monkeypatch.setattr(_buffers, "_BYTES_API", None)
    made = []

    class Recorded(_buffers.Result):
        __slots__ = ()

        def __init__(self, size):
            super().__init__(size)
            made.append(self)

    monkeypatch.setattr(_buffers, "Result", Recorded)
    monkeypatch.setattr(_buffers, "CHUNK", 16)  # one C call per block
    calls = []

    def second_call_fails(i, o, n):
        calls.append(n)
        return -1 if len(calls) == 2 else 0

    with pytest.raises(ValueError):
        _buffers.transform(DATA, None, 16, lambda i, o, n: key.ecb_encrypt(
            ctypes.string_at(i, 16), (ctypes.c_char * 16).from_address(o)) or
            second_call_fails(i, o, n))
    assert len(calls) == 2 and len(made) == 1
    assert ctypes.string_at(made[0].address, 48) == bytes(48)


HEX = "000102030405060708090a0b0c0d0e0f"


@pytest.mark.parametrize(
    "call,advice",
    [
        # Binary values are written as hex: encoding would make the digits
        # the bytes (a 32-character key string would even be a valid key).
        (lambda k: saferplus.Key(HEX), "for hex digits use bytes.fromhex(key)"),
        (lambda k: saferplus.Key.from_record("00" * 529), "bytes.fromhex(record)"),
        (lambda k: k.encrypt(HEX), "bytes.fromhex(block)"),
        (lambda k: saferplus.CbcEncryptor(k, HEX), "bytes.fromhex(iv)"),
        (lambda k: saferplus.Ctr(k, HEX), "bytes.fromhex(counter)"),
        (lambda k: saferplus.Gcm(k).seal(HEX[:24], b"m"), "bytes.fromhex(nonce)"),
        (lambda k: saferplus.EaxDecryptor(k, HEX), "bytes.fromhex(nonce)"),
        (lambda k: saferplus.Eax(k).decrypt(b"n", b"abc", HEX), "bytes.fromhex(tag)"),
        (lambda k: saferplus.Cmac(k).verify(HEX), "bytes.fromhex(tag)"),
        (lambda k: bluetooth.e1(bytes(16), bytes(16), "7ca89b233c2d"),
         "bytes.fromhex(address)"),
        # Messages, associated data and PINs are text often enough.
        (lambda k: saferplus.Ctr(k, IV).update("attack at dawn"),
         "data must be a bytes-like object (bytes, bytearray, memoryview), not str: "
         "encode the text first"),
        (lambda k: saferplus.Gcm(k).seal(bytes(12), b"m", "header"),
         "aad must be a bytes-like object (bytes, bytearray, memoryview), not str: "
         "encode the text first"),
        (lambda k: saferplus.cmac(k, "text"), "encode the text first"),
        (lambda k: bluetooth.e22(bytes(16), "1234", bytes(6)),
         "pin must be a bytes-like object (bytes, bytearray, memoryview), not str: "
         "encode the text first"),
        (lambda k: k.ecb_encrypt(DATA, "x" * 48), "out must be a bytes-like object "
         "(bytes, bytearray, memoryview), not str: pass a bytearray to write into"),
    ],
)
def test_a_str_argument_is_refused_with_the_fix_for_its_kind(key, call, advice):
    with pytest.raises(TypeError) as caught:
        call(key)
    assert advice in str(caught.value)
    if "fromhex" in advice:
        assert "encode the text" not in str(caught.value)


def test_partial_overlap_is_refused_and_leaves_the_buffer_alone(key):
    buffer = bytearray(DATA + bytes(16))
    view = memoryview(buffer)
    for operation in ("ecb_encrypt", "cfb_encrypt"):
        with pytest.raises(ValueError, match="overlaps data without being the same memory"):
            OPERATIONS[operation](key, view[:48], view[16:64])
    assert buffer == DATA + bytes(16)
    # Adjacent is not overlapping.
    OPERATIONS["ecb_encrypt"](key, view[:32], view[32:64])
    assert bytes(buffer[32:]) == key.ecb_encrypt(DATA[:32])


def test_a_buffer_is_let_go_after_the_call(key):
    # The ctypes view is released after the call: the bytearray is free again.
    buffer = bytearray(DATA)
    key.ecb_encrypt(buffer, buffer)
    buffer.extend(b"more")
    assert len(buffer) == 52


def test_bluetooth_takes_every_buffer_kind():
    k, r, a = bytes(range(16)), bytes(range(16, 32)), bytes(range(6))
    expected = bluetooth.e1(k, r, a)
    for kind, make in KINDS.items():
        if kind == "array of uint32":
            continue  # 6 bytes is no whole number of uint32
        assert bluetooth.e1(make(k), make(r), make(a)) == expected, kind
    assert bluetooth.e22(r, bytearray(b"1234"), a) == bluetooth.e22(r, b"1234", a)


def test_results_leave_ctypes_pythonapi_as_it_was():
    # The results written in place use prototypes of their own: the shared
    # ctypes.pythonapi functions keep ctypes' defaults for other code.
    key = saferplus.Key(bytes(16))
    assert len(saferplus.Ctr(key, bytes(16)).update(bytes(100))) == 100
    for name in ("PyBytes_AsString", "PyBytes_FromStringAndSize"):
        function = getattr(ctypes.pythonapi, name)
        assert function.restype is ctypes.c_int and function.argtypes is None, name
