# SPDX-License-Identifier: ISC
"""Scheduling and register allocation for the kernels, and their assembly.

Models of the cores as llvm-mca describes them, close enough to order
instructions by: Cortex-A53 and Cortex-A55 (in order, two instructions a
cycle, one 128-bit NEON operation a cycle; on the A55 64-bit operations pair
up) for AArch64, and Cortex-A57 (out of order, two NEON pipes) for ARMv7.
The list scheduler orders by the longest path to the end, holding back
values whose use is far off so that they do not take registers early; the
allocator is a linear scan that honours tied operands, precoloured values
and the consecutive registers that table lookups and multi-register loads
need."""
import collections

NEON_OPS = {"tbl", "tbx", "eor", "add", "sub", "neg", "mvn", "mla", "mls", "mul", "movi", "ins",
            "ext", "orr", "and"}


def kind(ins):
    if ins.op in ("ldr", "ld1", "ld1m", "vldr", "vld1", "vld1inc", "vld1k"):
        return "load"
    if ins.op == "vst1":
        return "store"
    if ins.op in ("subx",):
        return "alu"
    if ins.op in ("vshl", "mov"):
        return "neond"
    if ins.op in ("st1", "stpsave"):
        return "store"
    if ins.op == "ldprestore":
        return "load"
    if ins.op in ("addx", "subs"):
        return "alu"
    if ins.op in ("b", "entry", "cbz"):
        return "branch"
    assert ins.op in NEON_OPS, ins.op
    return "neonq" if ins.arr in ("16b", "8h") else "neond"


class Model:
    def __init__(self, name):
        self.name = name
        if name == "a53":
            self.lat = {"neonq": 6, "neond": 6, "load": 4, "alu": 3, "store": 0, "branch": 0}
        else:
            self.lat = {"neonq": 4, "neond": 4, "load": 3, "alu": 3, "store": 0, "branch": 0}

    def latency(self, ins):
        k = kind(ins)
        if ins.op == "ld1m":
            n = len(ins.dsts)
            if self.name == "a55" and ins.arr == "16b":
                return {2: 7, 3: 9, 4: 11}[n]
            return {2: 5, 3: 6, 4: 7}[n]
        return self.lat[k]

    def ldcycles(self, ins):
        if ins.op == "ld1m":
            n = len(ins.dsts)
            return 2 * n if (self.name == "a55" and ins.arr == "16b") else n
        return 1

    def start(self):
        return {"cycle": 0, "slot": 0, "fp": [0, 0], "ld": 0, "alu": [0, 0], "lastwb": 0,
                "ready": {}, "sready": {}}

    def issue_time(self, st, ins):
        """Earliest cycle at which ins can issue after what st holds."""
        k = kind(ins)
        lat = self.latency(ins)
        t = st["cycle"]
        for r in ins.reads():
            t = max(t, st["ready"].get(r, 0))
        for s in ins.ssrcs:
            t = max(t, st["sready"].get(s.name, 0))
        if ins.mem is not None:
            t = max(t, st["sready"].get(ins.mem[0].name, 0))
        if k not in ("store", "branch") and ins.op != "subs":
            t = max(t, st["lastwb"] - lat)
        elif ins.op == "subs":
            t = max(t, st["lastwb"] - lat)
        while True:
            if t == st["cycle"] and st["slot"] >= 2:
                t += 1
                continue
            ok = True
            if k == "neonq":
                if self.name == "a55":
                    if t == st["cycle"] and st["slot"] != 0:
                        ok = False
                    elif min(st["fp"]) > t:
                        ok = False
                else:
                    if st["fp"][0] > t:
                        ok = False
            elif k == "neond":
                if self.name == "a55":
                    if min(st["fp"]) > t:
                        ok = False
                else:
                    if st["fp"][0] > t:
                        ok = False
            elif k in ("load", "store"):
                if st["ld"] > t:
                    ok = False
            elif k == "alu":
                if min(st["alu"]) > t:
                    ok = False
            if ok:
                return t
            t += 1

    def issue(self, st, ins, t):
        k = kind(ins)
        lat = self.latency(ins)
        if t > st["cycle"]:
            st["cycle"], st["slot"] = t, 0
        st["slot"] += 1
        if k == "neonq":
            if self.name == "a55":
                u = 0 if st["fp"][0] <= st["fp"][1] else 1
                st["fp"][u] = t + 2
            else:
                st["fp"][0] = t + 1
        elif k == "neond":
            if self.name == "a55":
                u = 0 if st["fp"][0] <= st["fp"][1] else 1
                st["fp"][u] = t + 1
            else:
                st["fp"][0] = t + 1
        elif k in ("load", "store"):
            st["ld"] = t + self.ldcycles(ins)
        elif k == "alu":
            u = 0 if st["alu"][0] <= st["alu"][1] else 1
            st["alu"][u] = t + 1
        for d in ins.dsts:
            st["ready"][d] = t + lat
        if ins.sdst is not None:
            st["sready"][ins.sdst.name] = t + 1
        if k not in ("store", "branch"):
            st["lastwb"] = max(st["lastwb"], t + lat)


