// SPDX-License-Identifier: ISC
// The byte-sliced rounds on AArch64, in assembly: sixteen blocks at a time,
// Q register j holding state byte j of all sixteen, so that a PHT pair is a
// register pair and the shuffle between levels is only a choice of
// registers. (The compilers keep such a state on the stack.) The layout is
// ARMv7's (neon_sliced_armv7.h) with Q registers for D registers:
//   XOR positions  0 4 3 7 8 12 11 15   in v0-v7
//   ADD positions  1 5 2 6 9 13 10 14   in v8-v15
// between rounds, v16-v31 in the same order after the substitution, each
// 64-byte table chunk (one ld1) applied to eight registers while it is
// loaded, and the fourth level writing straight back to v0-v15.
#ifndef SAFERPLUS_CORE_NEON_SLICED_AARCH64_H
#define SAFERPLUS_CORE_NEON_SLICED_AARCH64_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "core/field_tables.h"
#include "saferplus.h"

namespace saferplus::core::neon::sliced {

// Blocks in one byte-sliced batch.
inline constexpr size_t kBatch = 16;

// e then l, each 256 bytes in four 64-byte chunks. Computed from the
// definition: e[i] = 45^i mod 257 (256 as 0), l its inverse.
struct Tables {
  uint8_t b[512];
};

constexpr Tables make_tables() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    t.b[i] = exp[i];
    t.b[256 + i] = log[i];
  }
  return t;
}

alignas(64) inline constexpr Tables kTables = make_tables();

// clang-format off
#define SAFERPLUS_S(x) #x
// (a, b) -> (2a + b, a + b) in place or into (na, nb), and the inverse
// (a, b) -> (a - b, 2b - a).
#define SAFERPLUS_OP(op, d, a, b) \
  op " " SAFERPLUS_S(d) ".16b, " SAFERPLUS_S(a) ".16b, " SAFERPLUS_S(b) ".16b\n\t"
#define PHT(a, b) SAFERPLUS_OP("add", b, b, a) SAFERPLUS_OP("add", a, a, b)
#define PHT_TO(a, b, na, nb) SAFERPLUS_OP("add", nb, b, a) SAFERPLUS_OP("add", na, a, nb)
#define IPHT(a, b) SAFERPLUS_OP("sub", a, a, b) SAFERPLUS_OP("sub", b, b, a)
#define IPHT_TO(a, b, na, nb) SAFERPLUS_OP("sub", na, a, b) SAFERPLUS_OP("sub", nb, b, na)
#define MOV(d, s) "mov " SAFERPLUS_S(d) ".16b, " SAFERPLUS_S(s) ".16b\n\t"
#define MOV_XOR(d, s) SAFERPLUS_OP("eor", d, d, s)

// Levels 1, 2, 3 in place, level 4 into the next round's registers; and the
// inverse. The register of every byte follows from the layout above, the
// pairs of each level and the final placement from the portable code's.
#define SAFERPLUS_SLICED_LEVELS \
  PHT(v16, v24) PHT(v26, v18) PHT(v17, v25) PHT(v27, v19) \
  PHT(v20, v28) PHT(v30, v22) PHT(v21, v29) PHT(v31, v23) \
  PHT(v20, v22) PHT(v21, v23) PHT(v26, v24) PHT(v27, v25) \
  PHT(v30, v28) PHT(v31, v29) PHT(v16, v19) PHT(v17, v18) \
  PHT(v30, v29) PHT(v16, v18) PHT(v21, v22) PHT(v27, v24) \
  PHT(v31, v28) PHT(v17, v19) PHT(v20, v25) PHT(v26, v23) \
  PHT_TO(v31, v19, v0, v8) PHT_TO(v20, v23, v10, v2) PHT_TO(v16, v29, v1, v9) PHT_TO(v27, v22, v11, v3) \
  PHT_TO(v17, v28, v4, v12) PHT_TO(v26, v25, v14, v6) PHT_TO(v30, v24, v5, v13) PHT_TO(v21, v18, v15, v7)
