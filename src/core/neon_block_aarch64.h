// One block at a time on AArch64, with intrinsics: the state in two 8-byte
// halves laid out as neon_layout.h describes, e on the XOR half and l on the
// ADD half looked up with TBL/TBX on 64-byte chunks.
#ifndef SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H
#define SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H

#include <arm_neon.h>
#include <stdint.h>

#include "neon_layout.h"
#include "saferplus.h"

#define SAFERPLUS_NEON_INLINE inline __attribute__((always_inline))

namespace saferplus::core::neon::block {

// A constant's address hidden from the optimiser at each use, so that it
// loads the constant where it is used instead of hoisting every load out of
// the loop and keeping more than the register file holds on the stack.
template <typename T>
SAFERPLUS_NEON_INLINE const T* opaque(const T* p) {
  __asm__ __volatile__("" : "+r"(p));
  return p;
}

struct Half2 {
  uint8x8_t lo, hi;
};

SAFERPLUS_NEON_INLINE Half2 load_shuffle(const uint8_t* s) {
  const uint8x16_t v = vld1q_u8(s);
  return {vget_low_u8(v), vget_high_u8(v)};
}

SAFERPLUS_NEON_INLINE Half2 shuffle(Half2 x, Half2 s) {
  const uint8x16_t t = vcombine_u8(x.lo, x.hi);
  return {vqtbl1_u8(t, s.lo), vqtbl1_u8(t, s.hi)};
}

// Subkey pair Ka, Kb at kp (32 bytes) in substitution order: the
// de-interleaving load gives byte classes 0, 1, 2, 3 (mod 4) of Ka and Kb,
// and a 32-bit transpose pairs the classes of each half.
struct KeyPair {
  uint8x8_t a_lo, a_hi, b_lo, b_hi;
};

SAFERPLUS_NEON_INLINE KeyPair load_pair(const uint8_t* kp) {
  const uint8x8x4_t k = vld4_u8(kp);
  const uint32x2x2_t t03 = vtrn_u32(vreinterpret_u32_u8(k.val[0]), vreinterpret_u32_u8(k.val[3]));
  const uint32x2x2_t t12 = vtrn_u32(vreinterpret_u32_u8(k.val[1]), vreinterpret_u32_u8(k.val[2]));
  return {vreinterpret_u8_u32(t03.val[0]), vreinterpret_u8_u32(t12.val[0]),
          vreinterpret_u8_u32(t03.val[1]), vreinterpret_u8_u32(t12.val[1])};
}

// The tables as the substitution reads them: chunk c of e, then chunk c of
// l, for c = 0, 1, ... (32-byte chunks on ARMv7, stored so that one four-way
// de-interleaving load gives the chunk's four 8-byte rows; 64-byte chunks
// on AArch64), so one pointer walks them in order. Computed here from their
// definition: e[i] = 45^i mod 257 (256 as 0), l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  uint8_t exp[256] = {}, log[256] = {};
  unsigned power = 1;
  for (unsigned i = 0; i < 256; ++i) {
    exp[i] = static_cast<uint8_t>(power & 0xFF);
    log[power & 0xFF] = static_cast<uint8_t>(i);
    power = power * 45 % 257;
  }
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned at = 2 * (i & ~63u) | (i & 63);
    constexpr unsigned kChunk = 64;
    t.b[at] = exp[i];
    t.b[at + kChunk] = log[i];
  }
  return t;
}

alignas(64) constexpr ChunkedTables kTables = make_chunked_tables();

// A vector the optimiser may not rewrite in terms of earlier values (it
// would rather keep many constants live than one chain of subtractions).
SAFERPLUS_NEON_INLINE uint8x16_t pinned(uint8x16_t v) {
  __asm__("" : "+w"(v));
  return v;
}