def deps(prog):
    """Edges (pred, succ, kind) over instruction indices: data, tied-last-use, order."""
    defs = {}
    for i, ins in enumerate(prog):
        for d in ins.dsts:
            defs[d] = i
    preds = collections.defaultdict(set)
    readers = collections.defaultdict(list)
    for i, ins in enumerate(prog):
        for r in ins.reads():
            if r in defs:
                preds[i].add(defs[r])
            readers[r].append(i)
    # An instruction that overwrites its tied operand comes after every other
    # reader of that operand.
    for i, ins in enumerate(prog):
        for t in ([ins.tied] if ins.tied is not None else []) + (ins.tieds or []):
            for j in readers[t]:
                if j != i:
                    preds[i].add(j)
    # Scalar and control instructions keep their order; the loop's pointer
    # update comes after every load through that pointer.
    last_ctl = None
    for i, ins in enumerate(prog):
        if ins.op in ("addx", "subs", "b", "entry", "cbz"):
            if last_ctl is not None:
                preds[i].add(last_ctl)
            last_ctl = i
        if ins.op in ("addx", "subx"):
            for j, o in enumerate(prog[:i]):
                if o.mem is not None and o.mem[0].name == ins.sdst.name:
                    preds[i].add(j)
            for j in range(i + 1, len(prog)):
                o = prog[j]
                if o.mem is not None and o.mem[0].name == ins.sdst.name:
                    preds[j].add(i)
    # loads that move their pointer keep their order with each other, and
    # other accesses through that pointer stay between the same moves
    lastp = {}
    since = collections.defaultdict(list)
    for i, ins in enumerate(prog):
        if ins.op in ("vld1inc", "vld1k"):
            p = ins.mem[0].name
            if p in lastp:
                preds[i].add(lastp[p])
            for j in since[p]:
                preds[i].add(j)
            since[p] = []
            lastp[p] = i
        elif ins.op in ("addx", "subx"):
            lastp[ins.sdst.name] = i
            since[ins.sdst.name] = []
        elif ins.mem is not None:
            p = ins.mem[0].name
            if p in lastp:
                preds[i].add(lastp[p])
            since[p].append(i)
    for i, ins in enumerate(prog):
        if ins.op in ("b", "cbz"):
            for j in range(len(prog)):
                if j != i:
                    preds[i].add(j)
    at = {id(x): i for i, x in enumerate(prog)}
    for i, ins in enumerate(prog):
        for p in getattr(ins, "after", ()):
            if id(p) in at:
                preds[i].add(at[id(p)])
    return preds


def heights(prog, preds, lat):
    succs = collections.defaultdict(list)
    for i, ps in preds.items():
        for p in ps:
            succs[p].append(i)
    h = [0] * len(prog)
    for i in reversed(range(len(prog))):
        l = lat.latency(prog[i])
        h[i] = l + max((h[s] for s in succs[i]), default=0)
    return h