#define SAFERPLUS_SLICED_INVERSE_LEVELS \
  IPHT_TO(v0, v8, v31, v19) IPHT_TO(v10, v2, v20, v23) IPHT_TO(v1, v9, v16, v29) IPHT_TO(v11, v3, v27, v22) \
  IPHT_TO(v4, v12, v17, v28) IPHT_TO(v14, v6, v26, v25) IPHT_TO(v5, v13, v30, v24) IPHT_TO(v15, v7, v21, v18) \
  IPHT(v30, v29) IPHT(v16, v18) IPHT(v21, v22) IPHT(v27, v24) \
  IPHT(v31, v28) IPHT(v17, v19) IPHT(v20, v25) IPHT(v26, v23) \
  IPHT(v20, v22) IPHT(v21, v23) IPHT(v26, v24) IPHT(v27, v25) \
  IPHT(v30, v28) IPHT(v31, v29) IPHT(v16, v19) IPHT(v17, v18) \
  IPHT(v16, v24) IPHT(v26, v18) IPHT(v17, v25) IPHT(v27, v19) \
  IPHT(v20, v28) IPHT(v30, v22) IPHT(v21, v29) IPHT(v31, v23)
// Between the lanes (byte j in v(31 - j)) and the rounds' registers.
#define SAFERPLUS_SLICED_FROM_LANES \
  MOV(v0, v31) MOV(v8, v30) MOV(v10, v29) MOV(v2, v28) MOV(v1, v27) MOV(v9, v26) MOV(v11, v25) MOV(v3, v24) \
  MOV(v4, v23) MOV(v12, v22) MOV(v14, v21) MOV(v6, v20) MOV(v5, v19) MOV(v13, v18) MOV(v15, v17) MOV(v7, v16)
#define SAFERPLUS_SLICED_TO_LANES \
  MOV(v31, v0) MOV(v30, v8) MOV(v29, v10) MOV(v28, v2) MOV(v27, v1) MOV(v26, v9) MOV(v25, v11) MOV(v24, v3) \
  MOV(v23, v4) MOV(v22, v12) MOV(v21, v14) MOV(v20, v6) MOV(v19, v5) MOV(v18, v13) MOV(v17, v15) MOV(v16, v7)
// The state XORed into the blocks' lanes (CBC's chaining).
#define SAFERPLUS_SLICED_XOR_LANES \
  MOV_XOR(v31, v0) MOV_XOR(v30, v8) MOV_XOR(v29, v10) MOV_XOR(v28, v2) MOV_XOR(v27, v1) MOV_XOR(v26, v9) MOV_XOR(v25, v11) MOV_XOR(v24, v3) \
  MOV_XOR(v23, v4) MOV_XOR(v22, v12) MOV_XOR(v21, v14) MOV_XOR(v20, v6) MOV_XOR(v19, v5) MOV_XOR(v18, v13) MOV_XOR(v17, v15) MOV_XOR(v16, v7)
// State byte j from the stream at %[s] + 15 - j, %[s] moved on by one each.
#define SAFERPLUS_SLICED_FROM_STREAM \
  "ld1 {v7.16b}, [%[s]], %[one]\n\t" "ld1 {v15.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v13.16b}, [%[s]], %[one]\n\t" "ld1 {v5.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v6.16b}, [%[s]], %[one]\n\t" "ld1 {v14.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v12.16b}, [%[s]], %[one]\n\t" "ld1 {v4.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v3.16b}, [%[s]], %[one]\n\t" "ld1 {v11.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v9.16b}, [%[s]], %[one]\n\t" "ld1 {v1.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v2.16b}, [%[s]], %[one]\n\t" "ld1 {v10.16b}, [%[s]], %[one]\n\t" \
  "ld1 {v8.16b}, [%[s]], %[one]\n\t" "ld1 {v0.16b}, [%[s]], %[one]\n\t"
// Sixteen subkey bytes from %[k] (moved past them), four at a time by
// load-and-duplicate, combined with the state by `x` at the XOR positions
// and `a` at the ADD positions: between rounds (v0-v15, the subkey in
// v16-v19) and after the substitution (v16-v31, the subkey in v0-v3).
#define SAFERPLUS_KEY_BETWEEN(k, x, a) \
  "ld4r {v16.16b, v17.16b, v18.16b, v19.16b}, [%[" k "]], #4\n\t" \
  x " v0.16b, v0.16b, v16.16b\n\t" a " v8.16b, v8.16b, v17.16b\n\t" a " v10.16b, v10.16b, v18.16b\n\t" x " v2.16b, v2.16b, v19.16b\n\t" \
  "ld4r {v16.16b, v17.16b, v18.16b, v19.16b}, [%[" k "]], #4\n\t" \
  x " v1.16b, v1.16b, v16.16b\n\t" a " v9.16b, v9.16b, v17.16b\n\t" a " v11.16b, v11.16b, v18.16b\n\t" x " v3.16b, v3.16b, v19.16b\n\t" \
  "ld4r {v16.16b, v17.16b, v18.16b, v19.16b}, [%[" k "]], #4\n\t" \
  x " v4.16b, v4.16b, v16.16b\n\t" a " v12.16b, v12.16b, v17.16b\n\t" a " v14.16b, v14.16b, v18.16b\n\t" x " v6.16b, v6.16b, v19.16b\n\t" \
  "ld4r {v16.16b, v17.16b, v18.16b, v19.16b}, [%[" k "]], #4\n\t" \
  x " v5.16b, v5.16b, v16.16b\n\t" a " v13.16b, v13.16b, v17.16b\n\t" a " v15.16b, v15.16b, v18.16b\n\t" x " v7.16b, v7.16b, v19.16b\n\t"
