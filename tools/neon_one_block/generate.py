#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Writes the NEON one-block kernels: src/impl/arm/neon_one_block_aarch64.h and
src/impl/arm/neon_one_block_armv7.h.

Each kernel is built in the IR (aarch64.py, armv7.py), its instructions put
in the order orders.json gives (an order found by search.py against
llvm-mca's models; without one, the list scheduler's), registers
allocated, and the result checked against cipher.py by simulating it on
its physical registers, for every key length and both directions, before
the header is written and clang-format run on it.

usage: generate.py            write both headers
       generate.py --check    fail if the headers in the tree differ from
                              what would be written
       generate.py --mca      also print llvm-mca's estimates of each
                              kernel (cycles per call, 16-byte key)
"""
import argparse
import collections
import json
import os
import random
import re
import subprocess
import sys
import tempfile

import aarch64
import armv7
import cipher
from ir import I, S, simulate
from schedule import A57, ASM32, MCA32, SC, Model, allocate, fmt_a64, fmt_armv7, schedule

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ORDERS = os.path.join(HERE, "orders.json")
HEADERS = {"aarch64": os.path.join(ROOT, "src", "impl", "arm", "neon_one_block_aarch64.h"),
           "armv7": os.path.join(ROOT, "src", "impl", "arm", "neon_one_block_armv7.h")}
PARTS = ("pro", "body", "epi")

# AArch64: d8-d15 (the low halves of v8-v15) are the caller's.
SAVED = ((8, 9), (10, 11), (12, 13), (14, 15))


def add_saves(pro, epi, pre):
    """Stores of d8-d15 to a buffer before the prologue first writes them,
    and loads back once the epilogue is done with them, each pair where the
    schedule finds room: the compiler's own saves would sit in a row at
    either end of the call."""
    sv = S("sv")
    saves, restores = [], []
    for k, regs in enumerate(SAVED):
        st = I("stpsave", mem=(sv, 16 * k), imm=regs)
        st.after = []
        saves.append(st)
        for ins in pro:
            if any(pre.get(x) in regs for x in ins.dsts):
                ins.after = getattr(ins, "after", []) + [st]
        ld = I("ldprestore", mem=(sv, 16 * k), imm=regs)
        ld.after = [ins for ins in epi if any(pre.get(x) in regs for x in ins.reads())]
        restores.append(ld)
    return saves + pro, epi + restores


def blocked_of(order):
    """The registers a save or restore rules out: before a save, after a
    restore."""
    out = {}
    n = len(order)
    for pos, ins in enumerate(order):
        if ins.op == "stpsave":
            for r in ins.imm:
                out.setdefault(r, []).append((-1, pos))
        elif ins.op == "ldprestore":
            for r in ins.imm:
                out.setdefault(r, []).append((pos, n + 1))
    return out


def groups_a64(prog):
    """Values that must sit in consecutive registers: the two halves a
    16-byte TBL reads, and multi-register tables."""
    out, pend = [], None
    for ins in prog:
        if ins.group == ("pair", 0):
            pend = ins.dst
        elif ins.group == ("pair", 1):
            out.append((pend, ins.dst))
        if ins.op in ("tbl", "tbx") and len(ins.table) > 1 and all(v.fixed is None for v in ins.table):
            out.append(tuple(ins.table))
    seen, res = set(), []
    for g in out:
        if g not in seen:
            seen.add(g)
            res.append(g)
    return res


def groups_armv7(prog):
    """As groups_a64, with the D-register lists of loads and stores, and the
    even-aligned pairs of Q-register operations."""
    out, pend = [], None
    for ins in prog:
        if ins.group == ("pair", 0):
            pend = ins.dst
        elif ins.group == ("pair", 1):
            out.append((pend, ins.dst))
        if ins.op in ("vld1", "vld1inc", "vld1k"):
            out.append(tuple(ins.dsts))
        if ins.op == "vst1":
            out.append(tuple(ins.srcs))
        if ins.op in ("tbl", "tbx") and len(ins.table) > 1:
            out.append(tuple(ins.table))
        if ins.op.endswith("q") and ins.op[:-1] in ("eor", "add", "sub", "vshl", "mla", "mls", "mul"):
            out.append(((ins.dsts[0], ins.dsts[1]), 2))
            for k in range(0, len(ins.srcs), 2):
                out.append(((ins.srcs[k], ins.srcs[k + 1]), 2))
    aligned = {g[0]: g[1] for g in out if isinstance(g[1], int)}
    seen, res = set(), []
    for g in out:
        key = g[0] if isinstance(g[1], int) else g
        if key in seen:
            continue
        seen.add(key)
        res.append((key, aligned[key]) if key in aligned else key)
    return res


class Kernel:
    """One kernel's parts in build order and what their allocation needs."""

    def __init__(self, arch, decrypt):
        self.arch, self.decrypt = arch, decrypt
        builder = aarch64 if arch == "aarch64" else armv7
        pro, body, epi, self.C, self.info = builder.build(decrypt)
        info = self.info
        res = info["resident"]
        if arch == "aarch64":
            # v16-v31 hold the tables; the resident constants sit at the top
            # of v0-v15, the state between parts at v0 and v1.
            self.pre = {v: 16 - len(res) + i for i, v in enumerate(res)}
            pro, epi = add_saves(pro, epi, self.pre)
            allregs = list(range(16))
        else:
            self.pre = {v: 30 + i for i, v in enumerate(res)}
            allregs = list(range(32))
        free = [r for r in allregs if r not in self.pre.values()]
        names = info["carried_order"]
        cin, cout, entry = info["carried_in"], info["carried_out"], info["entry_values"]
        creg = {n: i for i, n in enumerate(names)}
        self.progs = {"pro": pro, "body": body, "epi": epi}
        bpre = dict(self.pre)
        for n in names:
            bpre[cin[n]] = creg[n]
            bpre[cout[n]] = creg[n]
        ppre = dict(self.pre)
        epre = dict(self.pre)
        for n in names:
            ppre[entry[n]] = creg[n]
            epre[cout[n]] = creg[n]
        self.config = {
            "pro": (allregs if arch == "aarch64" else free, ppre, [], [entry[n] for n in names]),
            "body": (free, bpre, [cin[n] for n in names], [cout[n] for n in names]),
            "epi": (free, epre, [cout[n] for n in names], []),
        }

    def allocate(self, part, order):
        prog = self.progs[part]
        o = [prog[i] for i in order]
        free, pre, live_in, live_out = self.config[part]
        if self.arch == "aarch64":
            r = allocate(o, free, pre, groups_a64(prog), live_in=live_in, live_out=live_out,
                         blocked=blocked_of(o))
        else:
            r = allocate(o, free, pre, groups_armv7(prog), live_in=live_in, live_out=live_out,
                         singles_high=True)
        r.update(self.pre)
        for ins in o:
            for v in ins.table:
                if v.fixed is not None:
                    r[v] = v.fixed
        return o, r

    def realise(self, orders):
        """{part: (instructions in order, V -> register)}."""
        return {p: self.allocate(p, orders[p]) for p in PARTS}


