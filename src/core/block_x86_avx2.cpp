// Block encryption and decryption with AVX2: the code of
// x86_shuffle_rounds.h on 256-bit registers, each 128-bit lane one block's
// state, so independent blocks go two to a register; a single block (one
// call, or the last of an odd count) runs in a 128-bit register. As with
// SSSE3, the substitution is an in-register lookup and nothing that
// touches memory or branches depends on key or data.
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "implementation.h"
#include "saferplus.h"

#define SAFERPLUS_SHUFFLE_TARGET __attribute__((target("avx2")))
#include "x86_shuffle_rounds.h"

namespace saferplus::core {
namespace {

// Two blocks in a 256-bit register; constants and subkeys in both lanes.
struct Ymm {
  using V = __m256i;
  SAFERPLUS_SHUFFLE static V zero() { return _mm256_setzero_si256(); }
  SAFERPLUS_SHUFFLE static V splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  SAFERPLUS_SHUFFLE static V row(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  SAFERPLUS_SHUFFLE static V shuffle(V table, V idx) { return _mm256_shuffle_epi8(table, idx); }
  SAFERPLUS_SHUFFLE static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V adds(V a, V b) { return _mm256_adds_epu8(a, b); }
  SAFERPLUS_SHUFFLE static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_or(V a, V b) { return _mm256_or_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
};

// VZEROALL: every YMM register zeroed, so no state or subkey outlives the
// call in one.
SAFERPLUS_SHUFFLE void clear_vector_registers() {
  __asm__ __volatile__("vzeroall" ::
                           : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                             "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

template <bool kEncode>
SAFERPLUS_SHUFFLE void crypt_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (; n >= 2; n -= 2, in += 32, out += 32) {
    const __m256i x =
        crypt<Ymm, kEncode>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), ks);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
  }
  if (n != 0) {
    const __m128i x = crypt<Xmm, kEncode>(Xmm::row(in), ks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  }
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void encode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_blocks<true>(in, out, 1, ks);
}

SAFERPLUS_SHUFFLE_TARGET void decode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_blocks<false>(in, out, 1, ks);
}

SAFERPLUS_SHUFFLE_TARGET void encode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks) {
  crypt_blocks<true>(in, out, n, ks);
}

SAFERPLUS_SHUFFLE_TARGET void decode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks) {
  crypt_blocks<false>(in, out, n, ks);
}

SAFERPLUS_SHUFFLE_TARGET void round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), round<Xmm>(Xmm::row(state), kp));
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void inverse_round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), inverse_round<Xmm>(Xmm::row(state), kp));
  clear_vector_registers();
}

}  // namespace

const Implementation kAvx2 = {.name = "avx2",
                              .constant_time = true,
                              .encode = encode_avx2,
                              .decode = decode_avx2,
                              .encode_n = encode_n_avx2,
                              .decode_n = decode_n_avx2,
                              .round = round_avx2,
                              .inverse_round = inverse_round_avx2};

}  // namespace saferplus::core
