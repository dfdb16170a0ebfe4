// SPDX-License-Identifier: ISC
// GHASH with PMULL (VMULL.P64 in AArch32), the ARMv8 crypto extension, on
// AArch64 and on ARMv8 CPUs running 32-bit code (Android's armeabi-v7a apps
// on 64-bit phones): the reflected arithmetic of ghash_arm_reflected.h with
// PMULL for the 64x64 multiplies and two more to reduce, by
// x^63 + x^62 + x^57 and word moves.
//
// On AArch64 this file is compiled for ARMv8-A with the crypto extension
// (everything it includes has internal linkage, so none of its code stands
// in for the rest of the library's); 32-bit builds keep their own target
// (ARMv7-A: the library's build attributes stay those of ARMv7) and write
// VMULL.P64 in an asm statement that enables the crypto extension for that
// instruction alone. Either is entered only where the kernel reports PMULL.
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_arm_reflected.h"
#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

#if !defined(__aarch64__)
inline uint64x2_t vmull_p64_armv8(uint64x1_t a, uint64x1_t b) {
  uint64x2_t r;
  __asm__(
      ".arch armv8-a\n\t.fpu crypto-neon-fp-armv8\n\t"
      "vmull.p64 %q0, %P1, %P2\n\t"
      ".arch armv7-a\n\t.fpu neon"
      : "=w"(r)
      : "w"(a), "w"(b));
  return r;
}
#endif

struct Pmull {
#if defined(__aarch64__)
  static inline uint64x2_t low(uint64x2_t a, uint64x2_t b) {
    return vreinterpretq_u64_p128(vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(a, 0)),
                                            static_cast<poly64_t>(vgetq_lane_u64(b, 0))));
  }
  static inline uint64x2_t high(uint64x2_t a, uint64x2_t b) {
    return vreinterpretq_u64_p128(
        vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
  }
#else
  static inline uint64x2_t low(uint64x2_t a, uint64x2_t b) {
    return vmull_p64_armv8(vget_low_u64(a), vget_low_u64(b));
  }
  static inline uint64x2_t high(uint64x2_t a, uint64x2_t b) {
    return vmull_p64_armv8(vget_high_u64(a), vget_high_u64(b));
  }
#endif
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