def period_a64(order, model):
    m = Model(model)
    st = m.start()
    marks = []
    for _ in range(3):
        for ins in order:
            m.issue(st, ins, m.issue_time(st, ins))
        marks.append(st["cycle"])
    return (marks[2] - marks[0]) / 2


def list_orders(k, trials=30, sigma=6, seed=1, window=12):
    """An order from the list scheduler, for a kernel without a stored one:
    the body scheduled for the Cortex-A53 model over a few randomised
    trials (the best by the models' periods), the prologue and epilogue
    once."""
    if k.arch == "armv7":
        return {p: list(range(len(k.progs[p]))) for p in PARTS}
    mdl = Model("a53")
    at = {p: {id(x): i for i, x in enumerate(k.progs[p])} for p in PARTS}
    free, _, live_in, live_out = k.config["body"]
    limit = len(free)
    rng = random.Random(seed)
    best = None
    for trial in range(trials):
        noise = None if trial == 0 else [rng.uniform(0, sigma) for _ in k.progs["body"]]
        win = window if trial == 0 else rng.choice((6, 8, 12, 16, 20, 30))
        for lim in range(limit, limit - 4, -1):
            try:
                bs, _ = schedule(k.progs["body"], mdl, lim, live_in=live_in, live_out=live_out,
                                 window=win, noise=noise)
                k.allocate("body", [at["body"][id(x)] for x in bs])
            except RuntimeError:
                continue
            cost = period_a64(bs, "a53") / 600 + period_a64(bs, "a55") / 450
            if best is None or cost < best[0]:
                best = (cost, bs)
            break
    if best is None:
        raise RuntimeError("body: no allocation")
    orders = {"body": [at["body"][id(x)] for x in best[1]]}
    _, _, _, outs = k.config["pro"]
    for lim in range(limit + 3, limit - 3, -1):
        ps, _ = schedule(k.progs["pro"], mdl, lim, live_out=outs, window=window)
        try:
            orders["pro"] = [at["pro"][id(x)] for x in ps]
            k.allocate("pro", orders["pro"])
            break
        except RuntimeError:
            continue
    else:
        raise RuntimeError("prologue: no allocation")
    es, _ = schedule(k.progs["epi"], mdl, limit, live_in=k.config["epi"][2], window=window)
    orders["epi"] = [at["epi"][id(x)] for x in es]
    return orders


