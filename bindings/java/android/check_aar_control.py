#!/usr/bin/env python3
"""The archive check's positive control: it must catch each fault.

  check_aar_control.py saferplus.aar [check_aar.py options]

Makes copies of a good archive with one fault each (an entry missing or
extra, a library for the wrong ABI or with the wrong exports, a class file
too new, JSON that is wrong or not JSON, a header that differs, prefab's
library not the one in jni/, a manifest or keep rules missing their
content) and requires check_aar.py to
pass the original and to fail each copy on the check named for its fault.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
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


def faults(entries):
    """(name, the check that must fail, the changed entries) for each fault."""
    v7 = "jni/armeabi-v7a/libsaferplus_jni.so"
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


def check(aar, options):
    run = subprocess.run([sys.executable, os.path.join(HERE, "check_aar.py"), aar, *options],
                         capture_output=True, text=True)
    failed = {line[5:] for line in run.stdout.splitlines() if line.startswith("FAIL ")}
    return run.returncode, failed, run.stdout


def main():
    aar, options = sys.argv[1], sys.argv[2:]
    code, failed, out = check(aar, options)
    if code != 0:
        print(f"the original archive fails:\n{out}")
        return 1
    with zipfile.ZipFile(aar) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    passed = wrong = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, want, changes in faults(entries):
            copy = os.path.join(tmp, "fault.aar")
            with zipfile.ZipFile(copy, "w") as z:
                for n, data in {**entries, **changes}.items():
                    if data is not None:
                        z.writestr(n, data)
            code, failed, out = check(copy, options)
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
