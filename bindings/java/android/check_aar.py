#!/usr/bin/env python3
"""Checks saferplus.aar as an Android build would take it apart.

  check_aar.py build/aar/saferplus.aar [--readelf llvm-readelf] [--freestanding]

Each check prints a line; the last line counts them. Checked: the exact
list of entries; the manifest (XML, package, minimum SDK); the keep rules
for shrinkers; classes.jar
(every public class of the binding, Java 8 class files only, no tests);
prefab.json, module.json and each abi.json (schema 2, names, the ABI of
their folder, no STL); the headers, the same as include/; the prefab
libraries, the same bytes as the ones in jni/; and every library with the
ABI checkers of tests/abi (with --freestanding: linked against no libc).
Nothing here runs on a device or an emulator.
"""
import argparse
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
ABI_DIR = os.path.join(ROOT, "tests", "abi")
NATIVE_JAVA = os.path.join(ROOT, "bindings", "java", "src", "main", "java", "org", "saferplus",
                           "Native.java")
ABIS = {"armeabi-v7a": ["--arm-float-abi", "soft"], "arm64-v8a": ["--aarch64"]}
PUBLIC_CLASSES = ["Key", "Bluetooth", "Bluetooth$Authentication", "CbcEncryptor", "CbcDecryptor",
                  "CfbEncryptor", "CfbDecryptor", "Ofb"]
ANDROID_NS = "{http://schemas.android.com/apk/res/android}"
MODULE = "prefab/modules/saferplus"


class Checker:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, problems):
        problems = [p for p in problems if p]
        if problems:
            self.failed += 1
            print(f"FAIL {name}")
            for p in problems:
                print(f"     {p}")
        else:
            self.passed += 1
            print(f"ok   {name}")


def headers():
    include = os.path.join(ROOT, "include")
    return {n: open(os.path.join(include, n), "rb").read()
            for n in sorted(os.listdir(include)) if n.endswith((".h", ".hpp"))}


def extensions():
    """The saferplus_* functions the public headers declare."""
    names = set()
    for text in headers().values():
        names |= set(re.findall(rb"SAFERPLUS_API\s+int32_t\s+(saferplus_\w+)\s*\(", text))
    return ",".join(sorted(n.decode() for n in names))


