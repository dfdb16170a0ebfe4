#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Checks a built libsaferplus_jni the way the VM's loader sees it.

The library's own rules where they apply (check_abi.py, whose ELF reader
and shared checks this uses): exports only the JNI entry points (JNI_OnLoad
and one Java_... name for each native method that Native.java declares, all
of them), no undefined symbol beyond the C interface of libsaferplus (and,
unless --self-contained, the few libc routines a compiler may call), no
dependency but libsaferplus and libc (no C++ runtime), no code run at load,
no text relocations, SONAME libsaferplus_jni.so, the right machine and float
convention, and LOAD segments aligned for the pages it must load on.
"""
import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_abi  # noqa: E402

JNI_CLASS = "Java_org_saferplus_Native_"
SONAME = "libsaferplus_jni.so"


def natives(java_source):
    with open(java_source, encoding="utf-8") as f:
        text = f.read()
    return {JNI_CLASS + m for m in re.findall(r"static\s+native\s+\w+(?:\[\])?\s+(\w+)\s*\(", text)}


def problems_of(argv):
    """The problems with the JNI library argv names (this script's arguments)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--library-soname", required=True,
                    help="SONAME of libsaferplus, the one dependency besides libc")
    ap.add_argument("--natives", required=True, help="Native.java, which declares the methods")
    check_abi.add_shared_arguments(ap)
    args = ap.parse_args(argv)
    elf = check_abi.Elf(args.readelf, args.library)
    problems = check_abi.shared_problems(elf, args, SONAME)

    exported = set(elf.exported())
    expected = natives(args.natives) | {"JNI_OnLoad"}
    if len(expected) < 2:
        problems.append(f"no native methods found in {args.natives}")
    for name in sorted(expected - exported):
        problems.append(f"missing export: {name}")
    for name in sorted(exported - expected):
        problems.append(f"unexpected export: {name}")

    libc = set() if args.self_contained else check_abi.LIBC_ROUTINES
    for name in sorted(elf.undefined() - elf.undefined("WEAK")):
        if name in check_abi.FUNCTIONS or name.startswith(check_abi.EXTENSION_PREFIX):
            continue
        if name not in libc and name not in check_abi.STACK_PROTECTOR:
            problems.append(f"undefined symbol: {name}")

    needed = elf.tag_values("NEEDED")
    if args.library_soname not in needed:
        problems.append(f"does not depend on {args.library_soname}")
    for lib in needed:
        if lib != args.library_soname and (args.self_contained
                                           or not check_abi.ALLOWED_NEEDED.match(lib)):
            problems.append(f"unexpected dependency: {lib}")
    return args.library, problems, len(exported)


def main():
    library, problems, exports = problems_of(sys.argv[1:])
    for p in problems:
        print(f"{library}: {p}")
    if not problems:
        print(f"{library}: JNI ABI as expected ({exports} exports)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
