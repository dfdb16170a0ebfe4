# SPDX-License-Identifier: ISC
"""The chaining modes as objects that carry their register across calls."""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Tuple

from ._buffers import BytesLike, Source
from ._key import BLOCK_SIZE, Key
from ._native import lib
from ._state import _Transformer


def _register_last(function: Any) -> Callable[[int, int, int, int, int], int]:
    """The chaining modes' C functions take the register after the data:
    the same call with the state first, as ``_Transformer`` makes it."""

    def crypt(register: int, i: int, o: int, n: int, ks: int) -> int:
        return int(function(i, o, n, register, ks))

    return crypt


class _Stream(_Transformer):
    """A message in one mode under one key, fed in pieces: the feedback
    register carries over from one ``update`` to the next, so pieces of any
    split give the same bytes as one call over the whole message. The
    register is this object's state: ``close()``, the end of a ``with``
    block or the object's collection wipes it."""

    __slots__ = ()

    @classmethod
    def _layout(cls) -> Tuple[int, int]:
        return BLOCK_SIZE, 1

    def _wipe_state(self) -> None:
        pass  # a plain register: wiping the buffer is all there is

    def __init__(self, key: Key, iv: BytesLike) -> None:
        super().__init__(key)
        source = Source(iv, "iv")
        try:
            source.require(BLOCK_SIZE, "iv")
            ctypes.memmove(self._address, source.address, BLOCK_SIZE)
        finally:
            source.release()

    @property
    def iv(self) -> bytes:
        """The 16-byte register to continue the message from (for CBC, the
        last ciphertext block; for CFB-8 and OFB-8 the shift register)."""
        with self._lock:
            if self._key is None:
                raise ValueError(f"the {type(self).__name__} is closed")
            return ctypes.string_at(self._address, BLOCK_SIZE)


class CbcEncryptor(_Stream):
    """CBC encryption chained from ``iv``, in whole 16-byte blocks (no
    padding: ``update`` raises ValueError for other lengths)."""

    __slots__ = ()
    _unit = BLOCK_SIZE
    _crypt = _register_last(lib.saferplus_cbcencode_n)


class CbcDecryptor(_Stream):
    """CBC decryption chained from ``iv``, in whole 16-byte blocks."""

    __slots__ = ()
    _unit = BLOCK_SIZE
    _crypt = _register_last(lib.saferplus_cbcdecode_n)


class CfbEncryptor(_Stream):
    """8-bit CFB encryption from the register ``iv``, any number of bytes
    per call."""

    __slots__ = ()
    _crypt = _register_last(lib.saferplus_cfbencode_n)


class CfbDecryptor(_Stream):
    """8-bit CFB decryption from the register ``iv``, any number of bytes
    per call."""

    __slots__ = ()
    _crypt = _register_last(lib.saferplus_cfbdecode_n)


class Ofb(_Stream):
    """8-bit OFB from the register ``iv``: encryption and decryption are the
    same operation, any number of bytes per call."""

    __slots__ = ()
    _crypt = _register_last(lib.saferplus_ofbencode_n)