def load_json(z, name):
    try:
        return json.loads(z.read(name)), None
    except (KeyError, ValueError) as e:
        return None, f"{name}: {e}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("aar")
    ap.add_argument("--readelf", default=shutil.which("llvm-readelf") or
                    shutil.which("llvm-readelf-14") or "readelf")
    ap.add_argument("--freestanding", action="store_true",
                    help="the libraries were built without the NDK: no libc at all")
    args = ap.parse_args()
    c = Checker()
    z = zipfile.ZipFile(args.aar)
    names = set(z.namelist())

    want = {"AndroidManifest.xml", "R.txt", "proguard.txt", "classes.jar",
            "prefab/prefab.json", f"{MODULE}/module.json"}
    want |= {f"{MODULE}/include/{h}" for h in headers()}
    abis = sorted({n.split("/")[1] for n in names if n.startswith("jni/") and n.count("/") == 2})
    for abi in abis:
        want |= {f"jni/{abi}/libsaferplus.so", f"jni/{abi}/libsaferplus_jni.so",
                 f"{MODULE}/libs/android.{abi}/libsaferplus.so",
                 f"{MODULE}/libs/android.{abi}/abi.json"}
    c.check("layout", [f"missing {n}" for n in sorted(want - names)]
            + [f"unexpected {n}" for n in sorted(names - want)]
            + [f"ABIs {abis}, want {sorted(ABIS)}" if abis != sorted(ABIS) else None])

    problems = []
    try:
        manifest = ET.fromstring(z.read("AndroidManifest.xml"))
        if manifest.tag != "manifest" or manifest.get("package") != "org.saferplus":
            problems.append("want <manifest package=\"org.saferplus\">")
        sdk = manifest.find("uses-sdk")
        if sdk is None or not (sdk.get(ANDROID_NS + "minSdkVersion") or "").isdigit():
            problems.append("no <uses-sdk android:minSdkVersion>")
    except (KeyError, ET.ParseError) as e:
        problems.append(str(e))
    c.check("AndroidManifest.xml", problems)

    rules = z.read("proguard.txt").decode() if "proguard.txt" in names else ""
    keeps = re.search(r"class org\.saferplus\.Native\s*\{\s*native <methods>;", rules)
    c.check("proguard.txt", [] if keeps else ["does not keep Native's native methods"])

    problems = []
    try:
        jar = zipfile.ZipFile(io.BytesIO(z.read("classes.jar")))
        classes = [n for n in jar.namelist() if n.endswith(".class")]
        for cls in PUBLIC_CLASSES:
            if f"org/saferplus/{cls}.class" not in classes:
                problems.append(f"no org/saferplus/{cls}.class")
        for n in classes:
            data = jar.read(n)
            magic, _, major = struct.unpack(">IHH", data[:8])
            if magic != 0xCAFEBABE or major != 52:
                problems.append(f"{n}: class file version {major}, want 52 (Java 8)")
            if "Test" in n:
                problems.append(f"{n}: a test class")
    except (KeyError, zipfile.BadZipFile) as e:
        problems.append(str(e))
    c.check("classes.jar", problems)

    prefab, err = load_json(z, "prefab/prefab.json")
    problems = [err]
    if prefab is not None:
        if prefab.get("schema_version") != 2 or prefab.get("name") != "saferplus":
            problems.append(f"want schema_version 2 and name saferplus: {prefab}")
        if not re.fullmatch(r"\d+(\.\d+){0,3}", str(prefab.get("version", ""))):
            problems.append(f"version {prefab.get('version')!r} is not dotted numbers")
        if prefab.get("dependencies") != []:
            problems.append("the library has no dependencies")
    c.check("prefab/prefab.json", problems)

    module, err = load_json(z, f"{MODULE}/module.json")
    problems = [err]
    if module is not None:
        if module.get("library_name", "libsaferplus") != "libsaferplus":
            problems.append(f"library_name {module.get('library_name')!r}")
        if module.get("export_libraries", []) != []:
            problems.append("export_libraries should be empty")
    c.check("module.json", problems)

    for abi in abis:
        info, err = load_json(z, f"{MODULE}/libs/android.{abi}/abi.json")
        problems = [err]
        if info is not None:
            if info.get("abi") != abi:
                problems.append(f"abi {info.get('abi')!r} in the folder of {abi}")
            for key in ("api", "ndk"):
                if not isinstance(info.get(key), int) or isinstance(info.get(key), bool):
                    problems.append(f"{key} is not an integer")
            if info.get("stl") != "none" or info.get("static") is not False:
                problems.append(f"want stl none and static false: {info}")
        c.check(f"abi.json ({abi})", problems)

    c.check("headers", [f"{h} differs from include/{h}" for h, data in headers().items()
                        if f"{MODULE}/include/{h}" in names
                        and z.read(f"{MODULE}/include/{h}") != data])

    with tempfile.TemporaryDirectory() as tmp:
        for abi in abis:
            if abi not in ABIS:
                continue
            prefab_lib = f"{MODULE}/libs/android.{abi}/libsaferplus.so"
            c.check(f"prefab library ({abi})",
                    [] if z.read(prefab_lib) == z.read(f"jni/{abi}/libsaferplus.so")
                    else ["differs from jni/"])
            common = ["--readelf", args.readelf, "--sysv-hash", "--page-align", "16384",
                      *ABIS[abi]]
            if args.freestanding:
                common.append("--self-contained")
            for lib, tool, extra in (
                    ("libsaferplus.so", "check_abi.py",
                     ["--soname", "libsaferplus.so", "--extensions", extensions()]),
                    ("libsaferplus_jni.so", "check_jni_abi.py",
                     ["--library-soname", "libsaferplus.so", "--natives", NATIVE_JAVA])):
                path = os.path.join(tmp, abi, lib)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(z.read(f"jni/{abi}/{lib}"))
                run = subprocess.run([sys.executable, os.path.join(ABI_DIR, tool), path,
                                      *common, *extra], capture_output=True, text=True)
                out = (run.stdout + run.stderr).strip().splitlines()
                c.check(f"jni/{abi}/{lib}", [] if run.returncode == 0 else out or ["failed"])

    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
