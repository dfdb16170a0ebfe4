// SPDX-License-Identifier: ISC
// The byte-sliced rounds on ARMv7, in assembly: eight blocks at a time, D
// register j holding state byte j of all eight, so that a PHT pair is a
// register pair and the shuffle between levels is only a choice of
// registers. (The compilers spill such a state to the stack.)
//
// Between rounds the state is in d0-d15 in the order
//   XOR positions  0 4 3 7 8 12 11 15   in d0-d7   (q0-q3)
//   ADD positions  1 5 2 6 9 13 10 14   in d8-d15  (q4-q7)
// so that every Q register holds positions p and p + 4 of one kind. A
// four-way load-and-duplicate with register spacing two puts subkey bytes
// 4i..4i+3 in the low halves and 4i+4..4i+7 in the high halves of four Q
// registers: one Q operation combines eight subkey bytes. Each table chunk
// (32 bytes, one vld4) is applied to eight registers while it is loaded;
// between chunks the eight indices move down by 32 in four Q operations.
// After the substitution the state is in d16-d31 (XOR positions in d16-d23,
// ADD positions in d24-d31, in the same order); the first three levels of
// the linear layer work there in place (as Q operations where two pairs
// share registers), and the fourth writes its results straight back to
// d0-d15 in the next round's order, so no register is ever copied.
#ifndef SAFERPLUS_CORE_NEON_SLICED_ARMV7_H
#define SAFERPLUS_CORE_NEON_SLICED_ARMV7_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "core/field_tables.h"
#include "saferplus.h"

namespace saferplus::core::neon::sliced {

// Blocks in one byte-sliced batch.
inline constexpr size_t kBatch = 8;

// e then l, in 32-byte chunks stored so that one vld4 gives a chunk's four
// 8-byte rows. Computed from the definition: e[i] = 45^i mod 257 (256 as
// 0), l its inverse.
struct Tables {
  uint8_t b[512];
};

constexpr Tables make_tables() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = (i & ~31u) | (4 * (i & 7)) | ((i >> 3) & 3);
    t.b[at] = exp[i];
    t.b[256 + at] = log[i];
  }
  return t;
}

alignas(64) inline constexpr Tables kTables = make_tables();

// clang-format off
#define SAFERPLUS_S(x) #x
// (a, b) -> (2a + b, a + b) in place or into (na, nb), and the inverse
// (a, b) -> (a - b, 2b - a).
#define SAFERPLUS_OP(op, d, a, b) op " " SAFERPLUS_S(d) ", " SAFERPLUS_S(a) ", " SAFERPLUS_S(b) "\n\t"
#define PHT(a, b) SAFERPLUS_OP("vadd.i8", b, b, a) SAFERPLUS_OP("vadd.i8", a, a, b)
#define PHT_TO(a, b, na, nb) SAFERPLUS_OP("vadd.i8", nb, b, a) SAFERPLUS_OP("vadd.i8", na, a, nb)
#define IPHT(a, b) SAFERPLUS_OP("vsub.i8", a, a, b) SAFERPLUS_OP("vsub.i8", b, b, a)
#define IPHT_TO(a, b, na, nb) SAFERPLUS_OP("vsub.i8", na, a, b) SAFERPLUS_OP("vsub.i8", nb, b, na)
#define MOV(d, s) "vmov " SAFERPLUS_S(d) ", " SAFERPLUS_S(s) "\n\t"

// The register of every byte where the levels meet the rest follows from
// the layouts above, and the pairs of each level and the final placement
// of the linear layer from the portable code's.
// Levels 1, 2, 3 in place (a Q operation where two pairs share registers),
// level 4 into the next round's registers; and the inverse.
#define SAFERPLUS_SLICED_LEVELS \
  PHT(q8, q12) PHT(q13, q9) PHT(q10, q14) PHT(q15, q11) \
  PHT(q10, q11) PHT(q13, q12) PHT(q15, q14) PHT(d16, d19) PHT(d17, d18) \
  PHT(d30, d29) PHT(q8, q9) PHT(d21, d22) PHT(d27, d24) PHT(d31, d28) PHT(d20, d25) PHT(d26, d23) \
  PHT_TO(d31, d19, d0, d8) PHT_TO(d20, d23, d10, d2) PHT_TO(d16, d29, d1, d9) PHT_TO(d27, d22, d11, d3) \
  PHT_TO(d17, d28, d4, d12) PHT_TO(d26, d25, d14, d6) PHT_TO(d30, d24, d5, d13) PHT_TO(d21, d18, d15, d7)
