// SPDX-License-Identifier: ISC
// The single rounds r and ir on ARMv7, for ir and the Bluetooth functions:
// the round of the one-block code as neon_layout.h lays it out (the state
// in two 8-byte halves, e on the XOR half and l on the ADD half looked up
// with VTBL/VTBX on 32-byte chunks, the key pair transposed out of a
// four-way load, a table lookup per half between the levels), with the
// state loaded and stored in the order of r and ir. Its tables, shuffles
// and asm stand on their own, so that the one-block code may change its
// layout freely. A call runs one round only, so nothing is kept in
// registers for a next one, and the registers are chosen among those a call
// may clobber (d0-d7, d16-d31), which spares saving d8-d15 on every round.
//   d30-d31  the state at the substitution, d0-d1 between levels
//   d16-d19  the key pair: vld4 gives byte classes 0..3 of Ka and Kb, two
//            32-bit transposes make d16/d17 Ka's low/high half and d19/d18
//            Kb's
//   d28-d29  the substitution's indices, d2-d3 the chunk size 32
//   d20-d23, d24-d27  a chunk of e and the same chunk of l; at the linear
//            layer, the shuffles
//   d4-d5    the shuffle that loads or stores the state
#ifndef SAFERPLUS_CORE_NEON_ROUND_ARMV7_H
#define SAFERPLUS_CORE_NEON_ROUND_ARMV7_H

#include <stdint.h>

#include "core/field_tables.h"
#include "neon_layout.h"

namespace saferplus::core::neon::single {

// Chunk c of e, then chunk c of l, for c = 0, 1, ..., 7: 32-byte chunks
// stored so that one four-way de-interleaving load gives the chunk's four
// 8-byte rows, and one pointer walks them in order. Computed from the
// definition: e[i] = 45^i mod 257 (256 as 0), l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  const FieldTables field = make_field_tables();
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = 2 * (i & ~31u) | (4 * (i & 7)) | ((i >> 3) & 3);
    t.b[at] = field.exp[i];
    t.b[at + 32] = field.log[i];
  }
  return t;
}

alignas(64) inline constexpr ChunkedTables kTables = make_chunked_tables();

// clang-format off
#define SAFERPLUS_NEON_ROUND_CHUNK(first) \
  "vld4.8 {d20-d23}, [%[t]]!\n\t" \
  "vld4.8 {d24-d27}, [%[t]]!\n\t" \
  first " d30, {d20-d23}, d28\n\t" first " d31, {d24-d27}, d29\n\t"
#define SAFERPLUS_NEON_ROUND_CHUNK_SWAPPED(first) \
  "vld4.8 {d20-d23}, [%[t]]!\n\t" \
  "vld4.8 {d24-d27}, [%[t]]!\n\t" \
  first " d30, {d24-d27}, d28\n\t" first " d31, {d20-d23}, d29\n\t"
#define SAFERPLUS_NEON_ROUND_NEXT_CHUNK "vsub.i8 q14, q14, q1\n\t"
#define SAFERPLUS_NEON_ROUND_KEY_PAIR \
  "vtrn.32 d16, d19\n\t" \
  "vtrn.32 d17, d18\n\t"