def schedule(prog, model, regs_limit, live_in=(), live_out=(), barrier=None, prio_model=None,
             window=12, noise=None, bonus=None):
    """Greedy list scheduling; returns the new order. barrier: index of an
    'entry' pseudo-instruction; instructions before it in prog stay before
    it, the others after it."""
    preds = deps(prog)
    if barrier is not None:
        for i in range(len(prog)):
            if i < barrier:
                preds[barrier].add(i)
            elif i > barrier:
                preds[i].add(barrier)
    pm = prio_model or model
    h = heights(prog, preds, pm)
    if bonus:
        # values the code after this block needs early count as long paths
        succs_ = collections.defaultdict(list)
        for i_, ps in preds.items():
            for p in ps:
                succs_[p].append(i_)
        for i_ in reversed(range(len(prog))):
            b = max((bonus.get(d, 0) for d in prog[i_].dsts), default=0)
            if b:
                h[i_] = max(h[i_], pm.latency(prog[i_]) + b)
            for p in preds[i_]:
                h[p] = max(h[p], pm.latency(prog[p]) + h[i_])
    if noise is not None:
        h = [x + noise[i] for i, x in enumerate(h)]
    # a save frees its registers for the values after it: early, but after
    # the first loads of the critical path
    top = max(h) if h else 0
    for i, ins in enumerate(prog):
        if ins.op == "stpsave":
            h[i] = top - 8
    npred = {i: len(preds[i]) for i in range(len(prog))}
    succs = collections.defaultdict(list)
    for i, ps in preds.items():
        for p in ps:
            succs[p].append(i)
    uses = collections.Counter()
    for ins in prog:
        for r in set(ins.reads()):
            uses[r] += 1
    for v in live_out:
        uses[v] += 1
    live = set(v for v in live_in)
    st = model.start()
    for v in live_out:
        pass
    for v in live_in:
        st["ready"][v] = 0
    ready = [i for i in range(len(prog)) if npred[i] == 0]
    order = []
    hmax = max(h) if h else 0
    while ready:
        best = None
        fallback = None
        for i in ready:
            ins = prog[i]
            # register pressure: values this instruction frees and defines
            frees = sum(1 for r in set(ins.reads()) if uses[r] == 1 and r not in live_out
                        and getattr(r, "fixed", None) is None)
            new = 0 if (ins.tied is not None or ins.tieds) else \
                sum(1 for d in ins.dsts if d.fixed is None and uses[d] > 0)
            if ins.tied is not None and uses[ins.tied] == 1:
                frees -= 1  # the tied register carries on as the result
            if ins.tieds:
                frees -= sum(1 for t in ins.tieds if uses[t] == 1)
            t = model.issue_time(st, ins)
            grow = new - frees
            fb = (grow, -h[i], i)
            if fallback is None or fb < fallback[0]:
                fallback = (fb, i, t)
            if len(live) + grow > regs_limit and grow > 0:
                continue
            # Values that would wait long for their use are made later.
            if grow > 0 and st["cycle"] < hmax - h[i] - window:
                continue
            key = (t, -h[i], i) if not getattr(model, "ooo", False) else (t > st["cycle"] + model.slack, -h[i], t, i)
            if best is None or key < best[0]:
                best = (key, i)
        if best is None:
            best = ((fallback[2],), fallback[1])
        i = best[1]
        ins = prog[i]
        model.issue(st, ins, best[0][0])
        order.append(i)
        ready.remove(i)
        for r in set(ins.reads()):
            uses[r] -= 1
            if uses[r] == 0 and r in live:
                live.discard(r)
        for d in ins.dsts:
            if d.fixed is None and uses[d] > 0:
                live.add(d)
        for s in succs[i]:
            npred[s] -= 1
            if npred[s] == 0:
                ready.append(s)
    assert len(order) == len(prog)
    return [prog[i] for i in order], st["cycle"]


