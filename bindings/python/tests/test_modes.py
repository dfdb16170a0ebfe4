# SPDX-License-Identifier: ISC
"""The general modes: CTR, CFB-128, OFB-128, CMAC, EAX and GCM against the
model answers of tests/data/modes.txt, in pieces and in one call, bad tags
(nothing released), bad arguments, the states' layout and their wiping."""

import array
import copy
import ctypes
import gc
import inspect
import pickle
import os
import random
import subprocess
import threading

import pytest

import saferplus
from saferplus import _aead, _state
from conftest import kat

rng = random.Random(38)
IV = bytes(range(16))
RECORDS = kat("modes.txt")

STREAMS = {
    "CTR": (saferplus.Ctr, saferplus.Ctr, "Counter"),
    "CFB128": (saferplus.Cfb128Encryptor, saferplus.Cfb128Decryptor, "IV"),
    "OFB128": (saferplus.Ofb128, saferplus.Ofb128, "IV"),
}
AEADS = {
    "EAX": (saferplus.Eax, saferplus.EaxEncryptor, saferplus.EaxDecryptor),
    "GCM": (saferplus.Gcm, saferplus.GcmEncryptor, saferplus.GcmDecryptor),
}


def records(*sections):
    found = [r for s, r in RECORDS if s in sections]
    assert found, sections
    return found


def splits(data, count=4):
    """data cut at random places into count + 1 pieces (some empty)."""
    cuts = sorted(rng.randrange(0, len(data) + 1) for _ in range(count))
    return [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]


def label(section):
    return lambda r: f"{section}/{len(r['Key'])}/{len(r.get('In', r.get('Msg', b'')))}"


@pytest.fixture
def key():
    with saferplus.Key(bytes(range(16))) as k:
        yield k


def test_state_layout_is_that_of_the_c_structs_and_states_are_aligned(key):
    program = os.environ.get("SAFERPLUS_STATE_LAYOUT")
    if not program:
        pytest.skip("SAFERPLUS_STATE_LAYOUT is not set: no C layout to compare with")
    lines = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    c_layout = {
        name: (int(size), int(align)) for name, size, align in map(str.split, lines.splitlines())
    }
    assert c_layout == _state.LAYOUT
    owners = [saferplus.Ctr(key, bytes(16)), saferplus.Cfb128Encryptor(key, bytes(16)),
              saferplus.Ofb128(key, bytes(16)), saferplus.Cmac(key),
              saferplus.EaxEncryptor(key, b""), saferplus.GcmDecryptor(key, bytes(12))]
    for _ in range(20):  # allocations land at various addresses
        owners.append(saferplus.GcmEncryptor(key, bytes(12)))
    for owner in owners:
        size, alignment = _state.LAYOUT[owner._mode]
        assert owner._address % alignment == 0
        start = owner._address - ctypes.addressof(owner._buffer)
        assert 0 <= start and start + size <= len(owner._buffer)


@pytest.mark.parametrize("section", sorted(STREAMS))
def test_stream_model_answers_in_one_call_in_pieces_and_in_place(section):
    encryptor, decryptor, start = STREAMS[section]
    for r in records(section):
        with saferplus.Key(r["Key"]) as key:
            assert encryptor(key, r[start]).update(r["In"]) == r["Out"]
            assert decryptor(key, r[start]).update(r["Out"]) == r["In"]
            for _ in range(3):
                with encryptor(key, r[start]) as enc:
                    assert b"".join(enc.update(p) for p in splits(r["In"])) == r["Out"]
                buffer = bytearray(r["Out"])
                view = memoryview(buffer)
                dec, at = decryptor(key, r[start]), 0
                for piece in splits(r["Out"]):
                    dec.update(view[at:at + len(piece)], view[at:at + len(piece)])
                    at += len(piece)
                assert buffer == r["In"]


def test_ctr_counts_over_the_whole_block_and_wraps():
    with saferplus.Key(bytes(16)) as key:
        last = b"\xff" * 16
        keystream = saferplus.Ctr(key, last).update(bytes(32))
        assert keystream == key.encrypt(last) + key.encrypt(bytes(16))


