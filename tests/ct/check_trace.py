#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Constant-time check by instruction traces on an emulated CPU.

Runs trace_driver under qemu with one instruction per translation block and
the CPU state logged before every instruction (-singlestep -d cpu,nochain).
The driver runs every operation twice with different keys, data and
feedback registers of the same lengths, and the two runs are compared
instruction by instruction inside the functions under check:

  --functions REGEX          (demangled names) the same instructions with the
                             same core registers and flags at every one: no
                             secret reaches a core register at all, so no
                             branch and no address can depend on one, whatever
                             the instruction. Vector registers are free to
                             differ; they are not in the log.
  --address-functions REGEX  for scalar code that holds secrets in core
                             registers by design (key setup by word
                             arithmetic): the same instructions, and at every
                             load or store the same address registers, and
                             the same flags where they decide whether it
                             happens (AArch32 conditional execution).

Whatever the caller left in a register is its own business: on entry into
the checked code from outside (and into register-checked code from
address-checked code), the registers are noted, and a register (or
the flags) that differs between the runs is forgiven where in both runs it
still holds its value from that entry. Code under check reads only what it
has written or what it was passed, and what it is passed from outside
(pointers and lengths) is the same in both runs; a value it computes, and
anything one checked function passes to another, is compared where it is
set. The program counter is always compared, and so is the address of
the first instruction after checked code (where it returned or branched).

The log is read as a stream, line by line, and never stored; only the first
run of the current operation is held, one record per instruction checked.

--expect-difference REGEX runs the check as a positive control: it passes
only if every operation whose name matches differs between the runs in an
address or a branch (run it on a table-driven implementation, which must
fail the check); the others are reported.

So that no code escapes the check by its name matching neither regex:

  --library SO     the shared library built from the objects the driver is
                   linked with: the regexes choose among the functions of
                   its symbol table alone, and one of them that runs inside
                   an operation, and matches neither regex, fails that
                   operation.
  --exports        every function the library exports (its dynamic symbols)
                   must match --functions or --address-functions and run in
                   some operation, or match --untraced REGEX (exports that
                   take no secret); a new export fails the check until it is
                   placed.

Lines of the driver's output that name no operation are shown as they are
(a driver that cannot run what it should says why there).

usage: check_trace.py --driver BIN --implementation NAME --functions REGEX
                      [--address-functions REGEX] --nm NM --objdump OBJDUMP
                      [--library SO [--exports [--untraced REGEX]]]
                      [--expect-difference REGEX]
                      -- EMULATOR [ARGS...]
"""
import argparse
import bisect
import os
import re
import subprocess
import sys

TOKEN = re.compile(r"([A-Z][A-Z0-9]*)=([0-9a-f]+)")
FLAGS = ("PSR", "PSTATE")
ALIASES = {"sl": "R10", "fp": "R11", "ip": "R12", "sp": "R13", "lr": "R14", "pc": "R15"}


def function_symbols(nm, binary):
    """(start, end, demangled name) of every sized function, by start."""
    out = subprocess.run([nm, "-C", "-S", "--defined-only", binary], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) != 4 or parts[2] not in "tTwW":
            continue
        start = int(parts[0], 16) & ~1  # Thumb functions have bit 0 set
        size = int(parts[1], 16)
        if size:
            symbols.append((start, start + size, parts[3]))
    symbols.sort()
    return symbols


def exported_functions(nm, library):
    """The names of the functions a shared library exports."""
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    return sorted({p[2] for p in (line.split() for line in out.splitlines())
                   if len(p) == 3 and p[1] in "TW"})


class Ranges:
    def __init__(self, symbols):
        self.symbols = symbols
        self.starts = [s[0] for s in symbols]

    def find(self, pc):
        i = bisect.bisect_right(self.starts, pc) - 1
        if i >= 0 and pc < self.symbols[i][1]:
            return self.symbols[i]
        return None


def records(stream):
    """The logged CPU states, one text per instruction."""
    lines = []
    for line in stream:
        lines.append(line)
        if line.startswith(FLAGS):
            text = "".join(lines)
            lines = []
            yield text


def one_instruction_per_block(emulator):
    """qemu's option for one instruction per translation block: newer qemu
    calls -singlestep -one-insn-per-tb."""
    qemu = next((a for a in emulator if os.path.basename(a).startswith("qemu-")
                 and not a.endswith(".sh")), emulator[0])
    usage = subprocess.run([qemu, "-h"], capture_output=True, text=True).stdout
    return "-one-insn-per-tb" if "-one-insn-per-tb" in usage else "-singlestep"


def program_counter(text):
    m = re.search(r"(?:R15| PC)=([0-9a-f]+)", text)
    return int(m.group(1), 16)


def signed32(text):
    v = int(text, 16) & 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def log_name(register, aarch64):
    """The log's name for a register of the disassembly, or None."""
    if aarch64:
        m = re.fullmatch(r"[xw](\d+)", register)
        return f"X{int(m.group(1)):02d}" if m else ("SP" if register in ("sp", "wsp") else None)
    m = re.fullmatch(r"r(\d+)", register)
    return f"R{int(m.group(1)):02d}" if m else ALIASES.get(register)


