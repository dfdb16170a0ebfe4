# SPDX-License-Identifier: ISC
"""The expanded key and the block operations."""

from __future__ import annotations

import ctypes
import threading
from contextlib import contextmanager
from typing import Any, Iterator, NoReturn, Optional, overload

from ._buffers import BytesLike, Source, nbytes, transform, wipe
from ._native import lib

BLOCK_SIZE = 16
KEY_SIZES = (16, 24, 32)
RECORD_SIZE = 529
_LENGTH_OFFSET = 528


class Key:
    """A SAFER+ key expanded into its 529-byte key-schedule record.

    ``Key(key)`` takes a 16-, 24- or 32-byte key in this library's byte
    order (that of the SAFER+ submission test vectors). The record lives in
    memory the object owns; ``close()``, leaving a ``with`` block, or the
    object being collected overwrites it with zeros. A closed key refuses
    every operation with ValueError. A key may be shared by any number of
    threads and stream objects. Closing it while calls run on other
    threads is safe: those calls finish with the whole record, which is
    wiped when the last of them returns, and later calls are refused.

    Keys cannot be pickled or copied: ``record()`` and ``from_record()``
    are there for hosts that store the expanded key deliberately.
    """

    __slots__ = ("_record", "_size", "_guard", "_users", "_closed_record", "__weakref__")

    def _init_guard(self) -> None:
        # Calls into the library that read the record count themselves in
        # _users; close() wipes at once when there are none, else leaves the
        # wipe to the last of them.
        self._guard = threading.Lock()
        self._users = 0
        self._closed_record: Optional[Any] = None

    def __init__(self, key: BytesLike) -> None:
        self._record: Optional[Any] = None
        self._init_guard()
        source = Source(key, "key")
        try:
            if source.size not in KEY_SIZES:
                raise ValueError(f"key must be 16, 24 or 32 bytes long, not {source.size}")
            record = (ctypes.c_uint8 * RECORD_SIZE)()
            if lib.safer_init(source.address, source.size, ctypes.addressof(record)) != 1:
                raise ValueError(f"the library refused a key of {source.size} bytes")
        finally:
            source.release()
        self._record = record
        self._size = source.size

    @classmethod
    def from_record(cls, record: BytesLike) -> "Key":
        """A key from a 529-byte record made by ``record()`` (or by the C
        function safer_init). The bytes are copied; wipe ``record`` yourself
        if it is yours to wipe."""
        source = Source(record, "record").require(RECORD_SIZE, "record")
        try:
            owned = (ctypes.c_uint8 * RECORD_SIZE).from_address(source.address)
            size = owned[_LENGTH_OFFSET]
            if size not in KEY_SIZES:
                raise ValueError(
                    f"record is not a key schedule: its key-length byte is {size}, "
                    "not 16, 24 or 32"
                )
            key = cls.__new__(cls)
            key._init_guard()
            key._record = (ctypes.c_uint8 * RECORD_SIZE)()
            ctypes.memmove(key._record, source.address, RECORD_SIZE)
            key._size = size
            return key
        finally:
            source.release()

    def record(self) -> bytearray:
        """A copy of the 529-byte key-schedule record, as a bytearray the
        caller can wipe. It is key material."""
        with self._use() as record:
            return bytearray(record)

    @property
    def key_size(self) -> int:
        """The key's length in bytes: 16, 24 or 32."""
        self._live()
        return self._size

    @property
    def closed(self) -> bool:
        """Whether the record has been wiped."""
        return self._record is None

    def close(self) -> None:
        """Overwrites the record with zeros (once the calls running on other
        threads, if any, have returned). Closing twice is allowed."""
        guard = getattr(self, "_guard", None)
        if guard is None:  # __init__ never ran
            return
        with guard:
            record, self._record = self._record, None
            if record is None:
                return
            if self._users == 0:
                wipe(record)
            else:
                self._closed_record = record

    def __enter__(self) -> "Key":
        self._live()
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._record is None else f"{self._size * 8}-bit"
        return f"<saferplus.Key {state}>"

    def __reduce__(self) -> NoReturn:
        raise TypeError("a saferplus.Key is not copied or pickled: use record() deliberately")

    def _live(self) -> Any:
        record = self._record
        if record is None:
            raise ValueError("the key is closed")
        return record

    def _acquire(self) -> Any:
        """The record for a library call; pair with _release()."""
        with self._guard:
            record = self._live()
            self._users += 1
            return record

    def _release(self) -> None:
        with self._guard:
            self._users -= 1
            if self._users == 0 and self._closed_record is not None:
                wipe(self._closed_record)
                self._closed_record = None

    @contextmanager
    def _use(self) -> Iterator[Any]:
        """The record, not wiped by a close() until the block ends."""
        record = self._acquire()
        try:
            yield record
        finally:
            self._release()

    @overload
    def encrypt(self, block: BytesLike, out: None = None) -> bytes: ...
    @overload
    def encrypt(self, block: BytesLike, out: BytesLike) -> None: ...
    def encrypt(self, block: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Encrypts one 16-byte block. Returns the ciphertext, or writes it
        into ``out`` (16 writable bytes; ``out`` may be ``block``)."""
        return self._block(block, out, lib.saferplus_ecbencode_n)

    @overload
    def decrypt(self, block: BytesLike, out: None = None) -> bytes: ...
    @overload
    def decrypt(self, block: BytesLike, out: BytesLike) -> None: ...
    def decrypt(self, block: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Decrypts one 16-byte block, like ``encrypt``."""
        return self._block(block, out, lib.saferplus_ecbdecode_n)

    @overload
    def ecb_encrypt(self, data: BytesLike, out: None = None) -> bytes: ...
    @overload
    def ecb_encrypt(self, data: BytesLike, out: BytesLike) -> None: ...
    def ecb_encrypt(self, data: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Encrypts whole blocks independently (ECB, no padding). Returns the
        ciphertext, or writes it into ``out`` (as long as ``data``; ``out``
        may be ``data``). ValueError unless ``len(data)`` is a multiple of 16."""
        return self._blocks(data, out, lib.saferplus_ecbencode_n)

    @overload
    def ecb_decrypt(self, data: BytesLike, out: None = None) -> bytes: ...
    @overload
    def ecb_decrypt(self, data: BytesLike, out: BytesLike) -> None: ...
    def ecb_decrypt(self, data: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Decrypts whole blocks independently, like ``ecb_encrypt``."""
        return self._blocks(data, out, lib.saferplus_ecbdecode_n)

    def _block(self, block: BytesLike, out: Optional[BytesLike], function: Any) -> Optional[bytes]:
        size = nbytes(block, "block")
        if size != BLOCK_SIZE:
            raise ValueError(f"block must be 16 bytes long, not {size}")
        return self._blocks(block, out, function)

    def _blocks(self, data: BytesLike, out: Optional[BytesLike], function: Any) -> Optional[bytes]:
        with self._use() as record:
            ks = ctypes.addressof(record)
            return transform(data, out, BLOCK_SIZE, lambda i, o, n: int(function(i, o, n, ks)))
