# SPDX-License-Identifier: ISC
"""The AArch64 one-block kernels, encryption and decryption, in the IR.

A single block is a chain of sixteen (or 24, 32) dependent rounds, so its
time is the latency of a round, not its instruction count. The layout is
chosen for a short chain:

* The state is two 8-byte halves: the eight bytes whose key addition is XOR
  (the e side) in the order PE, the eight that add (the l side) in the order
  PL, where PE and PL pick one byte of each pair of level 1 of the linear
  layer. Each half is looked up in its own table, so no lane ever needs a
  select between e and l.

* Only half of each table is kept: e[0..127] and l[1..128], in v16-v31 for
  the whole call (four 64-byte TBL groups). The other halves follow from
  e[v ^ 128] = 1 - e[v] (45^128 = -1 mod 257) and l[1 - y] = l[y] ^ 128, so
  each side runs two lookups, direct and mirrored, of two chained TBX each
  (64 bytes, then the next 64). An out-of-range index leaves a TBX's
  destination as it was, so each chain starts from a value made from the
  round's second subkey: exactly one of the two chains of a side hits, and
  the starting values are chosen so that the difference (e side) or XOR (l
  side) of the two chains is the looked-up byte with that subkey already
  added. The key addition after the substitution and the mirror's
  correction cost nothing on the chain.

* Level 1 of the linear layer pairs an e byte with an l byte in the same
  lane of the two halves, so (2a + b, a + b) is two multiply-adds with the
  per-lane multipliers M and MI (2 or 1) and needs no shuffle. Levels 2 and
  3 work on all sixteen bytes in one register: a TBL brings each byte's
  partner, and a multiply-add by M makes 2a + b or a + b. The byte order
  after level 1 (PI3, the order the final permutation sends PE and PL to)
  is chosen so that levels 2 and 3 keep it and level 4 splits straight back
  into the two halves for the next round.

* Decryption runs the same steps backwards: the inverse levels as
  (a, b) -> (a - b, 2b - a) with multiply-subtracts, signs arranged so that
  no negation is needed, then the substitution with the roles of e and l
  swapped.

The first round of encryption has no level 4 before it; the prologue runs
the first four rounds (peeled) and the body four more for each further
eight bytes of key. Constants are loaded by LDR from one blob at fixed
offsets (it begins with the tables); subkeys are only ever loaded into
vector registers.
"""
from cipher import EXP, LEVELS, LOG, PERM, XOR_CLASS
from ir import I, S, V

PE = [2 * j if (2 * j) in XOR_CLASS else 2 * j + 1 for j in range(8)]
PL = [2 * j + 1 if (2 * j) in XOR_CLASS else 2 * j for j in range(8)]
PI2 = PE + PL
PERM_INV = [PERM.index(s) for s in range(16)]
PI3 = [PERM[p] for p in PE] + [PERM[p] for p in PL]


def first(level, slot):
    """Whether slot is the 'a' of its pair (a, b) at this level."""
    for a, b in LEVELS[level]:
        if slot == a:
            return True
        if slot == b:
            return False
    raise ValueError(slot)


def partner(level, slot):
    for a, b in LEVELS[level]:
        if slot == a:
            return b
        if slot == b:
            return a
    raise ValueError(slot)


# The multiplier of each lane at level 1 (2 for an 'a', 1 for a 'b'), for
# the pair order; the same vector serves levels 2 and 3 in PI3 and level 4.
M = [2 if first(1, s) else 1 for s in PI2]
MI = [3 - m for m in M]
assert M == [2 if first(2, s) else 1 for s in PI2]
assert M[:8] == [2 if first(0, s) else 1 for s in PE]
assert M[8:] == [2 if first(0, s) else 1 for s in PL]
assert M[:8] == [2 if first(3, PERM[s]) else 1 for s in PE]
assert M[8:] == [2 if first(3, PERM[s]) else 1 for s in PL]
assert MI == [1 if first(3, s) else 2 for s in PI2]


def loc2(s, lo, hi):
    """Byte index of slot s in a two-register table {lo order, hi order}."""
    return lo.index(s) if s in lo else 16 + hi.index(s)


def d8(v):
    return list(v) + [0] * (16 - len(v))