def address_registers(text, aarch64):
    """The registers that form the memory address of an instruction (None
    for one that does not access memory)."""
    mnemonic, _, operands = text.partition(" ")
    if re.match(r"v?(push|pop)", mnemonic):
        return {"SP" if aarch64 else "R13"}
    if re.match(r"v?(ldm|stm)", mnemonic):
        base = log_name(operands.split(",")[0].strip().rstrip("!"), aarch64)
        return {base} - {None}
    inside = re.findall(r"\[([^\]]*)\]", operands)
    if not inside:
        return None
    regs = {log_name(r, aarch64) for r in re.findall(r"[a-z]+\d*", " ".join(inside))}
    return regs - {None}


CONDITIONAL = re.compile(r"^(v?ld|v?st|v?push|v?pop)\S*?(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)"
                         r"(\.\S+)?$")


def address_keys(text, aarch64):
    """What a record of an instruction under the address check keeps beyond
    the program counter: its address registers, and the flags where they
    decide whether the access happens (AArch32 conditional loads and
    stores); None for an instruction that does not access memory."""
    regs = address_registers(text, aarch64)
    if regs is not None and not aarch64 and CONDITIONAL.match(text.split(" ")[0]):
        regs = regs | {"PSR"}
    return regs


def disassembly(objdump, binary, functions, aarch64):
    """pc -> (instruction text, what its record keeps under the address
    check, or None)."""
    code = {}
    for start, end, _ in functions:
        out = subprocess.run([objdump, "-d", f"--start-address={start:#x}",
                              f"--stop-address={end:#x}", binary],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) < 3 or not re.fullmatch(r"\s*[0-9a-f]+:", fields[0]):
                continue
            text = " ".join(" ".join(fields[2:]).split(";")[0].split("@")[0].split())
            code[int(fields[0].strip().rstrip(":"), 16)] = (text, address_keys(text, aarch64))
    return code


def normalized(text, entry, keep=None):
    """The record's registers as ((name, value), ...), only those in keep if
    given, and the set of those still holding their values from the entry
    into checked code."""
    regs = tuple((k, v) for k, v in TOKEN.findall(text) if keep is None or k in keep)
    return regs, frozenset(k for k, v in regs if entry.get(k) == v and k not in ("R15", "PC"))


def differing(a, b):
    """The registers that differ between two normalized records."""
    (ra, ua), (rb, ub) = a, b
    if ra == rb:
        return []
    da, db = dict(ra), dict(rb)
    return [(k, da.get(k), db.get(k)) for k in sorted(set(da) | set(db))
            if da.get(k) != db.get(k) and not (k in ua and k in ub)]


def short_name(name):
    """A demangled name without its parameter list."""
    if not name.endswith(")"):
        return name
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(name[i], 0)
        if depth == 0:
            return name[:i]
    return name