#define SAFERPLUS_SLICED_INVERSE_LEVELS \
  IPHT_TO(d0, d8, d31, d19) IPHT_TO(d10, d2, d20, d23) IPHT_TO(d1, d9, d16, d29) IPHT_TO(d11, d3, d27, d22) \
  IPHT_TO(d4, d12, d17, d28) IPHT_TO(d14, d6, d26, d25) IPHT_TO(d5, d13, d30, d24) IPHT_TO(d15, d7, d21, d18) \
  IPHT(d30, d29) IPHT(q8, q9) IPHT(d21, d22) IPHT(d27, d24) IPHT(d31, d28) IPHT(d20, d25) IPHT(d26, d23) \
  IPHT(q10, q11) IPHT(q13, q12) IPHT(q15, q14) IPHT(d16, d19) IPHT(d17, d18) \
  IPHT(q8, q12) IPHT(q13, q9) IPHT(q10, q14) IPHT(q15, q11)
// Between the lanes (byte j in d(31 - j)) and the rounds' registers.
#define SAFERPLUS_SLICED_FROM_LANES \
  MOV(d0, d31) MOV(d8, d30) MOV(d10, d29) MOV(d2, d28) MOV(d1, d27) MOV(d9, d26) MOV(d11, d25) MOV(d3, d24) \
  MOV(d4, d23) MOV(d12, d22) MOV(d14, d21) MOV(d6, d20) MOV(d5, d19) MOV(d13, d18) MOV(d15, d17) MOV(d7, d16)
#define SAFERPLUS_SLICED_TO_LANES \
  MOV(d31, d0) MOV(d30, d8) MOV(d29, d10) MOV(d28, d2) MOV(d27, d1) MOV(d26, d9) MOV(d25, d11) MOV(d24, d3) \
  MOV(d23, d4) MOV(d22, d12) MOV(d21, d14) MOV(d20, d6) MOV(d19, d5) MOV(d18, d13) MOV(d17, d15) MOV(d16, d7)
// State byte j from the stream at %[s] + 15 - j, %[s] moved on by one each.
#define SAFERPLUS_SLICED_FROM_STREAM \
  "vld1.8 {d7}, [%[s]], %[one]\n\t" "vld1.8 {d15}, [%[s]], %[one]\n\t" \
  "vld1.8 {d13}, [%[s]], %[one]\n\t" "vld1.8 {d5}, [%[s]], %[one]\n\t" \
  "vld1.8 {d6}, [%[s]], %[one]\n\t" "vld1.8 {d14}, [%[s]], %[one]\n\t" \
  "vld1.8 {d12}, [%[s]], %[one]\n\t" "vld1.8 {d4}, [%[s]], %[one]\n\t" \
  "vld1.8 {d3}, [%[s]], %[one]\n\t" "vld1.8 {d11}, [%[s]], %[one]\n\t" \
  "vld1.8 {d9}, [%[s]], %[one]\n\t" "vld1.8 {d1}, [%[s]], %[one]\n\t" \
  "vld1.8 {d2}, [%[s]], %[one]\n\t" "vld1.8 {d10}, [%[s]], %[one]\n\t" \
  "vld1.8 {d8}, [%[s]], %[one]\n\t" "vld1.8 {d0}, [%[s]], %[one]\n\t"

// Sixteen subkey bytes from %[k] by load-and-duplicate (the last load
// moving %[k] on as `last` says: "!" past them, or by a register),
// combined with the state by `x` at the XOR positions and `a` at the ADD
// positions. On the state between rounds (d0-d15, the subkey in q8-q11):
#define SAFERPLUS_KEY_BETWEEN(k, x, a, last) \
  "vld4.8 {d16[], d18[], d20[], d22[]}, [%[" k "]]!\n\t" \
  "vld4.8 {d17[], d19[], d21[], d23[]}, [%[" k "]]!\n\t" \
  x " q0, q0, q8\n\t" a " q4, q4, q9\n\t" a " q5, q5, q10\n\t" x " q1, q1, q11\n\t" \
  "vld4.8 {d16[], d18[], d20[], d22[]}, [%[" k "]]!\n\t" \
  "vld4.8 {d17[], d19[], d21[], d23[]}, [%[" k "]]" last "\n\t" \
  x " q2, q2, q8\n\t" a " q6, q6, q9\n\t" a " q7, q7, q10\n\t" x " q3, q3, q11\n\t"
