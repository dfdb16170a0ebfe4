# SPDX-License-Identifier: ISC
"""CMAC (OMAC1, NIST SP 800-38B): a message authentication code over
SAFER+, incremental and one-shot."""

from __future__ import annotations

import ctypes

from ._buffers import BytesLike, Source, wipe
from ._key import Key
from ._native import lib
from ._state import InvalidTag, _StateOwner

CMAC_TAG_SIZES = range(4, 17)
"""The tag lengths CMAC gives: 4 to 16 bytes (16, the default, is the
whole tag; shorter tags are its first bytes)."""


def _tag_size(tag_size: int) -> int:
    if not isinstance(tag_size, int) or isinstance(tag_size, bool):
        raise TypeError(f"tag_size must be an int, not {type(tag_size).__name__}")
    if tag_size not in CMAC_TAG_SIZES:
        raise ValueError(f"tag_size must be 4 to 16 bytes, not {tag_size}")
    return tag_size


def _tag_source(tag: BytesLike, tag_size: int) -> Source:
    source = Source(tag, "tag")
    if source.size != tag_size:
        source.release()
        raise ValueError(
            f"tag must be {tag_size} bytes long (the tag_size), not {source.size}"
        )
    return source


class Cmac(_StateOwner):
    """The CMAC of a message given in any number of ``update`` calls.

    ``digest()`` gives the tag, ``verify(tag)`` checks one (in constant
    time, in the C library); either ends the message, and the object then
    refuses further use with ValueError. Tags are ``tag_size`` bytes (4 to
    16; 16 by default): ``verify`` takes only tags of that length, so a
    shortened tag is never accepted by accident. The state holds subkeys
    derived from the key: ``close()``, the end of a ``with`` block, or the
    collection of the object wipes it.
    """

    __slots__ = ("_tag_size",)
    _mode = "cmac"

    def __init__(self, key: Key, tag_size: int = 16) -> None:
        self._tag_size = _tag_size(tag_size)
        super().__init__(key)
        with key._use() as record:
            if lib.saferplus_cmac_init(self._address, ctypes.addressof(record)) != 0:
                raise self._refused()

    @property
    def tag_size(self) -> int:
        return self._tag_size

    def update(self, data: BytesLike) -> None:
        """Adds the next piece of the message."""
        source = Source(data, "data")
        try:
            with self._lock:
                record, state = self._begin()
                if lib.saferplus_cmac_update(
                    state, source.address, source.size, ctypes.addressof(record)
                ):
                    raise self._refused()
        finally:
            source.release()

    def digest(self) -> bytes:
        """The message's tag (``tag_size`` bytes); ends the message."""
        tag = (ctypes.c_uint8 * self._tag_size)()
        try:
            with self._lock:
                record, state = self._begin()
                if lib.saferplus_cmac_final(
                    state, ctypes.addressof(tag), self._tag_size, ctypes.addressof(record)
                ):
                    raise self._refused()
                self._finished = _ENDED
            return bytes(tag)
        finally:
            wipe(tag)

    def verify(self, tag: BytesLike) -> None:
        """Returns when ``tag`` is the message's tag, compared in constant
        time; raises ``InvalidTag`` when not. Ends the message either way."""
        source = _tag_source(tag, self._tag_size)
        try:
            with self._lock:
                record, state = self._begin()
                ok = lib.saferplus_cmac_verify(
                    state, source.address, source.size, ctypes.addressof(record)
                )
                self._finished = _ENDED  # the library has wiped the state
                if ok != 0:
                    self._refused()  # raises if the key was closed meanwhile
                    raise InvalidTag("the CMAC tag does not match the message")
        finally:
            source.release()


_ENDED = "is finished: digest() or verify() ended the message"


def cmac(key: Key, data: BytesLike, tag_size: int = 16) -> bytes:
    """The CMAC tag of ``data`` under ``key``: ``tag_size`` bytes (4 to 16,
    16 by default)."""
    tag_size = _tag_size(tag_size)
    if not isinstance(key, Key):
        raise TypeError(f"key must be a saferplus.Key, not {type(key).__name__}")
    key._live()
    source = Source(data, "data")
    tag = (ctypes.c_uint8 * tag_size)()
    try:
        with key._use() as record:
            if lib.saferplus_cmac(
                source.address, source.size, ctypes.addressof(tag), tag_size,
                ctypes.addressof(record),
            ):
                key._live()
                raise ValueError("the library refused the key's record")
        return bytes(tag)
    finally:
        source.release()
        wipe(tag)


def cmac_verify(key: Key, data: BytesLike, tag: BytesLike, tag_size: int = 16) -> None:
    """Returns when ``tag`` is the CMAC of ``data`` under ``key``, compared
    in constant time; raises ``InvalidTag`` when not. ``tag`` must be
    ``tag_size`` bytes long (16 by default): pass the shorter length your
    protocol uses explicitly."""
    tag_size = _tag_size(tag_size)
    if not isinstance(key, Key):
        raise TypeError(f"key must be a saferplus.Key, not {type(key).__name__}")
    key._live()
    source = Source(data, "data")
    try:
        with key._use() as record:
            expected = _tag_source(tag, tag_size)
            try:
                if lib.saferplus_cmac_check(
                    source.address, source.size, expected.address, tag_size,
                    ctypes.addressof(record),
                ):
                    key._live()  # a key closed meanwhile is that error, not a forgery
                    raise InvalidTag("the CMAC tag does not match the message")
            finally:
                expected.release()
    finally:
        source.release()
