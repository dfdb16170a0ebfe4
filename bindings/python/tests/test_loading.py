# SPDX-License-Identifier: ISC
"""Finding the library: SAFERPLUS_LIBRARY, then the library installed
with the package, then the loader's search path, and an error naming every
place tried. Each case imports the package in a fresh interpreter."""

import os
import shutil
import subprocess
import sys

import pytest

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = os.environ.get("SAFERPLUS_LIBRARY", "")

pytestmark = pytest.mark.skipif(not LIBRARY, reason="SAFERPLUS_LIBRARY is not set")


def import_package(tmp_path, root=PACKAGE_ROOT, **environment):
    env = {k: v for k, v in os.environ.items()
           if k not in ("SAFERPLUS_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(PYTHONPATH=root, PYTHONDONTWRITEBYTECODE="1", **environment)
    code = ("import saferplus; print(saferplus.library_path); "
            "print(saferplus.Key(bytes(16)).encrypt(bytes(16)).hex())")
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)


def test_the_path_in_saferplus_library(tmp_path):
    done = import_package(tmp_path, SAFERPLUS_LIBRARY=LIBRARY)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [LIBRARY, "a82bffe1887aeca5e885203543fe8f15"]


def test_the_loader_search_path(tmp_path):
    done = import_package(tmp_path, LD_LIBRARY_PATH=os.path.dirname(os.path.realpath(LIBRARY)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["libsaferplus.so.1", "a82bffe1887aeca5e885203543fe8f15"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="file names as on Linux")
def test_nothing_found_names_every_place_tried(tmp_path):
    done = import_package(tmp_path)
    if done.returncode == 0:
        pytest.skip(f"a saferplus library is installed system-wide: {done.stdout.split()[0]}")
    for expected in (
        "LibraryNotFoundError: saferplus: cannot load the saferplus shared library. Tried:",
        "SAFERPLUS_LIBRARY: not set",
        "the library installed with the package: none (not installed by cmake)",
        "libsaferplus.so.1 (the dynamic loader's search path)",
        "libsaferplus.so (the dynamic loader's search path)",
        "set SAFERPLUS_LIBRARY to its path",
    ):
        assert expected in done.stderr


def test_a_bad_saferplus_library_is_an_error_not_a_fallback(tmp_path):
    not_a_library = tmp_path / "not-a-library.so"
    not_a_library.write_text("text\n")
    for bad in (str(tmp_path / "missing.so"), str(not_a_library)):
        # A good library on the loader's path is not used instead.
        done = import_package(tmp_path, SAFERPLUS_LIBRARY=bad,
                              LD_LIBRARY_PATH=os.path.dirname(os.path.realpath(LIBRARY)))
        assert done.returncode != 0
        assert "cannot load the saferplus shared library" in done.stderr
        assert f"SAFERPLUS_LIBRARY={bad}:" in done.stderr


def test_a_library_without_the_functions_is_named(tmp_path):
    # Any other shared library: libc has none of the functions.
    import ctypes.util

    libc = ctypes.util.find_library("c")
    if not libc:
        pytest.skip("no libc to stand in for a wrong library")
    done = import_package(tmp_path, SAFERPLUS_LIBRARY=libc)
    assert done.returncode != 0
    expected = f"{libc} is not a saferplus library this package can use: it lacks safer_init"
    assert expected in done.stderr


def installed_copy(tmp_path, library):
    """A copy of the package as cmake --install leaves it: _installed.py
    names the library relative to the package's folder."""
    root = tmp_path / "site"
    shutil.copytree(os.path.join(PACKAGE_ROOT, "saferplus"), root / "saferplus",
                    ignore=shutil.ignore_patterns("__pycache__"))
    relative = os.path.relpath(library, root / "saferplus")
    (root / "saferplus" / "_installed.py").write_text(f"LIBRARY = {relative!r}\n")
    return str(root)


def test_the_library_installed_with_the_package(tmp_path):
    # Installed, not a copy: an update of the library reaches the package.
    root = installed_copy(tmp_path, LIBRARY)
    done = import_package(tmp_path, root)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [os.path.normpath(LIBRARY), "a82bffe1887aeca5e885203543fe8f15"]
    # SAFERPLUS_LIBRARY still overrides it.
    other = tmp_path / "other" / os.path.basename(LIBRARY)
    other.parent.mkdir()
    shutil.copy(os.path.realpath(LIBRARY), other)
    done = import_package(tmp_path, root, SAFERPLUS_LIBRARY=str(other))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == str(other)


def test_a_missing_installed_library_is_an_error_not_a_fallback(tmp_path):
    missing = tmp_path / "lib" / "libsaferplus.so.1"
    root = installed_copy(tmp_path, str(missing))
    # A good library on the loader's path is not used instead.
    done = import_package(tmp_path, root,
                          LD_LIBRARY_PATH=os.path.dirname(os.path.realpath(LIBRARY)))
    assert done.returncode != 0
    assert f"{missing} (installed with the package):" in done.stderr
    assert "install the library again (cmake --install), or set SAFERPLUS_LIBRARY" in done.stderr
