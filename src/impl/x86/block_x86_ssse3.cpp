// SPDX-License-Identifier: ISC
// Block encryption and decryption with SSSE3: the state lives in one
// 128-bit register, the linear layer is byte shuffles and adds, and the
// substitution is the in-register lookup of x86_shuffle_rounds.h, so no
// memory access and no branch depends on key or data. Blocks go one at a
// time: the lookup's shuffles, not the latency of one block, are what
// bound it.
#include <stddef.h>
#include <stdint.h>
#include <tmmintrin.h>

#include "core/implementation.h"
#include "saferplus.h"
#include "support/clear_registers.h"

#define SAFERPLUS_SHUFFLE_TARGET __attribute__((target("ssse3")))
#include "x86_shuffle_rounds.h"

namespace saferplus::core {
namespace {

template <bool kEncode>
SAFERPLUS_SHUFFLE void crypt_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                    unsigned length) {
  for (size_t i = 0; i < n; ++i) {
    const __m128i x = crypt<Xmm, kEncode>(Xmm::row(in + 16 * i), ks, length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x);
  }
  clear_sse_registers();
}

SAFERPLUS_SHUFFLE_TARGET void encode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                           unsigned length) {
  crypt_blocks<true>(in, out, 1, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                           unsigned length) {
  crypt_blocks<false>(in, out, 1, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void encode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks, unsigned length) {
  crypt_blocks<true>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks, unsigned length) {
  crypt_blocks<false>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void round_ssse3(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), round<Xmm>(Xmm::row(state), kp));
  clear_sse_registers();
}

SAFERPLUS_SHUFFLE_TARGET void inverse_round_ssse3(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), inverse_round<Xmm>(Xmm::row(state), kp));
  clear_sse_registers();
}

}  // namespace

const Implementation kSsse3 = {.name = "ssse3",
                               .constant_time = true,
                               .encode = encode_ssse3,
                               .decode = decode_ssse3,
                               .encode_n = encode_n_ssse3,
                               .decode_n = decode_n_ssse3,
                               .round = round_ssse3,
                               .inverse_round = inverse_round_ssse3};

}  // namespace saferplus::core
