# SPDX-License-Identifier: ISC
"""Keys (wiping, closing, the record) and the stream objects (the register
across calls, in pieces, on many threads)."""

import array
import copy
import gc
import pickle
import random
import threading
import time

import pytest

import saferplus
from saferplus import _buffers

rng = random.Random(7)
IV = bytes(range(16))
STREAMS = [
    (saferplus.CbcEncryptor, saferplus.CbcDecryptor, 16),
    (saferplus.CfbEncryptor, saferplus.CfbDecryptor, 1),
    (saferplus.Ofb, saferplus.Ofb, 1),
]


def record_bytes(key):
    return bytes(key._record)


def test_with_block_and_close_wipe_the_record_and_refuse_further_use():
    key = saferplus.Key(bytes(range(32)))
    record = key._record  # the memory the library reads
    with key as k:
        assert k is key and k.key_size == 32 and not k.closed
        assert any(bytes(record)) and bytes(record)[528] == 32
    assert key.closed and bytes(record) == bytes(529)
    for use in (
        lambda: key.encrypt(bytes(16)),
        lambda: key.ecb_decrypt(bytes(32)),
        lambda: key.record(),
        lambda: key.key_size,
        lambda: saferplus.Ofb(key, IV),
    ):
        with pytest.raises(ValueError, match="the key is closed"):
            use()
    key.close()  # twice is fine
    with pytest.raises(ValueError, match="the key is closed"):
        with key:
            pass


def test_a_collected_key_wipes_its_record_and_any_buffer_kind_makes_the_same_key():
    secret = bytes(range(100, 116))
    key = saferplus.Key(bytearray(secret))
    record = key._record
    expected = key.encrypt(IV)
    for kind in (secret, memoryview(secret), memoryview(bytearray(secret)), array.array("B", secret)):
        with saferplus.Key(kind) as other:
            assert other.encrypt(IV) == expected
    del key
    gc.collect()
    assert bytes(record) == bytes(529)


def test_a_stream_refuses_a_key_closed_under_it():
    key = saferplus.Key(bytes(16))
    stream = saferplus.CfbEncryptor(key, IV)
    key.close()
    with pytest.raises(ValueError, match="the key is closed"):
        stream.update(b"abc")


def test_a_closed_stream_wipes_its_register():
    with saferplus.Key(bytes(16)) as key:
        with saferplus.Ofb(key, IV) as stream:
            stream.update(b"x" * 20)
            register = stream._buffer
        assert stream.closed and bytes(register) == bytes(16)
        with pytest.raises(ValueError, match="the Ofb is closed"):
            stream.update(b"x")
        assert not key.closed


def test_record_round_trip_and_bad_records():
    with saferplus.Key(bytes(range(24))) as key:
        record = key.record()
        assert isinstance(record, bytearray) and len(record) == 529 and record[528] == 24
        with saferplus.Key.from_record(record) as copy_of_key:
            assert copy_of_key.key_size == 24
            assert copy_of_key.encrypt(IV) == key.encrypt(IV)
        for bad, message in ((record[:528], "record must be 529 bytes long, not 528"),
                             (bytes(529), "its key-length byte is 0")):
            with pytest.raises(ValueError, match=message):
                saferplus.Key.from_record(bad)


def test_a_key_is_not_pickled_or_copied():
    with saferplus.Key(bytes(16)) as key:
        for attempt in (pickle.dumps, copy.copy, copy.deepcopy):
            with pytest.raises(TypeError, match="not copied or pickled"):
                attempt(key)
        assert "00" not in repr(key) and repr(key) == "<saferplus.Key 128-bit>"


@pytest.mark.parametrize("encryptor,decryptor,unit", STREAMS,
                         ids=lambda v: getattr(v, "__name__", ""))
