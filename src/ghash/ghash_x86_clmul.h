// SPDX-License-Identifier: ISC
// The 128-bit carry-less multiply and reduction shared by the PCLMULQDQ and
// VPCLMULQDQ GHASH code. Field elements are held bit-reflected in a
// register (the block byte-reversed: x^0 at bit 127); the carry-less product
// of two of them is the reflected product shifted down one bit, which is
// made whole by multiplying by H/x instead of H (see divide_by_x).
#ifndef SAFERPLUS_MODES_GHASH_X86_CLMUL_H
#define SAFERPLUS_MODES_GHASH_X86_CLMUL_H

#include <immintrin.h>
#include <stdint.h>

#include "support/compiler.h"

#define SAFERPLUS_PCLMUL __attribute__((target("pclmul,ssse3")))

namespace saferplus::modes::ghash_impl::x86 {

// An empty asm statement that claims to change v. Between blocks it keeps
// the products of one block from being started before the last one's are
// summed, which with sixteen registers spills them (products of H, which
// the stack would keep); the CPU overlaps the blocks anyway. Left out under
// MemorySanitizer (the constant-time check), where it would count as a use
// of a secret.
SAFERPLUS_PCLMUL inline void in_register(__m128i& v) {
#if !SAFERPLUS_MSAN
  __asm__ __volatile__("" : "+x"(v));
#else
  (void)v;
#endif
}

SAFERPLUS_PCLMUL inline __m128i reverse_mask() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

SAFERPLUS_PCLMUL inline __m128i load_reflected(const uint8_t* p, __m128i rev) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rev);
}

// The product's three parts, summed over the blocks of a batch.
struct Sums {
  __m128i lo, hi, mid;
};

// a * b into the sums; b_halves has the XOR of b's halves in its low word.
SAFERPLUS_PCLMUL inline void multiply_add(Sums& s, __m128i a, __m128i b, __m128i b_halves) {
  s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(a, b, 0x00));
  s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(a, b, 0x11));
  const __m128i a_halves = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
  s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(a_halves, b_halves, 0x00));
}

// The reflected 256-bit value hi:lo reduced modulo x^128 + x^7 + x^2 + x + 1:
// the low half (x^128 and up) folded in twice, 64 bits at a time, by
// multiples of x^63 + x^62 + x^57 and a word move.
SAFERPLUS_PCLMUL inline __m128i reduce(__m128i lo, __m128i hi) {
  const __m128i poly = _mm_set_epi64x(0, static_cast<long long>(0xC200000000000000ull));
  __m128i t = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
  t = _mm_xor_si128(_mm_shuffle_epi32(t, 0x4E), _mm_clmulepi64_si128(t, poly, 0x00));
  return _mm_xor_si128(hi, t);
}

SAFERPLUS_PCLMUL inline __m128i finish(const Sums& s) {
  const __m128i mid = _mm_xor_si128(s.mid, _mm_xor_si128(s.lo, s.hi));
  const __m128i lo = _mm_xor_si128(s.lo, _mm_slli_si128(mid, 8));
  const __m128i hi = _mm_xor_si128(s.hi, _mm_srli_si128(mid, 8));
  return reduce(lo, hi);
}

SAFERPLUS_PCLMUL inline __m128i halves_of(__m128i b) {
  return _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4E));
}

// a * b / x for reflected a and b / x: the product of a and b.
SAFERPLUS_PCLMUL inline __m128i multiply(__m128i a, __m128i b_over_x) {
  Sums s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  multiply_add(s, a, b_over_x, halves_of(b_over_x));
  return finish(s);
}

// h / x for a reflected h: shifted up one bit; the bit that leaves is x^0,
// whose quotient x^-1 = x^127 + x^6 + x + 1 is added back in its place,
// by a mask rather than a branch.
SAFERPLUS_PCLMUL inline __m128i divide_by_x(__m128i h) {
  const __m128i top = _mm_shuffle_epi32(_mm_srai_epi32(h, 31), 0xFF);  // bit 127 everywhere
  const __m128i shifted =
      _mm_or_si128(_mm_slli_epi64(h, 1), _mm_srli_epi64(_mm_slli_si128(h, 8), 63));
  const __m128i inverse_x = _mm_set_epi64x(static_cast<long long>(0xC200000000000000ull), 1);
  return _mm_xor_si128(shifted, _mm_and_si128(top, inverse_x));
}

}  // namespace saferplus::modes::ghash_impl::x86

#endif
