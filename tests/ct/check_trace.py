#!/usr/bin/env python3
"""Constant-time check by instruction traces on an emulated CPU.

Runs trace_driver under qemu with one instruction per translation block and
the CPU state logged before every instruction (-singlestep -d cpu,nochain).
The driver runs every operation twice with different keys, data and
feedback registers of the same lengths. Inside the functions under check
(those whose demangled names match --functions) the two runs must execute
the same instructions with the same core registers and flags at every one
of them: then no branch and no load or store address there can depend on
the secrets, whatever the instruction. Values in vector registers are free
to differ; they are not in the log.

Whatever the caller left in a register is its own business: on entry into
the checked code from outside, the registers are noted, and a register (or
the flags) that differs between the runs is forgiven where in both runs it
still holds its value from that entry. Code under check reads only what it
has written or what it was passed, and what it is passed from outside
(pointers and lengths) is the same in both runs; a value it computes, and
anything one checked function passes to another, is compared where it is
set. The program counter is always compared.

The log is read as a stream, line by line, so it is never stored; only the
first run of the current operation is held, one line per instruction
checked.

With --expect-difference the check is run as a positive control: it passes
only if every operation shows a difference (run it on a table-driven
implementation, which must fail the check).

usage: check_trace.py --driver BIN --implementation NAME --functions REGEX
                      --nm NM [--objdump OBJDUMP] [--expect-difference]
                      -- EMULATOR [ARGS...]
"""
import argparse
import bisect
import re
import subprocess
import sys

TOKEN = re.compile(r"([A-Z][A-Z0-9]*)=([0-9a-f]+)")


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
    """The logged CPU states, one dict of register name to text per
    instruction, with the record's text kept for comparison."""
    lines = []
    for line in stream:
        lines.append(line)
        if line.startswith(("PSR=", "PSTATE=")):
            text = "".join(lines)
            lines = []
            yield text


def registers(text):
    return dict(TOKEN.findall(text))


def normalized(text, entry):
    """The record's registers as ((name, value), ...) and the set of those
    still holding their values from the entry into checked code."""
    regs = tuple(TOKEN.findall(text))
    return regs, frozenset(k for k, v in regs if entry.get(k) == v and k not in ("R15", "PC"))


def differing(a, b):
    """The registers that differ between two normalized records."""
    (ra, ua), (rb, ub) = a, b
    if ra == rb:
        return []
    da = dict(ra)
    return [(k, da.get(k), v) for k, v in rb
            if da.get(k) != v and not (k in ua and k in ub)]


def program_counter(text):
    m = re.search(r"(?:R15| PC)=([0-9a-f]+)", text)
    return int(m.group(1), 16)


def signed32(text):
    v = int(text, 16) & 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


ALIASES = {"sl": "R10", "fp": "R11", "ip": "R12", "sp": "R13", "lr": "R14", "pc": "R15"}


def log_name(register, aarch64):
    """The log's name for a register of the disassembly, or None."""
    if aarch64:
        m = re.fullmatch(r"[xw](\d+)", register)
        return f"X{int(m.group(1)):02d}" if m else ("SP" if register in ("sp", "wsp") else None)
    m = re.fullmatch(r"r(\d+)", register)
    return f"R{int(m.group(1)):02d}" if m else ALIASES.get(register)


def disassembly(objdump, binary, functions, aarch64):
    """pc -> (instruction text, registers forming its memory address)."""
    code = {}
    if not objdump:
        return code
    for start, end, _ in functions:
        out = subprocess.run([objdump, "-d", f"--start-address={start:#x}",
                              f"--stop-address={end:#x}", binary],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) < 3 or not re.fullmatch(r"\s*[0-9a-f]+:", fields[0]):
                continue
            text = " ".join(" ".join(fields[2:]).split(";")[0].split("@")[0].split())
            operands = " ".join(re.findall(r"\[([^\]]*)\]", text))
            regs = {log_name(r, aarch64) for r in re.findall(r"[a-z]+\d*", operands)}
            code[int(fields[0].strip().rstrip(":"), 16)] = (text, regs - {None})
    return code