#define SAFERPLUS_KEY_WITHIN(k, x, a) \
  "ld4r {v0.16b, v1.16b, v2.16b, v3.16b}, [%[" k "]], #4\n\t" \
  x " v16.16b, v16.16b, v0.16b\n\t" a " v24.16b, v24.16b, v1.16b\n\t" a " v26.16b, v26.16b, v2.16b\n\t" x " v18.16b, v18.16b, v3.16b\n\t" \
  "ld4r {v0.16b, v1.16b, v2.16b, v3.16b}, [%[" k "]], #4\n\t" \
  x " v17.16b, v17.16b, v0.16b\n\t" a " v25.16b, v25.16b, v1.16b\n\t" a " v27.16b, v27.16b, v2.16b\n\t" x " v19.16b, v19.16b, v3.16b\n\t" \
  "ld4r {v0.16b, v1.16b, v2.16b, v3.16b}, [%[" k "]], #4\n\t" \
  x " v20.16b, v20.16b, v0.16b\n\t" a " v28.16b, v28.16b, v1.16b\n\t" a " v30.16b, v30.16b, v2.16b\n\t" x " v22.16b, v22.16b, v3.16b\n\t" \
  "ld4r {v0.16b, v1.16b, v2.16b, v3.16b}, [%[" k "]], #4\n\t" \
  x " v21.16b, v21.16b, v0.16b\n\t" a " v29.16b, v29.16b, v1.16b\n\t" a " v31.16b, v31.16b, v2.16b\n\t" x " v23.16b, v23.16b, v3.16b\n\t"

// One table on eight registers: indices i0..i7, results o0..o7, the chunk
// in the four registers c, the step 64 in s; the table from %[t], moved
// past it.
#define SAFERPLUS_LOOKUP(op, c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  "ld1 " c ", [%[t]], #64\n\t" \
  op " " o0 ", " c ", " i0 "\n\t" op " " o1 ", " c ", " i1 "\n\t" \
  op " " o2 ", " c ", " i2 "\n\t" op " " o3 ", " c ", " i3 "\n\t" \
  op " " o4 ", " c ", " i4 "\n\t" op " " o5 ", " c ", " i5 "\n\t" \
  op " " o6 ", " c ", " i6 "\n\t" op " " o7 ", " c ", " i7 "\n\t"
#define SAFERPLUS_STEP(s, i0, i1, i2, i3, i4, i5, i6, i7) \
  "sub " i0 ", " i0 ", " s "\n\t" "sub " i1 ", " i1 ", " s "\n\t" \
  "sub " i2 ", " i2 ", " s "\n\t" "sub " i3 ", " i3 ", " s "\n\t" \
  "sub " i4 ", " i4 ", " s "\n\t" "sub " i5 ", " i5 ", " s "\n\t" \
  "sub " i6 ", " i6 ", " s "\n\t" "sub " i7 ", " i7 ", " s "\n\t"
