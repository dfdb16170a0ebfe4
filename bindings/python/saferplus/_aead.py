# SPDX-License-Identifier: ISC
"""Authenticated encryption with associated data over SAFER+: EAX
(Bellare, Rogaway and Wagner) and GCM (NIST SP 800-38D), one-shot and
incremental."""

from __future__ import annotations

import ctypes
from typing import Any, List, NoReturn, Optional, Tuple, overload

from ._buffers import BytesLike, Result, Source, sink, wipe
from ._key import Key
from ._native import lib
from ._state import InvalidTag, _Transformer

AEAD_TAG_SIZES = range(12, 17)
"""The tag lengths EAX and GCM take here: 12 to 16 bytes (16, the default,
is the whole tag)."""

GCM_MAX_MESSAGE = (1 << 36) - 32
"""GCM's limit on the message under one nonce, in bytes."""


def _tag_size(tag_size: int) -> int:
    if not isinstance(tag_size, int) or isinstance(tag_size, bool):
        raise TypeError(f"tag_size must be an int, not {type(tag_size).__name__}")
    if tag_size not in AEAD_TAG_SIZES:
        raise ValueError(f"tag_size must be 12 to 16 bytes, not {tag_size}")
    return tag_size


def _check_key(key: Key) -> Key:
    if not isinstance(key, Key):
        raise TypeError(f"key must be a saferplus.Key, not {type(key).__name__}")
    key._live()
    return key


