# SPDX-License-Identifier: ISC
"""The ARMv7 one-block kernels, encryption and decryption, in the IR.

The round is the one aarch64.py lays out (the state as an e half and an l
half, the tables' halves e[0..127] and l[1..128] with the mirror identities,
chains of VTBX that start from subkey-made values, level 1 in lanes), with
what 32-bit NEON changes:

* VTBL and VTBX take at most four D registers, 32 bytes: each side runs four
  chains of two lookups (0-31 then 32-63 of its direct or mirrored 64-byte
  half), and the differences and XORs of the four make the looked-up byte
  with the second subkey added.

* There are 32 D registers, too few to keep the 256 table bytes: the
  chunks are loaded every round, in the order the lookups use them (e0 e2
  l0 l2 e1 e3 l1 l3), by one pointer that steps through them and is set
  back after each round; the round's other constants come the same way,
  by another pointer, four D registers a load.

* The levels of the linear layer that mix the two halves use a VTBL of
  both halves for the partner, VSHL by 0 or 1 for the doubling and one
  VADD (a pair operation on a Q register where latency allows it).

The registers d8-d15 are the caller's: the kernel keeps them in a buffer
(two VST1 and two VLD1) rather than leave them to the compiler's
VPUSH/VPOP, which cost more. The prologue runs the first four rounds, the
body four more for each further 8 key bytes.
"""
from aarch64 import M, MI, PE, PI2, PL, PERM, first, partner
from cipher import EXP, LOG
from aarch64 import Constants
from ir import I, S, V


def loc2(s, lo, hi):
    """Byte of s in a table of two D registers, lo then hi."""
    return lo.index(s) if s in lo else 8 + hi.index(s)


PI3 = [PERM[p] for p in PE] + [PERM[p] for p in PL]


def shifts(mult):
    return [1 if m == 2 else 0 for m in mult]


def tables32():
    """Chunks of 32 bytes in the order the rounds load them: e0 e2 l0 l2 e1 e3
    l1 l3, where e chunk c is e[32c..32c+31] and l chunk c l[1+32c..32+32c]."""
    e = [EXP[32 * c:32 * c + 32] for c in range(4)]
    lg = [LOG[1 + 32 * c:33 + 32 * c] for c in range(4)]
    out = []
    for t in (e[0], e[2], lg[0], lg[2], e[1], e[3], lg[1], lg[3]):
        out += t
    return out


