// SPDX-License-Identifier: ISC
// The field arithmetic of the ARM GHASH code (PMULL and NEON), the method of
// the x86-64 code: blocks byte-reversed into registers (x^0 at bit 127), the
// key holding H^i/x so that the carry-less product of reflected values comes
// out whole, eight blocks to a reduction,
//   y <- (y ^ X1) H^8 ^ X2 H^7 ^ ... ^ X8 H,
// Karatsuba products with each power's XORed halves in the key, and a tail
// of m < 8 blocks the same way with H^m..H^1. Each variant supplies its
// 64x64 carry-less multiply and its reduction of the 256-bit sum.
//
// Key layout: H^i/x at byte 16 (i - 1) for i = 1..8, then the XOR of the two
// halves of each at byte 128 + 8 (i - 1).
//
// Everything here has internal linkage: the two files that include it are
// compiled for different instruction sets.
#ifndef SAFERPLUS_MODES_GHASH_ARM_REFLECTED_H
#define SAFERPLUS_MODES_GHASH_ARM_REFLECTED_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

constexpr size_t kArmPowers = 8;
constexpr size_t kArmHalvesOffset = 16 * kArmPowers;
constexpr uint64_t kFold = 0xC200000000000000;  // x^63 + x^62 + x^57, reflected

inline uint64x2_t load_reflected(const uint8_t* p) {
  const uint8x16_t b = vrev64q_u8(vld1q_u8(p));
  return vreinterpretq_u64_u8(vextq_u8(b, b, 8));
}

inline void store_reflected(uint8_t* p, uint64x2_t v) {
  const uint8x16_t b = vrev64q_u8(vreinterpretq_u8_u64(v));
  vst1q_u8(p, vextq_u8(b, b, 8));
}

// An empty asm statement that claims to change v: between blocks it keeps
// the products of one block from being started before the last one's are
// summed, which spills them (products of H, which the stack would keep).
inline void in_register(uint64x2_t& v) {
  __asm__ __volatile__("" : "+w"(v));
}

inline uint64x2_t swap_halves(uint64x2_t v) {
  return vextq_u64(v, v, 1);
}

inline uint64x2_t halves_of(uint64x2_t b) {
  return veorq_u64(b, swap_halves(b));
}

// h / x: shifted up one bit, x^-1 = x^127 + x^6 + x + 1 added under a mask
// of the bit that left.
inline uint64x2_t divide_by_x(uint64x2_t h) {
  const int64x1_t top_bit = vshr_n_s64(vget_high_s64(vreinterpretq_s64_u64(h)), 63);
  const uint64x2_t top = vreinterpretq_u64_s64(vcombine_s64(top_bit, top_bit));
  const uint64x2_t carry = vshrq_n_u64(vextq_u64(vdupq_n_u64(0), h, 1), 63);
  const uint64x2_t shifted = vorrq_u64(vshlq_n_u64(h, 1), carry);
  const uint64x2_t inverse_x = vcombine_u64(vcreate_u64(1), vcreate_u64(kFold));
  return veorq_u64(shifted, vandq_u64(top, inverse_x));
}

struct Sums {
  uint64x2_t lo, hi, mid;
};

// Field products with a variant's 64x64 multiply: F::low(a, b) and
// F::high(a, b) multiply the low and the high words, F::reduce(lo, hi)
// reduces the 256-bit hi:lo.
template <typename F>
struct Reflected {
  // a * b into the sums; b_halves has the XOR of b's halves in its low word.
  static inline void multiply_add(Sums& s, uint64x2_t a, uint64x2_t b, uint64x2_t b_halves) {
    s.lo = veorq_u64(s.lo, F::low(a, b));
    s.hi = veorq_u64(s.hi, F::high(a, b));
    s.mid = veorq_u64(s.mid, F::low(halves_of(a), b_halves));
  }

  static inline uint64x2_t finish(const Sums& s) {
    const uint64x2_t zero = vdupq_n_u64(0);
    const uint64x2_t mid = veorq_u64(s.mid, veorq_u64(s.lo, s.hi));
    const uint64x2_t lo = veorq_u64(s.lo, vextq_u64(zero, mid, 1));  // mid << 64
    const uint64x2_t hi = veorq_u64(s.hi, vextq_u64(mid, zero, 1));  // mid >> 64
    return F::reduce(lo, hi);
  }

  static inline uint64x2_t multiply(uint64x2_t a, uint64x2_t b_over_x) {
    const uint64x2_t zero = vdupq_n_u64(0);
    Sums s{zero, zero, zero};
    multiply_add(s, a, b_over_x, halves_of(b_over_x));
    return finish(s);
  }

  static inline uint64x2_t batch(const uint8_t* key, uint64x2_t acc, const uint8_t* data,
                                 size_t m) {
    const uint64x2_t zero = vdupq_n_u64(0);
    Sums s{zero, zero, zero};
    for (size_t j = 0; j < m; ++j) {
      uint64x2_t x = load_reflected(data + 16 * j);
      if (j == 0) x = veorq_u64(x, acc);
      in_register(x);
      const size_t power = m - 1 - j;  // H^(m - j)
      const uint8_t* halves = key + kArmHalvesOffset + 8 * power;
      multiply_add(s, x, vreinterpretq_u64_u8(vld1q_u8(key + 16 * power)),
                   vcombine_u64(vreinterpret_u64_u8(vld1_u8(halves)), vcreate_u64(0)));
      in_register(s.lo);
      in_register(s.hi);
      in_register(s.mid);
    }
    return finish(s);
  }

  static void key_init(uint8_t* key, const uint8_t h[16]) {
    const uint64x2_t h1 = divide_by_x(load_reflected(h));
    uint64x2_t power = h1;
    for (size_t i = 0; i < kArmPowers; ++i) {
      vst1q_u8(key + 16 * i, vreinterpretq_u8_u64(power));
      vst1_u8(key + kArmHalvesOffset + 8 * i, vreinterpret_u8_u64(vget_low_u64(halves_of(power))));
      // (H^i / x) * H = H^(i+1) / x.
      power = multiply(power, h1);
    }
  }

  static void blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
    uint64x2_t acc = load_reflected(y);
    for (; n >= kArmPowers; n -= kArmPowers, data += 16 * kArmPowers) {
      acc = batch(opaque(key), acc, data, kArmPowers);
    }
    if (n > 0) acc = batch(key, acc, data, n);
    store_reflected(y, acc);
  }
};

}  // namespace
}  // namespace saferplus::modes::ghash_impl

#endif
