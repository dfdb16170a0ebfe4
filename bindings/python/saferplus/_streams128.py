# SPDX-License-Identifier: ISC
"""CTR, CFB-128 and OFB-128: full-block stream modes that carry their state
(counter or feedback block, and the unused rest of the keystream) across
calls, over any number of bytes per call."""

from __future__ import annotations

from typing import Any

from ._buffers import BytesLike, Source
from ._key import BLOCK_SIZE, Key
from ._native import lib
from ._state import _Transformer


class _Stream128(_Transformer):
    """A message in one mode under one key, fed in pieces of any length:
    pieces of any split give the same bytes as one call over the whole.
    Secrecy only: anyone may change the ciphertext unnoticed; for new data
    use ``Eax`` or ``Gcm``."""

    __slots__ = ()
    _what = "iv"
    _init: Any = None

    def __init__(self, key: Key, iv: BytesLike) -> None:
        super().__init__(key)
        source = Source(iv, self._what)
        try:
            source.require(BLOCK_SIZE, self._what)
            type(self)._init(self._address, source.address)
        finally:
            source.release()


class Ctr(_Stream128):
    """Counter mode (NIST SP 800-38A) from the 16-byte first counter block
    ``counter``: each 16 bytes of keystream are that block encrypted, and
    the block then counts up as one 128-bit big-endian integer over its
    bytes as given (wrapping modulo 2**128). Encryption and decryption are
    the same operation. Never start two messages under one key from
    overlapping counter ranges."""

    __slots__ = ()
    _mode = "ctr"
    _what = "counter"
    _init = lib.saferplus_ctr_init
    _crypt = lib.saferplus_ctr_crypt

    def __init__(self, key: Key, counter: BytesLike) -> None:
        super().__init__(key, counter)


class Cfb128Encryptor(_Stream128):
    """CFB-128 encryption (full-block cipher feedback, NIST SP 800-38A)
    from the 16-byte ``iv``."""

    __slots__ = ()
    _mode = "cfb128"
    _init = lib.saferplus_cfb128_init
    _crypt = lib.saferplus_cfb128_encrypt


class Cfb128Decryptor(_Stream128):
    """CFB-128 decryption from the 16-byte ``iv``."""

    __slots__ = ()
    _mode = "cfb128"
    _init = lib.saferplus_cfb128_init
    _crypt = lib.saferplus_cfb128_decrypt


class Ofb128(_Stream128):
    """OFB-128 (full-block output feedback, NIST SP 800-38A) from the
    16-byte ``iv``: encryption and decryption are the same operation."""

    __slots__ = ()
    _mode = "ofb128"
    _init = lib.saferplus_ofb128_init
    _crypt = lib.saferplus_ofb128_crypt
