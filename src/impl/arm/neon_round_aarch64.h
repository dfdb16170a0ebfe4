// SPDX-License-Identifier: ISC
// The single rounds r and ir on AArch64, for ir and the Bluetooth
// functions: the round of the one-block code as neon_layout.h lays it out
// (the state in two 8-byte halves, e on the XOR half and l on the ADD half
// looked up with TBL/TBX on 64-byte chunks, the key pair transposed out of
// a four-way load, a table lookup per half between the levels), with the
// state loaded and stored in the order of r and ir. Its tables, shuffles
// and asm stand on their own, so that the one-block code may change its
// layout freely. A call runs one round only, so nothing is kept in
// registers for a next one: the shuffles are loaded as they are needed, and
// the registers are chosen among those a call may clobber (v0-v7,
// v16-v31), which spares saving v8-v15 on every round.
//   v30-v31  the state at the substitution, v0-v1 between levels
//   v16-v19  the key pair as ld4 gives it (byte classes 0..3 of Ka and Kb),
//            v4/v6 Ka's XOR/ADD half and v5/v7 Kb's after the transposes;
//            then the shuffles
//   v28-v29  the substitution's indices, v3 the chunk size 64
//   v20-v23, v24-v27  a chunk of e and the same chunk of l
#ifndef SAFERPLUS_CORE_NEON_ROUND_AARCH64_H
#define SAFERPLUS_CORE_NEON_ROUND_AARCH64_H

#include <stdint.h>

#include "core/field_tables.h"
#include "neon_layout.h"

namespace saferplus::core::neon::single {

// Chunk c of e, then chunk c of l, for c = 0..3, so one pointer walks them
// in order. Computed from the definition: e[i] = 45^i mod 257 (256 as 0),
// l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  const FieldTables field = make_field_tables();
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = 2 * (i & ~63u) | (i & 63);
    t.b[at] = field.exp[i];
    t.b[at + 64] = field.log[i];
  }
  return t;
}

alignas(64) inline constexpr ChunkedTables kTables = make_chunked_tables();

// A shuffle over two registers' low halves: source lanes 8..15 (the high
// half) are bytes 16..23 of the two-register table.
constexpr Shuffle over_two(const Shuffle& s) {
  Shuffle t{};
  for (unsigned i = 0; i < 16; ++i) {
    t.from[i] = static_cast<uint8_t>(s.from[i] < 8 ? s.from[i] : s.from[i] + 8);
  }
  return t;
}

// The loading shuffle reads one 16-byte register, the others two
// registers' low halves.
constexpr SingleRoundShuffles for_asm(const SingleRoundShuffles& s) {
  return {s.in,
          {over_two(s.step[0]), over_two(s.step[1]), over_two(s.step[2]), over_two(s.step[3])},
          over_two(s.out)};
}

inline constexpr SingleRoundShuffles kRoundConstants = for_asm(kSingleRound);
inline constexpr SingleRoundShuffles kInverseRoundConstants = for_asm(kSingleInverseRound);

// clang-format off
#define SAFERPLUS_NEON_ROUND_CHUNK(first, a, b) \
  "ld1 {v20.16b, v21.16b, v22.16b, v23.16b}, [%[t]], #64\n\t" \
  "ld1 {v24.16b, v25.16b, v26.16b, v27.16b}, [%[t]], #64\n\t" \
  first " v30.8b, {" a "}, v28.8b\n\t" first " v31.8b, {" b "}, v29.8b\n\t"
#define SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  "sub v28.8b, v28.8b, v3.8b\n\t" "sub v29.8b, v29.8b, v3.8b\n\t"
#define SAFERPLUS_NEON_ROUND_SUBSTITUTION(a, b) \
  "movi v3.8b, #64\n\t" \
  "mov %[t], %[tables]\n\t" \
  SAFERPLUS_NEON_ROUND_CHUNK("tbl", a, b) SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  SAFERPLUS_NEON_ROUND_CHUNK("tbx", a, b) SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  SAFERPLUS_NEON_ROUND_CHUNK("tbx", a, b) SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  SAFERPLUS_NEON_ROUND_CHUNK("tbx", a, b)
#define SAFERPLUS_NEON_ROUND_E "v20.16b, v21.16b, v22.16b, v23.16b"
#define SAFERPLUS_NEON_ROUND_L "v24.16b, v25.16b, v26.16b, v27.16b"
#define SAFERPLUS_NEON_ROUND_KEY_PAIR \
  "trn1 v4.2s, v16.2s, v19.2s\n\t" "trn2 v5.2s, v16.2s, v19.2s\n\t" \
  "trn1 v6.2s, v17.2s, v18.2s\n\t" "trn2 v7.2s, v17.2s, v18.2s\n\t"
// A shuffle from the pair (s, s+1) into (d, d+1), the indices in i and i+1,
// then a PHT level on (d, d+1), or its inverse.
#define SAFERPLUS_NEON_ROUND_SHUFFLE(d0, d1, s0, s1, i0, i1) \
  "tbl " d0 ".8b, {" s0 ".16b, " s1 ".16b}, " i0 ".8b\n\t" \
  "tbl " d1 ".8b, {" s0 ".16b, " s1 ".16b}, " i1 ".8b\n\t"
