#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""The archive check's positive control: it must catch each fault.

  check_aar_control.py saferplus.aar [check_aar.py options]

Makes copies of a good archive with one fault each (an entry or an ABI
missing, an entry extra, a library for the wrong ABI, with the wrong
exports, not stripped or with a weak undefined symbol beyond getauxval, a
class file too new, JSON that is wrong or not JSON, build metadata that
disagrees, a header that differs, prefab's library not the one in jni/, a
manifest, licence or keep rules missing their content, a debug copy of
another build) and requires check_aar.py to pass the original and to fail
each copy on the check named for its fault. check_aar.py runs in this
process, so that it reads each unchanged library once.
"""
import contextlib
import io
import json
import os
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_aar  # noqa: E402

MODULE = "prefab/modules/saferplus"


def class_too_new(data):
    """classes.jar with one class file marked as Java 17 (major 61)."""
    import io
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for n in src.namelist():
            d = src.read(n)
            if n == "org/saferplus/Key.class":
                d = d[:6] + (61).to_bytes(2, "big") + d[8:]
            z.writestr(n, d)
    return out.getvalue()


def renamed_getauxval(data):
    """The library with its weak getauxval renamed to another undefined name."""
    assert data.count(b"\0getauxval\0") == 1
    return data.replace(b"\0getauxval\0", b"\0getauxvaX\0")


def faults(entries, debug):
    """(name, the check that must fail, the changed entries, the changed
    debug entries) for each fault."""
    for name, want, changes in archive_faults(entries, debug):
        yield name, want, changes, {}
    yield "debug copy of another build", "debug symbols arm64-v8a/libsaferplus.so", {}, {
        "arm64-v8a/libsaferplus.so": debug["armeabi-v7a/libsaferplus.so"]}


def archive_faults(entries, debug):
    v7 = "jni/armeabi-v7a/libsaferplus_jni.so"
    a64 = "jni/arm64-v8a/libsaferplus.so"
    records = json.loads(entries["build.json"])
    yield "missing R.txt", "layout", {"R.txt": None}
    yield "extra entry", "layout", {"jni/x86/readme.txt": b"x"}
    yield "JNI library for the wrong ABI", "jni/arm64-v8a/libsaferplus_jni.so", {
        "jni/arm64-v8a/libsaferplus_jni.so": entries[v7]}
    yield "the JNI library in place of the library", "jni/armeabi-v7a/libsaferplus.so", {
        "jni/armeabi-v7a/libsaferplus.so": entries[v7],
        f"{MODULE}/libs/android.armeabi-v7a/libsaferplus.so": entries[v7]}
    yield "prefab library differs", "prefab library (arm64-v8a)", {
        f"{MODULE}/libs/android.arm64-v8a/libsaferplus.so":
            entries["jni/armeabi-v7a/libsaferplus.so"]}
    yield "class file too new", "classes.jar", {
        "classes.jar": class_too_new(entries["classes.jar"])}
    yield "abi.json names another ABI", "abi.json (armeabi-v7a)", {
        f"{MODULE}/libs/android.armeabi-v7a/abi.json":
            entries[f"{MODULE}/libs/android.arm64-v8a/abi.json"]}
    yield "abi.json with an STL", "abi.json (arm64-v8a)", {
        f"{MODULE}/libs/android.arm64-v8a/abi.json":
            entries[f"{MODULE}/libs/android.arm64-v8a/abi.json"].replace(b'"none"', b'"c++_shared"')}
    yield "prefab.json not JSON", "prefab/prefab.json", {"prefab/prefab.json": b"{"}
    yield "header differs", "headers", {f"{MODULE}/include/saferplus.h": b"/* */\n"}
    yield "manifest without a package", "AndroidManifest.xml", {
        "AndroidManifest.xml": b"<manifest/>"}
    yield "no keep rules", "proguard.txt", {"proguard.txt": b"# nothing\n"}
    yield "no x86 ABI", "layout", {n: None for n in entries if "x86/" in n or ".x86/" in n}
    yield "x86 JNI library in x86_64's place", "jni/x86_64/libsaferplus_jni.so", {
        "jni/x86_64/libsaferplus_jni.so": entries["jni/x86/libsaferplus_jni.so"]}
    yield "library not stripped", "jni/x86_64/libsaferplus.so", {
        "jni/x86_64/libsaferplus.so": debug["x86_64/libsaferplus.so"],
        f"{MODULE}/libs/android.x86_64/libsaferplus.so": debug["x86_64/libsaferplus.so"]}
    yield "weak undefined symbol beyond getauxval", a64, {
        a64: renamed_getauxval(entries[a64]),
        f"{MODULE}/libs/android.arm64-v8a/libsaferplus.so": renamed_getauxval(entries[a64])}
    yield "minimum SDK not the libraries' highest level", "AndroidManifest.xml", {
        "AndroidManifest.xml": entries["AndroidManifest.xml"].replace(
            b'minSdkVersion="', b'minSdkVersion="1')}
    yield "no licence text", "LICENSE", {"LICENSE": b"All rights reserved.\n"}
    yield "build.json names neither NDK nor compiler", "build.json", {
        "build.json": json.dumps({**records, "x86": {"api": records["x86"]["api"]}}).encode()}
    yield "abi.json's API level not the build's", "build.json", {
        f"{MODULE}/libs/android.x86_64/abi.json":
            entries[f"{MODULE}/libs/android.x86_64/abi.json"].replace(b'"api": ', b'"api": 1')}


def check(aar, options):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = check_aar.main([aar, *options])
    failed = {line[5:] for line in out.getvalue().splitlines() if line.startswith("FAIL ")}
    return code, failed, out.getvalue()


def write(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for n, data in entries.items():
            if data is not None:
                z.writestr(n, data)


def main():
    aar, options = sys.argv[1], sys.argv[2:]
    if "--debug" not in options:
        print("want --debug: some faults are in the debug symbols archive")
        return 1
    debug_path = options[options.index("--debug") + 1]
    code, failed, out = check(aar, options)
    if code != 0:
        print(f"the original archive fails:\n{out}")
        return 1
    with zipfile.ZipFile(aar) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    with zipfile.ZipFile(debug_path) as z:
        debug = {n: z.read(n) for n in z.namelist()}
    passed = wrong = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, want, changes, debug_changes in faults(entries, debug):
            copy = os.path.join(tmp, "fault.aar")
            write(copy, {**entries, **changes})
            fault_options = options
            if debug_changes:
                debug_copy = os.path.join(tmp, "fault-debug.zip")
                write(debug_copy, {**debug, **debug_changes})
                fault_options = [debug_copy if o == debug_path else o for o in options]
            code, failed, out = check(copy, fault_options)
            if code != 0 and want in failed:
                passed += 1
                print(f"ok   caught: {name} ({want})")
            else:
                wrong += 1
                print(f"FAIL not caught: {name} (want {want} to fail)\n{out}")
    print(f"{passed} passed, {wrong} failed")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
