#!/usr/bin/env python3
"""Checks a built libsaferplus the way a host's dynamic loader sees it.

Fails (exit 1, one line per problem) on: an export beyond the C interface
(names under saferplus_ aside) or a missing one, a mangled name, a wrong
symbol type or size, a table outside read-only memory, code run at load,
an undefined symbol beyond the few libc routines a compiler may call for
copies and wipes, a dependency beyond libc/libdl (with --self-contained: no
undefined symbol but the stack protector's, and libc only for those), text
relocations, a missing or wrong SONAME, a wrong machine, class or float
convention, or a LOAD segment aligned to less than the pages it must load
on.
"""
import argparse
import re
import subprocess
import sys

FUNCTIONS = {
    "ir", "safer_init", "safer_ecbencode", "safer_ecbdecode", "safer_cbcencode",
    "safer_cbcdecode", "safer_cfbencode", "safer_cfbdecode", "safer_ofbencode",
    "safer_ofbdecode",
}
OBJECTS = {"e": 256, "l": 512}
EXTENSION_PREFIX = "saferplus_"
# Nothing that allocates, throws or belongs to a C++ runtime: at most the
# routines a compiler may call for plain copies and fills, and the stack
# protector's symbols where a toolchain turns it on by default, all from libc.
STACK_PROTECTOR = {"__stack_chk_fail", "__stack_chk_guard"}
LIBC_ROUTINES = {"memcpy", "memmove", "memset"}
ALLOWED_NEEDED = re.compile(r"^lib(c|dl)\.so(\.\d+)?$")
LOAD_TIME_TAGS = ("INIT", "INIT_ARRAY", "PREINIT_ARRAY", "FINI", "FINI_ARRAY")