// The substitution: table A (e or l, whichever comes first in each pair of
// chunks) on the low half and B on the high half, or with kSwap the other
// way round, a chunk at a time. Each index is moved down by the chunk size
// between chunks, so exactly one chunk holds it and VTBX leaves the other
// chunks' results alone.
template <bool kSwap>
SAFERPLUS_NEON_INLINE Half2 substitute(Half2 x) {
  const uint8_t* t = opaque(kTables.b);
  uint8x16_t idx = vcombine_u8(x.lo, x.hi);
  const uint8x16_t step = vdupq_n_u8(64);
  const uint8x8_t i_a = kSwap ? vget_high_u8(idx) : vget_low_u8(idx);
  const uint8x8_t i_b = kSwap ? vget_low_u8(idx) : vget_high_u8(idx);
  uint8x8_t a = vqtbl4_u8(vld1q_u8_x4(t), i_a), b = vqtbl4_u8(vld1q_u8_x4(t + 64), i_b);
  for (unsigned c = 1; c < 4; ++c) {
    t += 128;
    idx = pinned(vsubq_u8(idx, step));
    a = vqtbx4_u8(a, vld1q_u8_x4(t), kSwap ? vget_high_u8(idx) : vget_low_u8(idx));
    b = vqtbx4_u8(b, vld1q_u8_x4(t + 64), kSwap ? vget_low_u8(idx) : vget_high_u8(idx));
  }
  return kSwap ? Half2{b, a} : Half2{a, b};
}

// (a, b) -> (2a + b, a + b) with the first bytes low, and its inverse
// (x, y) -> (x - y, 2y - x).
SAFERPLUS_NEON_INLINE Half2 pht(Half2 x) {
  const uint8x8_t hi = vadd_u8(x.hi, x.lo);
  return {vadd_u8(x.lo, hi), hi};
}

SAFERPLUS_NEON_INLINE Half2 ipht(Half2 x) {
  const uint8x8_t lo = vsub_u8(x.lo, x.hi);
  return {lo, vsub_u8(x.hi, lo)};
}

SAFERPLUS_NEON_INLINE Half2 round(Half2 x, const uint8_t* kp, const RoundShuffles& r) {
  const KeyPair k = load_pair(kp);
  const uint8_t* s = opaque(r.step[0].from);
  x = {veor_u8(x.lo, k.a_lo), vadd_u8(x.hi, k.a_hi)};
  x = substitute<false>(x);
  x = {vadd_u8(x.lo, k.b_lo), veor_u8(x.hi, k.b_hi)};
  x = pht(shuffle(x, load_shuffle(s + 0)));
  x = pht(shuffle(x, load_shuffle(s + 16)));
  x = pht(shuffle(x, load_shuffle(s + 32)));
  x = pht(shuffle(x, load_shuffle(s + 48)));
  return shuffle(x, load_shuffle(s + 64));
}

SAFERPLUS_NEON_INLINE Half2 inverse_round(Half2 x, const uint8_t* kp, const RoundShuffles& r) {
  const KeyPair k = load_pair(kp);
  const uint8_t* s = opaque(r.step[0].from);
  x = ipht(shuffle(x, load_shuffle(s + 0)));
  x = ipht(shuffle(x, load_shuffle(s + 16)));
  x = ipht(shuffle(x, load_shuffle(s + 32)));
  x = ipht(shuffle(x, load_shuffle(s + 48)));
  x = shuffle(x, load_shuffle(s + 64));
  x = {vsub_u8(x.lo, k.b_lo), veor_u8(x.hi, k.b_hi)};
  x = substitute<true>(x);
  return {veor_u8(x.lo, k.a_lo), vsub_u8(x.hi, k.a_hi)};
}

SAFERPLUS_NEON_INLINE Half2 load_block(const uint8_t* in, const Shuffle& s) {
  const uint8x16_t b = vld1q_u8(in);
  return shuffle({vget_low_u8(b), vget_high_u8(b)}, load_shuffle(s.from));
}

SAFERPLUS_NEON_INLINE void store_block(uint8_t* out, Half2 x) {
  x = shuffle(x, load_shuffle(kBlockOut.from));
  vst1q_u8(out, vcombine_u8(x.lo, x.hi));
}

SAFERPLUS_NEON_INLINE void encode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  Half2 x = load_block(in, kBlockIn);
  for (unsigned i = 0; i < length / 2; ++i) x = round(x, ks + 32 * i, kForward);
  const Half2 kf = load_block(ks + 16 * length, kSubkeyIn);
  store_block(out, {veor_u8(x.lo, kf.lo), vadd_u8(x.hi, kf.hi)});
}

SAFERPLUS_NEON_INLINE void decode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  Half2 x = load_block(in, kBlockIn);
  const Half2 kf = load_block(ks + 16 * length, kSubkeyIn);
  x = {veor_u8(x.lo, kf.lo), vsub_u8(x.hi, kf.hi)};
  for (unsigned i = length / 2; i-- > 0;) x = inverse_round(x, ks + 32 * i, kInverse);
  store_block(out, x);
}
}  // namespace saferplus::core::neon::block

#endif
