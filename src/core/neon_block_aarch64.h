// One block at a time on AArch64, in assembly: the state in two 8-byte
// halves laid out as neon_layout.h describes (the low halves of two
// consecutive registers, so that one TBL over both shuffles all sixteen
// bytes), e on the XOR half and l on the ADD half looked up with TBL/TBX on
// 64-byte chunks. The registers:
//   v30-v31  the state between rounds, v0-v1 between levels
//   v16-v19  the subkey pair as ld4 gives it (byte classes 0..3 of Ka and
//            Kb), v4/v6 Ka's low/high half and v5/v7 Kb's after transposes
//   v10-v11  the substitution's indices, v9 the chunk size 64
//   v12-v15, v16-v19  a chunk of e and the same chunk of l
//   v20-v29  the round's five shuffles, low and high half each
#ifndef SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H
#define SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H

#include <stdint.h>

#include "field_tables.h"
#include "neon_layout.h"
#include "saferplus.h"

namespace saferplus::core::neon::block {

// Chunk c of e, then chunk c of l, for c = 0..3, so one pointer walks them
// in order. Computed from the definition: e[i] = 45^i mod 257 (256 as 0),
// l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = 2 * (i & ~63u) | (i & 63);
    t.b[at] = exp[i];
    t.b[at + 64] = log[i];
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

constexpr RoundShuffles over_two(const RoundShuffles& r) {
  return {{over_two(r.step[0]), over_two(r.step[1]), over_two(r.step[2]), over_two(r.step[3]),
           over_two(r.step[4])}};
}

struct AsmConstants {
  RoundShuffles round;
  Shuffle block_in, block_out, subkey_in;
};

inline constexpr AsmConstants kEncodeConstants = {over_two(kForward), kBlockIn, over_two(kBlockOut),
                                                  kSubkeyIn};
inline constexpr AsmConstants kDecodeConstants = {over_two(kInverse), kBlockIn, over_two(kBlockOut),
                                                  kSubkeyIn};

// clang-format off
#define SAFERPLUS_NEON_CHUNK(first, a, b) \
  "ld1 {v12.16b, v13.16b, v14.16b, v15.16b}, [%[t]], #64\n\t" \
  "ld1 {v16.16b, v17.16b, v18.16b, v19.16b}, [%[t]], #64\n\t" \
  first " v30.8b, {" a "}, v10.8b\n\t" first " v31.8b, {" b "}, v11.8b\n\t"
#define SAFERPLUS_NEON_NEXT_CHUNK \
  "sub v10.8b, v10.8b, v9.8b\n\t" "sub v11.8b, v11.8b, v9.8b\n\t"
#define SAFERPLUS_NEON_SUBSTITUTION(a, b) \
  "movi v9.8b, #64\n\t" \
  "mov %[t], %[tables]\n\t" \
  SAFERPLUS_NEON_CHUNK("tbl", a, b) SAFERPLUS_NEON_NEXT_CHUNK \
  SAFERPLUS_NEON_CHUNK("tbx", a, b) SAFERPLUS_NEON_NEXT_CHUNK \
  SAFERPLUS_NEON_CHUNK("tbx", a, b) SAFERPLUS_NEON_NEXT_CHUNK \
  SAFERPLUS_NEON_CHUNK("tbx", a, b)
#define SAFERPLUS_NEON_E "v12.16b, v13.16b, v14.16b, v15.16b"
#define SAFERPLUS_NEON_L "v16.16b, v17.16b, v18.16b, v19.16b"
#define SAFERPLUS_NEON_KEY_PAIR \
  "trn1 v4.2s, v16.2s, v19.2s\n\t" "trn2 v5.2s, v16.2s, v19.2s\n\t" \
  "trn1 v6.2s, v17.2s, v18.2s\n\t" "trn2 v7.2s, v17.2s, v18.2s\n\t"
// A shuffle from the pair (s, s+1) into (d, d+1), the indices in i and i+1,
// then a PHT level on (d, d+1), or its inverse.
#define SAFERPLUS_NEON_SHUFFLE(d0, d1, s0, s1, i0, i1) \
  "tbl " d0 ".8b, {" s0 ".16b, " s1 ".16b}, " i0 ".8b\n\t" \
  "tbl " d1 ".8b, {" s0 ".16b, " s1 ".16b}, " i1 ".8b\n\t"
#define SAFERPLUS_NEON_PHT(a, b) \
  "add " b ".8b, " b ".8b, " a ".8b\n\t" "add " a ".8b, " a ".8b, " b ".8b\n\t"
#define SAFERPLUS_NEON_IPHT(a, b) \
  "sub " a ".8b, " a ".8b, " b ".8b\n\t" "sub " b ".8b, " b ".8b, " a ".8b\n\t"
#define SAFERPLUS_NEON_CLOBBERS \
  "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v9", "v10", "v11", "v12", "v13", "v14", \
  "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", \
  "v28", "v29", "v30", "v31", "cc", "memory"
// clang-format on

inline __attribute__((always_inline)) void encode(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  const uint8_t* kp = ks;
  const uint8_t* kf = ks + 16 * length;
  const uint8_t* c = kEncodeConstants.round.step[0].from;
  const uint8_t* t;
  unsigned rounds = length / 2;
  __asm__ __volatile__(
      "ld1 {v20.8b, v21.8b, v22.8b, v23.8b}, [%[c]], #32\n\t"
      "ld1 {v24.8b, v25.8b, v26.8b, v27.8b}, [%[c]], #32\n\t"
      "ld1 {v28.8b, v29.8b}, [%[c]], #16\n\t"
      "ld1 {v0.16b}, [%[in]]\n\t"
      "ld1 {v2.8b, v3.8b}, [%[c]], #16\n\t"
      "tbl v30.8b, {v0.16b}, v2.8b\n\t"
      "tbl v31.8b, {v0.16b}, v3.8b\n\t"
      "1:\n\t"
      "ld4 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[kp]], #32\n\t" SAFERPLUS_NEON_KEY_PAIR
      "eor v10.8b, v30.8b, v4.8b\n\t"
      "add v11.8b, v31.8b, v6.8b\n\t" SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_E, SAFERPLUS_NEON_L)
      "add v0.8b, v30.8b, v5.8b\n\t"
      "eor v1.8b, v31.8b, v7.8b\n\t"
      SAFERPLUS_NEON_SHUFFLE("v30", "v31", "v0", "v1", "v20", "v21") SAFERPLUS_NEON_PHT("v30", "v31")
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v22", "v23") SAFERPLUS_NEON_PHT("v0", "v1")
      SAFERPLUS_NEON_SHUFFLE("v30", "v31", "v0", "v1", "v24", "v25") SAFERPLUS_NEON_PHT("v30", "v31")
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v26", "v27") SAFERPLUS_NEON_PHT("v0", "v1")
      SAFERPLUS_NEON_SHUFFLE("v30", "v31", "v0", "v1", "v28", "v29")
      "subs %w[rounds], %w[rounds], #1\n\t"
      "b.ne 1b\n\t"
      // The output transform, then back to the caller's byte order.
      "ld1 {v0.16b}, [%[kf]]\n\t"
      "ld1 {v20.8b, v21.8b, v22.8b, v23.8b}, [%[c]]\n\t"
      "tbl v2.8b, {v0.16b}, v22.8b\n\t"
      "tbl v3.8b, {v0.16b}, v23.8b\n\t"
      "eor v30.8b, v30.8b, v2.8b\n\t"
      "add v31.8b, v31.8b, v3.8b\n\t"
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v20", "v21")
      "st1 {v0.8b, v1.8b}, [%[out]]\n\t"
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
  __asm__ __volatile__(
      "ld1 {v20.8b, v21.8b, v22.8b, v23.8b}, [%[c]], #32\n\t"
      "ld1 {v24.8b, v25.8b, v26.8b, v27.8b}, [%[c]], #32\n\t"
      "ld1 {v28.8b, v29.8b}, [%[c]], #16\n\t"
      "ld1 {v0.16b}, [%[in]]\n\t"
      "ld1 {v2.8b, v3.8b}, [%[c]], #16\n\t"  // block in
      "tbl v30.8b, {v0.16b}, v2.8b\n\t"
      "tbl v31.8b, {v0.16b}, v3.8b\n\t"
      "ld1 {v0.16b}, [%[kf]]\n\t"
      "ld1 {v2.8b, v3.8b, v4.8b, v5.8b}, [%[c]]\n\t"  // block out (kept), subkey in
      "tbl v6.8b, {v0.16b}, v4.8b\n\t"
      "tbl v7.8b, {v0.16b}, v5.8b\n\t"
      "eor v30.8b, v30.8b, v6.8b\n\t"
      "sub v31.8b, v31.8b, v7.8b\n\t"
      "1:\n\t"
      "ld4 {v16.8b, v17.8b, v18.8b, v19.8b}, [%[kp]]\n\t"
      "sub %[kp], %[kp], #32\n\t" SAFERPLUS_NEON_KEY_PAIR
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v20", "v21") SAFERPLUS_NEON_IPHT("v0", "v1")
      SAFERPLUS_NEON_SHUFFLE("v30", "v31", "v0", "v1", "v22", "v23") SAFERPLUS_NEON_IPHT("v30", "v31")
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v24", "v25") SAFERPLUS_NEON_IPHT("v0", "v1")
      SAFERPLUS_NEON_SHUFFLE("v30", "v31", "v0", "v1", "v26", "v27") SAFERPLUS_NEON_IPHT("v30", "v31")
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v28", "v29")
      "sub v10.8b, v0.8b, v5.8b\n\t"
      "eor v11.8b, v1.8b, v7.8b\n\t"
      SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_L, SAFERPLUS_NEON_E)
      "eor v30.8b, v30.8b, v4.8b\n\t"
      "sub v31.8b, v31.8b, v6.8b\n\t"
      "subs %w[rounds], %w[rounds], #1\n\t"
      "b.ne 1b\n\t"
      SAFERPLUS_NEON_SHUFFLE("v0", "v1", "v30", "v31", "v2", "v3")  // block out
      "st1 {v0.8b, v1.8b}, [%[out]]\n\t"
      : [kp] "+&r"(kp), [c] "+&r"(c), [rounds] "+&r"(rounds), [t] "=&r"(t)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(kf), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_CLOBBERS);
}

}  // namespace saferplus::core::neon::block

#endif
