#!/usr/bin/env python3
"""Checks a built libsaferplus_jni the way the VM's loader sees it.

The library's own rules where they apply (see check_abi.py): exports only
the JNI entry points (JNI_OnLoad and one Java_... name for each native
method that Native.java declares, all of them), no undefined symbol beyond
the C interface of libsaferplus (and, unless --self-contained, the few libc
routines a compiler may call), no dependency but libsaferplus and libc (no
C++ runtime), no code run at load, no text relocations, SONAME
libsaferplus_jni.so, the right machine and float convention, and LOAD
segments aligned for the pages it must load on.
"""
import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_abi  # noqa: E402

JNI_CLASS = "Java_org_saferplus_Native_"


def natives(java_source):
    with open(java_source, encoding="utf-8") as f:
        text = f.read()
    return {JNI_CLASS + m for m in re.findall(r"static\s+native\s+\w+(?:\[\])?\s+(\w+)\s*\(", text)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--library-soname", required=True,
                    help="SONAME of libsaferplus, the one dependency besides libc")
    ap.add_argument("--natives", required=True, help="Native.java, which declares the methods")
    ap.add_argument("--arm-float-abi", choices=("soft", "hard"))
    ap.add_argument("--aarch64", action="store_true")
    ap.add_argument("--page-align", type=int, default=4096)
    ap.add_argument("--sysv-hash", action="store_true")
    ap.add_argument("--self-contained", action="store_true",
                    help="no libc at all: nothing undefined but the library's C interface")
    args = ap.parse_args()
    problems = []
    read = lambda *flags: check_abi.readelf(args.readelf, list(flags), args.library)  # noqa: E731

    header = read("-h")
    if args.arm_float_abi:
        if not re.search(r"Class:\s+ELF32", header) or not re.search(r"Machine:\s+ARM", header):
            problems.append("not an ELF32 ARM object")
        m = re.search(r"Flags:\s+(0x[0-9a-fA-F]+)", header)
        flags = int(m.group(1), 16) if m else 0
        want = 0x200 if args.arm_float_abi == "soft" else 0x400
        if flags & 0xFF000000 != 0x05000000 or flags & 0x600 != want:
            problems.append(f"flags {flags:#x}: want Version5 EABI, {args.arm_float_abi}-float")
    if args.aarch64 and (not re.search(r"Class:\s+ELF64", header)
                         or not re.search(r"Machine:\s+AArch64", header)):
        problems.append("not an ELF64 AArch64 object")

    loads = 0
    for line in read("-l").splitlines():
        f = line.split()
        if f and f[0] == "LOAD":
            loads += 1
            if int(f[-1], 0) < args.page_align:
                problems.append(f"LOAD segment at {f[2]}: alignment {f[-1]}, "
                                f"want at least {args.page_align:#x}")
    if loads == 0:
        problems.append("no LOAD segments")
    for line in read("-S").splitlines():
        if re.search(r"\s(\.ctors|\.init_array|\.preinit_array)\s", line):
            problems.append("code would run at load: " + line.split("]")[1].split()[0])

    exported, undefined = set(), set()
    for line in read("--dyn-syms").splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].rstrip(":").isdigit():
            continue
        bind, vis, ndx, name = f[4], f[5], f[6], f[7].split("@")[0]
        if ndx == "UND":
            if name and bind != "WEAK":
                undefined.add(name)
        elif bind in ("GLOBAL", "WEAK") and vis == "DEFAULT":
            exported.add(name)

    expected = natives(args.natives) | {"JNI_OnLoad"}
    if len(expected) < 2:
        problems.append(f"no native methods found in {args.natives}")
    for name in sorted(expected - exported):
        problems.append(f"missing export: {name}")
    for name in sorted(exported - expected):
        problems.append(f"unexpected export: {name}")

    libc = set() if args.self_contained else check_abi.LIBC_ROUTINES
    for name in sorted(undefined):
        if name in check_abi.FUNCTIONS or name.startswith(check_abi.EXTENSION_PREFIX):
            continue
        if name not in libc and name not in check_abi.STACK_PROTECTOR:
            problems.append(f"undefined symbol: {name}")

    dynamic = read("-d")
    soname, needed = None, []
    for line in dynamic.splitlines():
        m = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)", line)
        if not m:
            continue
        tag, value = m.groups()
        if tag == "NEEDED":
            needed.append(re.search(r"\[(.*)\]", value).group(1))
        elif tag == "SONAME":
            soname = re.search(r"\[(.*)\]", value).group(1)
        elif tag == "TEXTREL" or (tag == "FLAGS" and "TEXTREL" in value):
            problems.append("text relocations")
        elif tag in check_abi.LOAD_TIME_TAGS:
            problems.append(f"dynamic tag {tag}: code would run at load or unload")
    if args.library_soname not in needed:
        problems.append(f"does not depend on {args.library_soname}")
    for lib in needed:
        if lib != args.library_soname and (args.self_contained
                                           or not check_abi.ALLOWED_NEEDED.match(lib)):
            problems.append(f"unexpected dependency: {lib}")
    if args.sysv_hash and not re.search(r"\(HASH\)", dynamic):
        problems.append("no DT_HASH")
    if soname != "libsaferplus_jni.so":
        problems.append(f"SONAME {soname!r}, want 'libsaferplus_jni.so'")

    for p in problems:
        print(f"{args.library}: {p}")
    if not problems:
        print(f"{args.library}: JNI ABI as expected ({len(exported)} exports)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