def allocate(order, free_regs, pre, pairs=(), live_in=(), live_out=(), singles_high=False, blocked=None):
    """Linear-scan allocation over a scheduled list. pre: V -> physical reg
    (precoloured values); pairs: list of (Va, Vb) needing Vb = Va + 1 (the
    values as they are defined, before any tied chain). Tied results take
    their operand's register. Returns V -> reg."""
    n = len(order)
    start, end = {}, {}
    for v in live_in:
        start[v] = -1
    for pos, ins in enumerate(order):
        for d in ins.dsts:
            if d not in start:
                start[d] = pos
        for r in ins.reads():
            end[r] = pos
    for v in pre:
        if v in end:
            start.setdefault(v, -1)
    for v in live_out:
        end[v] = n
    # tied chains: a result continues its operand's register
    parent = {}
    for ins in order:
        if ins.tied is not None and ins.dst is not None:
            parent[ins.dst] = ins.tied
        if ins.tieds:
            for d, t in zip(ins.dsts, ins.tieds):
                parent[d] = t

    def root(v):
        while v in parent:
            v = parent[v]
        return v

    chain_end = collections.defaultdict(lambda: -1)
    chain_start = {}
    for v in list(start):
        r = root(v)
        chain_end[r] = max(chain_end[r], end.get(v, start[v] + 1), start[v] + 1)
        chain_start[r] = min(chain_start.get(r, 10 ** 9), start[v])
    # precolouring propagates over chains
    pre = dict(pre)
    for v in start:
        if getattr(v, "fixed", None) is not None:
            pre[v] = v.fixed
    rpre = {}
    for v, p in pre.items():
        r = root(v)
        if r in rpre and rpre[r] != p:
            raise RuntimeError(f"conflicting precolour on chain of {v}")
        rpre[r] = p
    galign = {}
    plain = []
    for g in pairs:
        if isinstance(g, tuple) and len(g) == 2 and isinstance(g[1], int) and isinstance(g[0], tuple):
            plain.append(g[0])
            galign[tuple(root(v) for v in g[0])] = g[1]
        else:
            plain.append(g)
    rgroups = [tuple(root(v) for v in g) for g in plain]
    busy = {r: list(iv) for r, iv in (blocked or {}).items()}  # reg -> list of (start, end)

    def free_at(reg, s, e):
        for (a, b) in busy.get(reg, []):
            if a < e and s < b:
                return False
        return True

    assign = {}
    roots = sorted(set(root(v) for v in start), key=lambda r: chain_start[r])
    for r in roots:
        if r in rpre:
            s, e = chain_start[r], chain_end[r]
            reg = rpre[r]
            if not free_at(reg, s, e):
                raise RuntimeError(f"precoloured v{reg} busy for {r}")
            assign[r] = reg
            busy.setdefault(reg, []).append((s, e))
    def place(r, reg):
        assign[r] = reg
        busy.setdefault(reg, []).append((chain_start[r], chain_end[r]))

    for g in sorted(rgroups, key=lambda g: min(chain_start[r] for r in g)):
        fixed = [(k, assign[r]) for k, r in enumerate(g) if r in assign]
        if fixed:
            cands = [fixed[0][1] - fixed[0][0]]
            if cands[0] % galign.get(g, 1):
                raise RuntimeError(f"group {g} misaligned at v{cands[0]}")
            if cands[0] < 0 or any((cands[0] + k) not in free_regs and g[k] not in assign for k in range(len(g))):
                raise RuntimeError(f"group {g} cannot sit at v{cands[0]}")
        else:
            al = galign.get(g, 1)
            cands = [x for x in free_regs if x % al == 0 and all((x + k) in free_regs for k in range(len(g)))]
        for base in cands:
            if all(r in assign and assign[r] == base + k or
                   r not in assign and free_at(base + k, chain_start[r], chain_end[r])
                   for k, r in enumerate(g)):
                for k, r in enumerate(g):
                    if r not in assign:
                        place(r, base + k)
                break
        else:
            raise RuntimeError(f"no consecutive registers for {g}")
    for r in roots:
        if r in assign:
            continue
        s, e = chain_start[r], chain_end[r]
        for reg in (reversed(free_regs) if singles_high else free_regs):
            if free_at(reg, s, e):
                place(r, reg)
                break
        else:
            raise RuntimeError(f"out of registers at {r} [{s},{e}]")
    for r in rpre:
        if r not in assign:
            assign[r] = rpre[r]
    return {v: assign[root(v)] for v in start} | {v: assign[root(v)] for v in end if root(v) in assign}


# Scalar operands in the text llvm-mca reads, for AArch64.
SC = {"sv": "x17", "kp": "x0", "kf": "x1", "kc": "x2", "tab": "x3", "in": "x4", "out": "x5", "cnt": "w6"}