def readelf(tool, flags, path):
    return subprocess.run([tool, "-W", *flags, path], check=True, capture_output=True,
                          text=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--soname", required=True)
    ap.add_argument("--extensions", default="",
                    help="comma-separated saferplus_* functions that must be exported too")
    ap.add_argument("--arm-float-abi", choices=("soft", "hard"),
                    help="expect ELF32 ARM EABI5 with this floating-point calling convention")
    ap.add_argument("--aarch64", action="store_true", help="expect ELF64 AArch64")
    ap.add_argument("--page-align", type=int, default=4096,
                    help="smallest alignment every LOAD segment must have (16384 for 16 KiB pages)")
    ap.add_argument("--sysv-hash", action="store_true",
                    help="require DT_HASH (Android's loader reads only that before API 23)")
    ap.add_argument("--self-contained", action="store_true",
                    help="allow no libc routine either (the stack protector aside)")
    args = ap.parse_args()
    problems = []

    if args.arm_float_abi:
        header = readelf(args.readelf, ["-h"], args.library)
        if not re.search(r"Class:\s+ELF32", header):
            problems.append("not ELF32")
        if not re.search(r"Machine:\s+ARM", header):
            problems.append("not an ARM object")
        m = re.search(r"Flags:\s+(0x[0-9a-fA-F]+)", header)
        flags = int(m.group(1), 16) if m else 0
        if flags & 0xFF000000 != 0x05000000:
            problems.append(f"flags {flags:#x}: want Version5 EABI")
        want = 0x200 if args.arm_float_abi == "soft" else 0x400  # EF_ARM_ABI_FLOAT_*
        if flags & 0x600 != want:
            problems.append(f"flags {flags:#x}: want the {args.arm_float_abi}-float ABI")

    if args.aarch64:
        header = readelf(args.readelf, ["-h"], args.library)
        if not re.search(r"Class:\s+ELF64", header):
            problems.append("not ELF64")
        if not re.search(r"Machine:\s+AArch64", header):
            problems.append("not an AArch64 object")

    # Every LOAD segment must start on a page boundary of the largest page
    # size the library is to load on, or the loader cannot map it there.
    loads = 0
    for line in readelf(args.readelf, ["-l"], args.library).splitlines():
        f = line.split()
        if f and f[0] == "LOAD":
            loads += 1
            align = int(f[-1], 0)
            offset, vaddr = int(f[1], 0), int(f[2], 0)
            if align < args.page_align:
                problems.append(f"LOAD segment at {vaddr:#x}: alignment {align:#x}, "
                                f"want at least {args.page_align:#x}")
            elif offset % args.page_align != vaddr % args.page_align:
                problems.append(f"LOAD segment at {vaddr:#x}: offset {offset:#x} and address "
                                f"disagree modulo {args.page_align:#x}")
    if loads == 0:
        problems.append("no LOAD segments")

    sections = {}
    for line in readelf(args.readelf, ["-S"], args.library).splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S*)", line)
        if m:
            sections[m.group(1)] = (m.group(2), m.group(3))
    for name, _ in sections.values():
        if name in (".ctors", ".init_array", ".preinit_array"):
            problems.append(f"section {name}: code would run at load")

    exported, undefined = {}, set()
    for line in readelf(args.readelf, ["--dyn-syms"], args.library).splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].rstrip(":").isdigit():
            continue
        size, kind, bind, vis, ndx, name = f[2], f[3], f[4], f[5], f[6], f[7].split("@")[0]
        if ndx == "UND":
            if name and bind != "WEAK":
                undefined.add(name)
            continue
        if bind in ("GLOBAL", "WEAK") and vis == "DEFAULT":
            size = int(size, 0) if size.startswith("0x") else int(size)
            exported[name] = (kind, size, ndx)

    expected = set(FUNCTIONS) | set(OBJECTS)
    wanted_extensions = {x for x in args.extensions.split(",") if x}
    for name in sorted(expected | wanted_extensions):
        if name not in exported:
            problems.append(f"missing export: {name}")
    for name, (kind, size, ndx) in sorted(exported.items()):
        if name.startswith("_Z"):
            problems.append(f"mangled export: {name}")
        elif name in OBJECTS:
            if kind != "OBJECT":
                problems.append(f"{name}: type {kind}, want OBJECT")
            if size != OBJECTS[name]:
                problems.append(f"{name}: size {size}, want {OBJECTS[name]}")
            sec, flags = sections.get(ndx, ("?", "?"))
            if "W" in flags or "A" not in flags:
                problems.append(f"{name}: in section {sec} with flags '{flags}', want read-only")
        elif name in FUNCTIONS or name.startswith(EXTENSION_PREFIX):
            if kind != "FUNC":
                problems.append(f"{name}: type {kind}, want FUNC")
        else:
            problems.append(f"unexpected export: {name}")

    allowed_undefined = STACK_PROTECTOR | (set() if args.self_contained else LIBC_ROUTINES)
    for name in sorted(undefined - allowed_undefined):
        problems.append(f"undefined symbol: {name}")

    dynamic = readelf(args.readelf, ["-d"], args.library)
    soname = None
    for line in dynamic.splitlines():
        m = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)", line)
        if not m:
            continue
        tag, value = m.groups()
        if tag == "NEEDED":
            lib = re.search(r"\[(.*)\]", value).group(1)
            # Self-contained, libc only for what is used from it.
            if not ALLOWED_NEEDED.match(lib) or (args.self_contained and not undefined):
                problems.append(f"unexpected dependency: {lib}")
        elif tag == "SONAME":
            soname = re.search(r"\[(.*)\]", value).group(1)
        elif tag == "TEXTREL" or (tag == "FLAGS" and "TEXTREL" in value):
            problems.append("text relocations")
        elif tag in LOAD_TIME_TAGS:
            problems.append(f"dynamic tag {tag}: code would run at load or unload")
    if args.sysv_hash and not re.search(r"\(HASH\)", dynamic):
        problems.append("no DT_HASH")
    if soname != args.soname:
        problems.append(f"SONAME {soname!r}, want {args.soname!r}")

    for p in problems:
        print(f"{args.library}: {p}")
    if not problems:
        print(f"{args.library}: ABI as expected ({len(exported)} exports)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