#define SAFERPLUS_NEON_ROUND_SUBSTITUTION(chunk) \
  "vmov.i8 q1, #32\n\t" \
  "mov %[t], %[tables]\n\t" \
  chunk("vtbl.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_ROUND_NEXT_CHUNK chunk("vtbx.8")
#define SAFERPLUS_NEON_ROUND_CLOBBERS \
  "d0", "d1", "d2", "d3", "d4", "d5", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", \
  "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31", "cc", "memory"
// clang-format on

inline __attribute__((always_inline)) void round(uint8_t* state, const uint8_t* kp) {
  const uint8_t* c = kSingleRound.in.from;
  const uint8_t* t;
  __asm__ __volatile__(
      "vld1.8 {d4-d5}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[state]]\n\t"
      "vld4.8 {d16-d19}, [%[kp]]\n\t"
      "vtbl.8 d30, {d0-d1}, d4\n\t"
      "vtbl.8 d31, {d0-d1}, d5\n\t" SAFERPLUS_NEON_ROUND_KEY_PAIR
      "veor d28, d30, d16\n\t"
      "vadd.i8 d29, d31, d17\n\t" SAFERPLUS_NEON_ROUND_SUBSTITUTION(SAFERPLUS_NEON_ROUND_CHUNK)
      "vadd.i8 d0, d30, d19\n\t"
      "veor d1, d31, d18\n\t"
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vld1.8 {d4-d5}, [%[c]]\n\t"
      "vtbl.8 d30, {d0-d1}, d20\n\t"
      "vtbl.8 d31, {d0-d1}, d21\n\t"
      "vadd.i8 d31, d31, d30\n\t"
      "vadd.i8 d30, d30, d31\n\t"
      "vtbl.8 d0, {d30-d31}, d22\n\t"
      "vtbl.8 d1, {d30-d31}, d23\n\t"
      "vadd.i8 d1, d1, d0\n\t"
      "vadd.i8 d0, d0, d1\n\t"
      "vtbl.8 d30, {d0-d1}, d24\n\t"
      "vtbl.8 d31, {d0-d1}, d25\n\t"
      "vadd.i8 d31, d31, d30\n\t"
      "vadd.i8 d30, d30, d31\n\t"
      "vtbl.8 d0, {d30-d31}, d26\n\t"
      "vtbl.8 d1, {d30-d31}, d27\n\t"
      "vadd.i8 d1, d1, d0\n\t"
      "vadd.i8 d0, d0, d1\n\t"
      "vtbl.8 d30, {d0-d1}, d4\n\t"
      "vtbl.8 d31, {d0-d1}, d5\n\t"
      "vst1.8 {d30-d31}, [%[state]]\n\t"
      : [c] "+&r"(c), [t] "=&r"(t)
      : [state] "r"(state), [kp] "r"(kp), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_ROUND_CLOBBERS);
}

inline __attribute__((always_inline)) void inverse_round(uint8_t* state, const uint8_t* kp) {
  const uint8_t* c = kSingleInverseRound.in.from;
  const uint8_t* t;
  __asm__ __volatile__(
      "vld1.8 {d4-d5}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[state]]\n\t"
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vtbl.8 d30, {d0-d1}, d4\n\t"
      "vtbl.8 d31, {d0-d1}, d5\n\t"
      "vsub.i8 d30, d30, d31\n\t"
      "vsub.i8 d31, d31, d30\n\t"
      "vtbl.8 d0, {d30-d31}, d20\n\t"
      "vtbl.8 d1, {d30-d31}, d21\n\t"
      "vsub.i8 d0, d0, d1\n\t"
      "vsub.i8 d1, d1, d0\n\t"
      "vtbl.8 d30, {d0-d1}, d22\n\t"
      "vtbl.8 d31, {d0-d1}, d23\n\t"
      "vsub.i8 d30, d30, d31\n\t"
      "vsub.i8 d31, d31, d30\n\t"
      "vtbl.8 d0, {d30-d31}, d24\n\t"
      "vtbl.8 d1, {d30-d31}, d25\n\t"
      "vsub.i8 d0, d0, d1\n\t"
      "vsub.i8 d1, d1, d0\n\t"
      "vtbl.8 d30, {d0-d1}, d26\n\t"
      "vtbl.8 d31, {d0-d1}, d27\n\t"
      "vld4.8 {d16-d19}, [%[kp]]\n\t" SAFERPLUS_NEON_ROUND_KEY_PAIR
      "vsub.i8 d28, d30, d19\n\t"
      "veor d29, d31, d18\n\t" SAFERPLUS_NEON_ROUND_SUBSTITUTION(SAFERPLUS_NEON_ROUND_CHUNK_SWAPPED)
      "veor d30, d30, d16\n\t"
      "vsub.i8 d31, d31, d17\n\t"
      "vld1.8 {d4-d5}, [%[c]]\n\t"
      "vtbl.8 d0, {d30-d31}, d4\n\t"
      "vtbl.8 d1, {d30-d31}, d5\n\t"
      "vst1.8 {d0-d1}, [%[state]]\n\t"
      : [c] "+&r"(c), [t] "=&r"(t)
      : [state] "r"(state), [kp] "r"(kp), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_ROUND_CLOBBERS);
}

}  // namespace saferplus::core::neon::single

#endif
