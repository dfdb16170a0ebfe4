#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Constant-time check by instruction traces on this x86-64 CPU.

The x86-64 counterpart of check_trace.py, for the code no emulator or
valgrind here can run (AVX-512), checked as the Release build compiles it:
the trace driver, linked with native_tracer.c, steps itself through every
operation twice with different keys, data and feedback registers of the
same lengths, logging the general-purpose registers and flags before every
instruction of the functions under check (and the opmask registers at each
masked memory access), and the two runs are compared instruction by
instruction as check_trace.py compares the emulator's:

  --functions REGEX          the same instructions with the same registers
                             and flags at every one: no secret reaches a
                             general-purpose register, so no branch and no
                             address can depend on one. Vector registers
                             are free to differ; they are not in the log.
  --address-functions REGEX  for code that holds secrets in general-purpose
                             registers by design (key setup, the modes): the
                             same instructions, and at every memory access
                             the same address registers (and opmask, where
                             the access is masked).

The regular expressions match "OBJECT:NAME", the object file a function was
linked from (as the link map names it, e.g.
"src/libsaferplus_internal.a(block_x86_vbmi.cpp.o)") and its demangled name,
so that a whole source file can be put under check. A gather or scatter in
checked code fails the check outright: its addresses come from vector
registers, which the log does not have.

What a register held on entry into checked code is forgiven as in
check_trace.py (the program counter never is), and so is, on return into
register-checked code from address-checked code, what the latter left in
the registers a call does not preserve: the caller does not read them.

--expect-difference REGEX runs the check as a positive control: it passes
only if every operation whose name matches differs between the runs in an
address or a branch.

--cpu-flags FLAG,... skips the check (exit 77) with a message where
/proc/cpuinfo lacks one of them, and so does a driver that reports the
implementation not available.

usage: check_native_trace.py --driver BIN --map MAP --implementation NAME
                             --functions REGEX [--address-functions REGEX]
                             [--expect-difference REGEX] [--cpu-flags LIST]
                             [--nm NM] [--objdump OBJDUMP]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_trace import Operation, Ranges, differing, function_symbols  # noqa: E402

SKIP = 77
PC = "RIP"

# The log's name of every general-purpose register the disassembly can name.
REGISTERS = {}
for _n in ("ax", "bx", "cx", "dx"):
    for _alias in (f"r{_n}", f"e{_n}", _n, f"{_n[0]}l", f"{_n[0]}h"):
        REGISTERS[_alias] = f"R{_n.upper()}"
for _n in ("si", "di", "bp", "sp"):
    for _alias in (f"r{_n}", f"e{_n}", _n, f"{_n}l"):
        REGISTERS[_alias] = f"R{_n.upper()}"
for _i in range(8, 16):
    for _suffix in ("", "d", "w", "b"):
        REGISTERS[f"r{_i}{_suffix}"] = f"R{_i}"
REGISTERS["rip"] = PC

PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "cs", "ds", "es", "ss", "fs", "gs",
            "data16", "addr32", "notrack", "bnd"}
STACK = re.compile(r"(push|pop|call|ret|leave|enter)")
NO_ACCESS = re.compile(r"(lea|nop)")
VECTOR_ADDRESSES = re.compile(r"v?p?(gather|scatter)")
# The registers the calling convention leaves undefined after a call (the
# return value registers RAX and RDX aside).
CLOBBERED = ("RCX", "RSI", "RDI", "R8", "R9", "R10", "R11", "RFL")
RETURN = re.compile(r"((rep\w*|bnd) )?ret")
BIT_STRING = re.compile(r"bt[crs]?[wlq]?$")


def text_sections(map_file):
    """(start, end, object) of every input section of the output section
    .text in a GNU ld link map."""
    sections = []
    in_map = in_text = False
    pending = None  # an input section's name on a line of its own
    with open(map_file) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            if line[:1] not in (" ", "\n", "*", ""):
                in_text = line.split()[0] == ".text" if line.split() else False
                continue
            if not in_text:
                continue
            fields = line.split()
            if len(fields) == 1 and fields[0].startswith(".text"):
                pending = fields[0]
                continue
            if pending and len(fields) >= 3 and fields[0].startswith("0x"):
                fields = [pending, *fields]
            pending = None
            if (len(fields) >= 4 and fields[0].startswith(".text") and fields[1].startswith("0x")
                    and fields[2].startswith("0x")):
                start, size = int(fields[1], 16), int(fields[2], 16)
                if size:
                    sections.append((start, start + size, " ".join(fields[3:])))
    sections.sort()
    return sections


