#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Assembles saferplus.aar from what the Android builds made.

  assemble_aar.py --out build/aar/saferplus.aar --objcopy llvm-objcopy \\
      --abi armeabi-v7a=build/android-armv7a --abi arm64-v8a=build/android-arm64 \\
      --abi x86=build/android-x86 --abi x86_64=build/android-x86_64

takes from each build folder src/libsaferplus.so and
bindings/java/libsaferplus_jni.so (into jni/<abi>/, stripped of their
symbol tables), from the first one bindings/java/saferplus.jar (as
classes.jar), the public headers from include/ and the licence, and writes
the manifest, the shrinker's keep rules and the prefab metadata that lets an
app's native code find the C library with find_package(saferplus CONFIG).
The API level and NDK version come from each build's android_build.json
(what built it, recorded at configure time), and so does build.json, which
says for every ABI which NDK, or where none did, which compiler built it.
The libraries as linked, symbol tables included, go into a separate
native-debug-symbols archive beside it (--debug-out), laid out as the Play
Console takes them (<abi>/<library>), for symbolizing crash reports.
Both archives are the same, byte for byte, for the same inputs.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
HERE = os.path.dirname(os.path.abspath(__file__))
ABIS = ("armeabi-v7a", "arm64-v8a", "x86", "x86_64")
# Entries carry one fixed time, so the same inputs give the same archive.
STAMP = (1980, 1, 1, 0, 0, 0)


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(\S+)$", f.read(), re.M)
    if not m:
        sys.exit(f"{build}: no CMAKE_PROJECT_VERSION in CMakeCache.txt")
    return m.group(1)


def read(path):
    if not os.path.isfile(path):
        sys.exit(f"missing {path}: build the Android presets (with a JDK) first")
    with open(path, "rb") as f:
        return f.read()


def json_bytes(value):
    return (json.dumps(value, indent=2, sort_keys=True) + "\n").encode()


def build_record(build):
    """What built this build's libraries (cmake/SaferplusAndroidBuild.cmake)."""
    path = os.path.join(build, "android_build.json")
    try:
        record = json.loads(read(path))
    except ValueError as e:
        sys.exit(f"{path}: {e}")
    ndk = record.get("ndk")
    if not isinstance(record.get("api"), int) or not (ndk is None or isinstance(ndk, int)):
        sys.exit(f"{path}: want an integer api and an integer or null ndk: {record}")
    return record


def stripped(objcopy, data):
    """The library without .symtab and .strtab (and any debug sections): the
    dynamic symbol table, which is all the loader reads, stays."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.so"), os.path.join(tmp, "out.so")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([objcopy, "--strip-all", src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def write_zip(path, entries):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, entries[name])
    os.replace(partial, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--debug-out", help="the native debug symbols archive "
                    "(default: saferplus-native-debug-symbols.zip beside --out)")
    ap.add_argument("--abi", action="append", required=True, metavar="ABI=BUILD_DIR")
    ap.add_argument("--objcopy", default="llvm-objcopy", help="strips the libraries")
    ap.add_argument("--license", default=os.path.join(ROOT, "LICENSE"),
                    help="the licence text, the archive's LICENSE entry")
    args = ap.parse_args()
    debug_out = args.debug_out or os.path.join(os.path.dirname(os.path.abspath(args.out)),
                                               "saferplus-native-debug-symbols.zip")

    builds = []
    for spec in args.abi:
        abi, _, build = spec.partition("=")
        if abi not in ABIS or not build:
            sys.exit(f"--abi {spec}: want ABI=BUILD_DIR with ABI one of {', '.join(ABIS)}")
        builds.append((abi, build))
    version = project_version(builds[0][1])
    records = {abi: build_record(build) for abi, build in builds}
    for abi, record in records.items():
        if record.get("abi") != abi:
            sys.exit(f"--abi {abi}: that build is for {record.get('abi')!r}")
    # The archive's minimum is the highest level any of its libraries needs.
    min_sdk = max(r["api"] for r in records.values())
    manifest = read(os.path.join(HERE, "AndroidManifest.xml"))
    if b"@MIN_SDK@" not in manifest:
        sys.exit("AndroidManifest.xml: no @MIN_SDK@ to fill in")

    entries = {
        "AndroidManifest.xml": manifest.replace(b"@MIN_SDK@", str(min_sdk).encode()),
        "LICENSE": read(args.license),
        "build.json": json_bytes({abi: {k: v for k, v in r.items() if k != "abi"}
                                  for abi, r in records.items()}),
        "R.txt": b"",
        "proguard.txt": read(os.path.join(HERE, "proguard.txt")),
        "classes.jar": read(os.path.join(builds[0][1], "bindings", "java", "saferplus.jar")),
        "prefab/prefab.json": json_bytes(
            {"schema_version": 2, "name": "saferplus", "version": version, "dependencies": []}),
        "prefab/modules/saferplus/module.json": json_bytes(
            {"export_libraries": [], "library_name": "libsaferplus", "android": {}}),
    }
    include = os.path.join(ROOT, "include")
    for name in sorted(os.listdir(include)):
        if name.endswith((".h", ".hpp")):
            entries[f"prefab/modules/saferplus/include/{name}"] = read(os.path.join(include, name))
    debug = {}
    for abi, build in builds:
        record = records[abi]
        for name, folder in (("libsaferplus.so", "src"),
                             ("libsaferplus_jni.so", os.path.join("bindings", "java"))):
            linked = read(os.path.join(build, folder, name))
            debug[f"{abi}/{name}"] = linked
            entries[f"jni/{abi}/{name}"] = stripped(args.objcopy, linked)
        libs = f"prefab/modules/saferplus/libs/android.{abi}"
        entries[f"{libs}/libsaferplus.so"] = entries[f"jni/{abi}/libsaferplus.so"]
        # Prefab's schema has a number for the NDK, which it compares with
        # the consumer's. Built without one, the library needs nothing from
        # any NDK (no libc, no STL): it records 21, as low as the archive
        # has always had, so that no consumer's NDK is turned away, and
        # build.json says what did build it. (abi.json keeps to prefab's
        # keys: a strict reader would refuse any other.)
        ndk = record["ndk"] if record["ndk"] is not None else 21
        entries[f"{libs}/abi.json"] = json_bytes(
            {"abi": abi, "api": record["api"], "ndk": ndk, "stl": "none", "static": False})

    write_zip(args.out, entries)
    write_zip(debug_out, debug)
    print(f"{args.out}: {len(entries)} entries, version {version}, minimum SDK {min_sdk}, "
          f"ABIs {', '.join(abi for abi, _ in builds)}; debug symbols in {debug_out}")


if __name__ == "__main__":
    main()