// On the state after the substitution (d16-d31, the subkey in q0-q3):
#define SAFERPLUS_KEY_WITHIN(k, x, a, last) \
  "vld4.8 {d0[], d2[], d4[], d6[]}, [%[" k "]]!\n\t" \
  "vld4.8 {d1[], d3[], d5[], d7[]}, [%[" k "]]!\n\t" \
  x " q8, q8, q0\n\t" a " q12, q12, q1\n\t" a " q13, q13, q2\n\t" x " q9, q9, q3\n\t" \
  "vld4.8 {d0[], d2[], d4[], d6[]}, [%[" k "]]!\n\t" \
  "vld4.8 {d1[], d3[], d5[], d7[]}, [%[" k "]]" last "\n\t" \
  x " q10, q10, q0\n\t" a " q14, q14, q1\n\t" a " q15, q15, q2\n\t" x " q11, q11, q3\n\t"

// One table on eight registers: indices in four Q registers q0..q3 (D
// registers i0..i7), results in o0..o7, the chunk in the four D registers
// c, the step 32 in s; the table from %[t], moved past it.
#define SAFERPLUS_LOOKUP(op, post, c, o0, o1, o2, o3, o4, o5, o6, o7, i0, i1, i2, i3, i4, i5, i6, i7) \
  "vld4.8 " c ", [%[t]]" post "\n\t" \
  op " " o0 ", " c ", " i0 "\n\t" op " " o1 ", " c ", " i1 "\n\t" \
  op " " o2 ", " c ", " i2 "\n\t" op " " o3 ", " c ", " i3 "\n\t" \
  op " " o4 ", " c ", " i4 "\n\t" op " " o5 ", " c ", " i5 "\n\t" \
  op " " o6 ", " c ", " i6 "\n\t" op " " o7 ", " c ", " i7 "\n\t"
#define SAFERPLUS_STEP(s, q0, q1, q2, q3) \
  "vsub.i8 " q0 ", " q0 ", " s "\n\t" "vsub.i8 " q1 ", " q1 ", " s "\n\t" \
  "vsub.i8 " q2 ", " q2 ", " s "\n\t" "vsub.i8 " q3 ", " q3 ", " s "\n\t"
#define SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, post, ...) \
  SAFERPLUS_STEP(s, q0, q1, q2, q3) SAFERPLUS_LOOKUP("vtbx.8", post, __VA_ARGS__)
