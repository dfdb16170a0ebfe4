// SPDX-License-Identifier: ISC
// GHASH with plain NEON, for ARM CPUs without PMULL (every ARMv7-A, and
// AArch64 ones without the crypto extension): the reflected arithmetic of
// ghash_arm_reflected.h with each 64x64 carry-less multiply made of 8x8
// polynomial multiplies (VMULL.P8, eight byte products per instruction):
// the byte products on the diagonal in one, those one to four bytes off it
// in eight more against the operands rotated by bytes, each pair of
// diagonals summed, its wrapped-around bytes masked into place and rotated
// to its offset. The 256-bit sum is reduced by shifts and XORs. Nothing
// leaves the vector registers, and no table is involved.
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_arm_reflected.h"
#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

inline uint8x16_t pmull8(uint8x8_t a, uint8x8_t b) {
  return vreinterpretq_u8_p16(vmull_p8(vreinterpret_p8_u8(a), vreinterpret_p8_u8(b)));
}

// sum.lo ^= sum.hi; sum.hi &= mask; sum.lo ^= sum.hi: the high half's bytes
// above the mask wrap into the low half.
inline uint8x16_t fold_wrapped(uint8x16_t t, uint64_t mask) {
  uint8x8_t lo = vget_low_u8(t), hi = vget_high_u8(t);
  lo = veor_u8(lo, hi);
  hi = vand_u8(hi, vreinterpret_u8_u64(vcreate_u64(mask)));
  lo = veor_u8(lo, hi);
  return vcombine_u8(lo, hi);
}

// The carry-less 128-bit product of the 64-bit a and b.
inline uint64x2_t clmul64(uint8x8_t a, uint8x8_t b) {
  const uint8x16_t d = pmull8(a, b);
  // Diagonals one to four bytes off, in pairs (the last one alone).
  uint8x16_t t0 = veorq_u8(pmull8(vext_u8(a, a, 1), b), pmull8(a, vext_u8(b, b, 1)));
  uint8x16_t t1 = veorq_u8(pmull8(vext_u8(a, a, 2), b), pmull8(a, vext_u8(b, b, 2)));
  uint8x16_t t2 = veorq_u8(pmull8(vext_u8(a, a, 3), b), pmull8(a, vext_u8(b, b, 3)));
  uint8x16_t t3 = pmull8(a, vext_u8(b, b, 4));
  t0 = fold_wrapped(t0, 0x0000FFFFFFFFFFFF);
  t1 = fold_wrapped(t1, 0x00000000FFFFFFFF);
  t2 = fold_wrapped(t2, 0x000000000000FFFF);
  t3 = vcombine_u8(veor_u8(vget_low_u8(t3), vget_high_u8(t3)), vdup_n_u8(0));
  // Each to its offset: one to four bytes up, by rotation.
  t0 = vextq_u8(t0, t0, 15);
  t1 = vextq_u8(t1, t1, 14);
  t2 = vextq_u8(t2, t2, 13);
  t3 = vextq_u8(t3, t3, 12);
  return vreinterpretq_u64_u8(veorq_u8(veorq_u8(d, veorq_u8(t0, t1)), veorq_u8(t2, t3)));
}

struct Neon {
  static inline uint64x2_t low(uint64x2_t a, uint64x2_t b) {
    return clmul64(vreinterpret_u8_u64(vget_low_u64(a)), vreinterpret_u8_u64(vget_low_u64(b)));
  }
  static inline uint64x2_t high(uint64x2_t a, uint64x2_t b) {
    return clmul64(vreinterpret_u8_u64(vget_high_u64(a)), vreinterpret_u8_u64(vget_high_u64(b)));
  }
  // The low half (lo = v1:v0, x^128 and up) folded in twice by
  // x^128 = x^7 + x^2 + x + 1 in the reflected order: v0 into v2:v1, then
  // v1 into v3:v2 (hi = v3:v2), each fold one word shifted by per-lane
  // amounts (up into the lower word, down into the upper), so that the
  // compilers keep it in vector registers rather than make it scalar code.
  static inline uint64x2_t fold(uint64x2_t w, uint64x2_t into) {
    const int64x2_t by1 = vcombine_s64(vcreate_s64(63), vcreate_s64(static_cast<uint64_t>(-1)));
    const int64x2_t by2 = vcombine_s64(vcreate_s64(62), vcreate_s64(static_cast<uint64_t>(-2)));
    const int64x2_t by7 = vcombine_s64(vcreate_s64(57), vcreate_s64(static_cast<uint64_t>(-7)));
    const uint64x2_t upper = vcombine_u64(vcreate_u64(0), vcreate_u64(~uint64_t{0}));
    const uint64x2_t t = veorq_u64(vshlq_u64(w, by1), vshlq_u64(w, by2));
    return veorq_u64(into, veorq_u64(veorq_u64(t, vshlq_u64(w, by7)), vandq_u64(w, upper)));
  }
  static inline uint64x2_t reduce(uint64x2_t lo, uint64x2_t hi) {
    // v0 into v2:v1, held as [v1, v2].
    const uint64x2_t m = fold(vdupq_lane_u64(vget_low_u64(lo), 0), vextq_u64(lo, hi, 1));
    // v1 into v3:v2, held as [v2, v3].
    return fold(vdupq_lane_u64(vget_low_u64(m), 0),
                vcombine_u64(vget_high_u64(m), vget_high_u64(hi)));
  }
};

}  // namespace

void neon_key_init(uint8_t* key, const uint8_t h[16]) {
  Reflected<Neon>::key_init(key, h);
}

void neon_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
  Reflected<Neon>::blocks(key, y, data, n);
}

}  // namespace saferplus::modes::ghash_impl