def instruction_keys(text):
    """For one instruction: the registers that form its memory address
    (None if it accesses no memory), the opmask register of a masked access
    (or None), and whether its addresses come from vector registers."""
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return None, None, False
    mnemonic, operands = words[0], " ".join(words[1:])
    if VECTOR_ADDRESSES.match(mnemonic):
        return None, None, True
    regs = None
    if STACK.match(mnemonic):
        regs = {"RSP"} | ({"RBP"} if mnemonic.startswith(("leave", "enter")) else set())
    if "(" in operands and not NO_ACCESS.match(mnemonic):
        inside = " ".join(re.findall(r"\(([^)]*)\)", operands))
        regs = (regs or set()) | {REGISTERS[r] for r in re.findall(r"%(\w+)", inside)
                                  if r in REGISTERS}
        if text.split()[0].startswith("rep"):
            regs.add("RCX")  # how far the string goes
        if BIT_STRING.match(mnemonic):
            # A bit offset in a register reaches beyond the operand.
            first = re.match(r"%(\w+),", operands)
            if first and first.group(1) in REGISTERS:
                regs.add(REGISTERS[first.group(1)])
    if mnemonic.startswith("xlat"):
        regs = {"RBX", "RAX"}
    mask = re.search(r"\{%(k[1-7])\}", operands)
    return regs, (mask.group(1).upper() if mask and regs is not None else None), False


def disassembly(objdump, binary, functions):
    """pc -> (instruction text, address registers or None, opmask or None,
    addresses from vector registers)."""
    code = {}
    ranges = Ranges(functions)
    # One run over the span of them all: objdump reads the whole binary on
    # every run.
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn",
                          f"--start-address={functions[0][0]:#x}",
                          f"--stop-address={max(end for _, end, _ in functions):#x}", binary],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) < 2 or not re.fullmatch(r"\s*[0-9a-f]+:", fields[0]):
            continue
        pc = int(fields[0].strip().rstrip(":"), 16)
        if ranges.find(pc) is None:
            continue
        text = " ".join(" ".join(fields[1:]).split("#")[0].split("<")[0].split())
        code[pc] = (text, *instruction_keys(text))
    return code


def short_name(name):
    """A demangled name without its return type and parameter list."""
    name = re.sub(r"( \[clone [^\]]*\])+$", "", name)
    depth, cut, start = 0, len(name), 0
    for i, ch in enumerate(name):
        if ch in "(<":
            if ch == "(" and depth == 0 and not name.startswith("(anonymous", i):
                cut = i
            depth += 1
        elif ch in ")>":
            depth -= 1
        elif ch == " " and depth == 0:
            start = i + 1
    return name[start:cut] if start < cut else name


def normalized(text, entry, keep=None):
    """The record's registers as ((name, value), ...), only those in keep if
    given, and the set of those still holding their values from the entry
    into checked code (never the program counter)."""
    regs = tuple(kv.split("=") for kv in text.split())
    regs = tuple((k, v) for k, v in regs if keep is None or k in keep)
    return regs, frozenset(k for k, v in regs if entry.get(k) == v and k != PC)