#define SAFERPLUS_NEON_ROUND_PHT(a, b) \
  "add " b ".8b, " b ".8b, " a ".8b\n\t" "add " a ".8b, " a ".8b, " b ".8b\n\t"
#define SAFERPLUS_NEON_ROUND_IPHT(a, b) \
  "sub " a ".8b, " a ".8b, " b ".8b\n\t" "sub " b ".8b, " b ".8b, " a ".8b\n\t"
#define SAFERPLUS_NEON_ROUND_CLOBBERS \
  "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", \
  "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc", "memory"
// clang-format on

inline __attribute__((always_inline)) void round(uint8_t* state, const uint8_t* kp) {
  const uint8_t* c = kRoundConstants.in.from;
  const uint8_t* t;
  __asm__ __volatile__(
      "ld1 {v2.8b, v3.8b}, [%[c]], #16\n\t"
      "ld1 {v0.16b}, [%[state]]\n\t"
      "ld4 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[kp]]\n\t"
      "tbl v30.8b, {v0.16b}, v2.8b\n\t"
      "tbl v31.8b, {v0.16b}, v3.8b\n\t" SAFERPLUS_NEON_ROUND_KEY_PAIR
      "eor v28.8b, v30.8b, v4.8b\n\t"
      "add v29.8b, v31.8b, v6.8b\n\t"
      SAFERPLUS_NEON_ROUND_SUBSTITUTION(SAFERPLUS_NEON_ROUND_E, SAFERPLUS_NEON_ROUND_L)
      "add v0.8b, v30.8b, v5.8b\n\t"
      "eor v1.8b, v31.8b, v7.8b\n\t"
      "ld1 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[c]], #32\n\t"
      "ld1 {v20.8b, v21.8b, v22.8b, v23.8b}, [%[c]], #32\n\t"
      "ld1 {v24.8b, v25.8b}, [%[c]]\n\t"
      SAFERPLUS_NEON_ROUND_SHUFFLE("v30", "v31", "v0", "v1", "v16", "v17")
      SAFERPLUS_NEON_ROUND_PHT("v30", "v31")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v0", "v1", "v30", "v31", "v18", "v19")
      SAFERPLUS_NEON_ROUND_PHT("v0", "v1")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v30", "v31", "v0", "v1", "v20", "v21")
      SAFERPLUS_NEON_ROUND_PHT("v30", "v31")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v0", "v1", "v30", "v31", "v22", "v23")
      SAFERPLUS_NEON_ROUND_PHT("v0", "v1")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v30", "v31", "v0", "v1", "v24", "v25")
      "st1 {v30.8b, v31.8b}, [%[state]]\n\t"
      : [c] "+&r"(c), [t] "=&r"(t)
      : [state] "r"(state), [kp] "r"(kp), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_ROUND_CLOBBERS);
}

inline __attribute__((always_inline)) void inverse_round(uint8_t* state, const uint8_t* kp) {
  const uint8_t* c = kInverseRoundConstants.in.from;
  const uint8_t* t;
  __asm__ __volatile__(
      "ld1 {v2.8b, v3.8b}, [%[c]], #16\n\t"
      "ld1 {v0.16b}, [%[state]]\n\t"
      "ld1 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[c]], #32\n\t"
      "ld1 {v20.8b, v21.8b, v22.8b, v23.8b}, [%[c]], #32\n\t"
      "tbl v30.8b, {v0.16b}, v2.8b\n\t"
      "tbl v31.8b, {v0.16b}, v3.8b\n\t" SAFERPLUS_NEON_ROUND_IPHT("v30", "v31")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v0", "v1", "v30", "v31", "v16", "v17")
      SAFERPLUS_NEON_ROUND_IPHT("v0", "v1")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v30", "v31", "v0", "v1", "v18", "v19")
      SAFERPLUS_NEON_ROUND_IPHT("v30", "v31")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v0", "v1", "v30", "v31", "v20", "v21")
      SAFERPLUS_NEON_ROUND_IPHT("v0", "v1")
      SAFERPLUS_NEON_ROUND_SHUFFLE("v30", "v31", "v0", "v1", "v22", "v23")
      "ld4 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[kp]]\n\t" SAFERPLUS_NEON_ROUND_KEY_PAIR
      "sub v28.8b, v30.8b, v5.8b\n\t"
      "eor v29.8b, v31.8b, v7.8b\n\t"
      SAFERPLUS_NEON_ROUND_SUBSTITUTION(SAFERPLUS_NEON_ROUND_L, SAFERPLUS_NEON_ROUND_E)
      "eor v30.8b, v30.8b, v4.8b\n\t"
      "sub v31.8b, v31.8b, v6.8b\n\t"
      "ld1 {v2.8b, v3.8b}, [%[c]]\n\t"
      SAFERPLUS_NEON_ROUND_SHUFFLE("v0", "v1", "v30", "v31", "v2", "v3")
      "st1 {v0.8b, v1.8b}, [%[state]]\n\t"
      : [c] "+&r"(c), [t] "=&r"(t)
      : [state] "r"(state), [kp] "r"(kp), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_ROUND_CLOBBERS);
}

}  // namespace saferplus::core::neon::single

#endif