// `last` moves %[t] on after the table's last chunk: "!" to the next table,
// ", %[wrap]" back by 480 to the first.
#define SAFERPLUS_SUBSTITUTE(last, c, s, q0, q1, q2, q3, ...) \
  "vmov.i8 " s ", #32\n\t" SAFERPLUS_LOOKUP("vtbl.8", "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, "!", c, __VA_ARGS__) \
  SAFERPLUS_NEXT_CHUNK(s, q0, q1, q2, q3, last, c, __VA_ARGS__)

// The forward round: XOR positions d0-d7 -> d16-d23 through e, ADD
// positions d8-d15 -> d24-d31 through l; %[t] at e, and left there.
#define SAFERPLUS_ROUND \
  SAFERPLUS_KEY_BETWEEN("kp", "veor", "vadd.i8", "!") \
  SAFERPLUS_SUBSTITUTE("!", "{d24-d27}", "q14", "q0", "q1", "q2", "q3", \
                       "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", \
                       "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7") \
  SAFERPLUS_SUBSTITUTE(", %[wrap]", "{d0-d3}", "q2", "q4", "q5", "q6", "q7", \
                       "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31", \
                       "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15") \
  SAFERPLUS_KEY_WITHIN("kp", "vadd.i8", "veor", "!") \
  SAFERPLUS_SLICED_LEVELS

// The inverse round, the same steps backwards, %[kp] at its Kb and left at
// the Kb of the round before (%[back] = -28 after each subkey's last four
// bytes): XOR positions d16-d23 -> d0-d7 through l, ADD positions
// d24-d31 -> d8-d15 through e; %[t] at l, and left there.
#define SAFERPLUS_INVERSE_ROUND \
  SAFERPLUS_SLICED_INVERSE_LEVELS \
  SAFERPLUS_KEY_WITHIN("kp", "vsub.i8", "veor", ", %[back]") \
  SAFERPLUS_SUBSTITUTE(", %[wrap]", "{d8-d11}", "q6", "q8", "q9", "q10", "q11", \
                       "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", \
                       "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23") \
  SAFERPLUS_SUBSTITUTE("!", "{d16-d19}", "q10", "q12", "q13", "q14", "q15", \
                       "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", \
                       "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31") \
  SAFERPLUS_KEY_BETWEEN("kp", "veor", "vsub.i8", ", %[back]")

// Lane l of eight blocks from (or to) %[ptr], moved past it: the caller's
// byte 4i + r belongs to state byte 15 - 4i - r, whose register here is
// d(16 + 4i + r); the moves to and from the round layout follow.
#define SAFERPLUS_LANES(op, l, ptr) \
  op ".8 {d16[" #l "], d17[" #l "], d18[" #l "], d19[" #l "]}, [%[" ptr "]]!\n\t" \
  op ".8 {d20[" #l "], d21[" #l "], d22[" #l "], d23[" #l "]}, [%[" ptr "]]!\n\t" \
  op ".8 {d24[" #l "], d25[" #l "], d26[" #l "], d27[" #l "]}, [%[" ptr "]]!\n\t" \
  op ".8 {d28[" #l "], d29[" #l "], d30[" #l "], d31[" #l "]}, [%[" ptr "]]!\n\t"
// Lane l if l < %[m], else on at label `done`; lanes 1..7 so; all lanes.
#define SAFERPLUS_LANE_IF(op, l, ptr, done) \
  "cmp %[m], #" #l "\n\tbls " done "\n\t" SAFERPLUS_LANES(op, l, ptr)
#define SAFERPLUS_LANES_FROM_1(op, ptr, done) \
  SAFERPLUS_LANE_IF(op, 1, ptr, done) SAFERPLUS_LANE_IF(op, 2, ptr, done) \
  SAFERPLUS_LANE_IF(op, 3, ptr, done) SAFERPLUS_LANE_IF(op, 4, ptr, done) \
  SAFERPLUS_LANE_IF(op, 5, ptr, done) SAFERPLUS_LANE_IF(op, 6, ptr, done) \
  SAFERPLUS_LANE_IF(op, 7, ptr, done)
#define SAFERPLUS_SOME_BLOCKS(op, ptr, done) \
  SAFERPLUS_LANES(op, 0, ptr) SAFERPLUS_LANES_FROM_1(op, ptr, done)
// All eight lanes without a test when %[m] is 8, else lanes 0 .. m-1; on at
// label `done` (the tail at label `tail`).
#define SAFERPLUS_BLOCKS(op, ptr, tail, done) \
  "cmp %[m], #8\n\tbne " tail "f\n\t" \
  SAFERPLUS_LANES(op, 0, ptr) SAFERPLUS_LANES(op, 1, ptr) SAFERPLUS_LANES(op, 2, ptr) \
  SAFERPLUS_LANES(op, 3, ptr) SAFERPLUS_LANES(op, 4, ptr) SAFERPLUS_LANES(op, 5, ptr) \
  SAFERPLUS_LANES(op, 6, ptr) SAFERPLUS_LANES(op, 7, ptr) \
  "b " done "f\n" tail ":\n\t" SAFERPLUS_SOME_BLOCKS(op, ptr, done "f") done ":\n\t"

// The state XORed into the blocks' lanes (CBC's chaining).
#define SAFERPLUS_SLICED_XOR_LANES \
  "veor d31, d31, d0\n\t" "veor d30, d30, d8\n\t" "veor d29, d29, d10\n\t" "veor d28, d28, d2\n\t" \
  "veor d27, d27, d1\n\t" "veor d26, d26, d9\n\t" "veor d25, d25, d11\n\t" "veor d24, d24, d3\n\t" \
  "veor d23, d23, d4\n\t" "veor d22, d22, d12\n\t" "veor d21, d21, d14\n\t" "veor d20, d20, d6\n\t" \
  "veor d19, d19, d5\n\t" "veor d18, d18, d13\n\t" "veor d17, d17, d15\n\t" "veor d16, d16, d7\n\t"

// All rounds and the output transform, %[kp] at the first subkey, %[kf]
// at the output subkey; and the inverse, %[kp] at the last round's Kb.
#define SAFERPLUS_ENCRYPT \
  "1:\n\t" SAFERPLUS_ROUND \
  "subs %[rounds], %[rounds], #1\n\t" \
  "bne 1b\n\t" \
  SAFERPLUS_KEY_BETWEEN("kf", "veor", "vadd.i8", "!")
#define SAFERPLUS_DECRYPT \
  SAFERPLUS_KEY_BETWEEN("kf", "veor", "vsub.i8", "!") \
  "1:\n\t" SAFERPLUS_INVERSE_ROUND \
  "subs %[rounds], %[rounds], #1\n\t" \
  "bne 1b\n\t"

#define SAFERPLUS_SLICED_CLOBBERS \
  "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", \
  "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", \
  "d28", "d29", "d30", "d31", "cc", "memory"

// clang-format on

// The pointers and counter the rounds walk, set up for one batch: the
// subkeys, the output subkey, the tables (e for encryption, l for
// decryption), the round count; and the two strides that move the key and
// table pointers backwards.
struct Walk {
  const uint8_t* kp;
  const uint8_t* kf;
  const uint8_t* t;
  unsigned rounds;
};

inline constexpr int kWrap = -480;  // from past l's last chunk back to e
inline constexpr int kBack = -28;   // from a subkey's last 4 bytes to the one before

template <bool kEncode>
inline __attribute__((always_inline)) Walk walk(const uint8_t* ks, unsigned length) {
  const uint8_t* kf = ks + 16 * length;
  return {kEncode ? ks : kf - 16, kf, kEncode ? kTables.b : kTables.b + 256, length / 2};
}

// m (1..8) blocks, in to out (which may be in); only their lanes are
// loaded and stored.
template <bool kEncode>
inline __attribute__((always_inline)) void crypt_batch(const uint8_t* in, uint8_t* out, size_t m,
                                                       const uint8_t* ks, unsigned length) {
  Walk w = walk<kEncode>(ks, length);
  const uint8_t* p = in;
  if constexpr (kEncode) {
    __asm__ __volatile__(
        SAFERPLUS_BLOCKS("vld4", "p", "5", "2")
            SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_ENCRYPT SAFERPLUS_SLICED_TO_LANES
        "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("vst4", "p", "6", "3")
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "+&r"(w.t)
        : [out] "r"(out), [m] "r"(m), [wrap] "r"(kWrap)
        : SAFERPLUS_SLICED_CLOBBERS);
  } else {
    __asm__ __volatile__(
        SAFERPLUS_BLOCKS("vld4", "p", "5", "2")
            SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_DECRYPT SAFERPLUS_SLICED_TO_LANES
        "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("vst4", "p", "6", "3")
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "+&r"(w.t)
        : [out] "r"(out), [m] "r"(m), [wrap] "r"(kWrap), [back] "r"(kBack)
        : SAFERPLUS_SLICED_CLOBBERS);
  }
}

// CBC decryption of m (1..8) blocks: each decrypted block XORed with the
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
  __asm__ __volatile__(
      SAFERPLUS_BLOCKS("vld4", "p", "5", "2") SAFERPLUS_SLICED_FROM_LANES SAFERPLUS_DECRYPT
          SAFERPLUS_LANES("vld4", 0, "chain") "mov %[p], %[in]\n\t" SAFERPLUS_LANES_FROM_1(
              "vld4", "p", "4f") "4:\n\t" SAFERPLUS_SLICED_XOR_LANES
                                 "vld1.8 {d0-d1}, [%[last]]\n\t"
                                 "vst1.8 {d0-d1}, [%[iv]]\n\t"
                                 "mov %[p], %[out]\n\t" SAFERPLUS_BLOCKS("vst4", "p", "6", "3")
      : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds), [t] "+&r"(w.t),
        [chain] "+&r"(chain)
      : [in] "r"(in), [out] "r"(out), [m] "r"(m), [iv] "r"(iv), [last] "r"(last), [wrap] "r"(kWrap),
        [back] "r"(kBack)
      : SAFERPLUS_SLICED_CLOBBERS);
}

