#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Cycles per block as llvm-mca's scheduling model estimates them, for the
instructions an implementation really executes.

The constant-time check's driver (tests/ct/trace_driver, from a Linux ARM
test build) runs each operation under qemu with every instruction's address
logged. The instructions executed inside the implementation's functions
during one call, in order (the round kernels, loads, stores and output
transform, every branch already taken), are written out as straight-line
assembly and given to llvm-mca, which repeats the sequence and reports the
cycles per repetition. Divided by the blocks (or bytes) of the call, that is
the model's estimate of cycles per block (or byte): an estimate from a
scheduling model with every load hitting the L1 cache, not a measurement.

Each implementation is traced once and its instructions given to every
model named; with several implementations, a summary table follows with
the single-block figures side by side ("first / second").

usage: mca_trace.py --driver BIN --implementation NAME=REGEX [...]
                    --triple TRIPLE --mcpu CPU[,CPU...] [--ghash] [--nm NM]
                    -- EMULATOR [ARGS...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "ct"))
from check_trace import Ranges, function_symbols, one_instruction_per_block  # noqa: E402

# Operation (as the driver names it), the number of blocks or bytes per call.
OPERATIONS = [
    ("ecbencode/16", 1, "one block, encrypt"),
    ("ecbdecode/16", 1, "one block, decrypt"),
    ("ecbencode_n/32", 32, "bulk ECB encryption (32 blocks), per block"),
    ("ecbdecode_n/32", 32, "bulk ECB decryption (32 blocks), per block"),
    ("cfbdecode_n/32", 32, "bulk CFB-8 decryption (32 bytes), per byte"),
    ("cfbencode", 5, "CFB-8 encryption, per byte"),
    ("cfbdecode/32", 32, "one-call CFB-8 decryption (32 bytes), per byte"),
]
# The summary's columns: the operations a single block's latency decides,
# and the one-call CFB-8 decryption beside them.
SUMMARY = [("ecbencode/16", "encrypt"), ("ecbdecode/16", "decrypt"),
           ("cfbencode", "CFB-8 encryption, per byte"),
           ("cfbdecode/32", "one-call CFB-8 decryption, per byte")]
# The same for GHASH (the driver's pseudo-implementation "ghash"), per block.
GHASH_OPERATIONS = [
    ("ghash/portable/3", 3, "GHASH portable (3 blocks), per block"),
    ("ghash/neon/19", 19, "GHASH neon (19 blocks), per block"),
    ("ghash/pmull/19", 19, "GHASH pmull (19 blocks), per block"),
]
BRANCH = re.compile(r"^(b|bl|blx|cbz|cbnz|tbz|tbnz|b\.\w+|b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)"
                    r"(\.[wn])?)$")


def disassembly(binary, functions, triple):
    code = {}
    for start, end, _ in functions:
        out = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", f"--triple={triple}",
                              "--mattr=+neon", f"--start-address={start:#x}",
                              f"--stop-address={end:#x}", binary],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"\s*([0-9a-f]+):\s+(\S.*)$", line)
            if not m:
                continue
            text = re.sub(r"\s*(@|//).*$", "", m.group(2).split("<")[0]).strip()
            mnemonic, _, operands = text.partition("\t")
            if mnemonic in ("bl", "blx", "blr"):
                # llvm-mca charges a call 100 cycles; the callee's own
                # instructions follow in the trace, so the call stands for
                # no more than a branch.
                text = "b anywhere"
            elif BRANCH.match(mnemonic):
                # The target does not matter to the model; a label does to
                # the assembler.
                parts = [p.strip() for p in operands.split(",")]
                parts[-1] = "anywhere"
                text = mnemonic + " " + ", ".join(parts)
            code[int(m.group(1), 16)] = " ".join(text.split())
    return code


