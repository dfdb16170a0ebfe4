# SPDX-License-Identifier: ISC
"""SAFER+ through the saferplus shared library.

>>> import saferplus
>>> key = bytes.fromhex("78ae8da840f61247136ec75a68a71cae")
>>> with saferplus.Key(key) as k:
...     k.encrypt(bytes.fromhex("45d77c9a652c7eaaaf3b87bcfd794825")).hex()
'388e5d6b3c64c75299b494cb9f933299'

Keys and blocks are in this library's byte order (that of the SAFER+
submission test vectors); ``saferplus.bluetooth`` works in Bluetooth's.
Every function takes bytes-like objects (bytes, bytearray, memoryview, or
any other contiguous buffer) and returns new ``bytes``, or writes into a
writable ``out`` given to it, which may be the input itself. Bad lengths
raise ValueError, arguments of the wrong kind TypeError. The work runs in
the C library, with the interpreter's lock released.

For new data use the authenticated modes, ``Eax`` or ``Gcm``: the others
(ECB, CBC, CFB, OFB, ``Ctr``, ``Cfb128*``, ``Ofb128``) give secrecy only.
A tag that does not match raises ``InvalidTag`` (a ValueError).
"""

from ._buffers import BytesLike
from ._key import BLOCK_SIZE, KEY_SIZES, RECORD_SIZE, Key
from ._native import LibraryNotFoundError, library_path
from ._streams import CbcDecryptor, CbcEncryptor, CfbDecryptor, CfbEncryptor, Ofb
from ._state import InvalidTag
from ._streams128 import Cfb128Decryptor, Cfb128Encryptor, Ctr, Ofb128
from ._cmac import CMAC_TAG_SIZES, Cmac, cmac, cmac_verify
from ._aead import (
    AEAD_TAG_SIZES,
    GCM_MAX_MESSAGE,
    Eax,
    EaxDecryptor,
    EaxEncryptor,
    Gcm,
    GcmDecryptor,
    GcmEncryptor,
)
from . import bluetooth

__version__ = "1.0.0"

__all__ = [
    "AEAD_TAG_SIZES",
    "BLOCK_SIZE",
    "CMAC_TAG_SIZES",
    "Cfb128Decryptor",
    "Cfb128Encryptor",
    "Cmac",
    "Ctr",
    "Eax",
    "EaxDecryptor",
    "EaxEncryptor",
    "GCM_MAX_MESSAGE",
    "Gcm",
    "GcmDecryptor",
    "GcmEncryptor",
    "InvalidTag",
    "Ofb128",
    "cmac",
    "cmac_verify",
    "KEY_SIZES",
    "RECORD_SIZE",
    "BytesLike",
    "CbcDecryptor",
    "CbcEncryptor",
    "CfbDecryptor",
    "CfbEncryptor",
    "Key",
    "LibraryNotFoundError",
    "Ofb",
    "bluetooth",
    "library_path",
]