#define SAFERPLUS_SUBSTITUTE(c, s, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  "movi " s ", #64\n\t" \
  SAFERPLUS_LOOKUP("tbl", c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_STEP(s, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_LOOKUP("tbx", c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_STEP(s, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_LOOKUP("tbx", c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_STEP(s, i0, i1, i2, i3, i4, i5, i6, i7) \
  SAFERPLUS_LOOKUP("tbx", c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7)

// The forward round: XOR positions v0-v7 -> v16-v23 through e, ADD
// positions v8-v15 -> v24-v31 through l.
#define SAFERPLUS_ROUND \
  SAFERPLUS_KEY_BETWEEN("kp", "eor", "add") \
  "mov %[t], %[tables]\n\t" \
  SAFERPLUS_SUBSTITUTE("{v24.16b, v25.16b, v26.16b, v27.16b}", "v28.16b", \
                       "v16.16b", "v17.16b", "v18.16b", "v19.16b", "v20.16b", "v21.16b", "v22.16b", "v23.16b", \
                       "v0.16b", "v1.16b", "v2.16b", "v3.16b", "v4.16b", "v5.16b", "v6.16b", "v7.16b") \
  SAFERPLUS_SUBSTITUTE("{v0.16b, v1.16b, v2.16b, v3.16b}", "v4.16b", \
                       "v24.16b", "v25.16b", "v26.16b", "v27.16b", "v28.16b", "v29.16b", "v30.16b", "v31.16b", \
                       "v8.16b", "v9.16b", "v10.16b", "v11.16b", "v12.16b", "v13.16b", "v14.16b", "v15.16b") \
  SAFERPLUS_KEY_WITHIN("kp", "add", "eor") \
  SAFERPLUS_SLICED_LEVELS

// The inverse round, the same steps backwards, %[kp] at its Kb and left at
// the Kb of the round before: XOR positions v16-v23 -> v0-v7 through l,
// ADD positions v24-v31 -> v8-v15 through e.
#define SAFERPLUS_INVERSE_ROUND \
  SAFERPLUS_SLICED_INVERSE_LEVELS \
  SAFERPLUS_KEY_WITHIN("kp", "sub", "eor") \
  "sub %[kp], %[kp], #32\n\t" \
  "add %[t], %[tables], #256\n\t" \
  SAFERPLUS_SUBSTITUTE("{v8.16b, v9.16b, v10.16b, v11.16b}", "v12.16b", \
                       "v0.16b", "v1.16b", "v2.16b", "v3.16b", "v4.16b", "v5.16b", "v6.16b", "v7.16b", \
                       "v16.16b", "v17.16b", "v18.16b", "v19.16b", "v20.16b", "v21.16b", "v22.16b", "v23.16b") \
  "mov %[t], %[tables]\n\t" \
  SAFERPLUS_SUBSTITUTE("{v16.16b, v17.16b, v18.16b, v19.16b}", "v20.16b", \
                       "v8.16b", "v9.16b", "v10.16b", "v11.16b", "v12.16b", "v13.16b", "v14.16b", "v15.16b", \
                       "v24.16b", "v25.16b", "v26.16b", "v27.16b", "v28.16b", "v29.16b", "v30.16b", "v31.16b") \
  SAFERPLUS_KEY_BETWEEN("kp", "eor", "sub") \
  "sub %[kp], %[kp], #32\n\t"

// Lane l of sixteen blocks from (or to) %[ptr], moved past it: the caller's
// byte 4i + r belongs to state byte 15 - 4i - r, whose register here is
// v(16 + 4i + r).
#define SAFERPLUS_LANES(op, l, ptr) \
  op " {v16.b, v17.b, v18.b, v19.b}[" #l "], [%[" ptr "]], #4\n\t" \
  op " {v20.b, v21.b, v22.b, v23.b}[" #l "], [%[" ptr "]], #4\n\t" \
  op " {v24.b, v25.b, v26.b, v27.b}[" #l "], [%[" ptr "]], #4\n\t" \
  op " {v28.b, v29.b, v30.b, v31.b}[" #l "], [%[" ptr "]], #4\n\t"
// Lane l if l < %[m], else on at label `done`; lanes 1..15 so; all lanes.
#define SAFERPLUS_LANE_IF(op, l, ptr, done) \
  "cmp %[m], #" #l "\n\tb.ls " done "\n\t" SAFERPLUS_LANES(op, l, ptr)
#define SAFERPLUS_LANES_FROM_1(op, ptr, done) \
  SAFERPLUS_LANE_IF(op, 1, ptr, done) SAFERPLUS_LANE_IF(op, 2, ptr, done) \
  SAFERPLUS_LANE_IF(op, 3, ptr, done) SAFERPLUS_LANE_IF(op, 4, ptr, done) \
  SAFERPLUS_LANE_IF(op, 5, ptr, done) SAFERPLUS_LANE_IF(op, 6, ptr, done) \
  SAFERPLUS_LANE_IF(op, 7, ptr, done) SAFERPLUS_LANE_IF(op, 8, ptr, done) \
  SAFERPLUS_LANE_IF(op, 9, ptr, done) SAFERPLUS_LANE_IF(op, 10, ptr, done) \
  SAFERPLUS_LANE_IF(op, 11, ptr, done) SAFERPLUS_LANE_IF(op, 12, ptr, done) \
  SAFERPLUS_LANE_IF(op, 13, ptr, done) SAFERPLUS_LANE_IF(op, 14, ptr, done) \
  SAFERPLUS_LANE_IF(op, 15, ptr, done)
#define SAFERPLUS_BLOCKS(op, ptr, done) \
  SAFERPLUS_LANES(op, 0, ptr) SAFERPLUS_LANES_FROM_1(op, ptr, done)

// All rounds and the output transform, %[kp] at the first subkey, %[kf]
// at the output subkey; and the inverse, %[kp] at the last round's Kb.
#define SAFERPLUS_ENCRYPT \
  "1:\n\t" SAFERPLUS_ROUND \
  "subs %w[rounds], %w[rounds], #1\n\t" \
  "b.ne 1b\n\t" \
  SAFERPLUS_KEY_BETWEEN("kf", "eor", "add")
#define SAFERPLUS_DECRYPT \
  SAFERPLUS_KEY_BETWEEN("kf", "eor", "sub") \
  "1:\n\t" SAFERPLUS_INVERSE_ROUND \
  "subs %w[rounds], %w[rounds], #1\n\t" \
  "b.ne 1b\n\t"

#define SAFERPLUS_SLICED_CLOBBERS \
  "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", \
  "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", \
  "v28", "v29", "v30", "v31", "cc", "memory"
// clang-format on

// The pointers and counter the rounds walk, set up for one batch.
struct Walk {
  const uint8_t* kp;
  const uint8_t* kf;
  unsigned rounds;
};

template <bool kEncode>
inline __attribute__((always_inline)) Walk walk(const uint8_t* ks, unsigned length) {
  const uint8_t* kf = ks + 16 * length;
  return {kEncode ? ks : kf - 16, kf, length / 2};
}

// m (1..16) blocks, in to out (which may be in); only their lanes are
// loaded and stored.
template <bool kEncode>
inline __attribute__((always_inline)) void crypt_batch(const uint8_t* in, uint8_t* out, size_t m,
                                                       const uint8_t* ks, unsigned length) {
  Walk w = walk<kEncode>(ks, length);
  const uint8_t* p = in;
  const uint8_t* t;
  if constexpr (kEncode) {
    __asm__ __volatile__(
        SAFERPLUS_BLOCKS(
            "ld4", "p",
            "2f") "2:\n\t" SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_ENCRYPT SAFERPLUS_SLICED_TO_LANES
                  "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("st4", "p", "3f") "3:\n\t"
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "=&r"(t)
        : [out] "r"(out), [m] "r"(m), [tables] "r"(kTables.b)
        : SAFERPLUS_SLICED_CLOBBERS);
  } else {
    __asm__ __volatile__(
        SAFERPLUS_BLOCKS(
            "ld4", "p",
            "2f") "2:\n\t" SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_DECRYPT SAFERPLUS_SLICED_TO_LANES
                  "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("st4", "p", "3f") "3:\n\t"
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "=&r"(t)
        : [out] "r"(out), [m] "r"(m), [tables] "r"(kTables.b)
        : SAFERPLUS_SLICED_CLOBBERS);
  }
}

// CBC decryption of m (1..16) blocks: each decrypted block XORed with the
// ciphertext before it (the first with iv), iv then set to the last
// ciphertext block; every ciphertext byte is read before out (which may be
// in) is written.
inline __attribute__((always_inline)) void cbc_decrypt_batch(const uint8_t* in, uint8_t* out,
                                                             size_t m, uint8_t* iv,
                                                             const uint8_t* ks, unsigned length) {
  Walk w = walk<false>(ks, length);
  const uint8_t* p = in;
  const uint8_t* chain = iv;
  const uint8_t* last = in + 16 * (m - 1);
  const uint8_t* t;
  __asm__ __volatile__(
      SAFERPLUS_BLOCKS("ld4", "p", "2f") "2:\n\t" SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_DECRYPT
          SAFERPLUS_LANES("ld4", 0, "chain") "mov %[p], %[in]\n\t" SAFERPLUS_LANES_FROM_1(
              "ld4", "p", "4f") "4:\n\t" SAFERPLUS_SLICED_XOR_LANES
                                "ld1 {v0.16b}, [%[last]]\n\t"
                                "st1 {v0.16b}, [%[iv]]\n\t"
                                "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("st4", "p", "3f") "3:\n\t"
      : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "=&r"(t),
        [chain] "+&r"(chain)
      : [in] "r"(in), [out] "r"(out), [m] "r"(m), [iv] "r"(iv), [last] "r"(last),
        [tables] "r"(kTables.b)
      : SAFERPLUS_SLICED_CLOBBERS);
}

// clang-format off
#define SAFERPLUS_BYTE_IF(op, l, ptr, done) \
  "cmp %[m], #" #l "\n\tb.ls " done "\n\t" op " {v16.b}[" #l "], [%[" ptr "]], #1\n\t"
#define SAFERPLUS_BYTES(op, ptr, done) \
  op " {v16.b}[0], [%[" ptr "]], #1\n\t" \
  SAFERPLUS_BYTE_IF(op, 1, ptr, done) SAFERPLUS_BYTE_IF(op, 2, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 3, ptr, done) SAFERPLUS_BYTE_IF(op, 4, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 5, ptr, done) SAFERPLUS_BYTE_IF(op, 6, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 7, ptr, done) SAFERPLUS_BYTE_IF(op, 8, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 9, ptr, done) SAFERPLUS_BYTE_IF(op, 10, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 11, ptr, done) SAFERPLUS_BYTE_IF(op, 12, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 13, ptr, done) SAFERPLUS_BYTE_IF(op, 14, ptr, done) \
  SAFERPLUS_BYTE_IF(op, 15, ptr, done)
// clang-format on

// CFB-8 decryption, sixteen bytes a batch. The register for byte k of a
// batch is the stream (register, then ciphertext) from offset k, so state
// byte j of all sixteen is the sixteen stream bytes from offset 15 - j: one
// load each, no transposition, from a window on the stack holding the
// register and the batch's ciphertext. The keystream is state byte 15 of
// each output (the caller's byte 0).
inline __attribute__((always_inline)) void cfb_decrypt_n(const uint8_t* in, uint8_t* out,
                                                         size_t len, uint8_t* iv, const uint8_t* ks,
                                                         unsigned length) {
  alignas(16) uint8_t stream[48];
  __asm__ __volatile__(
      "ld1 {v0.16b}, [%[iv]]\n\t"
      "st1 {v0.16b}, [%[s]]\n\t" ::[iv] "r"(iv),
      [s] "r"(stream)
      : "v0", "memory");
  const size_t one = 1;
  for (; len > 0; in += 16, out += 16) {
    const size_t m = len < 16 ? len : 16;
    Walk w = walk<true>(ks, length);
    const uint8_t* p = in;
    const uint8_t* s = stream;
    const uint8_t* t;
    __asm__ __volatile__(
        "movi v16.16b, #0\n\t" SAFERPLUS_BYTES("ld1", "p", "2f") "2:\n\t"
        "add %[p], %[s], #16\n\t"
        "st1 {v16.16b}, [%[p]]\n\t" SAFERPLUS_SLICED_FROM_STREAM SAFERPLUS_ENCRYPT
        "add %[p], %[stream], #16\n\t"
        "ld1 {v16.16b}, [%[p]]\n\t"
        "eor v16.16b, v16.16b, v7.16b\n\t"
        "mov %[p], %[out]\n\t" SAFERPLUS_BYTES("st1", "p", "3f") "3:\n\t"
        // The register moves on by m bytes.
        "add %[p], %[stream], %[m]\n\t"
        "ld1 {v0.16b}, [%[p]]\n\t"
        "st1 {v0.16b}, [%[stream]]\n\t"
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds),
          [t] "=&r"(t), [s] "+&r"(s)
        : [out] "r"(out), [m] "r"(m), [one] "r"(one), [stream] "r"(stream),
          [tables] "r"(kTables.b)
        : SAFERPLUS_SLICED_CLOBBERS);
    len -= m;
  }
  __asm__ __volatile__(
      "ld1 {v0.16b}, [%[s]]\n\t"
      "st1 {v0.16b}, [%[iv]]\n\t" ::[iv] "r"(iv),
      [s] "r"(stream)
      : "v0", "memory");
}

}  // namespace saferplus::core::neon::sliced

#undef PHT
#undef PHT_TO
#undef IPHT
#undef IPHT_TO
#undef MOV
#undef MOV_XOR

#endif