class Operation:
    def __init__(self):
        self.first = []  # run 0, one normalized record per checked instruction
        self.counts = [0, 0]
        self.difference = None  # (index, pc, record of run 0, record of run 1)
        self.address = None  # the same for the first address or branch that differs
        self.unchecked = set()  # library functions that ran outside the check


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--implementation", required=True)
    ap.add_argument("--functions", required=True)
    ap.add_argument("--address-functions")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--expect-difference", metavar="REGEX")
    ap.add_argument("--library", metavar="SO")
    ap.add_argument("--exports", action="store_true")
    ap.add_argument("--untraced", metavar="REGEX")
    ap.add_argument("emulator", nargs="+")
    args = ap.parse_args()
    if args.exports and not args.library:
        ap.error("--exports needs --library")

    symbols = function_symbols(args.nm, args.driver)
    marks = [s[0] for s in symbols if s[2] == "trace_mark"]
    if len(marks) != 1:
        print("trace_mark not found in the driver's symbols")
        return 1
    mark = marks[0]
    strict = re.compile(args.functions)
    loose = re.compile(args.address_functions) if args.address_functions else None
    # With --library, the regexes choose among the library's functions
    # alone, never the driver's own.
    names = {s[2] for s in function_symbols(args.nm, args.library)} if args.library else None
    if names is not None and not names & {s[2] for s in symbols}:
        print(f"none of the functions of {args.library} found in the driver (stripped?)")
        return 1
    modes = {}  # function start -> True for the full check, False for addresses
    for start, _, name in symbols:
        if names is not None and name not in names:
            continue
        if strict.search(name):
            modes[start] = True
        elif loose and loose.search(name):
            modes[start] = False
    checked = Ranges([s for s in symbols if s[0] in modes])
    if not checked.symbols:
        print("no function matches")
        return 1
    print(f"{len(checked.symbols)} functions under check:")
    for start, end, name in checked.symbols:
        kind = "registers" if modes[start] else "addresses"
        print(f"  {start:#x}..{end:#x} ({kind}) {name}")
    # The library's own code in the driver, to find any of it that runs
    # unchecked; and its exports, each placed under a check or named as
    # taking no secret.
    library = None
    exports = {}  # name -> the check it is under, or None for untraced
    if names is not None:
        library = Ranges([s for s in symbols if s[2] in names and s[0] not in modes])
    if args.exports:
        untraced = re.compile(args.untraced) if args.untraced else None
        exported = exported_functions(args.nm, args.library)
        placed = bool(exported)
        if not placed:
            print(f"{args.library} exports no function")
        for name in exported:
            if strict.search(name):
                exports[name] = "registers"
            elif loose and loose.search(name):
                exports[name] = "addresses"
            elif untraced and untraced.search(name):
                exports[name] = None
            else:
                print(f"exported function {name}: under no check (--functions, "
                      "--address-functions) and not named by --untraced")
                placed = False
        if not placed:
            return 1
        print(f"{len(exports)} exported functions, "
              f"{sum(v is None for v in exports.values())} of them untraced")
    with open(args.driver, "rb") as f:
        aarch64 = f.read(20)[18:20] == b"\xb7\x00"  # e_machine EM_AARCH64
    code = disassembly(args.objdump, args.driver, checked.symbols, aarch64)
    pc_name = "PC" if aarch64 else "R15"

    command = [*args.emulator, one_instruction_per_block(args.emulator), "-d", "cpu,nochain",
               args.driver, f"--implementation={args.implementation}"]
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            bufsize=1 << 20)
    operations = {}
    current = None  # (op, run)
    total = 0
    inside = False  # the previous instruction was in checked code
    strict_before = False  # ... in register-checked code
    entry = {}
    ran = set()  # the functions under check that ran inside an operation
    for text in records(proc.stderr):
        total += 1
        pc = program_counter(text)
        where = checked.find(pc)
        left = where is None and inside  # the first instruction after checked code
        if where is None:
            inside = False
            strict_before = False
        elif not inside:
            inside = True
            if pc == where[0]:
                entry = dict(TOKEN.findall(text))
        elif modes[where[0]] and not strict_before and pc == where[0]:
            # Called from address-checked code, which holds secrets in core
            # registers by design: what it left there is its own, as for a
            # caller from outside.
            entry = dict(TOKEN.findall(text))
        if where is not None:
            strict_before = modes[where[0]]
        if pc == mark:
            regs = dict(TOKEN.findall(text))
            op = signed32(regs.get("R00", regs.get("X00")))
            run = signed32(regs.get("R01", regs.get("X01")))
            if op < 0:
                if current and current[1] == 1:
                    operations[current[0]].first = []
                current = None
            else:
                current = (op, run)
                operations.setdefault(op, Operation())
            continue
        if current is not None and where is None and library is not None:
            unchecked = library.find(pc)
            if unchecked is not None:
                operations[current[0]].unchecked.add(unchecked[2])
        if current is not None and where is not None:
            ran.add(where[0])
        if current is None or (where is None and not left):
            continue
        address = code.get(pc, ("", None))[1]
        if where is None:  # where the checked code returned or branched to
            record = (((pc_name, f"{pc:x}"),), frozenset())
        elif modes[where[0]]:
            record = normalized(text, entry)
        else:
            keep = {pc_name} | (address or set())
            record = normalized(text, entry, keep)
        op, run = current
        o = operations[op]
        i = o.counts[run]
        o.counts[run] += 1
        if run == 0:
            o.first.append(record)
        elif o.address is None and i < len(o.first):
            diff = differing(o.first[i], record)
            if diff and o.difference is None:
                o.difference = (i, pc, o.first[i], record)
            names = {k for k, _, _ in diff}
            if pc_name in names or (address and names & address):
                o.address = (i, pc, o.first[i], record)
        elif o.difference is None and i >= len(o.first):
            o.difference = (i, None, None, None)
    names = {}
    for line in proc.stdout.read().splitlines():
        op, _, name = line.partition(" ")
        if op.isdigit() and name:
            names[op] = name
        else:
            print(f"driver: {line}")
    status = proc.wait()
    if status != 0:
        print(f"the driver failed under the emulator (exit {status})")
        return 1
    print(f"{total} instructions traced")

    failures = 0
    starts = {name: start for start, _, name in symbols}
    for name, kind in exports.items():
        if kind is not None and starts.get(name) not in ran:
            print(f"exported function {name}: under the {kind} check but never run by the driver")
            failures += 1
    expected = re.compile(args.expect_difference) if args.expect_difference else None
    for op in sorted(int(k) for k in names):
        name = names[str(op)]
        o = operations.get(op)
        if o is None:
            print(f"{name}: no marks in the trace")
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
        if o.unchecked and not expected:
            verdict = "FAIL (library code ran outside the check)"
            failures += o.difference is None
        counts = f"{o.counts[0]}" if o.counts[0] == o.counts[1] else f"{o.counts[0]} / {o.counts[1]}"
        print(f"{name}: {counts} instructions, {verdict}")
        for function in sorted(o.unchecked):
            print(f"  ran, under neither check: {function}")
        for what, found in (("first difference", o.difference),
                            ("first address or branch that differs", o.address)):
            if found is None:
                continue
            i, pc, a, b = found
            if pc is None:
                print(f"  the runs part at instruction {i}: one ends there")
                continue
            where = checked.find(pc)
            if where is None:
                print(f"  {what}: instruction {i}, {pc:#x}, outside, where the checked code went")
            else:
                print(f"  {what}: instruction {i}, {pc:#x} {short_name(where[2])}"
                      f"+{pc - where[0]:#x}: {code.get(pc, ('?',))[0]}")
            shown = ((code.get(pc, ("", None))[1] or set()) | {pc_name}) if found is o.address else None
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
