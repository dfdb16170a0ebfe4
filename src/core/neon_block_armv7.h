// One block at a time on ARMv7, in assembly: the state in two 8-byte
// halves laid out as neon_layout.h describes, e on the XOR half and l on
// the ADD half looked up with VTBL/VTBX on 32-byte chunks.
#ifndef SAFERPLUS_CORE_NEON_BLOCK_ARMV7_H
#define SAFERPLUS_CORE_NEON_BLOCK_ARMV7_H

#include <stdint.h>

#include "field_tables.h"
#include "neon_layout.h"
#include "saferplus.h"

namespace saferplus::core::neon::block {

// The tables as the substitution reads them: chunk c of e, then chunk c of
// l, for c = 0, 1, ..., 7: 32-byte chunks stored so that one four-way
// de-interleaving load gives the chunk's four 8-byte rows, and one pointer
// walks them in order. Computed here from their
// definition: e[i] = 45^i mod 257 (256 as 0), l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = 2 * (i & ~31u) | (4 * (i & 7)) | ((i >> 3) & 3);
    constexpr unsigned kChunk = 32;
    t.b[at] = exp[i];
    t.b[at + kChunk] = log[i];
  }
  return t;
}

alignas(64) inline constexpr ChunkedTables kTables = make_chunked_tables();

// On ARMv7 the one-block rounds are written out in assembly: the compilers
// keep the five shuffles and the chunk addresses poorly in its 32 D
// registers. The registers:
//   d30-d31  the state between rounds (substitution order, low half XOR
//            positions), d0-d1 between levels
//   d16-d19  the subkey pair: vld4 gives byte classes 0..3 of Ka and Kb,
//            two 32-bit transposes make d16/d17 Ka's low/high half and
//            d19/d18 Kb's
//   d10-d11  the substitution's indices, d12-d13 the chunk size 32
//   d2-d5, d6-d9  a chunk of e and the same chunk of l
//   d20-d29  the round's five shuffles
struct AsmConstants {
  RoundShuffles round;
  Shuffle block_in, block_out, subkey_in;
};

inline constexpr AsmConstants kEncodeConstants = {kForward, kBlockIn, kBlockOut, kSubkeyIn};
inline constexpr AsmConstants kDecodeConstants = {kInverse, kBlockIn, kBlockOut, kSubkeyIn};

// clang-format off
#define SAFERPLUS_NEON_CHUNK(first) \
  "vld4.8 {d2-d5}, [%[t]]!\n\t" \
  "vld4.8 {d6-d9}, [%[t]]!\n\t" \
  first " d30, {d2-d5}, d10\n\t" first " d31, {d6-d9}, d11\n\t"
#define SAFERPLUS_NEON_CHUNK_SWAPPED(first) \
  "vld4.8 {d2-d5}, [%[t]]!\n\t" \
  "vld4.8 {d6-d9}, [%[t]]!\n\t" \
  first " d30, {d6-d9}, d10\n\t" first " d31, {d2-d5}, d11\n\t"
#define SAFERPLUS_NEON_NEXT_CHUNK "vsub.i8 q5, q5, q6\n\t"
#define SAFERPLUS_NEON_SUBSTITUTION(chunk) \
  chunk("vtbl.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK \
  chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8")
#define SAFERPLUS_NEON_KEY_PAIR \
  "vtrn.32 d16, d19\n\t" \
  "vtrn.32 d17, d18\n\t"
#define SAFERPLUS_NEON_CLOBBERS \
  "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d16", \
  "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", \
  "d30", "d31", "cc", "memory"
// clang-format on