@pytest.mark.parametrize("r", records("CMAC"), ids=label("CMAC"))
def test_cmac_model_answers_one_shot_incremental_and_short_tags(r):
    with saferplus.Key(r["Key"]) as key:
        assert saferplus.cmac(key, r["Msg"]) == r["Tag"]
        saferplus.cmac_verify(key, r["Msg"], r["Tag"])
        with saferplus.Cmac(key) as mac:
            for piece in splits(r["Msg"]):
                mac.update(piece)
            assert mac.digest() == r["Tag"]
        mac = saferplus.Cmac(key, tag_size=4)
        for piece in splits(r["Msg"]):
            mac.update(memoryview(bytearray(piece)))
        mac.verify(r["Tag"][:4])
        assert saferplus.cmac(key, r["Msg"], 4) == r["Tag"][:4]
        saferplus.cmac_verify(key, r["Msg"], r["Tag"][:10], tag_size=10)


def test_cmac_bad_tags_raise_invalid_tag(key):
    message = rng.randbytes(40)
    tag = saferplus.cmac(key, message)
    bad = bytes([tag[0] ^ 1]) + tag[1:]
    with pytest.raises(saferplus.InvalidTag):
        saferplus.cmac_verify(key, message, bad)
    with pytest.raises(saferplus.InvalidTag):
        saferplus.cmac_verify(key, message[:-1], tag)
    mac = saferplus.Cmac(key)
    mac.update(message)
    with pytest.raises(saferplus.InvalidTag, match="does not match"):
        mac.verify(bad)
    with pytest.raises(ValueError, match="the Cmac is finished"):
        mac.verify(tag)  # one verdict per message
    assert issubclass(saferplus.InvalidTag, ValueError)


@pytest.mark.parametrize("section", sorted(AEADS))
def test_aead_model_answers_one_shot_and_incremental(section):
    mode, encryptor, decryptor = AEADS[section]
    for r in records(section):
        nonce, aad, plain, cipher, tag = r["Nonce"], r["AAD"], r["In"], r["Out"], r["Tag"]
        with saferplus.Key(r["Key"]) as key:
            aead = mode(key)
            assert aead.seal(nonce, plain, aad) == cipher + tag
            assert aead.encrypt(nonce, plain, aad) == (cipher, tag)
            assert aead.open(nonce, cipher + tag, aad) == plain
            assert aead.decrypt(nonce, cipher, tag, aad) == plain
            assert mode(key, tag_size=12).seal(nonce, plain, aad) == cipher + tag[:12]
            assert mode(key, 13).decrypt(nonce, cipher, tag[:13], aad) == plain
            for _ in range(2):
                with encryptor(key, nonce) as enc:
                    for piece in splits(aad, 2):
                        enc.aad(piece)
                    assert b"".join(enc.update(p) for p in splits(plain)) == cipher
                    assert enc.finish() == tag
                with decryptor(key, nonce, tag_size=12) as dec:
                    for piece in splits(aad, 2):
                        dec.aad(piece)
                    assert b"".join(dec.update(p) for p in splits(cipher)) == plain
                    dec.verify(tag[:12])


@pytest.mark.parametrize("section", sorted(AEADS))
def test_aead_takes_the_message_then_the_optional_associated_data(section, key):
    # The order of Python's cryptography, Tink and libsodium: a swap would
    # encrypt the header and leave the message merely authenticated.
    aead = AEADS[section][0](key)
    nonce, message, header = bytes(12), b"the message", b"header"
    for name in ("seal", "open", "encrypt"):
        assert list(inspect.signature(getattr(aead, name)).parameters)[:3] == [
            "nonce", "sealed" if name == "open" else "data", "aad"]
    sealed = aead.seal(nonce, message, aad=header)
    assert sealed == aead.seal(nonce, data=message, aad=header)
    assert sealed == aead.seal(nonce, message, header)
    assert aead.open(nonce, sealed, aad=header) == message
    with pytest.raises(saferplus.InvalidTag):
        aead.open(nonce, sealed)  # the associated data is part of the tag
    # Without associated data: the argument may be left out.
    assert aead.open(nonce, aead.seal(nonce, message)) == message
    assert aead.seal(nonce, message) == aead.seal(nonce, message, b"")
    ciphertext, tag = aead.encrypt(nonce, message, aad=header)
    assert ciphertext + tag == sealed
    assert aead.decrypt(nonce, ciphertext, tag, aad=header) == message


