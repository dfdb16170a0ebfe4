# SPDX-License-Identifier: ISC
"""The package as installed, used from a scratch folder with nothing from
the build tree or the environment to help it find the library.

usage: check_install.py cmake|pip --build DIR --source DIR --library FILE
                        --site-dir REL --lib-dir REL --cmake CMAKE

cmake: cmake --install the library and the package into a scratch prefix;
the package must be in --site-dir under it with no copy of the library,
and load the library installed in --lib-dir (also after the prefix is
moved), unless SAFERPLUS_LIBRARY names another; with that library gone, the
import must fail naming it.
pip: pip install a copy of the sources into a scratch virtual environment
that sees the interpreter's own packages (offline, no build isolation:
setuptools and wheel as the system has them); the package must then find
the library through SAFERPLUS_LIBRARY or the loader's path. Exits 77
(skipped) when the interpreter has no pip, setuptools, wheel or venv.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = """
import os, sys, saferplus
from saferplus import bluetooth
print(saferplus.library_path)
print(os.path.dirname(saferplus.__file__))
with saferplus.Key(bytes.fromhex("78ae8da840f61247136ec75a68a71cae")) as key:
    block = key.encrypt(bytes.fromhex("45d77c9a652c7eaaaf3b87bcfd794825"))
    assert block.hex() == "388e5d6b3c64c75299b494cb9f933299"
sres, aco = bluetooth.e1(bytes.fromhex("159dd9f43fc3d328efba0cd8a861fa57"),
                         bytes.fromhex("bc3f30689647c8d7c5a03ca80a91eceb"),
                         bytes.fromhex("7ca89b233c2d"))
assert (sres.hex(), aco.hex()) == ("8d5205c5", "3ed75df4abd9af638d144e94")
"""


def fail(message):
    print(f"python install: {message}")
    sys.exit(1)


def run_check(work, package_dir, python=sys.executable, path=None, **environment):
    """Imports the package in a fresh interpreter (with PATH on PYTHONPATH,
    if given); it must come from PACKAGE_DIR. Returns the library's path."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("SAFERPLUS_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update(PYTHONDONTWRITEBYTECODE="1", **environment)
    if path:
        env["PYTHONPATH"] = path
    done = subprocess.run([python, "-s", "-c", CHECK], env=env, cwd=work,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        fail(f"importing the package from {package_dir} failed:\n{done.stderr}")
    library, package = done.stdout.split("\n")[:2]
    if os.path.realpath(package) != os.path.realpath(package_dir):
        fail(f"imported {package}, not the package in {package_dir}")
    return library


def check_cmake(args, work):
    prefix = os.path.join(work, "prefix")
    # The library and the package, each component with its own manifest
    # file (other install tests may run meanwhile).
    for component in ("Unspecified", "python"):
        subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix,
                        "--component", component], check=True, stdout=subprocess.DEVNULL)
    site = os.path.join(prefix, args.site_dir)
    name = os.path.basename(args.library)
    for file in ("__init__.py", "bluetooth.py", "py.typed", "_installed.py"):
        if not os.path.isfile(os.path.join(site, "saferplus", file)):
            fail(f"{file} is not installed in {site}/saferplus")
    copies = [f for f in os.listdir(os.path.join(site, "saferplus")) if f.startswith(name)]
    if copies:
        fail(f"the package has a copy of the library of its own: {copies}")
    # Known to pip and importlib.metadata, every file it lists installed.
    metadata = subprocess.run(
        [sys.executable, "-s", "-c", "import importlib.metadata as m; d = m.distribution("
         "'saferplus'); print(d.version, d.read_text('INSTALLER').strip()); "
         "print(*(f for f in d.files if not f.locate().is_file()))"],
        env=dict(os.environ, PYTHONPATH=site), cwd=work, capture_output=True, text=True)
    if metadata.stdout.split("\n")[:2] != ["1.0.0 cmake", ""]:
        fail(f"the install's metadata is not as pip writes it: {metadata.stdout}"
             f"{metadata.stderr}")

    def installed_library(root):
        return os.path.join(root, args.lib_dir, _soname())

    library = run_check(work, os.path.join(site, "saferplus"), path=site)
    if library != installed_library(prefix):
        fail(f"the installed package loaded {library}, not {installed_library(prefix)}")
    library = run_check(work, os.path.join(site, "saferplus"), path=site,
                        SAFERPLUS_LIBRARY=args.library)
    if library != args.library:
        fail(f"with SAFERPLUS_LIBRARY the installed package loaded {library}")
    moved = os.path.join(work, "moved")
    os.rename(prefix, moved)
    site = os.path.join(moved, args.site_dir)
    library = run_check(work, os.path.join(site, "saferplus"), path=site)
    if library != installed_library(moved):
        fail(f"from the moved prefix the package loaded {library}")
    # Without the library, an error naming it: not another library found
    # elsewhere.
    os.remove(installed_library(moved))
    env = {k: v for k, v in os.environ.items() if k not in ("SAFERPLUS_LIBRARY", "PYTHONPATH")}
    env.update(PYTHONPATH=site, PYTHONDONTWRITEBYTECODE="1",
               LD_LIBRARY_PATH=os.path.dirname(os.path.realpath(args.library)))
    done = subprocess.run([sys.executable, "-s", "-c", "import saferplus"], env=env, cwd=work,
                          capture_output=True, text=True, timeout=60)
    if done.returncode == 0 or installed_library(moved) not in done.stderr:
        fail(f"without its library the package imported or did not name it:\n{done.stderr}")
    print(f"python install: cmake --install put the package in {args.site_dir}; it loads the "
          f"library installed in {args.lib_dir}, also from a moved prefix, and names it when "
          "it is gone")


