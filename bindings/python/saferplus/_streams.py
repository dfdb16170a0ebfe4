"""The chaining modes as objects that carry their register across calls."""

from __future__ import annotations

import ctypes
from typing import Any, Optional, overload

from ._buffers import BytesLike, Source, transform, wipe
from ._key import BLOCK_SIZE, Key
from ._native import lib


class _Stream:
    """A message in one mode under one key, fed in pieces: the feedback
    register carries over from one ``update`` to the next, so pieces of any
    split give the same bytes as one call over the whole message."""

    __slots__ = ("_key", "_register")
    _unit = 1
    _function: Any = None

    def __init__(self, key: Key, iv: BytesLike) -> None:
        if not isinstance(key, Key):
            raise TypeError(f"key must be a saferplus.Key, not {type(key).__name__}")
        key._live()
        source = Source(iv, "iv")
        try:
            source.require(BLOCK_SIZE, "iv")
            self._register = (ctypes.c_uint8 * BLOCK_SIZE)()
            ctypes.memmove(self._register, source.address, BLOCK_SIZE)
        finally:
            source.release()
        self._key: Optional[Key] = key

    @overload
    def update(self, data: BytesLike, out: None = None) -> bytes: ...
    @overload
    def update(self, data: BytesLike, out: BytesLike) -> None: ...
    def update(self, data: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Processes the next piece of the message. Returns the result, or
        writes it into ``out`` (as long as ``data``, writable; ``out`` may be
        ``data`` itself for in place) and returns None."""
        key = self._key
        if key is None:
            raise ValueError(f"the {type(self).__name__} is closed")
        with key._use() as record:
            ks = ctypes.addressof(record)
            iv = ctypes.addressof(self._register)
            function = type(self)._function
            return transform(data, out, self._unit, lambda i, o, n: int(function(i, o, n, iv, ks)))

    @property
    def iv(self) -> bytes:
        """The 16-byte register to continue the message from (for CBC, the
        last ciphertext block; for CFB-8 and OFB-8 the shift register)."""
        if self._key is None:
            raise ValueError(f"the {type(self).__name__} is closed")
        return bytes(self._register)

    @property
    def closed(self) -> bool:
        return self._key is None

    def close(self) -> None:
        """Wipes the register and lets go of the key (the key stays open)."""
        self._key = None
        wipe(self._register)

    def __del__(self) -> None:
        register = getattr(self, "_register", None)
        if register is not None:
            wipe(register)

    def __enter__(self) -> "_Stream":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<saferplus.{type(self).__name__}{' closed' if self._key is None else ''}>"


class CbcEncryptor(_Stream):
    """CBC encryption chained from ``iv``, in whole 16-byte blocks (no
    padding: ``update`` raises ValueError for other lengths)."""

    __slots__ = ()
    _unit = BLOCK_SIZE
    _function = lib.saferplus_cbcencode_n


class CbcDecryptor(_Stream):
    """CBC decryption chained from ``iv``, in whole 16-byte blocks."""

    __slots__ = ()
    _unit = BLOCK_SIZE
    _function = lib.saferplus_cbcdecode_n


class CfbEncryptor(_Stream):
    """8-bit CFB encryption from the register ``iv``, any number of bytes
    per call."""

    __slots__ = ()
    _function = lib.saferplus_cfbencode_n


class CfbDecryptor(_Stream):
    """8-bit CFB decryption from the register ``iv``, any number of bytes
    per call."""

    __slots__ = ()
    _function = lib.saferplus_cfbdecode_n


class Ofb(_Stream):
    """8-bit OFB from the register ``iv``: encryption and decryption are the
    same operation, any number of bytes per call."""

    __slots__ = ()
    _function = lib.saferplus_ofbencode_n
