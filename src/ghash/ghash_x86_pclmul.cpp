// SPDX-License-Identifier: ISC
// GHASH with PCLMULQDQ (the field arithmetic in ghash_x86_clmul.h). Eight
// blocks share one reduction:
//   y <- (y ^ X1) H^8 ^ X2 H^7 ^ ... ^ X8 H
// with the powers H^1..H^8 (each divided by x) in the key, and a tail of m
// blocks the same way with H^m..H^1. Products are Karatsuba, three
// multiplies, with the XOR of each power's halves in the key too.
//
// Key layout: H^i/x at byte 16 (i - 1) for i = 1..8, then the XOR of the two
// halves of each at byte 128 + 8 (i - 1).
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_variants.h"
#include "ghash_x86_clmul.h"
#include "support/clear_registers.h"

namespace saferplus::modes::ghash_impl {
namespace {

using namespace x86;

constexpr size_t kPowers = 8;
constexpr size_t kHalvesOffset = 16 * kPowers;

// y <- (y ^ X1) H^m ^ X2 H^(m-1) ^ ... ^ Xm H, for m = 1..8.
SAFERPLUS_PCLMUL inline __m128i batch(const uint8_t* key, __m128i acc, const uint8_t* data,
                                      size_t m, __m128i rev) {
  Sums s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (size_t j = 0; j < m; ++j) {
    __m128i x = load_reflected(data + 16 * j, rev);
    if (j == 0) x = _mm_xor_si128(x, acc);
    in_register(x);
    const size_t power = m - 1 - j;  // H^(m - j)
    multiply_add(
        s, x, _mm_load_si128(reinterpret_cast<const __m128i*>(key + 16 * power)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + kHalvesOffset + 8 * power)));
    in_register(s.lo);
    in_register(s.hi);
    in_register(s.mid);
  }
  return finish(s);
}

}  // namespace

SAFERPLUS_PCLMUL void pclmul_key_init(uint8_t* key, const uint8_t h[16]) {
  const __m128i rev = reverse_mask();
  const __m128i h1 = divide_by_x(load_reflected(h, rev));
  __m128i power = h1;
  for (size_t i = 0; i < kPowers; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(key + 16 * i), power);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(key + kHalvesOffset + 8 * i), halves_of(power));
    // (H^i / x) * H = H^(i+1) / x.
    power = multiply(power, h1);
  }
  core::clear_sse_registers();
}

SAFERPLUS_PCLMUL void pclmul_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data,
                                    size_t n) {
  const __m128i rev = reverse_mask();
  __m128i acc = load_reflected(y, rev);
  // Whole batches with the loop unrolled by the compiler (a constant
  // count), then the tail of fewer blocks.
  for (; n >= kPowers; n -= kPowers, data += 16 * kPowers) {
    acc = batch(opaque(key), acc, data, kPowers, rev);
  }
  if (n > 0) acc = batch(key, acc, data, n, rev);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm_shuffle_epi8(acc, rev));
  core::clear_sse_registers();
}

}  // namespace saferplus::modes::ghash_impl