def fmt_a64(ins, reg, sc=SC):
    """One instruction as AArch64 assembly; sc maps scalar names to text."""
    def v(x, arr=None):
        return f"v{reg[x]}.{arr or ins.arr}"
    op, arr = ins.op, ins.arr
    if op == "ldr":
        b, off = ins.mem
        r = ("q" if arr == "16b" else "d") + str(reg[ins.dst])
        return f"ldr {r}, [{sc[b.name]}, #{off}]" if off else f"ldr {r}, [{sc[b.name]}]"
    if op == "ld1m":
        rl = ", ".join(f"v{reg[d]}.{arr}" for d in ins.dsts)
        return f"ld1 {{{rl}}}, [{sc[ins.mem[0].name]}]"
    if op == "st1":
        return f"st1 {{{v(ins.srcs[0])}}}, [{sc[ins.mem[0].name]}]"
    if op in ("stpsave", "ldprestore"):
        a, b = ins.imm
        m = "stp" if op == "stpsave" else "ldp"
        off = ins.mem[1]
        return f"{m} d{a}, d{b}, [{sc[ins.mem[0].name]}" + (f", #{off}]" if off else "]")
    if op in ("tbl", "tbx"):
        t = ", ".join(f"v{reg[x]}.16b" for x in ins.table)
        return f"{op} {v(ins.dst)}, {{{t}}}, {v(ins.srcs[-1])}"
    if op == "movi":
        if arr == "8h":
            lo, hi = ins.imm
            if (lo, hi) == (0x01, 0xFF):
                return f"mvni v{reg[ins.dst]}.8h, #0xfe"
            if hi == 0:
                return f"movi v{reg[ins.dst]}.8h, #{lo}"
            assert lo == 0
            return f"movi v{reg[ins.dst]}.8h, #{hi}, lsl #8"
        return f"movi {v(ins.dst)}, #{ins.imm[0]}"
    if op == "ins":
        return f"mov v{reg[ins.dst]}.d[1], v{reg[ins.srcs[0]]}.d[0]"
    if op == "ext":
        return f"ext {v(ins.dst)}, {v(ins.srcs[0])}, {v(ins.srcs[1])}, #{ins.imm}"
    if op in ("neg", "mvn"):
        return f"{op} {v(ins.dst)}, {v(ins.srcs[0])}"
    if op in ("mla", "mls"):
        assert reg[ins.dst] == reg[ins.tied]
        return f"{op} {v(ins.dst)}, {v(ins.srcs[0])}, {v(ins.srcs[1])}"
    if op in ("eor", "add", "sub", "orr", "and", "mul"):
        return f"{op} {v(ins.dst)}, {v(ins.srcs[0])}, {v(ins.srcs[1])}"
    if op == "addx":
        if ins.imm >= 0:
            return f"add {sc['kp']}, {sc['kp']}, #{ins.imm}"
        return f"sub {sc['kp']}, {sc['kp']}, #{-ins.imm}"
    if op == "subs":
        return f"subs {sc['cnt']}, {sc['cnt']}, #1"
    if op == "b":
        return "b.ne 1b"
    if op == "cbz":
        return f"cbz {sc['cnt']}, 3f"
    if op == "entry":
        return "2:"
    raise ValueError(op)


# ARMv7

LOADS = ("vldr", "vld1", "vld1inc", "vld1k")


class A57:
    name = "a57"
    ooo = True
    slack = 6

    def latency(self, ins):
        op = ins.op
        if op in LOADS:
            return 6 if len(ins.dsts) > 2 else 5
        if op in ("tbl", "tbx"):
            return 6 if len(ins.table) > 2 else 3
        if op in ("mla", "mls", "mul", "mlaq", "mlsq", "mulq"):
            return 5
        if op in ("vst1", "b", "cbz", "subs"):
            return 1
        if op in ("subx", "addx"):
            return 1
        return 3

    def start(self):
        return {"cycle": 0, "slot": 0, "fp": [0, 0], "ld": 0, "alu": 0, "ready": {}, "sready": {}}

    def issue_time(self, st, ins):
        t = st["cycle"]
        for r in ins.reads():
            t = max(t, st["ready"].get(r, 0))
        for s in ins.ssrcs:
            t = max(t, st["sready"].get(s.name, 0))
        if ins.mem is not None:
            t = max(t, st["sready"].get(ins.mem[0].name, 0))
        while True:
            if t == st["cycle"] and st["slot"] >= 3:
                t += 1
                continue
            op = ins.op
            if op in LOADS or op == "vst1":
                if st["ld"] > t:
                    t += 1
                    continue
            elif op in ("subs", "b", "cbz", "subx", "addx"):
                pass
            else:
                if min(st["fp"]) > t:
                    t += 1
                    continue
            return t

    def issue(self, st, ins, t):
        if t > st["cycle"]:
            st["cycle"], st["slot"] = t, 0
        st["slot"] += 1
        op = ins.op
        lat = self.latency(ins)
        if op in LOADS or op == "vst1":
            st["ld"] = t + 1
        elif op in ("subs", "b", "cbz", "subx", "addx"):
            pass
        else:
            u = 0 if st["fp"][0] <= st["fp"][1] else 1
            st["fp"][u] = t + 1
        for d in ins.dsts:
            st["ready"][d] = t + lat
        if ins.sdst is not None:
            st["sready"][ins.sdst.name] = t + 1
        if op in ("vld1inc", "vld1k"):
            st["sready"][ins.mem[0].name] = t + 1


