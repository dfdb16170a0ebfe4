#!/usr/bin/env python3
"""Assembles saferplus.aar from what the Android builds made.

  assemble_aar.py --out build/aar/saferplus.aar \\
      --abi armeabi-v7a=build/android-armv7a --abi arm64-v8a=build/android-arm64

takes from each build folder src/libsaferplus.so and
bindings/java/libsaferplus_jni.so (into jni/<abi>/), from the first one
bindings/java/saferplus.jar (as classes.jar), the public headers from
include/, and writes the manifest, the shrinker's keep rules and the prefab metadata that lets an
app's native code find the C library with find_package(saferplus CONFIG).
The archive is the same, byte for byte, for the same inputs.
"""
import argparse
import json
import os
import re
import sys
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--abi", action="append", required=True, metavar="ABI=BUILD_DIR")
    ap.add_argument("--api", type=int, default=21, help="the builds' Android API level")
    ap.add_argument("--ndk", type=int, default=21,
                    help="NDK major version recorded for prefab (the C library uses no STL)")
    args = ap.parse_args()

    builds = []
    for spec in args.abi:
        abi, _, build = spec.partition("=")
        if abi not in ABIS or not build:
            sys.exit(f"--abi {spec}: want ABI=BUILD_DIR with ABI one of {', '.join(ABIS)}")
        builds.append((abi, build))
    version = project_version(builds[0][1])

    entries = {
        "AndroidManifest.xml": read(os.path.join(HERE, "AndroidManifest.xml")),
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
    for abi, build in builds:
        library = read(os.path.join(build, "src", "libsaferplus.so"))
        entries[f"jni/{abi}/libsaferplus.so"] = library
        entries[f"jni/{abi}/libsaferplus_jni.so"] = read(
            os.path.join(build, "bindings", "java", "libsaferplus_jni.so"))
        libs = f"prefab/modules/saferplus/libs/android.{abi}"
        entries[f"{libs}/libsaferplus.so"] = library
        entries[f"{libs}/abi.json"] = json_bytes(
            {"abi": abi, "api": args.api, "ndk": args.ndk, "stl": "none", "static": False})

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    partial = args.out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, entries[name])
    os.replace(partial, args.out)
    print(f"{args.out}: {len(entries)} entries, version {version}, "
          f"ABIs {', '.join(abi for abi, _ in builds)}")


if __name__ == "__main__":
    main()
