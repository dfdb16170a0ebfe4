# SPDX-License-Identifier: ISC
"""The Bluetooth BR/EDR security functions built on SAFER+: Ar, Ar', E1,
E21, E22 and E3.

Every value is a byte string in the order in which the Bluetooth Core
sample data lists it (the first listed byte first), the
opposite of the byte order of ``saferplus.Key``: ``ar(k, x)`` equals
``Key(k[::-1]).encrypt(x[::-1])[::-1]``. Arguments are bytes-like objects of
exactly the stated lengths; results are new ``bytes``.
"""

from __future__ import annotations

import ctypes
from typing import Any, Callable, List, NamedTuple, Tuple

from ._buffers import BytesLike, Source, wipe
from ._native import lib

__all__ = ["E1Result", "ar", "ar_prime", "e1", "e21", "e22", "e3"]


class E1Result(NamedTuple):
    """E1's two results."""

    sres: bytes
    """The 4-byte signed response."""
    aco: bytes
    """The 12-byte authenticated ciphering offset."""


def _call(
    function: Callable[..., int],
    arguments: List[Tuple[Any, str, int]],
    outputs: Tuple[int, ...],
    length_after: int = -1,
) -> List[bytes]:
    """Calls ``function`` with the arguments' addresses (and, after the one
    at index ``length_after``, its length), then the outputs' addresses; an
    argument ``size`` of 0 means 1 to 16 bytes."""
    sources: List[Source] = []
    buffers = [(ctypes.c_uint8 * size)() for size in outputs]
    try:
        for value, name, size in arguments:
            source = Source(value, name)
            sources.append(source)
            if size:
                source.require(size, name)
            elif not 1 <= source.size <= 16:
                raise ValueError(f"{name} must be 1 to 16 bytes long, not {source.size}")
        addresses = [source.address for source in sources]
        if length_after >= 0:
            addresses.insert(length_after + 1, sources[length_after].size)
        if function(*addresses, *(ctypes.addressof(b) for b in buffers)) != 0:
            raise ValueError("the library refused the arguments")
        return [bytes(b) for b in buffers]
    finally:
        for source in sources:
            source.release()
        for b in buffers:
            wipe(b)


def ar(key: BytesLike, block: BytesLike) -> bytes:
    """Ar: SAFER+ with a 16-byte key on a 16-byte block."""
    return _call(lib.saferplus_bt_ar, [(key, "key", 16), (block, "block", 16)], (16,))[0]


def ar_prime(key: BytesLike, block: BytesLike) -> bytes:
    """Ar': Ar with the input combined into the state again before the
    third round."""
    return _call(lib.saferplus_bt_ar_prime, [(key, "key", 16), (block, "block", 16)], (16,))[0]


def e1(key: BytesLike, rand: BytesLike, address: BytesLike) -> E1Result:
    """E1, authentication: the SRES (4 bytes) and ACO (12 bytes) from the
    16-byte link key, the 16-byte challenge RAND and the claimant's 6-byte
    BD_ADDR."""
    sres, aco = _call(
        lib.saferplus_bt_e1,
        [(key, "key", 16), (rand, "rand", 16), (address, "address", 6)],
        (4, 12),
    )
    return E1Result(sres, aco)


def e21(rand: BytesLike, address: BytesLike) -> bytes:
    """E21, unit and combination keys: the 16-byte key from a 16-byte RAND
    and a 6-byte BD_ADDR."""
    return _call(lib.saferplus_bt_e21, [(rand, "rand", 16), (address, "address", 6)], (16,))[0]


def e22(rand: BytesLike, pin: BytesLike, address: BytesLike) -> bytes:
    """E22, the initialisation key: the 16-byte key from a 16-byte RAND, a
    PIN of 1 to 16 bytes and a 6-byte BD_ADDR."""
    return _call(
        lib.saferplus_bt_e22,
        [(rand, "rand", 16), (pin, "pin", 0), (address, "address", 6)],
        (16,),
        length_after=1,
    )[0]


def e3(key: BytesLike, rand: BytesLike, cof: BytesLike) -> bytes:
    """E3, the encryption key Kc (16 bytes) from the 16-byte link key, the
    16-byte EN_RAND and the 12-byte COF (the ACO, or the master's BD_ADDR
    twice for a broadcast key)."""
    return _call(
        lib.saferplus_bt_e3, [(key, "key", 16), (rand, "rand", 16), (cof, "cof", 12)], (16,)
    )[0]
