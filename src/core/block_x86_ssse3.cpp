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

struct Constants {
  __m128i reverse, swap, shuffle, unshuffle, xor_positions, add_positions, even, odd;
};

SAFERPLUS_SSSE3 inline Constants constants() {
  return {_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
          _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14),
          _mm_setr_epi8(8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3),
          _mm_setr_epi8(12, 5, 4, 15, 14, 7, 6, 13, 0, 9, 8, 1, 2, 11, 10, 3),
          _mm_setr_epi8(-1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1),
          _mm_setr_epi8(0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0),
          _mm_setr_epi8(-1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0),
          _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1)};
}

SAFERPLUS_SSSE3 inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// e at positions 0, 3, 4, 7, ... and l at the others (forward), or the other
// way round (inverse), one byte at a time.
template <bool kForward>
SAFERPLUS_SSSE3 inline __m128i lookup(__m128i idx) {
  alignas(16) uint8_t b[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(b), idx);
  const uint8_t* x = kForward ? e : l;
  const uint8_t* a = kForward ? l : e;
  for (unsigned p = 0; p < 16; p += 4) {
    b[p] = x[b[p]];
    b[p + 1] = a[b[p + 1]];
    b[p + 2] = a[b[p + 2]];
    b[p + 3] = x[b[p + 3]];
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

SAFERPLUS_SSSE3 inline __m128i pht(__m128i x, const Constants& c) {
  const __m128i sum = _mm_add_epi8(x, _mm_shuffle_epi8(x, c.swap));
  return _mm_add_epi8(sum, _mm_and_si128(x, c.even));
}

SAFERPLUS_SSSE3 inline __m128i ipht(__m128i x, const Constants& c) {
  const __m128i diff = _mm_sub_epi8(x, _mm_shuffle_epi8(x, c.swap));
  return _mm_add_epi8(diff, _mm_and_si128(x, c.odd));
}

// k XORed in at XOR positions and added at ADD positions (or, with
// kXorFirst false, the other way round).
SAFERPLUS_SSSE3 inline __m128i mix(__m128i x, __m128i k, __m128i xor_mask, __m128i add_mask) {
  return _mm_add_epi8(_mm_xor_si128(x, _mm_and_si128(k, xor_mask)), _mm_and_si128(k, add_mask));
}

SAFERPLUS_SSSE3 inline __m128i unmix(__m128i x, __m128i k, __m128i xor_mask, __m128i sub_mask) {
  return _mm_sub_epi8(_mm_xor_si128(x, _mm_and_si128(k, xor_mask)), _mm_and_si128(k, sub_mask));
}

SAFERPLUS_SSSE3 void encode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const Constants c = constants();
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  __m128i x = _mm_shuffle_epi8(load(in), c.reverse);
  for (unsigned i = 0; i < length / 2; ++i) {
    const uint8_t* kp = ks + 32 * i;
    x = lookup<true>(mix(x, load(kp), c.xor_positions, c.add_positions));
    x = mix(x, load(kp + 16), c.add_positions, c.xor_positions);
    x = pht(x, c);
    x = pht(_mm_shuffle_epi8(x, c.shuffle), c);
    x = pht(_mm_shuffle_epi8(x, c.shuffle), c);
    x = pht(_mm_shuffle_epi8(x, c.shuffle), c);
  }
  x = mix(x, load(ks + 16 * length), c.xor_positions, c.add_positions);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(x, c.reverse));
}

SAFERPLUS_SSSE3 void decode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const Constants c = constants();
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  __m128i x = _mm_shuffle_epi8(load(in), c.reverse);
  x = unmix(x, load(ks + 16 * length), c.xor_positions, c.add_positions);
  for (unsigned i = length / 2; i-- > 0;) {
    const uint8_t* kp = ks + 32 * i;
    x = ipht(x, c);
    x = ipht(_mm_shuffle_epi8(x, c.unshuffle), c);
    x = ipht(_mm_shuffle_epi8(x, c.unshuffle), c);
    x = ipht(_mm_shuffle_epi8(x, c.unshuffle), c);
    x = lookup<false>(unmix(x, load(kp + 16), c.add_positions, c.xor_positions));
    x = unmix(x, load(kp), c.xor_positions, c.add_positions);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(x, c.reverse));
}

SAFERPLUS_SSSE3 void encode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) encode_ssse3(in + 16 * i, out + 16 * i, ks);
}

SAFERPLUS_SSSE3 void decode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) decode_ssse3(in + 16 * i, out + 16 * i, ks);
}

}  // namespace

const Implementation kSsse3 = {"ssse3",      false,          encode_ssse3,
                               decode_ssse3, encode_n_ssse3, decode_n_ssse3};

}  // namespace saferplus::core
