// SPDX-License-Identifier: ISC
// Key setup: expands a 16-, 24- or 32-byte key into the record's subkeys.
//
// The key register k[0..L] is the key reversed plus a parity byte. Subkey
// K(j+2) is 16 consecutive register bytes starting at k[j+1] (wrapping past
// k[L]), each rotated left by 3(j+1) bits and biased by a constant byte.
//
// Two observations make this cheap. The register is kept twice over, so the
// wrap disappears and every subkey is two unaligned 64-bit loads. And the
// rotations accumulate in steps of 3 bits, which return to 0 after eight
// subkeys; since every key length is a multiple of 8, the subkeys come in
// groups of eight with rotation amounts 3, 6, 1, 4, 7, 2, 5, 0 known at
// compile time, applied to whole words with masks.
#include <stdint.h>

#if defined(SAFERPLUS_X86_SIMD)
#include <emmintrin.h>
#elif defined(SAFERPLUS_ARM_NEON)
#include <arm_neon.h>
#endif

#include "implementation.h"
#include "key_schedule.h"
#include "record.h"
#include "saferplus.h"
#include "subkey_bias.h"
#include "support/clear_registers.h"
#include "support/unaligned.h"
#include "support/wipe.h"

namespace saferplus::core {
namespace {

#if !defined(SAFERPLUS_X86_SIMD) && !defined(SAFERPLUS_ARM_NEON)
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// Each of the eight bytes rotated left by r bits (0 <= r < 8).
inline uint64_t rotate_bytes(uint64_t w, unsigned r) {
  const uint64_t high = kOnes * ((0xFFu << r) & 0xFFu);
  return ((w << r) & high) | ((w >> (8 - r)) & ~high);
}

// Eight byte-wise additions modulo 256: add the low seven bits of each byte,
// where no carry can cross into the next byte, then set each top bit by XOR.
inline uint64_t add_bytes(uint64_t a, uint64_t b) {
  return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & ~kLow7);
}
#endif

// Subkey K(j+2) into dst from the doubled register, rotated by
// R = 3(j+1) mod 8.
#if defined(SAFERPLUS_X86_SIMD)
// On x86-64 the whole subkey is one SSE2 register (SSE2 is part of the
// architecture, so no CPU check is needed): 16-bit shifts with byte masks
// rotate every byte, and PADDB adds the bias bytes without carries.
template <unsigned R>
inline void expand_subkey(unsigned j, const uint8_t* reg, uint8_t* dst) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg + j + 1));
  if constexpr (R != 0) {
    const __m128i high = _mm_set1_epi8(static_cast<char>((0xFFu << R) & 0xFFu));
    x = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, R), high),
                     _mm_andnot_si128(high, _mm_srli_epi16(x, 8 - R)));
  }
  x = _mm_add_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBias.row[j])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
}
#elif defined(SAFERPLUS_ARM_NEON)
// Where NEON is built, the whole subkey is one NEON register likewise (a
// shift left, and a shift right that inserts, rotate every byte): a few
// instructions where 32-bit ARM takes some seventy on words, for every
// subkey the Bluetooth functions make.
template <unsigned R>
inline void expand_subkey(unsigned j, const uint8_t* reg, uint8_t* dst) {
  uint8x16_t x = vld1q_u8(reg + j + 1);
  if constexpr (R != 0) x = vsriq_n_u8(vshlq_n_u8(x, R), x, 8 - R);
  vst1q_u8(dst, vaddq_u8(x, vld1q_u8(kBias.row[j])));
}
#else
template <unsigned R>
inline void expand_subkey(unsigned j, const uint8_t* reg, uint8_t* dst) {
  const uint8_t* src = reg + j + 1;
#if UINTPTR_MAX == 0xFFFFFFFFu
  // Hidden from the optimiser on 32-bit targets, so that it reads each
  // subkey's 16 register bytes afresh rather than keep the words shared by
  // neighbouring subkeys live across all eight of a group: there that
  // spills key words to stack slots no wipe can reach (and costs more than
  // the loads). 64-bit targets have the registers for it.
  __asm__("" : "+r"(src));
#endif
  store64(dst, add_bytes(rotate_bytes(load64(src), R), load64(kBias.row[j])));
  store64(dst + 8, add_bytes(rotate_bytes(load64(src + 8), R), load64(kBias.row[j] + 8)));
}
#endif

}  // namespace

