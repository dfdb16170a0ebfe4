# SPDX-License-Identifier: ISC
"""Finding and loading the shared library, and the C functions' prototypes.

The library is looked for, in this order:

1. the path in the environment variable ``SAFERPLUS_LIBRARY``;
2. the library installed beside the package: ``cmake --install`` writes
   ``saferplus/_installed.py`` naming it (relative to the package, so a
   moved prefix still works), e.g. ``PREFIX/lib/libsaferplus.so.1``. The
   package has no copy of its own: an update of the installed library
   reaches Python too;
3. the dynamic loader's own search path (``libsaferplus.so.1``, then
   ``libsaferplus.so`` on Linux), as for a package installed by pip.

A library named in the first two places that cannot be loaded is an error,
not a reason to go on to the next: the package never silently runs a
library other than the one it was given. The error names every place tried.
"""

from __future__ import annotations

import ctypes
import importlib
import os
import sys
from typing import List, Optional, Tuple

__all__ = ["LibraryNotFoundError", "lib", "library_path"]

ENVIRONMENT_VARIABLE = "SAFERPLUS_LIBRARY"


class LibraryNotFoundError(ImportError):
    """The saferplus shared library could not be found or loaded."""


def _loader_names() -> Tuple[str, ...]:
    """The names to ask the loader for, on this platform."""
    if sys.platform == "win32":
        return ("saferplus.dll", "libsaferplus.dll")
    if sys.platform == "darwin":
        return ("libsaferplus.1.dylib", "libsaferplus.dylib")
    return ("libsaferplus.so.1", "libsaferplus.so")


def _installed() -> Optional[str]:
    """The library that cmake --install put beside the package, from the
    module it wrote (None for a package from the source tree or pip)."""
    try:
        module = importlib.import_module(f"{__package__}._installed")
    except ImportError:
        return None
    path = str(getattr(module, "LIBRARY"))
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, path))


# Every function the package calls: (name, argument types). All return
# int32, except the wipes.
_vp, _u32, _i32, _sz = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32, ctypes.c_size_t
_PROTOTYPES = {
    "safer_init": (_vp, _i32, _vp),
    "safer_ecbencode": (_vp, _vp, _vp),
    "safer_ecbdecode": (_vp, _vp, _vp),
    "saferplus_ecbencode_n": (_vp, _vp, _u32, _vp),
    "saferplus_ecbdecode_n": (_vp, _vp, _u32, _vp),
    "saferplus_cbcencode_n": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_cbcdecode_n": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_cfbencode_n": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_cfbdecode_n": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_ofbencode_n": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_bt_ar": (_vp, _vp, _vp),
    "saferplus_bt_ar_prime": (_vp, _vp, _vp),
    "saferplus_bt_e1": (_vp, _vp, _vp, _vp, _vp),
    "saferplus_bt_e21": (_vp, _vp, _vp),
    "saferplus_bt_e22": (_vp, _vp, _u32, _vp, _vp),
    "saferplus_bt_e3": (_vp, _vp, _vp, _vp),
    # The general modes: states first, lengths in size_t.
    "saferplus_ctr_init": (_vp, _vp),
    "saferplus_ctr_crypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_cfb128_init": (_vp, _vp),
    "saferplus_cfb128_encrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_cfb128_decrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_ofb128_init": (_vp, _vp),
    "saferplus_ofb128_crypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_cmac_init": (_vp, _vp),
    "saferplus_cmac_update": (_vp, _vp, _sz, _vp),
    "saferplus_cmac_final": (_vp, _vp, _sz, _vp),
    "saferplus_cmac_verify": (_vp, _vp, _sz, _vp),
    "saferplus_cmac": (_vp, _sz, _vp, _sz, _vp),
    "saferplus_cmac_check": (_vp, _sz, _vp, _sz, _vp),
    "saferplus_eax_seal": (_vp, _sz, _vp, _sz, _vp, _vp, _sz, _vp, _sz, _vp),
    "saferplus_eax_open": (_vp, _sz, _vp, _sz, _vp, _vp, _sz, _vp, _sz, _vp),
    "saferplus_gcm_seal": (_vp, _sz, _vp, _sz, _vp, _vp, _sz, _vp, _sz, _vp),
    "saferplus_gcm_open": (_vp, _sz, _vp, _sz, _vp, _vp, _sz, _vp, _sz, _vp),
    "saferplus_eax_init": (_vp, _vp, _sz, _vp),
    "saferplus_eax_aad": (_vp, _vp, _sz, _vp),
    "saferplus_eax_encrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_eax_decrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_eax_final": (_vp, _vp, _sz, _vp),
    "saferplus_eax_verify": (_vp, _vp, _sz, _vp),
    "saferplus_gcm_init": (_vp, _vp, _sz, _vp),
    "saferplus_gcm_aad": (_vp, _vp, _sz, _vp),
    "saferplus_gcm_encrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_gcm_decrypt": (_vp, _vp, _vp, _sz, _vp),
    "saferplus_gcm_final": (_vp, _vp, _sz, _vp),
    "saferplus_gcm_verify": (_vp, _vp, _sz, _vp),
}
# The states' wipe functions return nothing.
_WIPES = tuple(
    f"saferplus_{mode}_wipe" for mode in ("ctr", "cfb128", "ofb128", "cmac", "eax", "gcm")
)


def _declare(library: ctypes.CDLL, where: str) -> ctypes.CDLL:
    missing = [name for name in (*_PROTOTYPES, *_WIPES) if not hasattr(library, name)]
    if missing:
        raise LibraryNotFoundError(
            f"saferplus: {where} is not a saferplus library this package can use: "
            f"it lacks {', '.join(missing)}"
        )
    for name, argtypes in _PROTOTYPES.items():
        function = getattr(library, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int32
    for name in _WIPES:
        function = getattr(library, name)
        function.argtypes = (_vp,)
        function.restype = None
    return library


def _load() -> Tuple[ctypes.CDLL, str]:
    tried: List[str] = []

    def fail(advice: str) -> LibraryNotFoundError:
        lines = "\n".join(f"  {entry}" for entry in tried)
        return LibraryNotFoundError(
            f"saferplus: cannot load the saferplus shared library. Tried:\n{lines}\n{advice}"
        )

    def attempt(path: str, where: str) -> Optional[ctypes.CDLL]:
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{where}: {error}")
            return None

    configured = os.environ.get(ENVIRONMENT_VARIABLE)
    if configured:
        library = attempt(configured, f"{ENVIRONMENT_VARIABLE}={configured}")
        if library is None:
            raise fail(f"Set {ENVIRONMENT_VARIABLE} to the path of libsaferplus, or unset it.")
        return _declare(library, configured), configured
    tried.append(f"{ENVIRONMENT_VARIABLE}: not set")

    installed = _installed()
    if installed is not None:
        library = attempt(installed, f"{installed} (installed with the package)")
        if library is None:
            raise fail(
                "The library installed with the package is missing or broken: install the "
                f"library again (cmake --install), or set {ENVIRONMENT_VARIABLE} to its path."
            )
        return _declare(library, installed), installed
    tried.append("the library installed with the package: none (not installed by cmake)")

    for name in _loader_names():
        library = attempt(name, f"{name} (the dynamic loader's search path)")
        if library is not None:
            return _declare(library, name), name
    raise fail(
        f"Install the library where the loader finds it, or set {ENVIRONMENT_VARIABLE} "
        "to its path (for a build tree: build/<preset>/src/libsaferplus.so)."
    )


lib, library_path = _load()
"""The loaded library, and the path (or loader name) it was loaded from."""
