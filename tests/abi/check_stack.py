#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Worst-case stack use of every exported function of the library.

Frames come from the compiler's -fstack-usage files; calls from the
disassembly of the shared library (x86-64). An indirect call goes through
the table of implementations; the slot it reads (encode, decode, encode_n,
decode_n) tells which routine it reaches, in whichever implementation. A
call through an unknown slot is taken to reach every block routine. Fails when an entry point's deepest chain exceeds the limit,
or when any frame is dynamic or unbounded.

usage: check_stack.py --su-dir DIR --library LIB [--objdump TOOL] [--limit 256]
                      [--limit-for PREFIX=BYTES ...]
"""
import argparse
import glob
import os
import re
import subprocess
import sys


# x86-64 loads of a slot, as GNU objdump (mov 0x10(%rax),%rax) and
# llvm-objdump (movq 16(%rax), %rax) print them.
X86_SLOT_LOAD = r"\smovq?\s+(0x[0-9a-f]+|[0-9]+)\(%r[a-z0-9]+\),\s*%(r[a-z0-9]+)$"


def short(name):
    """The bare function name of a demangled or plain symbol."""
    name = name.replace("(anonymous namespace)", "anonymous").replace("{anonymous}", "anonymous")
    while re.search(r"<[^<>]*>", name):
        name = re.sub(r"<[^<>]*>", "", name)
    name = re.sub(r"<[^>]*$", "", name)  # a call target cut at its first '>'

    name = name.split("(")[0]
    return re.split(r"::|\s", name)[-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--su-dir", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--limit", type=int, default=256)
    ap.add_argument("--limit-for", action="append", default=[], metavar="PREFIX=BYTES",
                    help="another limit for the entry points whose names start with PREFIX")
    args = ap.parse_args()
    problems = []

    frames = {}
    for su in glob.glob(os.path.join(args.su_dir, "**", "*.su"), recursive=True):
        for line in open(su):
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            where, size, kind = parts
            # file:line:column:function; a template's "[with ...]" has colons of its own.
            m = re.match(r"^.*?:\d+:\d+:(.*)$", where)
            function = m.group(1) if m else where.rsplit(":", 1)[-1]
            name = short(subprocess.run(["c++filt", function], capture_output=True,
                                        text=True).stdout.strip() or where)
            if kind != "static":
                problems.append(f"{name}: {kind} stack frame")
            frames[name] = max(frames.get(name, 0), int(size))

    disasm = subprocess.run([args.objdump, "-d", "-C", "--no-show-raw-insn", args.library],
                            capture_output=True, text=True, check=True).stdout
    pointer = 4 if re.search(r"file format elf32", disasm) else 8
    calls, current = {}, None
    tails = {}  # tail calls: made after the caller's frame is gone
    loaded = {}  # ARM: register -> offset of the last load into it
    for line in disasm.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            current = short(m.group(1))
            calls.setdefault(current, set())
            tails.setdefault(current, set())
            loaded = {}
            continue
        if current is None:
            continue
        # (b.n: Thumb's short branch, a tail call where the caller keeps no frame)
        m = re.search(r"\s(call|callq|bl|blx|jmp|b|b\.w|b\.n)\s+(?:0x)?[0-9a-f]+ <([^>+]*)>", line)
        if m and short(m.group(2)) != current and not m.group(2).startswith("$"):
            calls[current].add(short(m.group(2)))
        elif re.search(r"\s(ldr|ldr\.w)\s+([rwx][0-9]+|ip|lr|fp|sl), \[[^,\]]+, #(-?[0-9]+)\]", line):
            ld = re.search(r"\s(ldr|ldr\.w)\s+([rwx][0-9]+|ip|lr|fp|sl), \[[^,\]]+, #(-?[0-9]+)\]", line)
            loaded[ld.group(2)] = int(ld.group(3))
        elif re.search(r"\smov\s+([rx][0-9]+|ip|lr|fp|sl), ([rx][0-9]+|ip|lr|fp|sl)\s*$", line):
            # ARM: a loaded slot moved to another register (for a tail call)
            mv = re.search(r"\smov\s+([rx][0-9]+|ip|lr|fp|sl), ([rx][0-9]+|ip|lr|fp|sl)\s*$", line)
            if mv.group(2) in loaded:
                loaded[mv.group(1)] = loaded[mv.group(2)]
        elif re.search(r"\s(bx|br)\s+([rx][0-9]+|ip|fp|sl)\s*$", line):
            # ARM: a tail call through a loaded slot (bx lr is a return)
            reg = re.search(r"\s(bx|br)\s+([rx][0-9]+|ip|fp|sl)\s*$", line).group(2)
            off = loaded.get(reg)
            if off is not None and off > 0:
                tails[current].add(f"<slot {off * 8 // pointer}>")
        elif re.search(r"\s(blx|blr)\s+([rx][0-9]+|ip|lr|fp|sl)\s*$", line):
            reg = re.search(r"\s(blx|blr)\s+([rx][0-9]+|ip|lr|fp|sl)\s*$", line).group(2)
            off = loaded.get(reg)
            calls[current].add(f"<slot {off * 8 // pointer}>" if off is not None and off > 0
                               else "<indirect>")
        elif re.search(X86_SLOT_LOAD, line):
            # x86-64: a table slot loaded into a register for a later call
            ld = re.search(X86_SLOT_LOAD, line)
            loaded[ld.group(2)] = int(ld.group(1), 0)
        elif re.search(r"\s(call|callq|jmp|jmpq)\s+\*", line):
            slot = re.search(r"\*(0x[0-9a-f]+|[0-9]+)\(%r[a-z0-9]+\)", line)
            reg = re.search(r"\*%(r[a-z0-9]+)\s*$", line)
            if slot and "(%rip)" not in line:
                calls[current].add(f"<slot {int(slot.group(1), 0)}>")
            elif reg and loaded.get(reg.group(1)):
                (calls if "call" in line else tails)[current].add(f"<slot {loaded[reg.group(1)]}>")
            elif "call" in line or "(%rip)" in line:
                calls[current].add("<indirect>")
            # A jmp through a register alone is a switch's jump table.
        else:
            # Any other write to a register ends what it held of a slot.
            x86 = re.search(r",\s*%(r[a-z0-9]+)\s*$", line)
            if re.search(r"\s(test|cmp)[bwlq]?\s", line):
                x86 = None  # reads only
            arm = re.match(r"^\s*[0-9a-f]+:\s+([a-z][a-z0-9.]*)\s+([rwx][0-9]+|ip|lr|fp|sl)\b", line)
            if x86:
                loaded.pop(x86.group(1), None)
            elif arm and not re.match(r"(st|push|cmp|cmn|tst|teq|cb|b|vst|pld)", arm.group(1)):
                loaded.pop(arm.group(2), None)
    # struct Implementation: name, constant_time, then these function
    # pointers in this order (offsets counted in 8-byte pointers), each
    # routine named member_implementation.
    members = ["encode", "decode", "encode_n", "decode_n", "round", "inverse_round",
               "cbc_decode_n", "cfb_decode_n", "cfb_encode_stream", "ofb_stream", "expand_key",
               "cbc_encode_n"]
    implementations = "portable|ssse3|avx2|vbmi|neon"
    block_routines = {f for f in frames
                      if re.match(rf"^({'|'.join(members)})_({implementations})$", f)}
    slots = {8 * (2 + i): rf"^{m}_({implementations})$" for i, m in enumerate(members)}

    # A call through an unknown slot reaches a block routine.
    one_block = {f for f in block_routines if re.match(r"^(en|de)code_", f)}

    def depth(f, seen=()):
        if f.startswith("<slot "):
            pattern = slots.get(int(f[6:-1]))
            targets = [g for g in (block_routines if pattern else one_block)
                       if pattern is None or re.match(pattern, g)]
            return max((depth(g, seen) for g in targets), default=0)
        if f == "<indirect>":
            return max((depth(g, seen) for g in one_block), default=0)
        if f in seen:
            problems.append(f"recursion through {f}")
            return 0
        own = frames.get(f, 0)
        return max(own + max((depth(g, seen + (f,)) for g in calls.get(f, ())), default=0),
                   max((depth(g, seen + (f,)) for g in tails.get(f, ())), default=0))

    exported = subprocess.run(["nm", "-D", "--defined-only", args.library], capture_output=True,
                              text=True, check=True).stdout
    entries = [l.split()[-1] for l in exported.splitlines() if l.split()[1:2] == ["T"]]
    limits = [(p.split("=")[0], int(p.split("=")[1])) for p in args.limit_for]
    for entry in sorted(entries):
        limit = next((n for prefix, n in limits if entry.startswith(prefix)), args.limit)
        d = depth(entry)
        status = "ok" if d <= limit else "OVER"
        print(f"{entry:24} {d:5} bytes  {status} (limit {limit})")
        if d > limit:
            problems.append(f"{entry}: {d} bytes of stack, limit {limit}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