def cpu_lacks(flags):
    if not flags:
        return []
    try:
        with open("/proc/cpuinfo") as f:
            have = next((set(line.split(":", 1)[1].split()) for line in f
                         if line.startswith("flags")), set())
    except OSError:
        have = set()
    return [flag for flag in flags.split(",") if flag not in have]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--implementation", required=True)
    ap.add_argument("--functions", required=True)
    ap.add_argument("--address-functions")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--expect-difference", metavar="REGEX")
    ap.add_argument("--cpu-flags")
    args = ap.parse_args()

    lacking = cpu_lacks(args.cpu_flags)
    if lacking:
        print(f"skipped: this CPU lacks {', '.join(lacking)}")
        return SKIP

    sections = text_sections(args.map)
    if not sections:
        print(f"no .text input sections in {args.map}")
        return 1
    objects = Ranges(sections)
    symbols = function_symbols(args.nm, args.driver)
    strict = re.compile(args.functions)
    loose = re.compile(args.address_functions) if args.address_functions else None
    modes = {}  # function start -> True for the full check, False for addresses
    for start, _, name in symbols:
        where = objects.find(start)
        key = f"{where[2] if where else '?'}:{name}"
        if strict.search(key):
            modes[start] = True
        elif loose and loose.search(key):
            modes[start] = False
    checked = Ranges([s for s in symbols if s[0] in modes])
    if not checked.symbols:
        print("no function matches")
        return 1
    print(f"{len(checked.symbols)} functions under check:")
    for start, end, name in checked.symbols:
        kind = "registers" if modes[start] else "addresses"
        print(f"  {start:#x}..{end:#x} ({kind}) {name}")
    code = disassembly(args.objdump, args.driver, checked.symbols)
    vector_addressed = [(pc, t) for pc, (t, _, _, v) in sorted(code.items()) if v]
    if vector_addressed:
        for pc, t in vector_addressed:
            print(f"  {pc:#x}: {t}: addresses from vector registers, which the log lacks")
        print("constant-time: cannot be checked")
        return 1

    with tempfile.TemporaryDirectory() as scratch:
        plan = os.path.join(scratch, "plan")
        with open(plan, "w") as f:
            for start, end, _ in checked.symbols:
                f.write(f"range {start:x} {end:x}\n")
            for pc, (_, _, mask, _) in code.items():
                if mask:
                    f.write(f"mask {pc:x} {mask[1:]}\n")
        proc = subprocess.Popen([args.driver, f"--implementation={args.implementation}"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                bufsize=1 << 20, env={**os.environ, "NATIVE_TRACE_PLAN": plan})
        total, operations, messages, ran = compare(proc.stderr, checked, modes, code)
        output = proc.stdout.read()
        status = proc.wait()
    names = dict(line.split(" ", 1) for line in output.splitlines() if " " in line)
    for line in messages:
        print(line)
    for line in [*messages, *output.splitlines()]:
        if " not available" in line:
            print(f"skipped: {line}")
            return SKIP
    if status != 0:
        print(f"the driver failed (exit {status})")
        return 1
    print(f"{total} instructions logged")
    idle = [name for start, _, name in checked.symbols if modes[start] and start not in ran]
    if idle:
        print(f"{len(idle)} of the functions under the register check did not run:")
        for name in idle:
            print(f"  {short_name(name)}")
    return report(names, operations, checked, code, args.expect_difference)


def compare(lines, checked, modes, code):
    """Reads the log as it comes and compares the second run of every
    operation with the first, as check_trace.py does. A record is kept as
    the text of what it compares (the whole line under the register check)
    and the registers on entry it may be forgiven against, and parsed only
    where the runs differ."""
    operations = {}
    messages = []
    ran = set()  # the functions under check that ran, by start
    current = None  # (op, run)
    total = 0
    inside = False  # the previous record was in checked code
    strict_before = False  # ... in register-checked code
    returned = False  # ... was a return in address-checked code
    entry = {}
    info = {}  # pc -> (function, its check, what to keep, address registers)
    for text in lines:
        if text.startswith("MARK "):
            op, run = (int(v) for v in text.split()[1:3])
            inside = strict_before = False
            if op < 0:
                if current and current[1] == 1:
                    operations[current[0]].first = []
                current = None
            else:
                current = (op, run)
                operations.setdefault(op, Operation())
            continue
        if not text.startswith(PC + "="):
            messages.append(text.rstrip("\n"))
            continue
        total += 1
        pc = int(text[4:text.index(" ")], 16)
        known = info.get(pc)
        if known is None:
            where = checked.find(pc)
            _, address, mask, _ = code.get(pc, ("", None, None, False))
            if address is not None and mask:
                address = address | {mask}
            keep = None
            if where is not None and not modes[where[0]]:
                wanted = {PC} | (address or set())
                keep = [i for i, kv in enumerate(text.split()) if kv.split("=")[0] in wanted]
            known = info[pc] = (where, where is not None and modes[where[0]], keep, address)
        where, strict, keep, address = known
        left = where is None and inside
        if where is None:
            inside = strict_before = False
        elif not inside:
            inside = True
            if pc == where[0]:
                entry = dict(kv.split("=") for kv in text.split())
        elif strict and not strict_before and pc == where[0]:
            entry = dict(kv.split("=") for kv in text.split())
        elif strict and returned:
            # Back from address-checked code: what it left in the registers
            # a call does not preserve, the caller does not read.
            now = dict(kv.split("=") for kv in text.split())
            entry = {**entry, **{k: now[k] for k in CLOBBERED}}
        if where is not None:
            strict_before = strict
            ran.add(where[0])
        returned = where is not None and not strict and bool(RETURN.match(code.get(pc, ("",))[0]))
        if current is None or (where is None and not left):
            continue
        if where is None:
            key = f"{pc:x}"
        elif strict:
            key = text
        else:
            parts = text.split()
            key = " ".join(parts[i] for i in keep)
        op, run = current
        o = operations[op]
        i = o.counts[run]
        o.counts[run] += 1
        if run == 0:
            o.first.append((key, entry))
        elif o.address is None and i < len(o.first):
            first_key, first_entry = o.first[i]
            if key == first_key:
                continue
            if where is None:
                a, b = (((PC, first_key),), frozenset()), (((PC, key),), frozenset())
            else:
                a, b = normalized(first_key, first_entry), normalized(key, entry)
            diff = differing(a, b)
            if diff and o.difference is None:
                o.difference = (i, pc, a, b)
            names = {k for k, _, _ in diff}
            if PC in names or (address and names & address):
                o.address = (i, pc, a, b)
        elif o.difference is None and i >= len(o.first):
            o.difference = (i, None, None, None)
    return total, operations, messages, ran


def report(names, operations, checked, code, expect_difference):
    failures = 0
    expected = re.compile(expect_difference) if expect_difference else None
    for op in sorted(int(k) for k in names):
        name = names[str(op)]
        o = operations.get(op)
        if o is None:
            print(f"{name}: no marks in the log")
            failures += 1
            continue
        if o.counts[0] == 0:
            print(f"{name}: no instruction of the functions under check ran")
            failures += 1
            continue
        if o.counts[0] != o.counts[1] and o.difference is None:
            o.difference = (min(o.counts), None, None, None)
        if expected and expected.search(name):
            verdict = "differs, as expected" if o.address else "FAIL (no address or branch differs)"
            failures += o.address is None
        elif expected:
            verdict = "identical" if o.difference is None else "differs"
        else:
            verdict = "identical" if o.difference is None else "FAIL"
            failures += o.difference is not None
        counts = f"{o.counts[0]}" if o.counts[0] == o.counts[1] else f"{o.counts[0]} / {o.counts[1]}"
        print(f"{name}: {counts} instructions, {verdict}")
        for what, found in (("first difference", o.difference),
                            ("first address or branch that differs", o.address)):
            if found is None:
                continue
            i, pc, a, b = found
            if pc is None:
                print(f"  the runs part at instruction {i}: one ends there")
                continue
            where = checked.find(pc)
            text, address, mask, _ = code.get(pc, ("?", None, None, False))
            if where is None:
                print(f"  {what}: instruction {i}, {pc:#x}, outside, where the checked code went")
            else:
                print(f"  {what}: instruction {i}, {pc:#x} {short_name(where[2])}"
                      f"+{pc - where[0]:#x}: {text}")
            shown = None
            if found is o.address:
                shown = (address or set()) | ({mask} if mask else set()) | {PC}
            for k, va, vb in differing(a, b):
                if shown is None or k in shown:
                    print(f"    {k}: {va} / {vb}")
    if expected:
        print("positive control: " + ("the check catches every operation expected" if not failures
                                       else f"{failures} operations not caught"))
    else:
        print("constant-time: " + ("every operation identical" if not failures else
                                   f"{failures} operations fail"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