@pytest.mark.parametrize("section", sorted(AEADS))
def test_aead_in_place_and_into_out_with_every_buffer_kind(section):
    mode = AEADS[section][0]
    with saferplus.Key(rng.randbytes(32)) as key:
        aead, nonce, aad = mode(key), rng.randbytes(12), rng.randbytes(8)
        plain = rng.randbytes(64)
        sealed = aead.seal(nonce, plain, aad)
        kinds = (bytearray, memoryview, lambda b: memoryview(bytearray(b)).toreadonly(),
                 lambda b: array.array("I", b))
        for make in kinds:
            assert aead.seal(make(nonce), make(plain), make(aad)) == sealed
            assert aead.open(make(nonce), make(sealed), make(aad)) == plain
        # Sealed in place into a buffer with room for the tag, opened in place.
        buffer = bytearray(plain + bytes(16))
        assert aead.seal(nonce, memoryview(buffer)[:64], aad, out=buffer) is None
        assert buffer == sealed
        assert aead.open(nonce, buffer, aad, out=memoryview(buffer)[:64]) is None
        assert buffer[:64] == plain
        # Detached tag, in place.
        buffer = bytearray(plain)
        tag = aead.encrypt(nonce, buffer, aad, out=buffer)
        assert bytes(buffer) + tag == sealed
        assert aead.decrypt(nonce, buffer, tag, aad, out=buffer) is None
        assert buffer == plain
        # Empty message and AAD.
        assert aead.open(nonce, aead.seal(nonce, b""), b"") == b""


