# SPDX-License-Identifier: ISC
"""The C modes' state structs, in memory the Python object owns.

Each state is an opaque struct of uint64_t words (saferplus_modes.h); the
GCM state is also 16-byte aligned, and the library refuses a misaligned
one. ctypes cannot ask for an alignment, so every state is placed at the
first suitably aligned address inside a buffer a little larger than the
struct. The buffer stays with the object for its whole life and is wiped
on close, at the end of a ``with`` block and when the object is collected.
The chaining modes' 16-byte registers live the same way, so every object
that carries a message across calls shares one owner and one ``update``.
"""

from __future__ import annotations

import ctypes
import threading
from typing import Any, Dict, NoReturn, Optional, Tuple, TypeVar, overload

from ._buffers import BytesLike, nbytes, transform, wipe
from ._key import Key
from ._native import lib

_WORD = ctypes.sizeof(ctypes.c_uint64)
_WORD_ALIGNMENT = ctypes.alignment(ctypes.c_uint64)

LAYOUT: Dict[str, Tuple[int, int]] = {
    "ctr": (6 * _WORD, _WORD_ALIGNMENT),
    "cfb128": (4 * _WORD, _WORD_ALIGNMENT),
    "ofb128": (4 * _WORD, _WORD_ALIGNMENT),
    "cmac": (12 * _WORD, _WORD_ALIGNMENT),
    "eax": (24 * _WORD, _WORD_ALIGNMENT),
    "gcm": (56 * _WORD, 16),
}
"""Each state's (size, alignment) in bytes: sizeof and alignof of the C
struct saferplus_<name>_state on this platform."""


class InvalidTag(ValueError):
    """The authentication tag does not match: the message, its associated
    data, the nonce or the tag itself was changed (or the key is not the
    one it was made with). Nothing of the message may be trusted."""


_Self = TypeVar("_Self", bound="_StateOwner")


class _CallLock:
    """A state's lock. The key's record that _begin() takes within a
    ``with`` block is given back to the key when the block ends, so a close
    of the key on another thread waits with its wipe until the call is
    over."""

    __slots__ = ("_lock", "taken")

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.taken: Optional[Key] = None

    def __enter__(self) -> "_CallLock":
        self._lock.acquire()
        return self

    def __exit__(self, *exc_info: object) -> None:
        key, self.taken = self.taken, None
        try:
            if key is not None:
                key._release()
        finally:
            self._lock.release()


class _StateOwner:
    """An object holding one C state under one key. One thread at a time
    works on it (a lock serialises the calls); closing it wipes the state
    and lets go of the key, which stays open."""

    __slots__ = ("_key", "_buffer", "_address", "_lock", "_finished")
    _mode = ""  # the C name of the state, a key of LAYOUT

    @classmethod
    def _layout(cls) -> Tuple[int, int]:
        """The state's size and alignment."""
        return LAYOUT[cls._mode]

    def _wipe_state(self) -> None:
        """The library's own wipe of the state, before the buffer's."""
        getattr(lib, f"saferplus_{self._mode}_wipe")(self._address)

    def __init__(self, key: Key) -> None:
        if not isinstance(key, Key):
            raise TypeError(f"key must be a saferplus.Key, not {type(key).__name__}")
        key._live()
        size, alignment = self._layout()
        self._buffer = (ctypes.c_uint8 * (size + alignment - 1))()
        base = ctypes.addressof(self._buffer)
        self._address = base + (-base % alignment)
        self._lock = _CallLock()
        self._finished = ""  # why the state takes no more input, once it does not
        self._key: Optional[Key] = key

    def _begin(self) -> Tuple[Any, int]:
        """The key's record (kept alive by the caller through the call) and
        the state's address; ValueError when closed or finished. Call with
        the lock held."""
        key = self._key
        if key is None:
            raise ValueError(f"the {type(self).__name__} is closed")
        if self._finished:
            raise ValueError(f"the {type(self).__name__} {self._finished}")
        record = key._acquire()
        self._lock.taken = key
        return record, self._address

    def _refused(self) -> ValueError:
        """The error for a -1 after the arguments were checked: only a key
        closed meanwhile leads there."""
        if self._key is not None:
            self._key._live()  # raises if the key was closed
        return ValueError(f"the library refused the {type(self).__name__}'s state")

    @property
    def closed(self) -> bool:
        return self._key is None

    def close(self) -> None:
        """Wipes the state and lets go of the key (the key stays open).
        Calling it again does nothing."""
        with self._lock:
            self._key = None
            self._wipe_state()
            wipe(self._buffer)

    def __del__(self) -> None:
        buffer = getattr(self, "_buffer", None)
        if buffer is not None:
            wipe(buffer)

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __reduce__(self) -> NoReturn:
        raise TypeError(f"a saferplus.{type(self).__name__} is not copied or pickled")

    def __repr__(self) -> str:
        state = " closed" if self._key is None else (" finished" if self._finished else "")
        return f"<saferplus.{type(self).__name__}{state}>"


class _Transformer(_StateOwner):
    """A state that turns a message into another of the same length, fed in
    pieces through ``update``: ``_crypt(state, in, out, count, record)``,
    the count in units of ``_unit`` bytes, returning 0 on success."""

    __slots__ = ()
    _unit = 1
    _crypt: Any = None

    def _admit(self, size: int) -> None:
        """Called with the lock held before ``size`` more bytes are
        processed: raises to refuse them, leaving the state as it was."""

    def _admitted(self, size: int) -> None:
        """Called with the lock held once ``size`` more bytes went through."""

    @overload
    def update(self, data: BytesLike, out: None = None) -> bytes: ...
    @overload
    def update(self, data: BytesLike, out: BytesLike) -> None: ...
    def update(self, data: BytesLike, out: Optional[BytesLike] = None) -> Optional[bytes]:
        """Processes the next piece of the message. Returns the result, or
        writes it into ``out`` (as long as ``data``, writable; ``out`` may be
        ``data`` itself for in place) and returns None."""
        crypt = type(self)._crypt
        with self._lock:
            record, state = self._begin()
            ks = ctypes.addressof(record)
            size = nbytes(data, "data")
            self._admit(size)

            def call(i: int, o: int, n: int) -> int:
                if crypt(state, i, o, n, ks) != 0:
                    raise self._refused()
                return 0

            result = transform(data, out, self._unit, call)
            self._admitted(size)
            return result
