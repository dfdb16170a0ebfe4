#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Improves a kernel's instruction order against llvm-mca's models and
stores it in orders.json for generate.py.

A local search: one instruction moved a few places, within its
dependencies, at a time; kept when the models' estimate for a call with a
16-byte key (the wrapper's instructions included) is no worse. The cost is
the Cortex-A57 model on ARMv7; on AArch64 the Cortex-A53 and A55 models
weighed against their goals (600 and 450 cycles), with the A55 held under a
limit. Orders that the register allocator cannot fit are skipped.

usage: search.py {aarch64,armv7} {encrypt,decrypt} STEPS [--seed N] [--a55-limit C]
"""
import argparse
import json
import random

import generate
from schedule import deps


def cost(k, orders, limit):
    try:
        parts = k.realise(orders)
    except RuntimeError:
        return None, None
    lines = generate.trace(k, parts)
    if k.arch == "armv7":
        c = generate.mca(lines, "armv7", "cortex-a57")
        return c, {"cortex-a57": c}
    a53 = generate.mca(lines, "aarch64", "cortex-a53")
    a55 = generate.mca(lines, "aarch64", "cortex-a55")
    return a53 / 600 + a55 / 450 + 0.05 * max(0.0, a55 - limit), {"cortex-a53": a53, "cortex-a55": a55}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("arch", choices=("aarch64", "armv7"))
    ap.add_argument("direction", choices=("encrypt", "decrypt"))
    ap.add_argument("steps", type=int)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--a55-limit", type=float, default=438)
    args = ap.parse_args()
    k = generate.Kernel(args.arch, args.direction == "decrypt")
    key = f"{args.arch}/{args.direction}"
    stored = generate.load_orders()
    orders = stored.get(key) or generate.list_orders(k)
    graph = {}
    for p in generate.PARTS:
        preds = deps(k.progs[p])
        succs = {}
        for i, ps in preds.items():
            for q in ps:
                succs.setdefault(q, set()).add(i)
        graph[p] = (preds, succs)
    rng = random.Random(args.seed)
    cc, detail = cost(k, orders, args.a55_limit)
    print("start", detail, flush=True)
    for step in range(args.steps):
        r = rng.random()
        part = "body" if r < 0.45 else ("pro" if r < 0.9 else "epi")
        preds, succs = graph[part]
        cur = orders[part]
        n = len(cur)
        pos = rng.randrange(n)
        i = cur[pos]
        where = {x: j for j, x in enumerate(cur)}
        lo = max((where[q] for q in preds.get(i, ())), default=-1) + 1
        hi = min((where[s] for s in succs.get(i, ())), default=n) - 1
        if hi <= lo:
            continue
        d = int(rng.expovariate(1 / 5)) + 1
        new = max(lo, min(hi, pos + rng.choice((-d, d))))
        if new == pos:
            continue
        cand = list(cur)
        cand.pop(pos)
        cand.insert(new, i)
        trial = dict(orders, **{part: cand})
        c, detail = cost(k, trial, args.a55_limit)
        if c is None or c > cc:
            continue
        if c < cc:
            print(step, detail, flush=True)
            stored = generate.load_orders()
            stored[key] = trial
            with open(generate.ORDERS, "w") as f:
                json.dump(stored, f, separators=(",", ":"), sort_keys=True)
                f.write("\n")
        orders, cc = trial, c
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
