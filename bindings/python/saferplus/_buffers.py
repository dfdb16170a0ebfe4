# SPDX-License-Identifier: ISC
"""Bytes-like arguments as addresses for the C functions, without copying
where the object allows it.

bytes are passed as they are; writable buffers (bytearray, writable
memoryviews, array.array, ...) through a ctypes view of their memory, which
also keeps them from being resized during the call; other read-only buffers
are copied once into a scratch buffer that is wiped after the call.
Results are written by the C functions straight into the ``bytes`` object
handed back, so a result costs one allocation and no copy.
"""

from __future__ import annotations

import ctypes
import sys
from typing import Any, Callable, Optional, Tuple, Union

BytesLike = Union[bytes, bytearray, memoryview]
"""What the functions take: bytes, bytearray, memoryview, or any other
C-contiguous object with the buffer protocol."""

_KINDS = "a bytes-like object (bytes, bytearray, memoryview)"

# The C functions count in uint32: whole buffers go in pieces of this many
# bytes (a multiple of the block size).
CHUNK = 1 << 30


# The arguments that are text often enough for encoding to be the fix; every
# other one is a binary value (a key, IV, nonce, tag...) that a str holds as
# hex digits, where encoding would make the digits themselves the bytes.
_TEXT_ARGUMENTS = frozenset({"data", "aad", "pin"})


def _str_advice(name: str) -> str:
    if name in _TEXT_ARGUMENTS:
        return "encode the text first (text.encode())"
    if name == "out":
        return "pass a bytearray to write into"
    return (
        f"for hex digits use bytes.fromhex({name}); encoding the text would make "
        "its characters the bytes"
    )


def _view(obj: Any, name: str) -> memoryview:
    if isinstance(obj, str):
        raise TypeError(f"{name} must be {_KINDS}, not str: {_str_advice(name)}")
    try:
        view = memoryview(obj)
    except TypeError:
        raise TypeError(f"{name} must be {_KINDS}, not {type(obj).__name__}") from None
    if not view.c_contiguous:
        raise TypeError(f"{name} must be a contiguous buffer: copy the strided view first")
    return view


def nbytes(obj: Any, name: str) -> int:
    """The length in bytes of a bytes-like argument (TypeError for others)."""
    return len(obj) if type(obj) is bytes else _view(obj, name).nbytes


def wipe(buffer: Any) -> None:
    """Overwrites a ctypes buffer with zeros."""
    ctypes.memset(ctypes.addressof(buffer), 0, ctypes.sizeof(buffer))


class Source:
    """A readable argument: ``address`` and ``size`` for the C call. Call
    ``release()`` when the call is over."""

    __slots__ = ("_keep", "address", "size", "_scratch")

    def __init__(self, obj: Any, name: str) -> None:
        self._scratch = False
        if type(obj) is bytes:
            self._keep: Any = obj
            self.size = len(obj)
            self.address = ctypes.cast(ctypes.c_char_p(obj), ctypes.c_void_p).value or 0
            return
        view = _view(obj, name)
        self.size = view.nbytes
        if view.readonly:
            self._keep = (ctypes.c_char * self.size).from_buffer_copy(view)
            self._scratch = True
        else:
            self._keep = (ctypes.c_char * self.size).from_buffer(view)
        self.address = ctypes.addressof(self._keep)

    def require(self, size: int, name: str) -> "Source":
        if self.size != size:
            raise ValueError(f"{name} must be {size} bytes long, not {self.size}")
        return self

    def overlaps(self, address: int, size: int) -> bool:
        """Whether [address, address + size) shares memory with this
        argument (a private copy shares none)."""
        if self._scratch or size == 0 or self.size == 0:
            return False
        return address < self.address + self.size and self.address < address + size

    def release(self) -> None:
        if self._scratch:
            wipe(self._keep)
        self._keep = None