// k[0..L] is the reversed key and its parity byte; k[L+1..2L+1] repeats it.
// The key is taken eight bytes at a time (every length is a multiple of 8),
// each word byte-swapped into place.
void load_key_register(const uint8_t* key, unsigned length, KeyRegister& reg) {
  uint64_t parity = 0;
  for (unsigned m = 0; m < length; m += 8) {
    const uint64_t w = __builtin_bswap64(load64(key + length - 8 - m));
    store64(reg.k + m, w);
    store64(reg.k + length + 1 + m, w);
    parity ^= w;
  }
  parity ^= parity >> 32;
  parity ^= parity >> 16;
  parity ^= parity >> 8;
  reg.k[length] = reg.k[2 * length + 1] = static_cast<uint8_t>(parity);
}

void subkey(const KeyRegister& reg, unsigned n, uint8_t* out) {
  if (n == 1) {
    __builtin_memcpy(out, reg.k, 16);
    return;
  }
  const unsigned j = n - 2;
  switch (3 * (j + 1) % 8) {
    case 3:
      return expand_subkey<3>(j, reg.k, out);
    case 6:
      return expand_subkey<6>(j, reg.k, out);
    case 1:
      return expand_subkey<1>(j, reg.k, out);
    case 4:
      return expand_subkey<4>(j, reg.k, out);
    case 7:
      return expand_subkey<7>(j, reg.k, out);
    case 2:
      return expand_subkey<2>(j, reg.k, out);
    case 5:
      return expand_subkey<5>(j, reg.k, out);
    default:
      return expand_subkey<0>(j, reg.k, out);
  }
}

}  // namespace saferplus::core

namespace saferplus::core {

// The portable key setup, out of line so that safer_init carries only the
// frame of the key setup it calls.
void expand_key_portable(const uint8_t* key, unsigned length, uint8_t* ks) {
  // All of the key is read here, before the first byte of the record is
  // written, so a key that lies inside the record is taken as it stood.
  KeyRegister reg;
  load_key_register(key, length, reg);

  subkey(reg, 1, ks);  // K1: the first 16 bytes of the reversed key
  for (unsigned j = 0; j < length; j += 8) {
    expand_subkey<3>(j + 0, reg.k, ks + 16 * (j + 1));
    expand_subkey<6>(j + 1, reg.k, ks + 16 * (j + 2));
    expand_subkey<1>(j + 2, reg.k, ks + 16 * (j + 3));
    expand_subkey<4>(j + 3, reg.k, ks + 16 * (j + 4));
    expand_subkey<7>(j + 4, reg.k, ks + 16 * (j + 5));
    expand_subkey<2>(j + 5, reg.k, ks + 16 * (j + 6));
    expand_subkey<5>(j + 6, reg.k, ks + 16 * (j + 7));
    expand_subkey<0>(j + 7, reg.k, ks + 16 * (j + 8));
  }
  ks[kLengthOffset] = static_cast<uint8_t>(length);

  secure_wipe(reg.k, sizeof reg.k);
  clear_sse_registers();
}

}  // namespace saferplus::core

extern "C" int32_t safer_init(const uint8_t* key, int32_t keylen, uint8_t* ks) {
  using namespace saferplus::core;
  if (!is_key_length(keylen)) return 0;
  const unsigned length = static_cast<unsigned>(keylen);
  const auto expand = active_implementation().expand_key;
  if (expand != nullptr) {
    expand(key, length, ks);
  } else {
    expand_key_portable(key, length, ks);
  }
  return 1;
}