class Operation:
    def __init__(self):
        self.first = []  # run 0, one normalized record per checked instruction
        self.counts = [0, 0]
        self.difference = None  # (index, pc, record of run 0, record of run 1)
        self.address = None  # the same for the first address that differs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--implementation", required=True)
    ap.add_argument("--functions", required=True,
                    help="regular expression over demangled function names")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--objdump")
    ap.add_argument("--expect-difference", action="store_true")
    ap.add_argument("emulator", nargs="+")
    args = ap.parse_args()

    symbols = function_symbols(args.nm, args.driver)
    marks = [s[0] for s in symbols if s[2] == "trace_mark"]
    if len(marks) != 1:
        print("trace_mark not found in the driver's symbols")
        return 1
    mark = marks[0]
    pattern = re.compile(args.functions)
    checked = Ranges([s for s in symbols if pattern.search(s[2])])
    if not checked.symbols:
        print(f"no function matches {args.functions!r}")
        return 1
    print(f"{len(checked.symbols)} functions under check:")
    for start, end, name in checked.symbols:
        print(f"  {start:#x}..{end:#x} {name}")
    aarch64 = "aarch64" in args.emulator[0]
    code = disassembly(args.objdump, args.driver, checked.symbols, aarch64)

    command = [*args.emulator, "-singlestep", "-d", "cpu,nochain", args.driver,
               f"--implementation={args.implementation}"]
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            bufsize=1 << 20)
    operations = {}
    current = None  # (op, run)
    total = 0
    inside = False  # the previous instruction was in checked code
    entry = {}
    for text in records(proc.stderr):
        total += 1
        pc = program_counter(text)
        where = checked.find(pc)
        if where is None:
            inside = False
        elif not inside:
            inside = True
            if pc == where[0]:
                entry = registers(text)
        if pc == mark:
            regs = registers(text)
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
        if current is None or where is None:
            continue
        op, run = current
        o = operations[op]
        i = o.counts[run]
        o.counts[run] += 1
        text = normalized(text, entry)
        if run == 0:
            o.first.append(text)
        elif o.address is None and i < len(o.first):
            diff = differing(o.first[i], text)
            if diff and o.difference is None:
                o.difference = (i, pc, o.first[i], text)
            if diff and {k for k, _, _ in diff} & code.get(pc, ("", set()))[1]:
                o.address = (i, pc, o.first[i], text)
        elif o.difference is None and i >= len(o.first):
            o.difference = (i, pc, ((), frozenset()), text)
    names = dict(line.split(" ", 1) for line in proc.stdout.read().splitlines() if " " in line)
    status = proc.wait()
    if status != 0:
        print(f"the driver failed under the emulator (exit {status})")
        return 1
    print(f"{total} instructions traced")

    failures = 0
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
            o.difference = (o.counts[0], None, None, None)
        if o.difference is None:
            verdict = "FAIL (no difference)" if args.expect_difference else "identical"
            print(f"{name}: {o.counts[0]} instructions, {verdict}")
            failures += args.expect_difference
            continue
        verdict = "differs, as expected" if args.expect_difference else "FAIL"
        failures += not args.expect_difference
        print(f"{name}: {o.counts[0]} / {o.counts[1]} instructions, {verdict}")
        for what, found in (("first difference", o.difference),
                            ("first address that differs", o.address)):
            if found is None:
                continue
            i, pc, a, b = found
            if pc is None:
                print("  the runs execute different numbers of instructions")
                continue
            where = checked.find(pc)
            print(f"  {what}: instruction {i}, {pc:#x} {where[2].split('(')[0]}"
                  f"+{pc - where[0]:#x}: {code.get(pc, ('?',))[0]}")
            shown = code.get(pc, ("", set()))[1] if found is o.address else None
            for k, va, vb in differing(a, b):
                if shown is None or k in shown:
                    print(f"    {k}: {va} / {vb}")
    if args.expect_difference:
        print("positive control: " + ("every operation differs" if not failures else
                                       f"{failures} operations show no difference"))
    else:
        print("constant-time: " + ("every operation identical" if not failures else
                                   f"{failures} operations fail"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