def sink(obj: Any, size: int, name: str) -> Any:
    """A writable argument of exactly ``size`` bytes, as a ctypes array over
    its memory (keep it until the call is over)."""
    view = _view(obj, name)
    if view.readonly:
        raise TypeError(
            f"{name} must be writable (a bytearray or a writable memoryview), "
            f"not a read-only {type(obj).__name__}"
        )
    if view.nbytes != size:
        raise ValueError(f"{name} must be {size} bytes long, not {view.nbytes}")
    return (ctypes.c_char * size).from_buffer(view)


def _bytes_api() -> Optional[Tuple[Any, Any]]:
    """CPython's functions to make a bytes object of a given length and fill
    it in before anyone else sees it (PyBytes_FromStringAndSize with no
    source, then PyBytes_AsString for its memory), or None elsewhere. They
    run with the interpreter's lock held (ctypes.pythonapi is a PyDLL)."""
    if sys.implementation.name != "cpython":
        return None
    # Prototypes of this module's own: setting argtypes on the attributes of
    # ctypes.pythonapi would change them for every other user in the process.
    try:
        new = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_ssize_t)(
            ("PyBytes_FromStringAndSize", ctypes.pythonapi))
        address = ctypes.PYFUNCTYPE(ctypes.c_void_p, ctypes.py_object)(
            ("PyBytes_AsString", ctypes.pythonapi))
    except AttributeError:
        return None
    return new, address


_BYTES_API = _bytes_api()


class Result:
    """A new ``bytes`` result of ``size`` bytes for the C functions to write
    at ``address``: on CPython the bytes object itself, so the result costs
    one allocation and no copy; elsewhere a scratch buffer copied out once
    and wiped. ``take()`` hands it back when every byte is written;
    ``discard()`` zeros what a failed call left in it."""

    __slots__ = ("_made", "_scratch", "address", "size")

    def __init__(self, size: int) -> None:
        self.size = size
        if _BYTES_API is not None:
            new, address = _BYTES_API
            self._made: bytes = new(None, size)
            self._scratch: Any = None
            self.address: int = address(self._made) or 0
        else:
            self._made = b""
            self._scratch = (ctypes.c_char * size)()
            self.address = ctypes.addressof(self._scratch)

    def take(self) -> bytes:
        if self._scratch is None:
            return self._made
        try:
            raw: bytes = self._scratch.raw
            return raw
        finally:
            self.discard()

    def discard(self) -> None:
        if self._scratch is None:
            ctypes.memset(self.address, 0, self.size)
        else:
            wipe(self._scratch)


def transform(
    data: Any,
    out: Optional[Any],
    unit: int,
    call: Callable[[int, int, int], int],
) -> Optional[bytes]:
    """Runs ``call(in_address, out_address, count)`` over the whole of
    ``data`` in as few calls as the C counts allow, ``count`` being in units
    of ``unit`` bytes (16 for whole blocks, 1 for bytes). Writes into ``out``
    and returns None, or returns new bytes when ``out`` is None."""
    source = Source(data, "data")
    result: Optional[Result] = None  # ours when out is None
    done = False
    try:
        size = source.size
        if size % unit:
            raise ValueError(
                f"data must be a whole number of {unit}-byte blocks, not {size} bytes"
            )
        if out is None:
            result = Result(size)
            address = result.address
        else:
            written = sink(out, size, "out")
            address = ctypes.addressof(written)
        if address != source.address and source.overlaps(address, size):
            raise ValueError(
                "out overlaps data without being the same memory: pass the same "
                "buffer to work in place, or one that does not overlap"
            )
        step = CHUNK - CHUNK % 16
        for offset in range(0, size, step):
            count = min(step, size - offset) // unit
            if call(source.address + offset, address + offset, count) != 0:
                raise ValueError("the key's record is not valid (was the key closed?)")
        done = True
        return None if result is None else result.take()
    finally:
        source.release()
        if result is not None and not done:
            result.discard()
