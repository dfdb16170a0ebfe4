#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Checks saferplus.aar as an Android build would take it apart.

  check_aar.py build/aar/saferplus.aar [--debug saferplus-native-debug-symbols.zip]
      [--readelf llvm-readelf] [--freestanding]

Each check prints a line; the last line counts them. Checked: the exact
list of entries, with all four ABIs; the manifest (XML, package, the
minimum SDK the highest API level of the libraries); the keep rules for
shrinkers; the licence (ISC); classes.jar (every public class of the
binding, Java 8 class files only, no tests); prefab.json, module.json and
each abi.json (schema 2, names, the ABI of their folder, no STL, the API
level and NDK that build.json records); build.json (for each ABI its API
level, and the NDK that built it or, with --freestanding, none and the
compiler that did); the headers, the same as include/; the prefab
libraries, the same bytes as the ones in jni/; every library with the ABI
checkers of tests/abi for its ABI, stripped, with nothing weak and
undefined but getauxval on ARM and nothing at all on x86 (with
--freestanding: linked against no libc); and with --debug, the debug copy
of every library, unstripped and of the same build ID. Nothing here runs
on a device or an emulator.
"""
import argparse
import hashlib
import io
import json
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(ROOT, "tests", "abi"))
import check_abi  # noqa: E402
import check_jni_abi  # noqa: E402

NATIVE_JAVA = os.path.join(ROOT, "bindings", "java", "src", "main", "java", "org", "saferplus",
                           "Native.java")
# Each ABI's machine, and the weak undefined symbols its libraries may have:
# on ARM the GHASH chooser's getauxval (src/ghash/ghash.cpp), which the
# loader may leave unresolved (null, and then PMULL is not chosen); on x86
# the CPU is asked with CPUID and nothing is undefined.
ABIS = {"armeabi-v7a": ["--arm-float-abi", "soft", "--weak-undefined=getauxval"],
        "arm64-v8a": ["--aarch64", "--weak-undefined=getauxval"],
        "x86": ["--x86", "--weak-undefined="],
        "x86_64": ["--x86-64", "--weak-undefined="]}
LIBRARIES = ("libsaferplus.so", "libsaferplus_jni.so")
ISC_GRANT = ("Permission to use, copy, modify, and/or distribute this software for any purpose "
             "with or without fee is hereby granted")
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


# The library checks' answers by the library's bytes and the options: the
# control (check_aar_control.py) checks a dozen copies of one archive, most
# of whose libraries are unchanged.
_checked = {}


def library_problems(module, data, path, options):
    key = (module.__name__, hashlib.sha256(data).hexdigest(), tuple(options))
    if key not in _checked:
        with open(path, "wb") as f:
            f.write(data)
        _, problems, _ = module.problems_of([path, *options])
        _checked[key] = problems
    return _checked[key]


_elves = {}


def elf_of(data, path, readelf):
    key = hashlib.sha256(data).hexdigest()
    if key not in _elves:
        with open(path, "wb") as f:
            f.write(data)
        _elves[key] = check_abi.Elf(readelf, path)
    return _elves[key]


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("aar")
    ap.add_argument("--debug", help="the native debug symbols archive made with the archive")
    ap.add_argument("--readelf", default=shutil.which("llvm-readelf") or
                    shutil.which("llvm-readelf-14") or "readelf")
    ap.add_argument("--freestanding", action="store_true",
                    help="the libraries were built without the NDK: no libc at all")
    args = ap.parse_args(argv)
    c = Checker()
    z = zipfile.ZipFile(args.aar)
    names = set(z.namelist())

    want = {"AndroidManifest.xml", "R.txt", "proguard.txt", "classes.jar", "LICENSE", "build.json",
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

    # The API levels each library was built for, from its abi.json.
    apis = {}
    for abi in abis:
        info, _ = load_json(z, f"{MODULE}/libs/android.{abi}/abi.json")
        if isinstance(info, dict) and isinstance(info.get("api"), int):
            apis[abi] = info["api"]

    problems = []
    try:
        manifest = ET.fromstring(z.read("AndroidManifest.xml"))
        if manifest.tag != "manifest" or manifest.get("package") != "org.saferplus":
            problems.append("want <manifest package=\"org.saferplus\">")
        sdk = manifest.find("uses-sdk")
        min_sdk = None if sdk is None else sdk.get(ANDROID_NS + "minSdkVersion") or ""
        if min_sdk is None or not min_sdk.isdigit():
            problems.append("no <uses-sdk android:minSdkVersion>")
        elif apis and int(min_sdk) != max(apis.values()):
            problems.append(f"minSdkVersion {min_sdk}, but the libraries are built for "
                            f"API levels {apis}: want their highest")
    except (KeyError, ET.ParseError) as e:
        problems.append(str(e))
    c.check("AndroidManifest.xml", problems)

    text = z.read("LICENSE").decode(errors="replace") if "LICENSE" in names else ""
    c.check("LICENSE", [] if "ISC" in text and ISC_GRANT in " ".join(text.split())
            else ["does not carry the ISC licence"])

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

    record, err = load_json(z, "build.json")
    record = record if isinstance(record, dict) else {}
    problems = [err]
    if sorted(record) != abis:
        problems.append(f"ABIs {sorted(record)}, want {abis}")
    for abi, r in sorted(record.items()):
        ndk = r.get("ndk") if isinstance(r, dict) else "?"
        if not isinstance(r, dict) or not isinstance(r.get("api"), int):
            problems.append(f"{abi}: no API level")
        elif abi in apis and r["api"] != apis[abi]:
            problems.append(f"{abi}: API level {r['api']}, abi.json says {apis[abi]}")
        if args.freestanding and ndk is not None:
            problems.append(f"{abi}: built with NDK {ndk}, but freestanding")
        if ndk is not None and not (isinstance(ndk, int) and ndk > 0):
            problems.append(f"{abi}: NDK {ndk!r}, want the major version that built it")
        if ndk is None and not (r.get("compiler") and r.get("target")):
            problems.append(f"{abi}: built without an NDK, but the compiler is not named")
    c.check("build.json", problems)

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
            built = record.get(abi) if isinstance(record.get(abi), dict) else {}
            if isinstance(built.get("ndk"), int) and info.get("ndk") != built["ndk"]:
                problems.append(f"ndk {info.get('ndk')}, but NDK {built['ndk']} built it")
        c.check(f"abi.json ({abi})", problems)

    c.check("headers", [f"{h} differs from include/{h}" for h, data in headers().items()
                        if f"{MODULE}/include/{h}" in names
                        and z.read(f"{MODULE}/include/{h}") != data])

    debug = zipfile.ZipFile(args.debug) if args.debug else None
    if debug is not None:
        want = {f"{abi}/{lib}" for abi in abis for lib in LIBRARIES}
        got = set(debug.namelist())
        c.check("debug symbols layout", [f"missing {n}" for n in sorted(want - got)]
                + [f"unexpected {n}" for n in sorted(got - want)])
    with tempfile.TemporaryDirectory() as tmp:
        for abi in abis:
            if abi not in ABIS:
                continue
            prefab_lib = f"{MODULE}/libs/android.{abi}/libsaferplus.so"
            c.check(f"prefab library ({abi})",
                    [] if z.read(prefab_lib) == z.read(f"jni/{abi}/libsaferplus.so")
                    else ["differs from jni/"])
            common = ["--readelf", args.readelf, "--sysv-hash", "--page-align", "16384",
                      "--stripped", *ABIS[abi]]
            if args.freestanding:
                common.append("--self-contained")
            for lib, module, extra in (
                    ("libsaferplus.so", check_abi,
                     ["--soname", "libsaferplus.so", "--extensions", extensions()]),
                    ("libsaferplus_jni.so", check_jni_abi,
                     ["--library-soname", "libsaferplus.so", "--natives", NATIVE_JAVA])):
                folder = os.path.join(tmp, abi)
                os.makedirs(folder, exist_ok=True)
                data = z.read(f"jni/{abi}/{lib}")
                c.check(f"jni/{abi}/{lib}", library_problems(
                    module, data, os.path.join(folder, lib), [*common, *extra]))
                if debug is None or f"{abi}/{lib}" not in debug.namelist():
                    continue
                shipped = elf_of(data, os.path.join(folder, "shipped.so"), args.readelf)
                kept = elf_of(debug.read(f"{abi}/{lib}"), os.path.join(folder, "debug.so"),
                              args.readelf)
                problems = []
                if not any(n == ".symtab" for n, _ in kept.sections.values()):
                    problems.append("no .symtab")
                if kept.build_id is None or kept.build_id != shipped.build_id:
                    problems.append(f"build ID {kept.build_id}, the archive's library has "
                                    f"{shipped.build_id}")
                c.check(f"debug symbols {abi}/{lib}", problems)

    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
