# SPDX-License-Identifier: ISC
"""A small IR for the NEON kernels: virtual registers, instructions, and a
simulator of what each instruction does, to check a kernel against the
reference in cipher.py before any register is allocated, and after."""


class V:
    """A virtual vector register (one value: written once)."""
    count = 0

    def __init__(self, name, fixed=None):
        V.count += 1
        self.id = V.count
        self.name = name
        self.fixed = fixed  # physical register number, if precoloured

    def __repr__(self):
        return f"%{self.name}{self.id}"

    def __hash__(self):
        # by creation order, so that sets of values iterate the same way on
        # every run and the allocation comes out the same
        return self.id


class S:
    """A scalar (general-purpose) register, named by the asm operand."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


class I:
    """op: mnemonic; arr: '8b' / '16b' / '8h' / None; dst: V or None;
    srcs: operand V's in assembly order (for tbl/tbx the index is last);
    table: list of V (tbl/tbx); tied: the V that dst overwrites (tbx dest,
    mla/mls accumulator, ins destination); mem: (S base, offset)."""

    def __init__(self, op, arr=None, dst=None, srcs=(), table=(), tied=None, mem=None,
                 imm=None, group=None, sdst=None, ssrcs=(), dsts=None, tieds=None):
        self.op = op
        self.tieds = list(tieds) if tieds else None
        self.dsts = list(dsts) if dsts else ([dst] if dst is not None else [])
        self.arr = arr
        self.dst = dst
        self.srcs = list(srcs)
        self.table = list(table)
        self.tied = tied
        self.mem = mem
        self.imm = imm
        self.group = group
        self.sdst = sdst       # scalar destination (S)
        self.ssrcs = list(ssrcs)

    def reads(self):
        r = list(self.table) + list(self.srcs)
        if self.tied is not None:
            r.append(self.tied)
        if self.tieds:
            r += self.tieds
        return r

    def __repr__(self):
        return f"{self.op}.{self.arr} {self.dst} <- {self.tied} {self.table} {self.srcs} {self.mem} {self.imm}"


def simulate(prog, regs, memory, scalars, dregs=False):
    """Runs a list of I. regs: dict V -> 16 bytes; memory: dict base name ->
    bytearray; scalars: dict name -> offset into its base (pointer values are
    (base, offset))."""
    def lanes(arr):
        return 8 if arr == "8b" else 16

    for ins in prog:
        op, arr = ins.op, ins.arr
        if op in ("vldr", "vld1", "vld1inc", "vld1k"):
            base, off = ins.mem
            b, o = scalars[base.name]
            dsts = ins.dsts
            at = o + (off if op == "vldr" else 0)
            for k, d in enumerate(dsts):
                regs[d] = list(memory[b][at + 8 * k:at + 8 * k + 8]) + [0] * 8
                assert len(memory[b][at + 8 * k:at + 8 * k + 8]) == 8, (ins, at)
            if op == "vld1inc":
                scalars[base.name] = (b, o + 8 * len(dsts))
            elif op == "vld1k":
                scalars[base.name] = (b, o + off)
            continue
        if op == "vst1":
            base, off = ins.mem
            b, o = scalars[base.name]
            data = []
            for v in ins.srcs:
                data += regs[v][:8]
            memory[b][o:o + len(data)] = bytes(data)
            continue
        if op == "subx":
            b, o = scalars[ins.ssrcs[0].name]
            scalars[ins.sdst.name] = (b, o - ins.imm)
            continue
        if op == "ld1m":
            base, off = ins.mem
            b, o = scalars[base.name]
            n = 8 if arr == "8b" else 16
            for k, d in enumerate(ins.dsts):
                data = list(memory[b][o + off + n * k:o + off + n * (k + 1)])
                regs[d] = data + [0] * (16 - n)
            continue
        if op in ("ldr", "ld1"):
            base, off = ins.mem
            b, o = scalars[base.name]
            n = 8 if arr == "8b" else 16
            data = list(memory[b][o + off:o + off + n])
            assert len(data) == n, (ins, o + off)
            regs[ins.dst] = data + [0] * (16 - n)
            continue
        if op == "st1":
            base, off = ins.mem
            b, o = scalars[base.name]
            memory[b][o + off:o + off + 16] = bytes(regs[ins.srcs[0]])
            continue
        if op == "addx":
            b, o = scalars[ins.ssrcs[0].name]
            scalars[ins.sdst.name] = (b, o + ins.imm)
            continue
        if op in ("subs", "b", "entry", "cbz", "stpsave", "ldprestore"):
            continue
        if op.endswith("q") and op[:-1] in ("eor", "add", "sub", "vshl", "mla", "mls", "mul"):
            base = op[:-1]
            for h in range(2):
                a = regs[ins.srcs[h]]
                b = regs[ins.srcs[2 + h]]
                acc = regs[ins.tieds[h]] if ins.tieds else None
                out = [0] * 16
                for i in range(8):
                    if base == "eor":
                        v = a[i] ^ b[i]
                    elif base == "add":
                        v = a[i] + b[i]
                    elif base == "sub":
                        v = a[i] - b[i]
                    elif base == "vshl":
                        v = a[i] << b[i]
                    elif base == "mul":
                        v = a[i] * b[i]
                    elif base == "mla":
                        v = acc[i] + a[i] * b[i]
                    else:
                        v = acc[i] - a[i] * b[i]
                    out[i] = v & 0xFF
                regs[ins.dsts[h]] = out
            continue
        n = lanes(arr)
        out = [0] * 16
        if op == "mul" and arr == "8h":
            a, b = regs[ins.srcs[0]], regs[ins.srcs[1]]
            for i in range(8):
                h = (a[2 * i] | a[2 * i + 1] << 8) * (b[2 * i] | b[2 * i + 1] << 8) & 0xFFFF
                out[2 * i], out[2 * i + 1] = h & 0xFF, h >> 8
            regs[ins.dst] = out
            continue
        if op in ("tbl", "tbx"):
            t = []
            for r in ins.table:
                t += regs[r][:8] if dregs else regs[r]
            idx = regs[ins.srcs[-1]]
            old = regs[ins.tied] if op == "tbx" else [0] * 16
            for i in range(n):
                out[i] = t[idx[i]] if idx[i] < len(t) else old[i]
        elif op == "movi":
            n = 16 if arr in ("16b", "8h") else 8
            for i in range(n):
                out[i] = ins.imm[i % len(ins.imm)]
        elif op == "ext":
            cat = regs[ins.srcs[0]] + regs[ins.srcs[1]]
            out = cat[ins.imm:ins.imm + 16]
            n = 16
        elif op == "ins":  # mov dst.d[1], src.d[0]
            out = list(regs[ins.tied][:8]) + list(regs[ins.srcs[0]][:8])
            n = 16
        else:
            a = regs[ins.srcs[0]]
            b = regs[ins.srcs[1]] if len(ins.srcs) > 1 else None
            acc = regs[ins.tied] if ins.tied is not None else None
            for i in range(n):
                if op == "eor":
                    v = a[i] ^ b[i]
                elif op == "add":
                    v = a[i] + b[i]
                elif op == "sub":
                    v = a[i] - b[i]
                elif op == "neg":
                    v = -a[i]
                elif op == "mvn":
                    v = ~a[i]
                elif op == "mla":
                    v = acc[i] + a[i] * b[i]
                elif op == "mls":
                    v = acc[i] - a[i] * b[i]
                elif op == "mul" and arr == "8h":
                    continue
                elif op == "mul":
                    v = a[i] * b[i]
                elif op == "vshl":
                    v = a[i] << b[i]
                elif op == "mov":
                    v = a[i]
                else:
                    raise ValueError(op)
                out[i] = v & 0xFF
        regs[ins.dst] = out
    return regs