def build(decrypt, U=4):
    """Returns (prologue, body, epilogue, constants, info), as aarch64.build."""
    C = Constants()
    C.data += bytes(tables32())
    kp, kc, src, dst, cnt, tp = (S(n) for n in ("kp", "kc", "in", "out", "cnt", "tp"))
    info = {}
    dE, dL = V("dE"), V("dL")           # multipliers 2/1 for the pair order
    resident = []
    C.add("dE", M[:8])
    C.add("dL", MI[:8])
    C.add("gX", [15 - p for p in PE])
    C.add("gA", [15 - p for p in PL])
    C.add("arrX", PE)
    C.add("arrA", PL)
    C.add("oIdx", [loc2(15 - c, PE, PL) for c in range(16)])

    def ld(v, name):
        return I("vldr", "d", v, mem=(kc, C.offset(name)))

    def ldq(v0, v1, name):
        return [I("vldr", "d", v0, mem=(kc, C.offset(name))), I("vldr", "d", v1, mem=(kc, C.offset(name) + 8))]

    cp = S("cp")
    values = {"c64": [64] * 8, "c128": [128] * 8, "c192": [192] * 8, "c1": [1] * 8, "c65": [65] * 8,
              "c171": [171] * 8, "c85": [85] * 8, "c86": [86] * 8, "c32": [32] * 8,
              "arrX": PE, "arrA": PL, "zero": [0] * 8}
    # The round's constants in the order it loads them, up to four D
    # registers a load: level 4's partners, the subkey halves' byte orders
    # and index offsets, the starting values' parts (86, 171, 85: the e
    # chains start at 86 + 171 K direct and 171 + 85 K mirrored, so that
    # the two direct minus the two mirrored chains give e + K whichever one
    # hits), the chunk step and the levels' partners and shifts.
    if not decrypt:
        groups = [("A4e", "B4e", "A4l", "B4l"), ("arrX", "arrA", "c64", "c128"), ("c192", "c1", "c65", "zero"),
                  ("c86", "c171", "c86", "c171"), ("c171", "c85", "zero", "c128"), ("c32", "c32"),
                  ("P2lo", "P2hi", "sh2lo", "sh2hi"), ("P3lo", "P3hi")]
    else:
        groups = [("arrX", "arrA", "c64", "c128"), ("c192", "c1", "c65", "zero"),
                  ("c86", "c171", "c86", "c171"), ("c171", "c85", "zero", "c128"),
                  ("P4lo", "P4hi", "sh4lo", "sh4hi"), ("P3lo", "P3hi", "sh3lo", "sh3hi"), ("sP", "gP", "sQ", "gQ"),
                  ("mP", "mQ", "c32", "c32")]
    cur = {}

    def addv(name, vals):
        if len(vals) == 16:
            values[name + "lo"], values[name + "hi"] = vals[:8], vals[8:]
        else:
            values[name] = vals

    def cload(k, out):
        vs = [V(n) for n in groups[k]]
        out.append(I("vld1inc", "8b", dsts=vs, mem=(cp, 0)))
        for n in groups[k]:
            cur.pop(n, None)
        for n, v in zip(groups[k], vs):
            cur.setdefault(n, v)
        return vs

    def creset(out):
        out.append(I("subx", sdst=cp, ssrcs=[cp], imm=8 * sum(len(g) for g in groups)))

    def cget(name):
        return cur[name]

    def keyprep(out):
        """The round's subkey pair split into halves, and the values the
        lookups index with and start from."""
        k = [V(f"k{i}") for i in range(4)]     # K1 lo, K1 hi, K2 lo, K2 hi
        out.append(I("vld1k", "8b", dsts=k, mem=(kp, -32 if decrypt else 32)))
        g0 = 1 if not decrypt else 0
        cload(g0, out)
        cload(g0 + 1, out)
        accs = cload(g0 + 2, out)
        mpair = cload(g0 + 3, out)
        ax, aa = cget("arrX"), cget("arrA")
        k1x, k1a, k2x, k2a = V("k1x"), V("k1a"), V("k2x"), V("k2a")
        out += [I("tbl", "8b", k1x, srcs=[ax], table=k[0:2]), I("tbl", "8b", k1a, srcs=[aa], table=k[0:2]),
                I("tbl", "8b", k2x, srcs=[ax], table=k[2:4]), I("tbl", "8b", k2a, srcs=[aa], table=k[2:4])]
        # second copies of the output keys, for the pair operations
        k1x2, k1a2, k2x2, k2a2 = V("k1x"), V("k1a"), V("k2x"), V("k2a")
        if not decrypt:
            out += [I("tbl", "8b", k2x2, srcs=[ax], table=k[2:4]), I("tbl", "8b", k2a2, srcs=[aa], table=k[2:4])]
            lx2, la2 = k2x2, k2a2
        else:
            out += [I("tbl", "8b", k1a2, srcs=[aa], table=k[0:2]), I("tbl", "8b", k1x2, srcs=[ax], table=k[0:2])]
            lx2, la2 = k1a2, k1x2
        keys = {}
        if not decrypt:
            ex, ea, lx, la = k1x, k1a, k2x, k2a   # e index key, l index key, e out key, l out key
        else:
            ex, ea, lx, la = k2a, k2x, k1a, k1x
        # e side: four chains, first indices v ^ {0, 64, 128, 192}
        c_64, c128, c192 = cget("c64"), cget("c128"), cget("c192")
        e1, e2, e3 = V("ek64"), V("ek128"), V("ek192")
        out += [I("eor", "8b", e1, srcs=[ex, c_64]), I("eor", "8b", e2, srcs=[ex, c128]),
                I("eor", "8b", e3, srcs=[ex, c192])]
        keys["e"] = [ex, e1, e2, e3]
        # l side: direct y - 1 and y - 65, mirror -y and -y - 64
        c1, c65 = cget("c1"), cget("c65")
        l0, l1, l2, l3 = V("lk0"), V("lk1"), V("lk2"), V("lk3")
        if not decrypt:
            # y = x + K: direct index x + (K - 1), x + (K - 65); mirror (-K) - x, (-K - 64) - x
            out += [I("sub", "8b", l0, srcs=[ea, c1]), I("sub", "8b", l1, srcs=[ea, c65]),
                    I("neg", "8b", l2, srcs=[ea]), I("sub", "8b", l3, srcs=[l2, c_64])]
        else:
            # y = x - K: direct x + (-K - 1), x + (-K - 65); mirror K - x, (K - 64) - x
            out += [I("mvn", "8b", l0, srcs=[ea]), I("sub", "8b", l1, srcs=[l0, c_64]),
                    I("sub", "8b", l3, srcs=[ea, c_64])]
            l2 = ea
        keys["l"] = [l0, l1, l2, l3]
        # dests. e: E = cD0 + cD1 - cM0 - cM1; direct chains a, mirror chains b with
        # a = 86 + 171 K and b = 171 + 85 K for an output key added (K = lx),
        # and for one subtracted (decryption) K -> -K.
        # [a | b] for the chain pairs (direct, mirror), twice: (acc) + (K, K) * (171, 85)
        m171, m85 = mpair[0], mpair[1]
        pairs = []
        for h in range(2):
            a, b = V("a"), V("b")
            out.append(I("mlsq" if decrypt else "mlaq", "q", dsts=[a, b], srcs=[lx, lx2, m171, m85],
                         tieds=[accs[2 * h], accs[2 * h + 1]]))
            pairs.append((a, b))
        keys["ed"] = [pairs[0][0], pairs[1][0], pairs[0][1], pairs[1][1]]
        # l: [la | la ^ 128] for the chain pairs, twice
        z, c128b = mpair[2], mpair[3]
        lp = []
        for h in range(2):
            a, b = V("ld"), V("lm")
            out.append(I("eorq", "q", dsts=[a, b], srcs=[la, la2, z, c128b]))
            lp.append((a, b))
        keys["ld"] = [lp[0][0], lp[1][0], lp[0][1], lp[1][1]]
        return keys

    def window(xe, xl, keys, out):
        if not decrypt:
            cur_c32 = cload(5, out)
        else:
            cur_c32 = (cget("c32"), cur["c32b"])
        sides = {"e": (xe, keys["e"], keys["ed"]), "l": (xl, keys["l"], keys["ld"])}
        # chain n of a side: first chunk (0, 2, 0, 2)[n], second (1, 3, 1, 3)[n]
        first_idx, chain = {}, {}
        for side, (x, ks, ds) in sides.items():
            for n in range(4):
                i1 = V(f"{side}i{n}")
                if side == "e":
                    out.append(I("eor", "8b", i1, srcs=[x, ks[n]]))
                elif n < 2:
                    out.append(I("add", "8b", i1, srcs=[x, ks[n]]))
                else:
                    out.append(I("sub", "8b", i1, srcs=[ks[n], x]))
                first_idx[side, n] = i1
                chain[side, n] = ds[n]

        def step(side, chunk, idx_of):
            vs = [V(f"{side}t{chunk}_{k}") for k in range(4)]
            out.append(I("vld1inc", "8b", dsts=vs, mem=(tp, 0)))
            for n in ((0, 2) if chunk in (0, 1) else (1, 3)):
                r = V(f"{side}c{n}")
                out.append(I("tbx", "8b", r, srcs=[idx_of[side, n]], table=vs, tied=chain[side, n]))
                chain[side, n] = r

        # memory order e0 e2 l0 l2 | e1 e3 l1 l3
        step("e", 0, first_idx), step("e", 2, first_idx), step("l", 0, first_idx), step("l", 2, first_idx)
        second = {}
        c32a, c32b = cur_c32
        for side in ("e", "l"):
            for n, m in ((0, 2), (1, 3)):
                a, b = V(f"{side}j{n}"), V(f"{side}j{m}")
                out.append(I("eorq" if side == "e" else "subq", "q", dsts=[a, b],
                             srcs=[first_idx[side, n], first_idx[side, m], c32a, c32b]))
                second[side, n], second[side, m] = a, b
        step("e", 1, second), step("e", 3, second), step("l", 1, second), step("l", 3, second)
        out.append(I("subx", sdst=tp, ssrcs=[tp], imm=256))
        return [[chain["e", n] for n in range(4)], [chain["l", n] for n in range(4)]]

    def combine_enc(res, out):
        (d0, d1, m0, m1), (l0, l1, l2, l3) = res
        s1, s2, E = V("sd"), V("sm"), V("E")
        x1, x2, La, Lb = V("xl"), V("xm"), V("L"), V("L")
        out += [I("addq", "q", dsts=[s1, s2], srcs=[d0, m0, d1, m1]),
                I("sub", "8b", E, srcs=[s1, s2]),
                I("eorq", "q", dsts=[x1, x2], srcs=[l0, l2, l1, l3]),
                I("eor", "8b", La, srcs=[x1, x2]), I("eor", "8b", Lb, srcs=[x1, x2])]
        return E, La, Lb

    body, epi, pro = [], [], []
    pro += [ld(dE, "dE"), ld(dL, "dL")]
    resident += [dE, dL]
    if not decrypt:
        addv("sh2", shifts(M))
        addv("P2", [loc2(partner(1, s), PE, PL) for s in PI2])
        addv("P3", [PI2.index(partner(2, s)) for s in PI2])
        addv("A4e", [PI2.index(partner(3, PERM[p])) for p in PE])
        addv("B4e", [PI2.index(PERM[p]) for p in PE])
        addv("A4l", [PI2.index(partner(3, PERM[p])) for p in PL])
        addv("B4l", [PI2.index(PERM[p]) for p in PL])

        def level(x_lo, x_hi, pname, out):
            cload(6 if pname == "P2" else 7, out)
            plo, phi, slo, shi = cget(pname + "lo"), cget(pname + "hi"), cget("sh2lo"), cget("sh2hi")
            s_lo, s_hi, t_lo, t_hi, y_lo, y_hi = (V(n) for n in ("slo", "shi", "tlo", "thi", "ylo", "yhi"))
            out += [I("tbl", "8b", s_lo, srcs=[plo], table=[x_lo, x_hi]),
                    I("tbl", "8b", s_hi, srcs=[phi], table=[x_lo, x_hi]),
                    I("vshl", "8b", t_lo, srcs=[x_lo, slo]), I("vshl", "8b", t_hi, srcs=[x_hi, shi]),
                    I("addq", "q", dsts=[y_lo, y_hi], srcs=[s_lo, s_hi, t_lo, t_hi])]
            return y_lo, y_hi

        def l1_l3(E, La, Lb, out):
            Ye, Yl = V("Ye"), V("Yl")
            out += [I("mla", "8b", Ye, srcs=[E, dE], tied=La, group=("pair", 0)),
                    I("mla", "8b", Yl, srcs=[Lb, dL], tied=E, group=("pair", 1))]
            y2 = level(Ye, Yl, "P2", out)
            y3 = level(y2[0], y2[1], "P3", out)
            creset(out)
            return y3

        def l4(y3, out):
            a4e, b4e, a4l, b4l = cget("A4e"), cget("B4e"), cget("A4l"), cget("B4l")
            se, sl, ge, gl, xe, xl = V("s4e"), V("s4l"), V("g4e"), V("g4l"), V("xe"), V("xl")
            out += [I("tbl", "8b", se, srcs=[a4e], table=list(y3)), I("tbl", "8b", sl, srcs=[a4l], table=list(y3)),
                    I("tbl", "8b", ge, srcs=[b4e], table=list(y3)), I("tbl", "8b", gl, srcs=[b4l], table=list(y3)),
                    I("mla", "8b", xe, srcs=[ge, dE], tied=se, group=("pair", 0)),
                    I("mla", "8b", xl, srcs=[gl, dL], tied=sl, group=("pair", 1))]
            return xe, xl

        blk = [V("in0"), V("in1")]
        gx, ga, xE, xL = V("gX"), V("gA"), V("xE"), V("xL")
        pro += [I("vld1", "8b", dsts=blk, mem=(src, 0)), ld(gx, "gX"), ld(ga, "gA"),
                I("tbl", "8b", xE, srcs=[gx], table=blk), I("tbl", "8b", xL, srcs=[ga], table=blk)]

        def rounds(xe, xl, out, first):
            y3 = None
            for u in range(U):
                if first and u == 0:
                    # no level 4 before the first round: its constants skipped
                    out.append(I("addx", sdst=cp, ssrcs=[cp], imm=8 * len(groups[0])))
                else:
                    cload(0, out)
                    xe, xl = l4(y3, out)
                keys = keyprep(out)
                res = window(xe, xl, keys, out)
                E, La, Lb = combine_enc(res, out)
                y3 = l1_l3(E, La, Lb, out)
            return y3

        y3p = rounds(xE, xL, pro, True)
        pro.append(I("cbz", ssrcs=[cnt]))
        y3in = (V("y3lo"), V("y3hi"))
        # the body's first round starts from level 4 of the carried state
        out = body
        y3 = y3in
        for u in range(U):
            cload(0, out)
            xe, xl = l4(y3, out)
            keys = keyprep(out)
            res = window(xe, xl, keys, out)
            E, La, Lb = combine_enc(res, out)
            y3 = l1_l3(E, La, Lb, out)
        out += [I("subs", ssrcs=[cnt]), I("b")]
        info["carried_in"] = {"lo": y3in[0], "hi": y3in[1]}
        info["carried_out"] = {"lo": y3[0], "hi": y3[1]}
        info["carried_order"] = ["lo", "hi"]
        info["entry_values"] = {"lo": y3p[0], "hi": y3p[1]}
        cload(0, epi)
        xe, xl = l4(y3, epi)
        kfr = [V("kf0"), V("kf1")]
        ax, aa, kx, ka, oi0, oi1 = V("arrX"), V("arrA"), V("kfx"), V("kfa"), V("o0"), V("o1")
        o1, o2, r0, r1 = V("oe"), V("ol"), V("r0"), V("r1")
        # the rounds leave kp at the output subkey
        epi += [I("vld1", "8b", dsts=kfr, mem=(kp, 0)), ld(ax, "arrX"), ld(aa, "arrA")] + ldq(oi0, oi1, "oIdx") + [
            I("tbl", "8b", kx, srcs=[ax], table=kfr), I("tbl", "8b", ka, srcs=[aa], table=kfr),
            I("eor", "8b", o1, srcs=[xe, kx], group=("pair", 0)),
            I("add", "8b", o2, srcs=[xl, ka], group=("pair", 1)),
            I("tbl", "8b", r0, srcs=[oi0], table=[o1, o2], group=("pair", 0)),
            I("tbl", "8b", r1, srcs=[oi1], table=[o1, o2], group=("pair", 1)),
            I("vst1", "8b", srcs=[r0, r1], mem=(dst, 0))]
    else:
        # inverse level 4 in PI3 (the state as {L, E} is there already)
        addv("P4", [PI3.index(partner(3, s)) for s in PI3])
        addv("sh4", shifts([1 if first(3, s) else 2 for s in PI3]))
        addv("P3", [PI3.index(partner(2, s)) for s in PI3])
        addv("sh3", shifts([1 if first(2, s) else 2 for s in PI3]))
        addv("sP", [PI3.index(partner(1, s)) for s in PE])
        addv("gP", [PI3.index(s) for s in PE])
        addv("sQ", [PI3.index(partner(1, s)) for s in PL])
        addv("gQ", [PI3.index(s) for s in PL])
        addv("mP", [1 if first(1, s) else 2 for s in PE])
        addv("mQ", [1 if first(1, s) else 2 for s in PL])

        def ilevel(x_lo, x_hi, pname, sname, out, neg=False):
            """D x - partner (or partner - D x when the input is negated)."""
            cload(4 if pname == "P4" else 5, out)
            plo, phi, slo, shi = cget(pname + "lo"), cget(pname + "hi"), cget(sname + "lo"), cget(sname + "hi")
            s_lo, s_hi, t_lo, t_hi, y_lo, y_hi = (V(n) for n in ("slo", "shi", "tlo", "thi", "ylo", "yhi"))
            out += [I("tbl", "8b", s_lo, srcs=[plo], table=[x_lo, x_hi]),
                    I("tbl", "8b", s_hi, srcs=[phi], table=[x_lo, x_hi]),
                    I("vshl", "8b", t_lo, srcs=[x_lo, slo]), I("vshl", "8b", t_hi, srcs=[x_hi, shi]),
                    I("subq", "q", dsts=[y_lo, y_hi], srcs=[t_lo, t_hi, s_lo, s_hi])]
            return y_lo, y_hi

        def inv_linear(Lc, Ec, out):
            z4 = ilevel(Lc, Ec, "P4", "sh4", out)
            z3 = ilevel(z4[0], z4[1], "P3", "sh3", out)
            # inverse level 2 into the pair order, negated: partner - D self
            cload(6, out)
            g = cload(7, out)
            cur["c32b"] = g[3]
            sp, gp, sq, gq, mp, mq = (cget(n) for n in ("sP", "gP", "sQ", "gQ", "mP", "mQ"))
            tp_, tgp, tq1, tq2, tgq = V("tp"), V("tgp"), V("tq"), V("tq"), V("tgq")
            Pr, Q1, Q2 = V("P"), V("Q"), V("Q")
            out += [I("tbl", "8b", tp_, srcs=[sp], table=list(z3)), I("tbl", "8b", tgp, srcs=[gp], table=list(z3)),
                    I("tbl", "8b", tq1, srcs=[sq], table=list(z3)), I("tbl", "8b", tq2, srcs=[sq], table=list(z3)),
                    I("tbl", "8b", tgq, srcs=[gq], table=list(z3)),
                    I("mls", "8b", Pr, srcs=[tgp, mp], tied=tp_),
                    I("mls", "8b", Q1, srcs=[tgq, mq], tied=tq1),
                    I("mls", "8b", Q2, srcs=[tgq, mq], tied=tq2)]
            Xx, Xa = V("Xx"), V("Xa")
            out += [I("mls", "8b", Xx, srcs=[Pr, dL], tied=Q1), I("mls", "8b", Xa, srcs=[Q2, dE], tied=Pr)]
            return Xa, Xx

        def combine_dec(res, out):
            (d0, d1, m0, m1), (l0, l1, l2, l3) = res
            s1, s2, E = V("sd"), V("sm"), V("E")
            x1, x2, L = V("xl"), V("xm"), V("L")
            out += [I("addq", "q", dsts=[s1, s2], srcs=[d0, m0, d1, m1]),
                    I("eorq", "q", dsts=[x1, x2], srcs=[l0, l2, l1, l3]),
                    I("eor", "8b", L, srcs=[x1, x2], group=("pair", 0)),
                    I("sub", "8b", E, srcs=[s1, s2], group=("pair", 1))]
            return L, E

        blk = [V("in0"), V("in1")]
        kfr = [V("kf0"), V("kf1")]
        gx, ga, ax, aa = V("gX"), V("gA"), V("arrX"), V("arrA")
        bx, ba, kx, ka, Lv, Ev = V("bx"), V("ba"), V("kfx"), V("kfa"), V("L"), V("E")
        pro += [I("vld1", "8b", dsts=blk, mem=(src, 0)), ld(gx, "gX"), ld(ga, "gA"),
                # kp starts at the output subkey and steps down to the last round's pair
                I("vld1k", "8b", dsts=kfr, mem=(kp, -32)),
                ld(ax, "arrX"), ld(aa, "arrA"),
                I("tbl", "8b", bx, srcs=[gx], table=blk), I("tbl", "8b", ba, srcs=[ga], table=blk),
                I("tbl", "8b", kx, srcs=[ax], table=kfr), I("tbl", "8b", ka, srcs=[aa], table=kfr),
                I("eor", "8b", Lv, srcs=[bx, kx], group=("pair", 0)),
                I("sub", "8b", Ev, srcs=[ba, ka], group=("pair", 1))]

        def rounds(Lc, Ec, out):
            for u in range(U):
                keys = keyprep(out)
                Xa, Xx = inv_linear(Lc, Ec, out)
                res = window(Xa, Xx, keys, out)
                Lc, Ec = combine_dec(res, out)
                creset(out)
            return Lc, Ec

        Lp, Ep = rounds(Lv, Ev, pro)
        pro.append(I("cbz", ssrcs=[cnt]))
        Lin, Ein = V("Lin"), V("Ein")
        Lc, Ec = rounds(Lin, Ein, body)
        body += [I("subs", ssrcs=[cnt]), I("b")]
        info["carried_in"] = {"L": Lin, "E": Ein}
        info["carried_out"] = {"L": Lc, "E": Ec}
        info["carried_order"] = ["L", "E"]
        info["entry_values"] = {"L": Lp, "E": Ep}
        oi0, oi1, r0, r1 = V("o0"), V("o1"), V("r0"), V("r1")
        epi += ldq(oi0, oi1, "oIdx") + [
            I("tbl", "8b", r0, srcs=[oi0], table=[Lc, Ec], group=("pair", 0)),
            I("tbl", "8b", r1, srcs=[oi1], table=[Lc, Ec], group=("pair", 1)),
            I("vst1", "8b", srcs=[r0, r1], mem=(dst, 0))]
    info["resident"] = resident
    C.group("round", [(n, values[n]) for g in groups for n in g])
    info["cblock"] = C.groups["round"]
    return pro, body, epi, C, info