// CFB-8 decryption, eight bytes a batch. The register for byte k of a batch
// is the stream (register, then ciphertext) from offset k, so state byte j
// of all eight is the eight stream bytes from offset 15 - j: one load each,
// no transposition. The stream lives in a 24-byte window on the stack:
// the register, then the batch's ciphertext. The keystream is state byte
// 15 of each output (the caller's byte 0).
inline __attribute__((always_inline)) void cfb_decrypt_n(const uint8_t* in, uint8_t* out,
                                                         size_t len, uint8_t* iv, const uint8_t* ks,
                                                         unsigned length) {
  alignas(16) uint8_t stream[32];
  __asm__ __volatile__(
      "vld1.8 {d0-d1}, [%[iv]]\n\t"
      "vst1.8 {d0-d1}, [%[s]]\n\t" ::[iv] "r"(iv),
      [s] "r"(stream)
      : "d0", "d1", "memory");
  const unsigned one = 1;
  for (; len > 0; in += 8, out += 8) {
    const size_t m = len < 8 ? len : 8;
    Walk w = walk<true>(ks, length);
    const uint8_t* p = in;
    const uint8_t* s = stream;
    __asm__ __volatile__(
        "vmov.i8 d16, #0\n\t"
        "vld1.8 {d16[0]}, [%[p]]!\n\t"
        "cmp %[m], #1\n\tbls 2f\n\tvld1.8 {d16[1]}, [%[p]]!\n\t"
        "cmp %[m], #2\n\tbls 2f\n\tvld1.8 {d16[2]}, [%[p]]!\n\t"
        "cmp %[m], #3\n\tbls 2f\n\tvld1.8 {d16[3]}, [%[p]]!\n\t"
        "cmp %[m], #4\n\tbls 2f\n\tvld1.8 {d16[4]}, [%[p]]!\n\t"
        "cmp %[m], #5\n\tbls 2f\n\tvld1.8 {d16[5]}, [%[p]]!\n\t"
        "cmp %[m], #6\n\tbls 2f\n\tvld1.8 {d16[6]}, [%[p]]!\n\t"
        "cmp %[m], #7\n\tbls 2f\n\tvld1.8 {d16[7]}, [%[p]]!\n\t"
        "2:\n\t"
        "add %[p], %[s], #16\n\t"
        "vst1.8 {d16}, [%[p]]\n\t" SAFERPLUS_SLICED_FROM_STREAM SAFERPLUS_ENCRYPT
        "add %[p], %[stream], #16\n\t"
        "vld1.8 {d16}, [%[p]]\n\t"
        "veor d16, d16, d7\n\t"
        "mov %[p], %[out]\n\t"
        "vst1.8 {d16[0]}, [%[p]]!\n\t"
        "cmp %[m], #1\n\tbls 3f\n\tvst1.8 {d16[1]}, [%[p]]!\n\t"
        "cmp %[m], #2\n\tbls 3f\n\tvst1.8 {d16[2]}, [%[p]]!\n\t"
        "cmp %[m], #3\n\tbls 3f\n\tvst1.8 {d16[3]}, [%[p]]!\n\t"
        "cmp %[m], #4\n\tbls 3f\n\tvst1.8 {d16[4]}, [%[p]]!\n\t"
        "cmp %[m], #5\n\tbls 3f\n\tvst1.8 {d16[5]}, [%[p]]!\n\t"
        "cmp %[m], #6\n\tbls 3f\n\tvst1.8 {d16[6]}, [%[p]]!\n\t"
        "cmp %[m], #7\n\tbls 3f\n\tvst1.8 {d16[7]}, [%[p]]!\n\t"
        "3:\n\t"
        // The register moves on by m bytes.
        "add %[p], %[stream], %[m]\n\t"
        "vld1.8 {d0-d1}, [%[p]]\n\t"
        "vst1.8 {d0-d1}, [%[stream]]\n\t"
        : [p] "+&r"(p), [kp] "+&r"(w.kp), [kf] "+&r"(w.kf), [rounds] "+&r"(w.rounds),
          [t] "+&r"(w.t), [s] "+&r"(s)
        : [out] "r"(out), [m] "r"(m), [one] "r"(one), [stream] "r"(stream), [wrap] "r"(kWrap)
        : SAFERPLUS_SLICED_CLOBBERS);
    len -= m;
  }
  __asm__ __volatile__(
      "vld1.8 {d0-d1}, [%[s]]\n\t"
      "vst1.8 {d0-d1}, [%[iv]]\n\t" ::[iv] "r"(iv),
      [s] "r"(stream)
      : "d0", "d1", "memory");
}

}  // namespace saferplus::core::neon::sliced

#undef PHT
#undef PHT_TO
#undef IPHT
#undef IPHT_TO
#undef MOV

#endif
