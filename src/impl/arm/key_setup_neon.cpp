// SPDX-License-Identifier: ISC
// Key setup with NEON, so that no key byte passes through a core register:
// the key is loaded, reversed and folded into its parity byte in vector
// registers, the doubled key register is kept in a stack buffer written and
// read by vector stores and loads only, and every subkey is one unaligned
// 16-byte load from it, a byte rotation (shift left, shift right and
// insert) and the addition of its bias row. Only the length (public) is
// handled in core registers, and only it steers a branch or an address.
#include <arm_neon.h>
#include <stdint.h>

#include "core/record.h"
#include "core/subkey_bias.h"
#include "saferplus.h"

namespace saferplus::core::neon {
namespace {

// A vector the optimiser must keep in a vector register (it would otherwise
// be free to turn a load and a store into a copy through core registers).
inline __attribute__((always_inline)) uint8x16_t in_vector(uint8x16_t v) {
  __asm__("" : "+w"(v));
  return v;
}

inline __attribute__((always_inline)) uint8x8_t in_vector(uint8x8_t v) {
  __asm__("" : "+w"(v));
  return v;
}

// Subkey K(j+2): register bytes j+1 .. j+16, each rotated left by R bits,
// plus bias row j.
template <unsigned R>
inline __attribute__((always_inline)) void expand_subkey(unsigned j, const uint8_t* reg,
                                                         uint8_t* dst) {
  uint8x16_t x = in_vector(vld1q_u8(reg + j + 1));
  if constexpr (R != 0) x = vsriq_n_u8(vshlq_n_u8(x, R), x, 8 - R);
  vst1q_u8(dst, vaddq_u8(x, vld1q_u8(kBias.row[j])));
}

}  // namespace

__attribute__((noinline)) void expand_key_neon(const uint8_t* key, unsigned length, uint8_t* ks) {
  // k[0..L-1] the key reversed, k[L] its parity, then the same again. The
  // parity is folded so that every lane holds it, and stored as a whole
  // vector before the second copy of the key overwrites all but its first
  // byte. (Every value passes through in_vector on its way to memory, so
  // that no loop can be turned into a call to memcpy.)
  alignas(16) uint8_t reg[80];
  uint8x8_t parity = vdup_n_u8(0);
  for (unsigned m = 0; m < length; m += 8) {
    const uint8x8_t w = in_vector(vrev64_u8(vld1_u8(key + length - 8 - m)));
    vst1_u8(reg + m, w);
    parity = veor_u8(parity, w);
  }
  parity = veor_u8(parity, vext_u8(parity, parity, 4));
  parity = veor_u8(parity, vext_u8(parity, parity, 2));
  parity = in_vector(veor_u8(parity, vext_u8(parity, parity, 1)));
  vst1_u8(reg + length, parity);
  vst1_u8(reg + 2 * length + 1, parity);
  for (unsigned m = 0; m < length; m += 8) {
    vst1_u8(reg + length + 1 + m, in_vector(vld1_u8(reg + m)));
  }

  vst1q_u8(ks, in_vector(vld1q_u8(reg)));  // K1
  for (unsigned j = 0; j < length; j += 8) {
    expand_subkey<3>(j + 0, reg, ks + 16 * (j + 1));
    expand_subkey<6>(j + 1, reg, ks + 16 * (j + 2));
    expand_subkey<1>(j + 2, reg, ks + 16 * (j + 3));
    expand_subkey<4>(j + 3, reg, ks + 16 * (j + 4));
    expand_subkey<7>(j + 4, reg, ks + 16 * (j + 5));
    expand_subkey<2>(j + 5, reg, ks + 16 * (j + 6));
    expand_subkey<5>(j + 6, reg, ks + 16 * (j + 7));
    expand_subkey<0>(j + 7, reg, ks + 16 * (j + 8));
  }
  ks[kLengthOffset] = static_cast<uint8_t>(length);

  const uint8x16_t zero = in_vector(vdupq_n_u8(0));
  for (unsigned i = 0; i < sizeof reg; i += 16) vst1q_u8(reg + i, zero);
  __asm__ __volatile__("" : : "r"(reg) : "memory");
}

}  // namespace saferplus::core::neon