@pytest.mark.parametrize("section", sorted(AEADS))
def test_a_forgery_raises_invalid_tag_and_releases_nothing(section):
    mode, _, decryptor = AEADS[section]
    with saferplus.Key(rng.randbytes(24)) as key:
        aead, nonce, aad = mode(key), rng.randbytes(12), b"header"
        plain = rng.randbytes(50)
        cipher, tag = aead.encrypt(nonce, plain, aad)

        def flip(data, at):
            changed = bytearray(data)
            changed[at] ^= 0x80
            return bytes(changed)

        forgeries = [
            (nonce, flip(cipher, 49), tag, aad),
            (nonce, cipher, flip(tag, 15), aad),
            (nonce, cipher, tag, b"headex"),
            (flip(nonce, 0), cipher, tag, aad),
            (nonce, cipher[:-1], tag, aad),
        ]
        for n, c, t, a in forgeries:
            with pytest.raises(saferplus.InvalidTag, match="does not match"):
                aead.open(n, c + t, a)
            out = bytearray(b"\xaa" * len(c))
            with pytest.raises(saferplus.InvalidTag):
                aead.decrypt(n, c, t, a, out=out)
            assert out == bytes(len(c))  # zeros, never plaintext
            in_place = bytearray(c + t)  # in place: zeros where the ciphertext was
            with pytest.raises(saferplus.InvalidTag):
                aead.open(n, in_place, a, out=memoryview(in_place)[:len(c)])
            assert in_place == bytes(len(c)) + t
        dec = decryptor(key, nonce)
        dec.aad(aad)
        dec.update(flip(cipher, 0))
        with pytest.raises(saferplus.InvalidTag, match="discard the plaintext"):
            dec.verify(tag)
        with pytest.raises(ValueError, match="is finished"):
            dec.update(cipher)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda k: saferplus.Ctr(k, bytes(15)), ValueError,
         "counter must be 16 bytes long, not 15"),
        (lambda k: saferplus.Cfb128Decryptor(k, "0" * 16), TypeError, "iv must be"),
        (lambda k: saferplus.Ofb128(bytes(16), bytes(16)), TypeError,
         "key must be a saferplus.Key"),
        (lambda k: saferplus.Ctr(k, bytes(16)).update(b"abc", out=bytearray(2)), ValueError,
         "out must be 3 bytes long, not 2"),
        (lambda k: saferplus.Ctr(k, bytes(16)).update(b"abc", out=b"xyz"), TypeError,
         "out must be writable"),
        (lambda k: saferplus.Cmac(k, 3), ValueError, "tag_size must be 4 to 16 bytes, not 3"),
        (lambda k: saferplus.cmac(k, b"", 17), ValueError,
         "tag_size must be 4 to 16 bytes, not 17"),
        (lambda k: saferplus.cmac(k, "text"), TypeError, "not str"),
        (lambda k: saferplus.cmac_verify(k, b"m", bytes(8)), ValueError,
         "tag must be 16 bytes long (the tag_size), not 8"),
        (lambda k: saferplus.Cmac(k).verify(bytes(15)), ValueError, "tag must be 16 bytes long"),
        (lambda k: saferplus.Gcm(k, 11), ValueError, "tag_size must be 12 to 16 bytes, not 11"),
        (lambda k: saferplus.Eax(k, 17), ValueError, "tag_size must be 12 to 16 bytes, not 17"),
        (lambda k: saferplus.Eax(k, True), TypeError, "tag_size must be an int"),
        (lambda k: saferplus.Gcm(b"k" * 16), TypeError, "key must be a saferplus.Key"),
        (lambda k: saferplus.Gcm(k).seal(b"", b"msg"), ValueError,
         "nonce must be at least 1 byte"),
        (lambda k: saferplus.GcmEncryptor(k, b""), ValueError, "nonce must be at least 1 byte"),
        (lambda k: saferplus.Gcm(k).open(bytes(12), bytes(15)), ValueError,
         "sealed must hold at least the 16-byte tag, not 15 bytes"),
        (lambda k: saferplus.Eax(k).decrypt(bytes(12), b"abc", bytes(12)), ValueError,
         "tag must be 16 bytes long (the tag_size), not 12"),
        (lambda k: saferplus.Eax(k).seal(bytes(12), b"abc", out=bytearray(3)), ValueError,
         "out must be 19 bytes long, not 3"),
        (lambda k: saferplus.Eax(k).open(bytes(12), bytes(19), out=bytearray(19)), ValueError,
         "out must be 3 bytes long, not 19"),
        (lambda k: saferplus.Gcm(k).encrypt(bytes(12), b"abc", b"", bytes(3)), TypeError,
         "out must be writable"),
        (lambda k: saferplus.Gcm(k).seal(bytes(12), b"abc", aad="text"), TypeError,
         "aad must be a bytes-like object"),
        (lambda k: saferplus.Gcm(k).decrypt(bytes(12), b"abc", None), TypeError,
         "tag must be a bytes-like object"),
        (lambda k: saferplus.EaxDecryptor(k, b"").verify(bytes(12)), ValueError,
         "tag must be 16 bytes long"),
    ],
)
def test_bad_arguments_are_refused_with_their_names(key, call, error, message):
    with pytest.raises(error) as caught:
        call(key)
    assert message in str(caught.value)


def test_overlapping_buffers_are_refused_and_left_alone(key):
    gcm = saferplus.Gcm(key)
    buffer = bytearray(range(80))
    view = memoryview(buffer)
    with pytest.raises(ValueError, match="overlaps the input without being the same memory"):
        gcm.seal(bytes(12), view[:32], out=view[8:56])
    with pytest.raises(ValueError, match="tag overlaps data or out"):
        gcm.decrypt(bytes(12), view[:32], view[16:32], out=view[:32])
    with pytest.raises(ValueError, match="tag overlaps data or out"):
        gcm.decrypt(bytes(12), view[:32], view[40:56], out=view[32:64])
    with pytest.raises(ValueError, match="nonce and aad must not overlap out"):
        gcm.seal(view[64:76], view[:32], view[40:56], out=view[:48])
    with pytest.raises(ValueError, match="overlaps data without being the same memory"):
        saferplus.Ctr(key, bytes(16)).update(view[:32], view[1:33])
    assert buffer == bytearray(range(80))