# The text of a kernel.

def lines_of(k, parts, sc):
    fmt = fmt_a64 if k.arch == "aarch64" else fmt_armv7
    out = {}
    for p in PARTS:
        order, reg = parts[p]
        text = []
        for ins in order:
            text += fmt(ins, reg, sc).split("\n\t")
        out[p] = text
    return out


def save32(p):
    return [f"vst1.64 {{d8, d9, d10, d11}}, [{p}:64]!", f"vst1.64 {{d12, d13, d14, d15}}, [{p}:64]"]


def restore32(p):
    return [f"vld1.64 {{d12, d13, d14, d15}}, [{p}:64]", f"sub {p}, {p}, #32",
            f"vld1.64 {{d8, d9, d10, d11}}, [{p}:64]"]


def asm_lines(k, parts):
    if k.arch == "aarch64":
        sc = {n: f"%[{n}]" for n in ("kp", "kf", "kc", "in", "out", "sv")}
        sc["cnt"] = "%w[cnt]"
        t = lines_of(k, parts, sc)
        return t["pro"] + ["1:"] + t["body"] + ["3:"] + t["epi"]
    t = lines_of(k, parts, ASM32)
    return save32("%[sv]") + t["pro"] + ["1:"] + t["body"] + ["3:"] + t["epi"] + restore32("%[sv]")