class Constants:
    """The constant blob: named rows of 8 or 16 bytes, each single row 16
    bytes from the next (one LDR with an offset each)."""

    def __init__(self):
        self.data = bytearray()
        self.at = {}
        self.groups = {}

    def add(self, name, values):
        assert len(values) in (8, 16)
        if name not in self.at:
            self.at[name] = len(self.data)
            self.data += bytes(d8(values))
        return name

    def group(self, gname, rows):
        """rows: list of (name, values), packed one after the other."""
        if gname not in self.groups:
            while len(self.data) % 16:
                self.data.append(0)
            self.groups[gname] = len(self.data)
            for n, v in rows:
                self.at[n] = len(self.data)
                self.data += bytes(v)
        return gname

    def offset(self, name):
        return self.at[name]

    def blob(self):
        return bytes(self.data)


def tables():
    """e[0..63], e[64..127], l[1..64], l[65..128]: the four TBL groups."""
    return EXP[0:64] + EXP[64:128] + LOG[1:65] + LOG[65:129]


def build(decrypt, U=4):
    """Returns (prologue, body, epilogue, constants, info). The prologue
    runs the first U rounds and branches to the epilogue (label 3) for a
    16-byte key; the body runs U rounds for each further 8 key bytes."""
    C = Constants()
    C.data += bytes(tables())
    kp, kf, kc, src, dst, cnt = (S(n) for n in ("kp", "kf", "kc", "in", "out", "cnt"))
    T = [V(f"t{i}", fixed=16 + i) for i in range(16)]
    E0, E1, LA, LB = T[0:4], T[4:8], T[8:12], T[12:16]
    Mq, MIq, c64 = V("M"), V("MI"), V("c64")
    resident = [Mq, MIq, c64]

    C.add("gX", [15 - p for p in PE])
    C.add("gA", [15 - p for p in PL])
    C.add("oIdx", [loc2(15 - c, PE, PL) for c in range(16)])
    C.add("M", M)
    C.add("MI", MI)
    C.add("c64", [64] * 8)
    C.add("arrX1", PE)
    C.add("arrA1", PL)
    C.group("gkey", [("arrX", PE), ("arrA", PL), ("c1", [1] * 8), ("c128", [128] * 8)])
    if not decrypt:
        C.group("glv", [("P2", [loc2(partner(1, s), PE, PL) for s in PI3]),
                        ("G2", [loc2(s, PE, PL) for s in PI3]),
                        ("P3", [PI3.index(partner(2, s)) for s in PI3])])
        C.group("gl4", [("A4e", [PI3.index(partner(3, PERM[p])) for p in PE]),
                        ("A4l", [PI3.index(partner(3, PERM[p])) for p in PL])])
    else:
        C.group("glv", [("G4", [loc2(PERM_INV[s], PE, PL) for s in PI2]),
                        ("P4", [loc2(PERM_INV[partner(3, s)], PE, PL) for s in PI2]),
                        ("P3", [PI2.index(partner(2, s)) for s in PI2])])
        C.group("gl2", [("sP", [PI2.index(partner(1, s)) for s in PE]),
                        ("sQ", [PI2.index(partner(1, s)) for s in PL])])
    info = {}

    def ld(dstv, name, arr="16b"):
        return I("ldr", arr, dstv, mem=(kc, C.offset(name)))

    def ldg(names, arr):
        vs = [V(n) for n in names]
        return vs, [ld(v, n, arr) for v, n in zip(vs, names)]

    pro = [I("ldr", "16b", r, mem=(kc, 16 * i)) for i, r in enumerate(T)]
    c3 = V("c3")
    pro += [ld(Mq, "M"), I("movi", "16b", c3, imm=[3]), I("sub", "16b", MIq, srcs=[c3, Mq]),
            I("movi", "8b", c64, imm=[64])]

    def keyprep(off, out):
        """The round's subkey pair split into its e and l halves, and the
        values the lookups start from and index with."""
        k1, k2 = V("k1"), V("k2")
        (ax, aa, c1, c128), g = ldg(("arrX", "arrA", "c1", "c128"), "8b")
        out += [I("ldr", "16b", k1, mem=(kp, off)), I("ldr", "16b", k2, mem=(kp, off + 16))] + g
        k1x, k1a, k2x, k2a = V("k1x"), V("k1a"), V("k2x"), V("k2a")
        out += [I("tbl", "8b", k1x, srcs=[ax], table=[k1]), I("tbl", "8b", k1a, srcs=[aa], table=[k1]),
                I("tbl", "8b", k2x, srcs=[ax], table=[k2]), I("tbl", "8b", k2a, srcs=[aa], table=[k2])]
        keys = {}
        d, dd = V("d"), V("dd")
        if not decrypt:
            # e: x ^ K1 direct, x ^ K1 ^ 128 mirrored; chains start at K2 + 1
            # and -K2, so their difference is e + K2 either way. l: x + K1 - 1
            # direct, -(x + K1) mirrored; chains start at K2 ^ 128 and K2.
            a, b, c = V("k1x128"), V("k1am1"), V("nk1a")
            dp = V("dp")
            out += [I("eor", "8b", a, srcs=[k1x, c128]), I("sub", "8b", b, srcs=[k1a, c1]),
                    I("neg", "8b", c, srcs=[k1a]),
                    I("add", "8b", d, srcs=[k2x, c1]), I("neg", "8b", dp, srcs=[k2x]),
                    I("eor", "8b", dd, srcs=[k2a, c128])]
            keys.update(xa=k1x, xb=a, ld=b, lm=c, d=d, dp=dp, dd=dd, dm=k2a)
        else:
            # The inverse: e looks up y ^ K2 on the l bytes, l looks up
            # y - K2 on the e bytes, then K1 taken off.
            a, b = V("k2a128"), V("nk2x")
            out += [I("eor", "8b", a, srcs=[k2a, c128]), I("mvn", "8b", b, srcs=[k2x]),
                    I("sub", "8b", d, srcs=[c1, k1a]), I("eor", "8b", dd, srcs=[k1x, c128])]
            keys.update(xa=k2a, xb=a, ld=b, lm=k2x, d=d, dp=k1a, dd=dd, dm=k1x)
        return keys

    def window(xe, xl, keys, out):
        """The four lookups of a round: A direct and B mirrored on the e
        side, D direct and M mirrored on the l side."""
        iA, iB, iD, iM = V("iA"), V("iB"), V("iD"), V("iM")
        out += [I("eor", "8b", iA, srcs=[xe, keys["xa"]]), I("eor", "8b", iB, srcs=[xe, keys["xb"]]),
                I("add", "8b", iD, srcs=[xl, keys["ld"]]), I("sub", "8b", iM, srcs=[keys["lm"], xl])]
        res = {}
        for name, dest, t0, t1, i1, step in (("A", keys["d"], E0, E1, iA, "eor"),
                                             ("B", keys["dp"], E0, E1, iB, "eor"),
                                             ("D", keys["dd"], LA, LB, iD, "sub"),
                                             ("M", keys["dm"], LA, LB, iM, "sub")):
            r1, i2, r2 = V("c" + name), V("i" + name + "2"), V("c" + name)
            out += [I("tbx", "8b", r1, srcs=[i1], table=t0, tied=dest),
                    I(step, "8b", i2, srcs=[i1, c64]),
                    I("tbx", "8b", r2, srcs=[i2], table=t1, tied=r1)]
            res[name] = r2
        return res

    def levels_1_2(res, out, lv):
        p2, g2, _ = lv
        Ev, L1v, L2v = V("E"), V("L"), V("L")
        out += [I("sub", "8b", Ev, srcs=[res["A"], res["B"]]),
                I("eor", "8b", L1v, srcs=[res["D"], res["M"]]),
                I("eor", "8b", L2v, srcs=[res["D"], res["M"]])]
        Ye, Yl = V("Ye"), V("Yl")
        out += [I("mla", "8b", Ye, srcs=[Ev, Mq], tied=L1v, group=("pair", 0)),
                I("mla", "8b", Yl, srcs=[L2v, MIq], tied=Ev, group=("pair", 1))]
        s2, Yq, y2 = V("s2"), V("Yq"), V("y2")
        out += [I("tbl", "16b", s2, srcs=[p2], table=[Ye, Yl]),
                I("tbl", "16b", Yq, srcs=[g2], table=[Ye, Yl]),
                I("mla", "16b", y2, srcs=[Yq, Mq], tied=s2)]
        return y2

    def levels_3_4(y2, p3, out):
        s3, y3 = V("s3"), V("y3")
        out += [I("tbl", "16b", s3, srcs=[p3], table=[y2]),
                I("mla", "16b", y3, srcs=[y2, Mq], tied=s3)]
        (a4e, a4l), g = ldg(("A4e", "A4l"), "8b")
        out += g
        se, sl, hi, xe, xl = V("s4e"), V("s4l"), V("y3hi"), V("xe"), V("xl")
        out += [I("tbl", "8b", se, srcs=[a4e], table=[y3]), I("tbl", "8b", sl, srcs=[a4l], table=[y3]),
                I("ext", "16b", hi, srcs=[y3, y3], imm=8),
                I("mla", "8b", xe, srcs=[y3, Mq], tied=se),
                I("mla", "8b", xl, srcs=[hi, MIq], tied=sl)]
        return [xe, xl]

    body, epi = [], []
    if not decrypt:
        blk, gx, ga, xE, xL = V("in"), V("gX"), V("gA"), V("xE"), V("xL")
        pro += [I("ldr", "16b", blk, mem=(src, 0)), ld(gx, "gX", "8b"), ld(ga, "gA", "8b"),
                I("tbl", "8b", xE, srcs=[gx], table=[blk]), I("tbl", "8b", xL, srcs=[ga], table=[blk])]
        keys0 = keyprep(0, pro)
        lvnames = ("P2", "G2", "P3")
        y2_in, p3_in = V("y2in"), V("P3in")
        # The body starts with the levels 3 and 4 of the round before it.
        xE_b, xL_b = levels_3_4(y2_in, p3_in, body)
        keys_b = keyprep(0, body)
        info["carried_in"] = {"y2": y2_in, "p3": p3_in}

        def rounds(xe, xl, keys, out):
            lv, gl = ldg(lvnames, "16b")
            out += gl
            for u in range(U):
                res = window(xe, xl, keys, out)
                y2 = levels_1_2(res, out, lv)
                if u < U - 1:
                    xe, xl = levels_3_4(y2, lv[-1], out)
                    keys = keyprep(32 * (u + 1), out)
                    lv, gl = ldg(lvnames, "16b")
                    out += gl
            out += [I("addx", sdst=kp, ssrcs=[kp], imm=32 * U)]
            return y2, lv[-1]

        y2p, p3p = rounds(xE, xL, keys0, pro)
        pro.append(I("cbz", ssrcs=[cnt]))
        info["entry_values"] = {"y2": y2p, "p3": p3p}
        y2, p3o = rounds(xE_b, xL_b, keys_b, body)
        body += [I("subs", ssrcs=[cnt]), I("b")]
        info["carried_out"] = {"y2": y2, "p3": p3o}
        info["carried_order"] = ["p3", "y2"]
        xe, xl = levels_3_4(y2, p3o, epi)
        kfr, ax, aa, kx, ka = V("kf"), V("arrX"), V("arrA"), V("kfx"), V("kfa")
        oi, o1, o2, ob = V("oIdx"), V("oe"), V("ol"), V("out")
        epi += [I("ldr", "16b", kfr, mem=(kf, 0)), ld(ax, "arrX1", "8b"), ld(aa, "arrA1", "8b"),
                ld(oi, "oIdx"),
                I("tbl", "8b", kx, srcs=[ax], table=[kfr]), I("tbl", "8b", ka, srcs=[aa], table=[kfr]),
                I("eor", "8b", o1, srcs=[xe, kx], group=("pair", 0)),
                I("add", "8b", o2, srcs=[xl, ka], group=("pair", 1)),
                I("tbl", "16b", ob, srcs=[oi], table=[o1, o2]),
                I("st1", "16b", srcs=[ob], mem=(dst, 0))]
    else:
        blk, gx, ga, kfr, ax, aa = V("in"), V("gX"), V("gA"), V("kf"), V("arrX"), V("arrA")
        bx, ba, kx, ka, Lv, Ev = V("bx"), V("ba"), V("kfx"), V("kfa"), V("L"), V("E")
        pro += [I("ldr", "16b", blk, mem=(src, 0)), ld(gx, "gX", "8b"), ld(ga, "gA", "8b"),
                I("ldr", "16b", kfr, mem=(kf, 0)), ld(ax, "arrX1", "8b"), ld(aa, "arrA1", "8b"),
                I("tbl", "8b", bx, srcs=[gx], table=[blk]), I("tbl", "8b", ba, srcs=[ga], table=[blk]),
                I("tbl", "8b", kx, srcs=[ax], table=[kfr]), I("tbl", "8b", ka, srcs=[aa], table=[kfr]),
                I("eor", "8b", Lv, srcs=[bx, kx], group=("pair", 0)),
                I("sub", "8b", Ev, srcs=[ba, ka], group=("pair", 1))]
        Lin, Ein = V("Lin"), V("Ein")
        info["carried_in"] = {"L": Lin, "E": Ein}
        info["carried_order"] = ["L", "E"]

        def rounds(Lc, Ec, out):
            for u in range(U):
                keys = keyprep(32 * (U - 1 - u), out)
                (g4, p4, p3), ga_ = ldg(("G4", "P4", "P3"), "16b")
                (sp, sq), gb_ = ldg(("sP", "sQ"), "8b")
                out += ga_ + gb_
                # inverse level 4 out of the two halves, then level 3
                sf, pt, z4 = V("self4"), V("part4"), V("z4")
                out += [I("tbl", "16b", sf, srcs=[g4], table=[Lc, Ec]),
                        I("tbl", "16b", pt, srcs=[p4], table=[Lc, Ec]),
                        I("mls", "16b", z4, srcs=[sf, MIq], tied=pt)]
                s3, z3 = V("s3"), V("z3")
                out += [I("tbl", "16b", s3, srcs=[p3], table=[z4]),
                        I("mls", "16b", z3, srcs=[z4, MIq], tied=s3)]
                # inverse level 2 into the pair order, then level 1 in lanes
                zq = V("zq")
                tp, tq1, tq2 = V("tp"), V("tq"), V("tq")
                Pr, Q1, Q2 = V("P"), V("Q"), V("Q")
                out += [I("tbl", "8b", tp, srcs=[sp], table=[z3]),
                        I("tbl", "8b", tq1, srcs=[sq], table=[z3]),
                        I("tbl", "8b", tq2, srcs=[sq], table=[z3]),
                        I("ext", "16b", zq, srcs=[z3, z3], imm=8),
                        I("mls", "8b", Pr, srcs=[z3, MIq], tied=tp),
                        I("mls", "8b", Q1, srcs=[zq, Mq], tied=tq1),
                        I("mls", "8b", Q2, srcs=[zq, Mq], tied=tq2)]
                Xx, Xa = V("Xx"), V("Xa")
                out += [I("mls", "8b", Xx, srcs=[Pr, MIq], tied=Q1),
                        I("mls", "8b", Xa, srcs=[Q2, Mq], tied=Pr)]
                res = window(Xa, Xx, keys, out)
                Lc, Ec = V("L"), V("E")
                out += [I("eor", "8b", Lc, srcs=[res["D"], res["M"]], group=("pair", 0)),
                        I("sub", "8b", Ec, srcs=[res["A"], res["B"]], group=("pair", 1))]
            out += [I("addx", sdst=kp, ssrcs=[kp], imm=-32 * U)]
            return Lc, Ec

        Lp, Ep = rounds(Lv, Ev, pro)
        pro.append(I("cbz", ssrcs=[cnt]))
        info["entry_values"] = {"L": Lp, "E": Ep}
        Lc, Ec = rounds(Lin, Ein, body)
        body += [I("subs", ssrcs=[cnt]), I("b")]
        info["carried_out"] = {"L": Lc, "E": Ec}
        oi, ob = V("oIdx"), V("out")
        epi += [ld(oi, "oIdx"), I("tbl", "16b", ob, srcs=[oi], table=[Lc, Ec]),
                I("st1", "16b", srcs=[ob], mem=(dst, 0))]
    info["resident"] = resident
    return pro, body, epi, C, info
