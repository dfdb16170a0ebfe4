// SPDX-License-Identifier: ISC
// GHASH with VPCLMULQDQ on 512-bit registers: four blocks to a register,
// sixteen blocks to a reduction,
//   y <- (y ^ X1) H^16 ^ X2 H^15 ^ ... ^ X16 H,
// each product in four multiplies (the two cross products summed), the
// three parts of the sixteen summed lane by lane and then across the lanes,
// and reduced once in a 128-bit register (ghash_x86_clmul.h). A tail of
// m < 16 blocks runs the same way with H^m..H^1, its loads masked to its
// length; fewer than four in 128-bit registers.
//
// Key layout: H^i/x at byte 16 (16 - i), so that block p of a batch of m
// finds its power H^(m-p) at byte 16 (16 - m + p), four to a 64-byte load
// (unaligned: the key is aligned to 16 bytes only).
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "ghash_variants.h"
#include "ghash_x86_clmul.h"
#include "support/clear_registers.h"

#define SAFERPLUS_VPCLMUL \
  __attribute__((target("pclmul,ssse3,avx512f,avx512bw,avx512vl,vpclmulqdq")))

namespace saferplus::modes::ghash_impl {
namespace {

using namespace x86;

constexpr size_t kPowers = 16;

struct WideSums {
  __m512i lo, hi, mid;
};

SAFERPLUS_VPCLMUL inline void multiply_add(WideSums& s, __m512i a, __m512i b) {
  s.lo = _mm512_xor_si512(s.lo, _mm512_clmulepi64_epi128(a, b, 0x00));
  s.hi = _mm512_xor_si512(s.hi, _mm512_clmulepi64_epi128(a, b, 0x11));
  // Two XORs rather than one VPTERNLOGQ, which MemorySanitizer (the
  // constant-time check) does not model; the compilers merge them anyway.
  s.mid = _mm512_xor_si512(s.mid, _mm512_xor_si512(_mm512_clmulepi64_epi128(a, b, 0x01),
                                                   _mm512_clmulepi64_epi128(a, b, 0x10)));
}

SAFERPLUS_VPCLMUL inline __m128i sum_lanes(__m512i v) {
  // The zero-masked extracts: gcc 12 warns about the plain ones, which pass
  // it an undefined operand.
  const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, v, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xF, v, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

SAFERPLUS_VPCLMUL inline __m128i finish(const WideSums& s) {
  const __m512i lo = _mm512_xor_si512(s.lo, _mm512_bslli_epi128(s.mid, 8));
  const __m512i hi = _mm512_xor_si512(s.hi, _mm512_bsrli_epi128(s.mid, 8));
  return reduce(sum_lanes(lo), sum_lanes(hi));
}

// Bytes valid in the 64-byte group g of a batch of m blocks.
inline __mmask64 group_mask(size_t m, size_t g) {
  const size_t bytes = 16 * m - 64 * g;
  return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

// A tail of m < 4 blocks in 128-bit registers (no masks, no lane sums):
// shorter than the masked 512-bit code for the single blocks GCM hashes
// (a short AAD, the lengths).
SAFERPLUS_VPCLMUL inline __m128i short_batch(const uint8_t* key, __m128i acc, const uint8_t* data,
                                             size_t m, __m128i rev) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128(), mid = _mm_setzero_si128();
  for (size_t j = 0; j < m; ++j) {
    __m128i x = load_reflected(data + 16 * j, rev);
    if (j == 0) x = _mm_xor_si128(x, acc);
    const __m128i k =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16 * (kPowers - m + j)));
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x, k, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x, k, 0x11));
    mid = _mm_xor_si128(
        mid, _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x01), _mm_clmulepi64_si128(x, k, 0x10)));
  }
  return reduce(_mm_xor_si128(lo, _mm_slli_si128(mid, 8)),
                _mm_xor_si128(hi, _mm_srli_si128(mid, 8)));
}

}  // namespace

SAFERPLUS_VPCLMUL void vpclmul_key_init(uint8_t* key, const uint8_t h[16]) {
  const __m128i h1 = divide_by_x(load_reflected(h, reverse_mask()));
  __m128i power = h1;
  for (size_t i = 1; i <= kPowers; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(key + 16 * (kPowers - i)), power);
    power = multiply(power, h1);
  }
  core::clear_avx512_registers();
}

SAFERPLUS_VPCLMUL void vpclmul_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data,
                                      size_t n) {
  const __m128i rev = reverse_mask();
  const __m512i rev4 = _mm512_set_epi64(0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                                        0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                                        0x0001020304050607, 0x08090A0B0C0D0E0F);
  __m128i acc = load_reflected(y, rev);
  for (; n >= kPowers; n -= kPowers, data += 16 * kPowers) {
    WideSums s{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (size_t g = 0; g < kPowers / 4; ++g) {
      __m512i x = _mm512_shuffle_epi8(_mm512_loadu_si512(data + 64 * g), rev4);
      if (g == 0) x = _mm512_xor_si512(x, _mm512_zextsi128_si512(acc));
      multiply_add(s, x, _mm512_loadu_si512(opaque(key) + 64 * g));
    }
    acc = finish(s);
  }
  if (n > 0 && n < 4) {
    acc = short_batch(key, acc, data, n, rev);
  } else if (n > 0) {
    const uint8_t* powers = key + 16 * (kPowers - n);
    WideSums s{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (size_t g = 0; 4 * g < n; ++g) {
      const __mmask64 mask = group_mask(n, g);
      __m512i x = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(mask, data + 64 * g), rev4);
      if (g == 0) x = _mm512_xor_si512(x, _mm512_zextsi128_si512(acc));
      multiply_add(s, x, _mm512_maskz_loadu_epi8(mask, powers + 64 * g));
    }
    acc = finish(s);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm_shuffle_epi8(acc, rev));
  core::clear_avx512_registers();
}

}  // namespace saferplus::modes::ghash_impl