def trace(k, parts, length=16):
    """The instructions one call runs, as straight-line code for llvm-mca."""
    if k.arch == "aarch64":
        t = lines_of(k, parts, SC)
        lines = t["pro"] + t["body"] * (length // 8 - 1) + t["epi"]
        lines = [x.replace("b.ne 1b", "b.ne anywhere").replace(", 3f", ", anywhere") for x in lines]
        # the wrapper's own instructions
        return ["lsr w4, w3, #3", "lsl w3, w3, #4", "adrp x5, anywhere", "sub w4, w4, #1",
                "add x3, x2, x3", "add x5, x5, #1216", "add x17, sp, #16"] + lines
    t = lines_of(k, parts, MCA32)
    lines = save32("r9") + t["pro"] + t["body"] * (length // 8 - 1) + t["epi"] + restore32("r9")
    return [x.replace("bne 1b", "bne anywhere").replace("beq 3f", "beq anywhere") for x in lines]


def mca(lines, arch, cpu):
    head = ".syntax unified\n.thumb\n" if arch == "armv7" else ""
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write(head + "anywhere:\n" + "\n".join(lines) + "\n")
        path = f.name
    triple = ["-mtriple=aarch64-linux-gnu"] if arch == "aarch64" else \
        ["-mtriple=armv7a-linux-gnueabihf", "-mattr=+neon"]
    try:
        out = subprocess.run(["llvm-mca", *triple, f"-mcpu={cpu}", "-iterations=20", path],
                             capture_output=True, text=True)
    finally:
        os.unlink(path)
    if out.returncode:
        raise RuntimeError(out.stderr[:2000])
    it = int(re.search(r"Iterations:\s+(\d+)", out.stdout).group(1))
    cyc = int(re.search(r"Total Cycles:\s+(\d+)", out.stdout).group(1))
    return cyc / it


MODELS = {"aarch64": ("cortex-a53", "cortex-a55", "cortex-a72"), "armv7": ("cortex-a57",)}


# Checking on physical registers.

class Registers(dict):
    """The simulator's view of the physical registers through an allocation."""

    def __init__(self, phys, reg):
        super().__init__()
        self.phys, self.reg = phys, reg

    def __getitem__(self, v):
        return self.phys[self.reg[v]]

    def __setitem__(self, v, val):
        self.phys[self.reg[v]] = list(val)

    def get(self, v, d=None):
        return self.phys.get(self.reg[v], d)


def run(k, parts, length, block, ks):
    blob = bytearray(k.C.blob())
    mem = {"ks": bytearray(ks), "in": bytearray(block), "out": bytearray(16), "kc": blob}
    sc = {"kf": ("ks", 16 * length), "kc": ("kc", 0), "in": ("in", 0), "out": ("out", 0),
          "cnt": ("", 0), "sv": ("", 0)}
    if k.arch == "aarch64":
        sc["kp"] = ("ks", 0) if not k.decrypt else ("ks", 16 * length - 128)
    else:
        sc["kp"] = ("ks", 0) if not k.decrypt else ("ks", 16 * length)
        sc["tp"] = ("kc", 0)
        sc["cp"] = ("kc", k.info["cblock"])
    phys = {}
    dregs = k.arch == "armv7"

    def go(p):
        order, reg = parts[p]
        simulate(order, Registers(phys, reg), mem, sc, dregs=dregs)

    go("pro")
    for _ in range(length // 8 - 1):
        go("body")
    go("epi")
    return list(mem["out"])


def check(k, parts, trials=12):
    rng = random.Random(1)
    for t in range(trials):
        length = (16, 24, 32)[t % 3]
        ks = [rng.randrange(256) for _ in range(16 * length + 16)]
        b = [rng.randrange(256) for _ in range(16)]
        want = (cipher.decrypt if k.decrypt else cipher.encrypt)(b, ks, length)
        if run(k, parts, length, b, ks) != want:
            raise SystemExit(f"{k.arch} {'decryption' if k.decrypt else 'encryption'}: "
                             f"wrong result with a {length}-byte key")


# The headers.

def cblob(name, data, rows):
    out = [f"alignas(16) constexpr uint8_t {name}[{len(data)}] = {{"]
    for i in range(0, len(data), 16):
        chunk = ", ".join(str(b) for b in data[i:i + 16])
        names = [n for n, off in rows if off == i]
        label = ("  // " + ", ".join(names)) if names else ""
        out.append(f"    {chunk},{label}")
    out.append("};")
    return out


CLOBBER_A64 = ", ".join(f'"v{i}"' for i in range(32) if not 8 <= i <= 15)
CLOBBER_ARMV7 = ", ".join(f'"d{i}"' for i in range(32) if not 8 <= i <= 15)


def function(k, parts, name, cname):
    body = "\n".join(f'      "{x}\\n\\t"' for x in asm_lines(k, parts))
    if k.arch == "aarch64":
        kp0 = "ks + 16 * length - 128" if k.decrypt else "ks"
        return f"""
inline __attribute__((always_inline)) void {name}(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                                   unsigned length) {{
  const uint8_t* kp = {kp0};
  unsigned iterations = length / 8 - 1;
  uint64_t saved[8];
  __asm__ __volatile__(
{body}
      : [kp] "+&r"(kp), [cnt] "+&r"(iterations)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(ks + 16 * length), [kc] "r"({cname}), [sv] "r"(saved)
      : {CLOBBER_A64}, "cc", "memory");
}}
"""
    kp0 = "ks + 16 * length" if k.decrypt else "ks"
    m32 = ', [m32] "r"(-32)' if k.decrypt else ""
    return f"""
inline __attribute__((always_inline)) void {name}(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                                   unsigned length) {{
  const uint8_t* kp = {kp0};
  const uint8_t* tp = {cname};
  const uint8_t* cp = {cname} + {k.info["cblock"]};
  unsigned iterations = length / 8 - 1;
  uint64_t saved[8];
  uint64_t* sv = saved;
  __asm__ __volatile__(
{body}
      : [kp] "+&r"(kp), [cnt] "+&r"(iterations), [tp] "+&r"(tp), [cp] "+&r"(cp), [sv] "+&r"(sv)
      : [in] "r"(in), [out] "r"(out), [kc] "r"({cname}){m32}
      : {CLOBBER_ARMV7}, "cc", "memory");
}}
"""


INTRO = {
    "aarch64": """// SPDX-License-Identifier: ISC
// The one-block kernels for AArch64, as tools/neon_one_block/generate.py
// writes them (the layout is described in tools/neon_one_block/aarch64.py);
// regenerate rather than edit. The constants begin with the tables:
// e[0..127] and l[1..128], loaded into v16-v31 for the call.""",
    "armv7": """// SPDX-License-Identifier: ISC
// The one-block kernels for ARMv7, as tools/neon_one_block/generate.py
// writes them (the layout is described in tools/neon_one_block/armv7.py);
// regenerate rather than edit. The constants begin with the tables'
// 32-byte chunks in the order the rounds load them, then each round's
// constants in the order it loads them.""",
}


def header(arch, kernels):
    guard = f"SAFERPLUS_CORE_NEON_ONE_BLOCK_{arch.upper()}_H"
    parts = [INTRO[arch], f"#ifndef {guard}", f"#define {guard}", "", "#include <stdint.h>", "",
             "namespace saferplus::core::neon::one_block {", ""]
    for (k, _), cname in zip(kernels, ("kEncodeConstants", "kDecodeConstants")):
        rows = sorted(k.C.at.items(), key=lambda x: x[1])
        parts += cblob(cname, k.C.blob(), rows) + [""]
    parts.append("// clang-format off")
    for (k, p), name, cname in zip(kernels, ("encode", "decode"), ("kEncodeConstants", "kDecodeConstants")):
        parts.append(function(k, p, name, cname))
    parts.append("// clang-format on")
    parts += ["", "}  // namespace saferplus::core::neon::one_block", "", f"#endif  // {guard}", ""]
    text = "\n".join(parts)
    out = subprocess.run(["clang-format", f"--assume-filename={HEADERS[arch]}"], input=text,
                         capture_output=True, text=True, check=True, cwd=ROOT)
    return out.stdout


def load_orders():
    if not os.path.exists(ORDERS):
        return {}
    with open(ORDERS) as f:
        return json.load(f)


def kernels(arch, stored):
    out = []
    for decrypt in (False, True):
        k = Kernel(arch, decrypt)
        key = f"{arch}/{'decrypt' if decrypt else 'encrypt'}"
        orders = stored.get(key) or list_orders(k)
        for p in PARTS:
            if sorted(orders[p]) != list(range(len(k.progs[p]))):
                raise SystemExit(f"{key}: the stored order of {p} does not fit the kernel")
        parts = k.realise(orders)
        check(k, parts)
        out.append((k, parts))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--mca", action="store_true")
    args = ap.parse_args()
    stored = load_orders()
    status = 0
    for arch in ("aarch64", "armv7"):
        ks = kernels(arch, stored)
        text = header(arch, ks)
        if args.mca:
            for k, parts in ks:
                lines = trace(k, parts)
                print(arch, "decrypt" if k.decrypt else "encrypt", len(lines), "instructions,",
                      ", ".join(f"{c} {mca(lines, arch, c):.0f}" for c in MODELS[arch]),
                      "cycles (llvm-mca model estimates)")
        path = HEADERS[arch]
        if args.check:
            with open(path) as f:
                if f.read() != text:
                    print(f"{os.path.relpath(path, ROOT)} differs from the generator's output")
                    status = 1
        else:
            with open(path, "w") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