def test_pieces_of_any_split_equal_one_call(encryptor, decryptor, unit):
    with saferplus.Key(rng.randbytes(16)) as key:
        message = rng.randbytes(unit * 257)
        whole = encryptor(key, IV).update(message)
        for _ in range(5):
            cuts = sorted(rng.randrange(0, 258) * unit for _ in range(6))
            pieces = [message[a:b] for a, b in zip([0] + cuts, cuts + [len(message)])]
            enc, dec = encryptor(key, IV), decryptor(key, IV)
            ciphertext = b"".join(enc.update(p) for p in pieces)
            assert ciphertext == whole
            # Decrypted in place, piece by piece through views of one buffer.
            buffer = bytearray(ciphertext)
            view = memoryview(buffer)
            for a, b in zip([0] + cuts, cuts + [len(message)]):
                dec.update(view[a:b], view[a:b])
            assert buffer == message
            assert enc.iv == dec.iv


@pytest.mark.parametrize("encryptor,decryptor,unit", STREAMS,
                         ids=lambda v: getattr(v, "__name__", ""))
def test_buffers_larger_than_one_c_call_go_in_pieces(monkeypatch, encryptor, decryptor, unit):
    with saferplus.Key(rng.randbytes(32)) as key:
        message = rng.randbytes(16 * 40 + (0 if unit == 16 else 5))
        enc = encryptor(key, IV)
        expected = enc.update(message)
        monkeypatch.setattr(_buffers, "CHUNK", 48)
        calls = []
        real = type(enc)._crypt
        monkeypatch.setattr(type(enc), "_crypt", lambda *a: calls.append(a[3]) or real(*a))
        chunked = encryptor(key, IV)
        assert chunked.update(message) == expected and chunked.iv == enc.iv
        assert max(calls) == 48 // unit and len(calls) == -(-len(message) // 48)
        monkeypatch.undo()
        assert decryptor(key, IV).update(expected) == message


def test_one_key_shared_by_many_threads():
    with saferplus.Key(rng.randbytes(16)) as key:
        messages = [rng.randbytes(16 * 512) for _ in range(8)]
        expected = [saferplus.CbcEncryptor(key, IV).update(m) for m in messages]
        results = [None] * len(messages)

        def work(i):
            for _ in range(20):
                got = saferplus.CbcEncryptor(key, IV).update(messages[i])
                back = saferplus.CbcDecryptor(key, IV).update(got)
                if got != expected[i] or back != messages[i]:
                    results[i] = "mismatch"
                    return
            results[i] = "ok"

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(messages))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert results == ["ok"] * len(messages)


def test_a_close_during_a_call_waits_with_its_wipe_until_the_call_returns():
    # Deterministic: a call in progress is what _use() marks.
    key = saferplus.Key(bytes(range(16)))
    record = key._record
    with key._use():
        key.close()
        assert key.closed and bytes(record) != bytes(529)
        with pytest.raises(ValueError, match="the key is closed"):
            key.encrypt(bytes(16))
    assert bytes(record) == bytes(529)

    # A real race: every block of a long call made while another thread
    # closes the key is right, or the call is refused as a whole.
    secret = rng.randbytes(16)
    block = saferplus.Key(secret).encrypt(bytes(16))
    for attempt in range(5):
        key = saferplus.Key(secret)
        record = key._record
        outcome = []

        def work():
            try:
                outcome.append(key.ecb_encrypt(bytes(16 * 1024 * 1024)))
            except ValueError as error:
                outcome.append(error)

        worker = threading.Thread(target=work)
        worker.start()
        time.sleep(0.002 * attempt)  # into the call, most of the time
        key.close()
        worker.join()
        result = outcome[0]
        if isinstance(result, bytes):
            assert result == block * (1024 * 1024)
        else:
            assert "closed" in str(result)
        assert bytes(record) == bytes(529)


def test_scratch_copies_of_read_only_inputs_are_wiped(monkeypatch):
    wiped = []  # (before, after) for every wipe of a scratch copy
    real = _buffers.wipe

    def spy(buffer):
        before = bytes(buffer)
        real(buffer)
        wiped.append((before, bytes(buffer)))

    monkeypatch.setattr(_buffers, "wipe", spy)
    secret = bytes(range(1, 17))
    saferplus.Key(memoryview(bytearray(secret)).toreadonly()).close()
    assert (secret, bytes(16)) in wiped