# Scalar operands of the ARMv7 kernels: as asm operands, and in the text
# llvm-mca reads.
ASM32 = {"kp": "%[kp]", "kc": "%[kc]", "in": "%[in]", "out": "%[out]", "cnt": "%[cnt]", "tp": "%[tp]",
         "cp": "%[cp]", "m32": "%[m32]"}
MCA32 = {"kp": "r0", "kc": "r2", "in": "r3", "out": "r4", "cnt": "r5", "tp": "r6", "m32": "r7", "cp": "r8"}


def dl(regs):
    return "{" + ", ".join(f"d{r}" for r in regs) + "}"


def fmt_armv7(ins, reg, sc):
    op = ins.op

    def d(x):
        return f"d{reg[x]}"
    if op == "vldr":
        b, off = ins.mem
        return f"vldr {d(ins.dst)}, [{sc[b.name]}, #{off}]"
    if op == "vld1":
        return f"vld1.8 {dl(reg[x] for x in ins.dsts)}, [{sc[ins.mem[0].name]}]"
    if op == "vld1inc":
        return f"vld1.8 {dl(reg[x] for x in ins.dsts)}, [{sc[ins.mem[0].name]}]!"
    if op == "vld1k":
        b, step = ins.mem
        if step > 0:
            return f"vld1.8 {dl(reg[x] for x in ins.dsts)}, [{sc[b.name]}]!"
        return f"vld1.8 {dl(reg[x] for x in ins.dsts)}, [{sc[b.name]}], {sc.get('m32', '%[m32]')}"
    if op == "vst1":
        return f"vst1.8 {dl(reg[x] for x in ins.srcs)}, [{sc[ins.mem[0].name]}]"
    if op in ("tbl", "tbx"):
        return f"v{op}.8 {d(ins.dst)}, {dl(reg[x] for x in ins.table)}, {d(ins.srcs[-1])}"
    if op == "movi":
        return f"vmov.i8 {d(ins.dst)}, #{ins.imm[0]}"
    if op == "mov":
        return f"vmov {d(ins.dst)}, {d(ins.srcs[0])}"
    if op == "neg":
        return f"vneg.s8 {d(ins.dst)}, {d(ins.srcs[0])}"
    if op == "mvn":
        return f"vmvn {d(ins.dst)}, {d(ins.srcs[0])}"
    if op in ("mla", "mls"):
        assert reg[ins.dst] == reg[ins.tied]
        return f"v{op}.i8 {d(ins.dst)}, {d(ins.srcs[0])}, {d(ins.srcs[1])}"
    if op == "vshl":
        return f"vshl.u8 {d(ins.dst)}, {d(ins.srcs[0])}, {d(ins.srcs[1])}"
    if op in ("add", "sub", "mul"):
        return f"v{op}.i8 {d(ins.dst)}, {d(ins.srcs[0])}, {d(ins.srcs[1])}"
    if op == "eor":
        return f"veor {d(ins.dst)}, {d(ins.srcs[0])}, {d(ins.srcs[1])}"
    if op.endswith("q") and op[:-1] in ("eor", "add", "sub", "vshl", "mla", "mls", "mul"):
        def q(lo, hi):
            assert reg[lo] % 2 == 0 and reg[hi] == reg[lo] + 1, (ins, reg[lo], reg[hi])
            return f"q{reg[lo] // 2}"
        base = op[:-1]
        mn = {"eor": "veor", "add": "vadd.i8", "sub": "vsub.i8", "vshl": "vshl.u8", "mla": "vmla.i8",
              "mls": "vmls.i8", "mul": "vmul.i8"}[base]
        if ins.tieds:
            assert reg[ins.dsts[0]] == reg[ins.tieds[0]]
        return f"{mn} {q(*ins.dsts)}, {q(ins.srcs[0], ins.srcs[1])}, {q(ins.srcs[2], ins.srcs[3])}"
    if op == "subx":
        p = sc[ins.sdst.name]
        return f"sub {p}, {p}, #{ins.imm}"
    if op == "addx":
        p = sc[ins.sdst.name]
        return f"add {p}, {p}, #{ins.imm}"
    if op == "subs":
        return f"subs {sc['cnt']}, {sc['cnt']}, #1"
    if op == "b":
        return "bne 1b"
    if op == "cbz":
        return f"cmp {sc['cnt']}, #0\n\tbeq 3f"
    raise ValueError(op)