def traces(emulator, driver, implementation, mark, checked):
    """The addresses executed inside the checked functions during the first
    run of each operation, by operation index."""
    command = [*emulator, one_instruction_per_block(emulator), "-d", "exec,nochain", driver,
               f"--implementation={implementation}"]
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            bufsize=1 << 20)
    pattern = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
    hits, runs = 0, {}
    for line in proc.stderr:
        m = pattern.match(line)
        if not m:
            continue
        pc = int(m.group(1), 16)
        if pc == mark:
            hits += 1  # each operation marks: start of run 0, end, start of run 1, end
            continue
        if hits % 4 == 1 and checked.find(pc):
            runs.setdefault(hits // 4, []).append(pc)
    names = dict(line.split(" ", 1) for line in proc.stdout.read().splitlines() if " " in line)
    if proc.wait() != 0:
        sys.exit("the driver failed under the emulator")
    return {names[str(k)]: v for k, v in runs.items() if str(k) in names}


def mca(lines, triple, mcpu, thumb):
    header = [".syntax unified", ".thumb"] if thumb else []
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write("\n".join(header + ["anywhere:"] + lines) + "\n")
        path = f.name
    try:
        extra = [] if "aarch64" in triple else ["-mattr=+neon"]
        out = subprocess.run(["llvm-mca", f"-mtriple={triple}", f"-mcpu={mcpu}", "-iterations=20",
                              *extra, path], capture_output=True, text=True)
    finally:
        os.unlink(path)
    if out.returncode != 0:
        sys.exit(out.stderr.strip().splitlines()[0] if out.stderr else "llvm-mca failed")
    iterations = int(re.search(r"Iterations:\s+(\d+)", out.stdout).group(1))
    cycles = int(re.search(r"Total Cycles:\s+(\d+)", out.stdout).group(1))
    return cycles / iterations


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--implementation", action="append", required=True, metavar="NAME=REGEX",
                    help="an implementation and the functions that are its code")
    ap.add_argument("--triple", required=True)
    ap.add_argument("--mcpu", required=True, help="one model or several, comma-separated")
    ap.add_argument("--nm", default="llvm-nm")
    ap.add_argument("--ghash", action="store_true", help="the GHASH operations")
    ap.add_argument("emulator", nargs="+")
    args = ap.parse_args()

    symbols = function_symbols(args.nm, args.driver)
    mark = next(s[0] for s in symbols if s[2] == "trace_mark")
    aarch64 = "aarch64" in args.triple
    disassembly_triple = args.triple if aarch64 else args.triple.replace("armv7a", "thumbv7a")
    models = args.mcpu.split(",")
    operations = GHASH_OPERATIONS if args.ghash else OPERATIONS
    per_unit = {}  # (implementation, operation, model) -> cycles per block or byte
    for entry in args.implementation:
        name, _, functions = entry.partition("=")
        pattern = re.compile(functions)
        checked = Ranges([s for s in symbols if pattern.search(s[2])])
        code = disassembly(args.driver, checked.symbols, disassembly_triple)
        runs = traces(args.emulator, args.driver, name, mark, checked)
        print(f"| {name} (llvm-mca model estimates, cycles per block or byte) | instructions | "
              + " | ".join(models) + " |")
        print("|---|---:|" + "---:|" * len(models))
        for op, units, title in operations:
            pcs = runs.get(op)
            if not pcs:
                print(f"| {title} | - |" + " - |" * len(models))
                continue
            lines = [code[pc] for pc in pcs if pc in code]
            cells = []
            for model in models:
                cycles = mca(lines, args.triple, model, thumb=not aarch64) / units
                per_unit[name, op, model] = cycles
                cells.append(f"{cycles:.0f}")
            print(f"| {title} | {len(lines)} | " + " | ".join(cells) + " |")
        print()
    names = [entry.partition("=")[0] for entry in args.implementation]
    if len(names) > 1 and not args.ghash:
        print(f"| llvm-mca model estimates, cycles, {' / '.join(names)} | "
              + " | ".join(title for _, title in SUMMARY) + " |")
        print("|---|" + "---:|" * len(SUMMARY))
        for model in models:
            cells = [" / ".join(f"{per_unit[n, op, model]:.0f}" if (n, op, model) in per_unit else "-"
                                for n in names) for op, _ in SUMMARY]
            print(f"| {model} | " + " | ".join(cells) + " |")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
