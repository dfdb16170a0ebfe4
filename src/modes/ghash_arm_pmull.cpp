// GHASH with AArch64 PMULL (the crypto extension), the method of the x86-64
// PCLMULQDQ code: blocks byte-reversed into registers (x^0 at bit 127), the
// key holding H^i/x so that the carry-less product of reflected values comes
// out whole, eight blocks to a reduction,
//   y <- (y ^ X1) H^8 ^ X2 H^7 ^ ... ^ X8 H,
// Karatsuba products with each power's XORed halves in the key, and the
// 256-bit sum reduced by two folds by x^63 + x^62 + x^57 and word moves. A
// tail of m < 8 blocks runs the same way with H^m..H^1.
//
// This file is compiled for ARMv8-A with the crypto extension and entered
// only where the kernel reports PMULL; it includes nothing whose code the
// compilers could turn into crypto instructions.
//
// Key layout: H^i/x at byte 16 (i - 1) for i = 1..8, then the XOR of the two
// halves of each at byte 128 + 8 (i - 1).
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

constexpr size_t kPowers = 8;
constexpr size_t kHalvesOffset = 16 * kPowers;
constexpr uint64_t kFold = 0xC200000000000000;  // x^63 + x^62 + x^57, reflected

inline uint64x2_t load_reflected(const uint8_t* p) {
  const uint8x16_t b = vrev64q_u8(vld1q_u8(p));
  return vreinterpretq_u64_u8(vextq_u8(b, b, 8));
}

inline void store_reflected(uint8_t* p, uint64x2_t v) {
  const uint8x16_t b = vrev64q_u8(vreinterpretq_u8_u64(v));
  vst1q_u8(p, vextq_u8(b, b, 8));
}

inline uint64x2_t swap_halves(uint64x2_t v) {
  return vextq_u64(v, v, 1);
}

// Carry-less products of the low and of the high words.
inline uint64x2_t clmul_lo(uint64x2_t a, uint64x2_t b) {
  return vreinterpretq_u64_p128(vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(a, 0)),
                                          static_cast<poly64_t>(vgetq_lane_u64(b, 0))));
}
inline uint64x2_t clmul_hi(uint64x2_t a, uint64x2_t b) {
  return vreinterpretq_u64_p128(vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
}

struct Sums {
  uint64x2_t lo, hi, mid;
};

// a * b into the sums; b_halves has the XOR of b's halves in its low word.
inline void multiply_add(Sums& s, uint64x2_t a, uint64x2_t b, uint64x2_t b_halves) {
  s.lo = veorq_u64(s.lo, clmul_lo(a, b));
  s.hi = veorq_u64(s.hi, clmul_hi(a, b));
  s.mid = veorq_u64(s.mid, clmul_lo(veorq_u64(a, swap_halves(a)), b_halves));
}

inline uint64x2_t reduce(uint64x2_t lo, uint64x2_t hi) {
  const uint64x2_t poly = vdupq_n_u64(kFold);
  uint64x2_t t = veorq_u64(swap_halves(lo), clmul_lo(lo, poly));
  t = veorq_u64(swap_halves(t), clmul_lo(t, poly));
  return veorq_u64(hi, t);
}

inline uint64x2_t finish(const Sums& s) {
  const uint64x2_t zero = vdupq_n_u64(0);
  const uint64x2_t mid = veorq_u64(s.mid, veorq_u64(s.lo, s.hi));
  const uint64x2_t lo = veorq_u64(s.lo, vextq_u64(zero, mid, 1));  // mid << 64
  const uint64x2_t hi = veorq_u64(s.hi, vextq_u64(mid, zero, 1));  // mid >> 64
  return reduce(lo, hi);
}

inline uint64x2_t halves_of(uint64x2_t b) {
  return veorq_u64(b, swap_halves(b));
}

inline uint64x2_t multiply(uint64x2_t a, uint64x2_t b_over_x) {
  const uint64x2_t zero = vdupq_n_u64(0);
  Sums s{zero, zero, zero};
  multiply_add(s, a, b_over_x, halves_of(b_over_x));
  return finish(s);
}

// h / x: shifted up one bit, x^-1 = x^127 + x^6 + x + 1 added under a mask
// of the bit that left.
inline uint64x2_t divide_by_x(uint64x2_t h) {
  const uint64x2_t top =
      vreinterpretq_u64_s64(vdupq_laneq_s64(vshrq_n_s64(vreinterpretq_s64_u64(h), 63), 1));
  const uint64x2_t carry = vshrq_n_u64(vextq_u64(vdupq_n_u64(0), h, 1), 63);
  const uint64x2_t shifted = vorrq_u64(vshlq_n_u64(h, 1), carry);
  const uint64x2_t inverse_x = vcombine_u64(vcreate_u64(1), vcreate_u64(kFold));
  return veorq_u64(shifted, vandq_u64(top, inverse_x));
}

inline uint64x2_t batch(const uint8_t* key, uint64x2_t acc, const uint8_t* data, size_t m) {
  const uint64x2_t zero = vdupq_n_u64(0);
  Sums s{zero, zero, zero};
  for (size_t j = 0; j < m; ++j) {
    uint64x2_t x = load_reflected(data + 16 * j);
    if (j == 0) x = veorq_u64(x, acc);
    const size_t power = m - 1 - j;  // H^(m - j)
    multiply_add(
        s, x, vld1q_u64(reinterpret_cast<const uint64_t*>(key + 16 * power)),
        vcombine_u64(vld1_u64(reinterpret_cast<const uint64_t*>(key + kHalvesOffset + 8 * power)),
                     vcreate_u64(0)));
  }
  return finish(s);
}

}  // namespace

void pmull_key_init(uint8_t* key, const uint8_t h[16]) {
  const uint64x2_t h1 = divide_by_x(load_reflected(h));
  uint64x2_t power = h1;
  for (size_t i = 0; i < kPowers; ++i) {
    vst1q_u64(reinterpret_cast<uint64_t*>(key + 16 * i), power);
    vst1_u64(reinterpret_cast<uint64_t*>(key + kHalvesOffset + 8 * i),
             vget_low_u64(halves_of(power)));
    power = multiply(power, h1);
  }
}

void pmull_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
  uint64x2_t acc = load_reflected(y);
  for (; n >= kPowers; n -= kPowers, data += 16 * kPowers) acc = batch(key, acc, data, kPowers);
  if (n > 0) acc = batch(key, acc, data, n);
  store_reflected(y, acc);
}

}  // namespace saferplus::modes::ghash_impl