class _Aead:
    """One-shot authenticated encryption under one key (which must stay
    open while it is used; the object holds nothing secret of its own).

    ``seal`` gives the ciphertext followed by the tag, ``open`` takes that
    and gives the plaintext; ``encrypt`` and ``decrypt`` keep the tag
    apart. Decryption releases nothing of a forged message: the library
    reads each byte of the ciphertext once, decrypts what it read and
    compares the tag in constant time; on a bad tag it raises
    ``InvalidTag`` and an ``out`` holds zeros (in place, the ciphertext is
    overwritten), so a thread that changes the input meanwhile cannot have
    its bytes accepted. ``aad``, the associated data, is authenticated but not
    encrypted. Never seal two messages with one nonce under one key: that
    reveals the XOR of the two plaintexts (and with GCM, lets anyone forge
    tags). Safe to share between threads.
    """

    __slots__ = ("_key", "_tag_size")
    _seal: Any = None
    _open: Any = None
    _name = ""

    def __init__(self, key: Key, tag_size: int = 16) -> None:
        self._tag_size = _tag_size(tag_size)
        self._key = _check_key(key)

    @property
    def tag_size(self) -> int:
        """The length of the tags this object makes and takes."""
        return self._tag_size

    def _check_nonce(self, size: int) -> None:
        pass

    def _check_length(self, size: int) -> None:
        pass

    def _run(
        self,
        opening: bool,
        nonce: BytesLike,
        aad: BytesLike,
        data: BytesLike,
        tag: Optional[BytesLike],
        out: Optional[BytesLike],
        combined: bool,
    ) -> Tuple[bool, Optional[bytes], bytes]:
        """Runs the C seal or open over ``data``. ``combined``: the tag
        follows the ciphertext (in ``data`` when opening, in the output when
        sealing); else it is ``tag`` (opening) or made apart (sealing).
        Returns whether the C call succeeded, the output when ``out`` is
        None, and the tag made apart."""
        function = type(self)._open if opening else type(self)._seal
        record = self._key._acquire()
        t_size = self._tag_size
        sources: List[Source] = []
        target: Optional[Result] = None  # ours when out is None
        done = False
        tag_out = (ctypes.c_uint8 * t_size)()
        try:
            n = Source(nonce, "nonce")
            sources.append(n)
            self._check_nonce(n.size)
            a = Source(aad, "aad")
            sources.append(a)
            d = Source(data, "sealed" if opening and combined else "data")
            sources.append(d)
            size = d.size
            t_address = ctypes.addressof(tag_out)
            if opening and combined:
                if size < t_size:
                    raise ValueError(
                        f"sealed must hold at least the {t_size}-byte tag, not {size} bytes"
                    )
                size -= t_size
                t_address = d.address + size
            elif opening:
                t = Source(tag, "tag")
                sources.append(t)
                if t.size != t_size:
                    raise ValueError(
                        f"tag must be {t_size} bytes long (the tag_size), not {t.size}"
                    )
                t_address = t.address
            self._check_length(size)
            out_size = size + t_size if combined and not opening else size
            if out is None:
                target = Result(out_size)
                o_address = target.address
            else:
                written = sink(out, out_size, "out")
                o_address = ctypes.addressof(written)
            if o_address != d.address and d.overlaps(o_address, out_size):
                raise ValueError(
                    "out overlaps the input without being the same memory: pass the same "
                    "buffer to work in place, or one that does not overlap"
                )
            if n.overlaps(o_address, out_size) or a.overlaps(o_address, out_size):
                raise ValueError("nonce and aad must not overlap out: pass buffers of their own")
            if combined and not opening:
                t_address = o_address + size
            if opening and not combined and (
                sources[-1].overlaps(o_address, out_size) or sources[-1].overlaps(d.address, size)
            ):
                raise ValueError("tag overlaps data or out: pass a tag of its own")
            result = function(
                n.address, n.size, a.address, a.size, d.address, o_address, size,
                t_address, t_size, ctypes.addressof(record),
            )
            if result != 0:
                self._key._live()  # a key closed meanwhile is that error
                if not opening:
                    raise ValueError(f"the library refused the {self._name} arguments")
                return False, None, b""
            done = True
            made = None if target is None else target.take()
            return True, made, b"" if opening or combined else bytes(tag_out)
        finally:
            self._key._release()
            for source in sources:
                source.release()
            if target is not None and not done:
                target.discard()
            wipe(tag_out)

    def _invalid(self) -> InvalidTag:
        return InvalidTag(
            f"the {self._name} tag does not match: the message, its associated data, "
            "the nonce or the tag was changed, or the key is another"
        )

    @overload
    def seal(self, nonce: BytesLike, data: BytesLike, aad: BytesLike = b"",
             out: None = None) -> bytes: ...
    @overload
    def seal(self, nonce: BytesLike, data: BytesLike, aad: BytesLike,
             out: BytesLike) -> None: ...
    def seal(self, nonce: BytesLike, data: BytesLike, aad: BytesLike = b"",
             out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Encrypts ``data`` and authenticates it with ``aad`` under
        ``nonce``. Returns the ciphertext followed by the tag
        (``len(data) + tag_size`` bytes), or writes them into ``out`` (that
        long, writable; ``data`` may be its beginning, for in place) and
        returns None."""
        return self._run(False, nonce, aad, data, None, out, True)[1]

    @overload
    def open(self, nonce: BytesLike, sealed: BytesLike, aad: BytesLike = b"",
             out: None = None) -> bytes: ...
    @overload
    def open(self, nonce: BytesLike, sealed: BytesLike, aad: BytesLike,
             out: BytesLike) -> None: ...
    def open(self, nonce: BytesLike, sealed: BytesLike, aad: BytesLike = b"",
             out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Checks and decrypts what ``seal`` made (the ciphertext followed by
        the tag). Returns the plaintext, or writes it into ``out``
        (``len(sealed) - tag_size`` bytes, writable; it may be the beginning
        of ``sealed``) and returns None. Raises ``InvalidTag`` when the tag
        does not match (an ``out`` then holds zeros)."""
        ok, result, _ = self._run(True, nonce, aad, sealed, None, out, True)
        if not ok:
            raise self._invalid()
        return result

    @overload
    def encrypt(self, nonce: BytesLike, data: BytesLike, aad: BytesLike = b"",
                out: None = None) -> Tuple[bytes, bytes]: ...
    @overload
    def encrypt(self, nonce: BytesLike, data: BytesLike, aad: BytesLike,
                out: BytesLike) -> bytes: ...
    def encrypt(self, nonce: BytesLike, data: BytesLike, aad: BytesLike = b"",
                out: Optional[BytesLike] = None) -> Any:
        """``seal`` with the tag apart: returns ``(ciphertext, tag)``, or
        writes the ciphertext into ``out`` (as long as ``data``; it may be
        ``data``) and returns the tag."""
        _, ciphertext, tag = self._run(False, nonce, aad, data, None, out, False)
        return tag if ciphertext is None else (ciphertext, tag)

    @overload
    def decrypt(self, nonce: BytesLike, data: BytesLike, tag: BytesLike, aad: BytesLike = b"",
                out: None = None) -> bytes: ...
    @overload
    def decrypt(self, nonce: BytesLike, data: BytesLike, tag: BytesLike, aad: BytesLike,
                out: BytesLike) -> None: ...
    def decrypt(self, nonce: BytesLike, data: BytesLike, tag: BytesLike, aad: BytesLike = b"",
                out: Optional[BytesLike] = None) -> Optional[bytes]:
        """``open`` with the tag apart (``tag_size`` bytes): returns the
        plaintext of the ciphertext ``data``, or writes it into ``out`` (as
        long as ``data``; it may be ``data``). Raises ``InvalidTag`` when the
        tag does not match (an ``out`` then holds zeros)."""
        ok, result, _ = self._run(True, nonce, aad, data, tag, out, False)
        if not ok:
            raise self._invalid()
        return result

    def __reduce__(self) -> NoReturn:
        raise TypeError(f"a saferplus.{type(self).__name__} is not copied or pickled")

    def __repr__(self) -> str:
        return f"<saferplus.{type(self).__name__} {self._tag_size}-byte tags>"


class Eax(_Aead):
    """EAX over SAFER+: nonces of any length (16 bytes, random or a
    counter, is usual), tags of ``tag_size`` bytes (12 to 16)."""

    __slots__ = ()
    _seal = lib.saferplus_eax_seal
    _open = lib.saferplus_eax_open
    _name = "EAX"


class Gcm(_Aead):
    """GCM over SAFER+: nonces of 1 byte or more (12 bytes is the
    recommended length and the fast path; others are hashed), at most
    2**36 - 32 bytes of message per nonce, tags of ``tag_size`` bytes (12
    to 16)."""

    __slots__ = ()
    _seal = lib.saferplus_gcm_seal
    _open = lib.saferplus_gcm_open
    _name = "GCM"

    def _check_nonce(self, size: int) -> None:
        _gcm_nonce(size)

    def _check_length(self, size: int) -> None:
        _gcm_length(size)


def _gcm_nonce(size: int) -> None:
    if size == 0:
        raise ValueError("nonce must be at least 1 byte long for GCM (12 is recommended)")


def _gcm_length(size: int) -> None:
    if size > GCM_MAX_MESSAGE:
        raise ValueError(f"GCM takes at most 2**36 - 32 bytes per nonce, not {size}")


class _AeadStream(_Transformer):
    """A message sealed or opened in pieces: the associated data in any
    number of ``aad`` calls, then the message in any number of ``update``
    calls (no more AAD once the message has begun), then the end.

    The state holds keystream and authentication secrets: ``close()``,
    the end of a ``with`` block, or the collection of the object wipes it,
    and so does the end of the message. One thread at a time."""

    __slots__ = ("_tag_size", "_length")
    _direction = ""  # "encrypt" or "decrypt"

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        if cls._mode and cls._direction:
            cls._crypt = getattr(lib, f"saferplus_{cls._mode}_{cls._direction}")

    def __init__(self, key: Key, nonce: BytesLike, tag_size: int = 16) -> None:
        self._tag_size = _tag_size(tag_size)
        self._length = -1  # -1 while AAD may still come, then the message's length
        super().__init__(key)
        source = Source(nonce, "nonce")
        try:
            if self._mode == "gcm":
                _gcm_nonce(source.size)
            function = getattr(lib, f"saferplus_{self._mode}_init")
            with key._use() as record:
                if function(self._address, source.address, source.size,
                            ctypes.addressof(record)) != 0:
                    raise self._refused()
        finally:
            source.release()

    @property
    def tag_size(self) -> int:
        return self._tag_size

    def aad(self, data: BytesLike) -> None:
        """Adds the next piece of the associated data (authenticated, not
        encrypted). ValueError once the message has begun."""
        source = Source(data, "aad")
        try:
            with self._lock:
                record, state = self._begin()
                if self._length >= 0:
                    raise ValueError("aad must come before the message: update() has begun it")
                function = getattr(lib, f"saferplus_{self._mode}_aad")
                if function(state, source.address, source.size, ctypes.addressof(record)):
                    raise self._refused()
        finally:
            source.release()

    def _admit(self, size: int) -> None:
        if self._mode == "gcm":
            _gcm_length(max(self._length, 0) + size)

    def _admitted(self, size: int) -> None:
        self._length = max(self._length, 0) + size

    def _tag_buffer(self) -> Any:
        return (ctypes.c_uint8 * self._tag_size)()


class _AeadEncryptor(_AeadStream):
    __slots__ = ()
    _direction = "encrypt"

    def finish(self) -> bytes:
        """Ends the message and returns its tag (``tag_size`` bytes). The
        state is wiped; the object refuses further use."""
        tag = self._tag_buffer()
        try:
            with self._lock:
                record, state = self._begin()
                function = getattr(lib, f"saferplus_{self._mode}_final")
                if function(state, ctypes.addressof(tag), self._tag_size,
                            ctypes.addressof(record)):
                    raise self._refused()
                self._finished = "is finished: finish() ended the message"
            return bytes(tag)
        finally:
            wipe(tag)


class _AeadDecryptor(_AeadStream):
    __slots__ = ()
    _direction = "decrypt"

    @overload
    def update(self, data: BytesLike, out: None = None) -> bytes: ...
    @overload
    def update(self, data: BytesLike, out: BytesLike) -> None: ...
    def update(self, data: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Decrypts the next piece of the ciphertext. Returns the plaintext,
        or writes it into ``out`` (as long as ``data``, writable; it may be
        ``data``) and returns None.

        The plaintext is NOT yet authenticated: do not use, show, store or
        act on any of it until ``verify`` has returned, and discard all of
        it when ``verify`` raises. Where that cannot be assured, use the
        one-shot ``open`` of ``Eax`` or ``Gcm``, which releases nothing of
        a forged message."""
        return super().update(data, out)

    def verify(self, tag: BytesLike) -> None:
        """Ends the message: returns when ``tag`` (``tag_size`` bytes) is
        its tag, compared in constant time, and raises ``InvalidTag`` when
        not; then every byte ``update`` gave must be discarded. The state is
        wiped either way; the object refuses further use."""
        source = Source(tag, "tag")
        try:
            if source.size != self._tag_size:
                raise ValueError(
                    f"tag must be {self._tag_size} bytes long (the tag_size), not {source.size}"
                )
            with self._lock:
                record, state = self._begin()
                function = getattr(lib, f"saferplus_{self._mode}_verify")
                result = function(state, source.address, source.size, ctypes.addressof(record))
                self._finished = "is finished: verify() ended the message"
                if result != 0:
                    self._refused()  # raises if the key was closed meanwhile
                    raise InvalidTag(
                        f"the {self._mode.upper()} tag does not match: discard the "
                        "plaintext given so far"
                    )
        finally:
            source.release()


class EaxEncryptor(_AeadEncryptor):
    """EAX encryption in pieces under ``nonce`` (any length), ending with
    ``finish()``, which gives the tag. The same bytes as ``Eax.encrypt``."""

    __slots__ = ()
    _mode = "eax"


class EaxDecryptor(_AeadDecryptor):
    """EAX decryption in pieces under ``nonce``, ending with
    ``verify(tag)``. Its plaintext must not be used before ``verify``
    returns: see ``update``."""

    __slots__ = ()
    _mode = "eax"


class GcmEncryptor(_AeadEncryptor):
    """GCM encryption in pieces under ``nonce`` (1 byte or more; 12
    recommended), ending with ``finish()``, which gives the tag. The same
    bytes as ``Gcm.encrypt``."""

    __slots__ = ()
    _mode = "gcm"


class GcmDecryptor(_AeadDecryptor):
    """GCM decryption in pieces under ``nonce``, ending with
    ``verify(tag)``. Its plaintext must not be used before ``verify``
    returns: see ``update``."""

    __slots__ = ()
    _mode = "gcm"