def _soname():
    if sys.platform == "win32":
        return "saferplus.dll"
    return "libsaferplus.1.dylib" if sys.platform == "darwin" else "libsaferplus.so.1"


def check_pip(args, work):
    # As docs/python.md has it: a virtual environment that sees the system's
    # setuptools and wheel, and pip offline.
    for module in ("pip", "setuptools", "wheel", "ensurepip"):
        probe = subprocess.run([sys.executable, "-c", f"import {module}"], capture_output=True)
        if probe.returncode != 0:
            print(f"python install: skipped, {sys.executable} has no {module} (on Debian: "
                  "apt-get install python3-pip python3-setuptools python3-wheel python3-venv)")
            sys.exit(77)
    venv = os.path.join(work, "venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True,
                   cwd=work, timeout=300)
    python = os.path.join(venv, "Scripts" if os.name == "nt" else "bin", "python")
    # pip builds in the source folder: build from a copy.
    source = os.path.join(work, "source")
    shutil.copytree(args.source, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "build", "*.egg-info", "CMakeLists.txt"))
    # Nothing from the caller's pip settings: no configuration, no links.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_")}
    env.update(HOME=work, TMPDIR=work, PIP_CONFIG_FILE=os.devnull,
               PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1")
    done = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                           "--no-cache-dir", "--no-deps", source],
                          env=env, cwd=work, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        fail(f"pip install failed:\n{done.stdout}\n{done.stderr}")
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                          capture_output=True, text=True, check=True).stdout.strip()
    package = os.path.join(site, "saferplus")
    for name in ("__init__.py", "bluetooth.py", "py.typed"):
        if not os.path.isfile(os.path.join(package, name)):
            fail(f"pip did not install {name} in {package}")
    if not any(n.startswith("saferplus-1.0.0.dist-info") for n in os.listdir(site)):
        fail(f"no saferplus-1.0.0.dist-info in {site}")
    library = run_check(work, package, python, SAFERPLUS_LIBRARY=args.library)
    if library != args.library:
        fail(f"with SAFERPLUS_LIBRARY the package loaded {library}")
    libdir = os.path.dirname(os.path.realpath(args.library))
    library = run_check(work, package, python, LD_LIBRARY_PATH=libdir)
    if os.path.sep in library:
        fail(f"without SAFERPLUS_LIBRARY the package loaded {library}, "
             "not a name from the loader's path")
    print("python install: pip installed the package into a virtual environment; it finds "
          "the library through SAFERPLUS_LIBRARY and through the loader's path")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("form", choices=("cmake", "pip"))
    for option in ("--build", "--source", "--library", "--site-dir", "--lib-dir", "--cmake"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="saferplus-python-")
    try:
        (check_cmake if args.form == "cmake" else check_pip)(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