def test_the_incremental_order_and_ends_are_enforced(key):
    enc = saferplus.EaxEncryptor(key, b"nonce")
    enc.aad(b"header")
    enc.update(b"body")
    with pytest.raises(ValueError, match="aad must come before the message"):
        enc.aad(b"late")
    tag = enc.finish()
    for use in (lambda: enc.update(b"x"), lambda: enc.aad(b"x"), enc.finish):
        with pytest.raises(ValueError, match="the EaxEncryptor is finished"):
            use()
    # AAD only, no message, is a whole message too.
    only = saferplus.GcmEncryptor(key, bytes(12))
    only.aad(b"header")
    assert only.finish() == saferplus.Gcm(key).encrypt(bytes(12), b"", b"header")[1]
    mac = saferplus.Cmac(key)
    mac.digest()
    with pytest.raises(ValueError, match="the Cmac is finished"):
        mac.update(b"x")
    assert tag == saferplus.Eax(key).encrypt(b"nonce", b"body", b"header")[1]


def test_gcm_counts_its_message_limit_across_updates(key, monkeypatch):
    monkeypatch.setattr(_aead, "GCM_MAX_MESSAGE", 40)
    enc = saferplus.GcmEncryptor(key, bytes(12))
    enc.update(bytes(30))
    with pytest.raises(ValueError, match="GCM takes at most 2\\*\\*36 - 32 bytes per nonce"):
        enc.update(bytes(11))
    enc.update(bytes(10))  # the refused piece changed nothing
    with pytest.raises(ValueError, match="per nonce, not 41"):
        saferplus.Gcm(key).seal(bytes(12), bytes(41))


def test_close_with_and_collection_wipe_the_states():
    key = saferplus.Key(bytes(range(32)))
    makers = [lambda: saferplus.Ctr(key, bytes(16)), lambda: saferplus.Cfb128Decryptor(key, IV),
              lambda: saferplus.Ofb128(key, IV), lambda: saferplus.Cmac(key),
              lambda: saferplus.EaxEncryptor(key, IV), lambda: saferplus.GcmDecryptor(key, IV)]
    for make in makers:
        owner = make()
        owner.update(b"some data")
        buffer = owner._buffer
        assert any(bytes(buffer))
        with owner:
            pass
        assert owner.closed and bytes(buffer) == bytes(len(buffer))
        with pytest.raises(ValueError, match=f"the {type(owner).__name__} is closed"):
            owner.update(b"x")
        owner.close()  # twice is fine
        owner = make()
        owner.update(b"some data")
        buffer = owner._buffer
        del owner
        gc.collect()
        assert bytes(buffer) == bytes(len(buffer))
    # A key closed under a live state is refused, not used.
    ctr = saferplus.Ctr(key, IV)
    key.close()
    with pytest.raises(ValueError, match="the key is closed"):
        ctr.update(b"x")
    with pytest.raises(ValueError, match="the key is closed"):
        saferplus.cmac(key, b"x")


def test_states_and_modes_are_not_pickled_and_repr_shows_no_secret(key):
    for thing in (saferplus.Ctr(key, IV), saferplus.Cmac(key), saferplus.Gcm(key),
                  saferplus.EaxDecryptor(key, IV), saferplus.CbcEncryptor(key, IV)):
        # A copy would share the state's memory with the original.
        for attempt in (pickle.dumps, copy.copy):
            with pytest.raises(TypeError, match="not copied or pickled"):
                attempt(thing)
        assert "00" not in repr(thing) and repr(thing).startswith("<saferplus.")


def test_one_key_and_one_gcm_shared_by_threads():
    with saferplus.Key(rng.randbytes(16)) as key:
        gcm = saferplus.Gcm(key)
        messages = [rng.randbytes(4096 + i) for i in range(6)]
        streamed = [saferplus.Ctr(key, IV).update(m) for m in messages]
        failures = []

        def work(i):
            for _ in range(20):
                if gcm.open(bytes(12), gcm.seal(bytes(12), messages[i])) != messages[i]:
                    failures.append(i)
                if saferplus.Ctr(key, IV).update(messages[i]) != streamed[i]:
                    failures.append(i)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(messages))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []
