#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Checks a built libsaferplus the way a host's dynamic loader sees it.

Fails (exit 1, one line per problem) on: an export beyond the C interface
(names under saferplus_ aside) or a missing one, a mangled name, a wrong
symbol type or size, a table outside read-only memory, code run at load,
an undefined symbol beyond the few libc routines a compiler may call for
copies and wipes, a dependency beyond libc/libdl (with --self-contained: no
undefined symbol but the stack protector's, and libc only for those), a
weak undefined symbol not named by --weak-undefined (where given), text
relocations, a missing or wrong SONAME, a wrong machine, class or float
convention, a LOAD segment aligned to less than the pages it must load on,
or (with --stripped) a symbol table beyond the dynamic one.

The ELF reader and the checks every library of the project shares (machine,
segments, load-time code, dynamic tags) are here for check_jni_abi.py too.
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


class Elf:
    """A library as readelf shows it, read with one run: the header's class,
    machine and flags, the LOAD segments, the sections, the dynamic symbols,
    the dynamic tags and the build ID."""

    def __init__(self, tool, path):
        self.path = path
        text = subprocess.run([tool, "-W", "-h", "-l", "-S", "--dyn-syms", "-d", "-n", path],
                              check=True, capture_output=True, text=True).stdout
        field = lambda name: re.search(rf"^\s*{name}:[ \t]+(.*)$", text, re.M)  # noqa: E731
        self.elf_class = (field("Class") or [None, ""])[1].strip()
        self.machine = (field("Machine") or [None, ""])[1].strip()
        flags = re.search(r"^\s*Flags:\s+(0x[0-9a-fA-F]+)", text, re.M)
        self.flags = int(flags.group(1), 16) if flags else 0
        build_id = re.search(r"Build ID:\s*([0-9a-fA-F]+)", text)
        self.build_id = build_id.group(1) if build_id else None
        self.loads = []      # (offset, vaddr, align)
        self.sections = {}   # index -> (name, flags)
        self.symbols = []    # (name, size, type, bind, visibility, section index)
        self.dynamic = []    # (tag, value)
        for line in text.splitlines():
            f = line.split()
            if not f:
                continue
            if f[0] == "LOAD":
                self.loads.append((int(f[1], 0), int(f[2], 0), int(f[-1], 0)))
                continue
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S*)", line)
            if m:
                self.sections[m.group(1)] = (m.group(2), m.group(3))
                continue
            m = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)", line)
            if m:
                self.dynamic.append(m.groups())
                continue
            if len(f) >= 8 and f[0].endswith(":") and f[0][:-1].isdigit():
                size = int(f[2], 0) if f[2].startswith("0x") else int(f[2])
                self.symbols.append((f[7].split("@")[0], size, f[3], f[4], f[5], f[6]))

    def undefined(self, bind=None):
        """The names of the undefined dynamic symbols (of one binding, if given)."""
        return {s[0] for s in self.symbols
                if s[5] == "UND" and s[0] and (bind is None or s[3] == bind)}

    def exported(self):
        """name -> (type, size, section index) of every symbol the library exports."""
        return {s[0]: (s[2], s[1], s[5]) for s in self.symbols
                if s[5] != "UND" and s[3] in ("GLOBAL", "WEAK") and s[4] == "DEFAULT"}

    def tag_values(self, tag):
        return [re.search(r"\[(.*)\]", v).group(1) for t, v in self.dynamic if t == tag]


MACHINES = {  # option -> (class, machine as readelf names it)
    "aarch64": ("ELF64", "AArch64"),
    "x86_64": ("ELF64", "Advanced Micro Devices X86-64"),
    "x86": ("ELF32", "Intel 80386"),
}


def add_shared_arguments(ap):
    """The options every library check takes."""
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--arm-float-abi", choices=("soft", "hard"),
                    help="expect ELF32 ARM EABI5 with this floating-point calling convention")
    ap.add_argument("--aarch64", action="store_true", help="expect ELF64 AArch64")
    ap.add_argument("--x86-64", action="store_true", help="expect ELF64 x86-64")
    ap.add_argument("--x86", action="store_true", help="expect ELF32 i386")
    ap.add_argument("--page-align", type=int, default=4096,
                    help="smallest alignment every LOAD segment must have (16384 for 16 KiB pages)")
    ap.add_argument("--sysv-hash", action="store_true",
                    help="require DT_HASH (Android's loader reads only that before API 23)")
    ap.add_argument("--self-contained", action="store_true",
                    help="allow no libc routine either (the stack protector aside)")
    ap.add_argument("--weak-undefined", metavar="NAMES",
                    help="comma-separated: the only weak undefined symbols allowed")
    ap.add_argument("--stripped", action="store_true",
                    help="no symbol table but the dynamic one (.symtab stripped)")


def shared_problems(elf, args, soname):
    """What every library must hold to: machine, class and float convention,
    LOAD segments, no code run at load, no text relocations, the weak
    undefined symbols named, DT_HASH where asked, the SONAME."""
    problems = []
    if args.arm_float_abi:
        if elf.elf_class != "ELF32":
            problems.append("not ELF32")
        if elf.machine != "ARM":
            problems.append("not an ARM object")
        if elf.flags & 0xFF000000 != 0x05000000:
            problems.append(f"flags {elf.flags:#x}: want Version5 EABI")
        want = 0x200 if args.arm_float_abi == "soft" else 0x400  # EF_ARM_ABI_FLOAT_*
        if elf.flags & 0x600 != want:
            problems.append(f"flags {elf.flags:#x}: want the {args.arm_float_abi}-float ABI")
    for option, (cls, machine) in MACHINES.items():
        if getattr(args, option):
            if elf.elf_class != cls:
                problems.append(f"not {cls}")
            if elf.machine != machine:
                problems.append(f"machine {elf.machine!r}, want {machine!r}")

    # Every LOAD segment must start on a page boundary of the largest page
    # size the library is to load on, or the loader cannot map it there.
    for offset, vaddr, align in elf.loads:
        if align < args.page_align:
            problems.append(f"LOAD segment at {vaddr:#x}: alignment {align:#x}, "
                            f"want at least {args.page_align:#x}")
        elif offset % args.page_align != vaddr % args.page_align:
            problems.append(f"LOAD segment at {vaddr:#x}: offset {offset:#x} and address "
                            f"disagree modulo {args.page_align:#x}")
    if not elf.loads:
        problems.append("no LOAD segments")

    for name, _ in elf.sections.values():
        if name in (".ctors", ".init_array", ".preinit_array"):
            problems.append(f"section {name}: code would run at load")
        if args.stripped and name == ".symtab":
            problems.append("section .symtab: not stripped")

    for tag, value in elf.dynamic:
        if tag == "TEXTREL" or (tag == "FLAGS" and "TEXTREL" in value):
            problems.append("text relocations")
        elif tag in LOAD_TIME_TAGS:
            problems.append(f"dynamic tag {tag}: code would run at load or unload")
    if args.sysv_hash and not any(tag == "HASH" for tag, _ in elf.dynamic):
        problems.append("no DT_HASH")
    found = elf.tag_values("SONAME")
    if found != [soname]:
        problems.append(f"SONAME {found[0] if found else None!r}, want {soname!r}")

    if args.weak_undefined is not None:
        allowed = {x for x in args.weak_undefined.split(",") if x}
        for name in sorted(elf.undefined("WEAK") - allowed):
            problems.append(f"weak undefined symbol: {name}")
    return problems


def problems_of(argv):
    """The problems with the library argv names (this script's arguments)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--soname", required=True)
    ap.add_argument("--extensions", default="",
                    help="comma-separated saferplus_* functions that must be exported too")
    add_shared_arguments(ap)
    args = ap.parse_args(argv)
    elf = Elf(args.readelf, args.library)
    problems = shared_problems(elf, args, args.soname)

    exported = elf.exported()
    undefined = elf.undefined() - elf.undefined("WEAK")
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
            sec, flags = elf.sections.get(ndx, ("?", "?"))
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

    for lib in elf.tag_values("NEEDED"):
        # Self-contained, libc only for what is used from it.
        if not ALLOWED_NEEDED.match(lib) or (args.self_contained and not undefined):
            problems.append(f"unexpected dependency: {lib}")
    return args.library, problems, len(exported)


def main():
    library, problems, exports = problems_of(sys.argv[1:])
    for p in problems:
        print(f"{library}: {p}")
    if not problems:
        print(f"{library}: ABI as expected ({exports} exports)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
