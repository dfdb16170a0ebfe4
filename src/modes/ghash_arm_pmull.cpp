// GHASH with AArch64 PMULL (the crypto extension): the reflected arithmetic
// of ghash_arm_reflected.h with PMULL for the 64x64 multiplies and two more
// to reduce, by x^63 + x^62 + x^57 and word moves.
//
// This file is compiled for ARMv8-A with the crypto extension and entered
// only where the kernel reports PMULL; it includes nothing whose code the
// compilers could turn into crypto instructions.
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_arm_reflected.h"
#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

struct Pmull {
  static inline uint64x2_t low(uint64x2_t a, uint64x2_t b) {
    return vreinterpretq_u64_p128(vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(a, 0)),
                                            static_cast<poly64_t>(vgetq_lane_u64(b, 0))));
  }
  static inline uint64x2_t high(uint64x2_t a, uint64x2_t b) {
    return vreinterpretq_u64_p128(
        vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
  }
  // The low half folded in twice, 64 bits at a time.
  static inline uint64x2_t reduce(uint64x2_t lo, uint64x2_t hi) {
    const uint64x2_t poly = vdupq_n_u64(kFold);
    uint64x2_t t = veorq_u64(swap_halves(lo), low(lo, poly));
    t = veorq_u64(swap_halves(t), low(t, poly));
    return veorq_u64(hi, t);
  }
};

}  // namespace

void pmull_key_init(uint8_t* key, const uint8_t h[16]) {
  Reflected<Pmull>::key_init(key, h);
}

void pmull_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
  Reflected<Pmull>::blocks(key, y, data, n);
}

}  // namespace saferplus::modes::ghash_impl