inline __attribute__((always_inline)) void encode(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  const uint8_t* kp = ks;
  const uint8_t* kf = ks + 16 * length;
  const uint8_t* c = kEncodeConstants.round.step[0].from;
  const uint8_t* t;
  unsigned rounds = length / 2;
  __asm__ __volatile__(
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vld1.8 {d28-d29}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[in]]\n\t"
      "vld1.8 {d2-d3}, [%[c]]!\n\t"
      "vmov.i8 q6, #32\n\t"
      "vtbl.8 d30, {d0-d1}, d2\n\t"
      "vtbl.8 d31, {d0-d1}, d3\n\t"
      "1:\n\t"
      "vld4.8 {d16-d19}, [%[kp]]!\n\t" SAFERPLUS_NEON_KEY_PAIR
      "veor d10, d30, d16\n\t"
      "vadd.i8 d11, d31, d17\n\t"
      "mov %[t], %[tables]\n\t" SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_CHUNK)
      "vadd.i8 d0, d30, d19\n\t"
      "veor d1, d31, d18\n\t"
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
      "vtbl.8 d30, {d0-d1}, d28\n\t"
      "vtbl.8 d31, {d0-d1}, d29\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "bne 1b\n\t"
      // The output transform, then back to the caller's byte order.
      "vld1.8 {d0-d1}, [%[kf]]\n\t"
      "vld1.8 {d20-d23}, [%[c]]\n\t"
      "vtbl.8 d2, {d0-d1}, d22\n\t"
      "vtbl.8 d3, {d0-d1}, d23\n\t"
      "veor d30, d30, d2\n\t"
      "vadd.i8 d31, d31, d3\n\t"
      "vtbl.8 d0, {d30-d31}, d20\n\t"
      "vtbl.8 d1, {d30-d31}, d21\n\t"
      "vst1.8 {d0-d1}, [%[out]]\n\t"
      : [kp] "+&r"(kp), [c] "+&r"(c), [rounds] "+&r"(rounds), [t] "=&r"(t)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(kf), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_CLOBBERS);
}

inline __attribute__((always_inline)) void decode(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  const uint8_t* kp = ks + 16 * length - 32;
  const uint8_t* kf = ks + 16 * length;
  const uint8_t* c = kDecodeConstants.round.step[0].from;
  const uint8_t* t;
  unsigned rounds = length / 2;
  const int back = -32;
  __asm__ __volatile__(
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vld1.8 {d28-d29}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[in]]\n\t"
      "vld1.8 {d2-d5}, [%[c]]!\n\t"  // block in, block out (for later)
      "vtbl.8 d30, {d0-d1}, d2\n\t"
      "vtbl.8 d31, {d0-d1}, d3\n\t"
      "vld1.8 {d0-d1}, [%[kf]]\n\t"
      "vld1.8 {d6-d7}, [%[c]]\n\t"
      "vtbl.8 d2, {d0-d1}, d6\n\t"
      "vtbl.8 d3, {d0-d1}, d7\n\t"
      "vmov.i8 q6, #32\n\t"
      "vmov d14, d4\n\t"
      "vmov d15, d5\n\t"
      "veor d30, d30, d2\n\t"
      "vsub.i8 d31, d31, d3\n\t"
      "1:\n\t"
      "vld4.8 {d16-d19}, [%[kp]], %[back]\n\t" SAFERPLUS_NEON_KEY_PAIR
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
      "vsub.i8 d30, d30, d31\n\t"
      "vsub.i8 d31, d31, d30\n\t"
      "vtbl.8 d0, {d30-d31}, d28\n\t"
      "vtbl.8 d1, {d30-d31}, d29\n\t"
      "vsub.i8 d10, d0, d19\n\t"
      "veor d11, d1, d18\n\t"
      "mov %[t], %[tables]\n\t" SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_CHUNK_SWAPPED)
      "veor d30, d30, d16\n\t"
      "vsub.i8 d31, d31, d17\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "bne 1b\n\t"
      "vtbl.8 d0, {d30-d31}, d14\n\t"
      "vtbl.8 d1, {d30-d31}, d15\n\t"
      "vst1.8 {d0-d1}, [%[out]]\n\t"
      : [kp] "+&r"(kp), [c] "+&r"(c), [rounds] "+&r"(rounds), [t] "=&r"(t)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(kf), [tables] "r"(kTables.b), [back] "r"(back)
      : SAFERPLUS_NEON_CLOBBERS, "d14", "d15");
}
}  // namespace saferplus::core::neon::block

#endif
