// Block encryption and decryption with SSSE3: the state lives in one
// 128-bit register, the linear layer is byte shuffles and adds, and the
// substitution goes through memory as sixteen scalar table lookups (so its
// timing, like the portable code's, depends on the bytes looked up).
#include <stddef.h>
#include <stdint.h>
#include <tmmintrin.h>

#include "implementation.h"
#include "saferplus.h"

#define SAFERPLUS_SSSE3 __attribute__((target("ssse3")))

namespace saferplus::core {
namespace {

// Shuffle patterns and position masks, read from memory where they are
// used (as instruction operands) rather than held in registers, which the
// scalar lookups need.
alignas(16) constexpr uint8_t kReverse[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
alignas(16) constexpr uint8_t kSwap[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
alignas(16) constexpr uint8_t kShuffle[16] = {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};
alignas(16) constexpr uint8_t kUnshuffle[16] = {12, 5, 4, 15, 14, 7,  6,  13,
                                                0,  9, 8, 1,  2,  11, 10, 3};
alignas(16) constexpr uint8_t kXorPositions[16] = {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF,
                                                   0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF};
alignas(16) constexpr uint8_t kAddPositions[16] = {0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0,
                                                   0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0};
alignas(16) constexpr uint8_t kEven[16] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                                           0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
alignas(16) constexpr uint8_t kOdd[16] = {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF,
                                          0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF};

SAFERPLUS_SSSE3 inline __m128i constant(const uint8_t (&c)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(c));
}

SAFERPLUS_SSSE3 inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// e at positions 0, 3, 4, 7, ... and l at the others (forward), or the other
// way round (inverse), one byte at a time: the two halves of the register
// go to general registers, each byte is looked up and shifted into place.
template <bool kForward>
SAFERPLUS_SSSE3 inline uint64_t lookup_half(uint64_t idx) {
  const uint8_t* x = kForward ? e : l;
  const uint8_t* a = kForward ? l : e;
  uint64_t r = 0;
  for (unsigned p = 0; p < 8; ++p) {
    const uint8_t* table = (p % 4 == 0 || p % 4 == 3) ? x : a;
    r |= static_cast<uint64_t>(table[(idx >> (8 * p)) & 0xFF]) << (8 * p);
  }
  return r;
}

template <bool kForward>
SAFERPLUS_SSSE3 inline __m128i lookup(__m128i idx) {
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(idx));
  const auto hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(idx, idx)));
  return _mm_set_epi64x(static_cast<long long>(lookup_half<kForward>(hi)),
                        static_cast<long long>(lookup_half<kForward>(lo)));
}

SAFERPLUS_SSSE3 inline __m128i pht(__m128i x) {
  const __m128i sum = _mm_add_epi8(x, _mm_shuffle_epi8(x, constant(kSwap)));
  return _mm_add_epi8(sum, _mm_and_si128(x, constant(kEven)));
}

SAFERPLUS_SSSE3 inline __m128i ipht(__m128i x) {
  const __m128i diff = _mm_sub_epi8(x, _mm_shuffle_epi8(x, constant(kSwap)));
  return _mm_add_epi8(diff, _mm_and_si128(x, constant(kOdd)));
}

// k XORed in where xor_mask is set and added (mix) or subtracted (unmix)
// where add_mask is.
SAFERPLUS_SSSE3 inline __m128i mix(__m128i x, __m128i k, const uint8_t (&xor_mask)[16],
                                   const uint8_t (&add_mask)[16]) {
  return _mm_add_epi8(_mm_xor_si128(x, _mm_and_si128(k, constant(xor_mask))),
                      _mm_and_si128(k, constant(add_mask)));
}

SAFERPLUS_SSSE3 inline __m128i unmix(__m128i x, __m128i k, const uint8_t (&xor_mask)[16],
                                     const uint8_t (&sub_mask)[16]) {
  return _mm_sub_epi8(_mm_xor_si128(x, _mm_and_si128(k, constant(xor_mask))),
                      _mm_and_si128(k, constant(sub_mask)));
}

SAFERPLUS_SSSE3 void encode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  __m128i x = _mm_shuffle_epi8(load(in), constant(kReverse));
  for (unsigned i = 0; i < length / 2; ++i) {
    const uint8_t* kp = ks + 32 * i;
    x = lookup<true>(mix(x, load(kp), kXorPositions, kAddPositions));
    x = mix(x, load(kp + 16), kAddPositions, kXorPositions);
    x = pht(x);
    x = pht(_mm_shuffle_epi8(x, constant(kShuffle)));
    x = pht(_mm_shuffle_epi8(x, constant(kShuffle)));
    x = pht(_mm_shuffle_epi8(x, constant(kShuffle)));
  }
  x = mix(x, load(ks + 16 * length), kXorPositions, kAddPositions);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(x, constant(kReverse)));
}

SAFERPLUS_SSSE3 void decode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  __m128i x = _mm_shuffle_epi8(load(in), constant(kReverse));
  x = unmix(x, load(ks + 16 * length), kXorPositions, kAddPositions);
  for (unsigned i = length / 2; i-- > 0;) {
    const uint8_t* kp = ks + 32 * i;
    x = ipht(x);
    x = ipht(_mm_shuffle_epi8(x, constant(kUnshuffle)));
    x = ipht(_mm_shuffle_epi8(x, constant(kUnshuffle)));
    x = ipht(_mm_shuffle_epi8(x, constant(kUnshuffle)));
    x = lookup<false>(unmix(x, load(kp + 16), kAddPositions, kXorPositions));
    x = unmix(x, load(kp), kXorPositions, kAddPositions);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(x, constant(kReverse)));
}

SAFERPLUS_SSSE3 void encode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) encode_ssse3(in + 16 * i, out + 16 * i, ks);
}

SAFERPLUS_SSSE3 void decode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) decode_ssse3(in + 16 * i, out + 16 * i, ks);
}

}  // namespace

const Implementation kSsse3 = {"ssse3",
                               false,
                               encode_ssse3,
                               decode_ssse3,
                               encode_n_ssse3,
                               decode_n_ssse3,
                               cbc_decode_n_batched,
                               cfb_decode_n_batched,
                               expand_key_portable};

}  // namespace saferplus::core
