// Block encryption and decryption with SSSE3: the state lives in one
// 128-bit register, the linear layer is byte shuffles and adds, and the
// substitution is the in-register lookup of x86_shuffle_rounds.h, so no
// memory access and no branch depends on key or data. Blocks go one at a
// time: the lookup's shuffles, not the latency of one block, are what
// bound it.
#include <stddef.h>
#include <stdint.h>
#include <tmmintrin.h>

#include "implementation.h"
#include "saferplus.h"

#define SAFERPLUS_SHUFFLE_TARGET __attribute__((target("ssse3")))
#include "x86_shuffle_rounds.h"

namespace saferplus::core {
namespace {

// Every XMM register zeroed, so no state or subkey outlives the call in
// one (zeroing idioms, handled at register renaming).
SAFERPLUS_SHUFFLE void clear_vector_registers() {
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

template <bool kEncode>
SAFERPLUS_SHUFFLE void crypt_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) {
    const __m128i x = crypt<Xmm, kEncode>(Xmm::row(in + 16 * i), ks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x);
  }
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void encode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_blocks<true>(in, out, 1, ks);
}

SAFERPLUS_SHUFFLE_TARGET void decode_ssse3(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_blocks<false>(in, out, 1, ks);
}

SAFERPLUS_SHUFFLE_TARGET void encode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks) {
  crypt_blocks<true>(in, out, n, ks);
}

SAFERPLUS_SHUFFLE_TARGET void decode_n_ssse3(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks) {
  crypt_blocks<false>(in, out, n, ks);
}

SAFERPLUS_SHUFFLE_TARGET void round_ssse3(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), round<Xmm>(Xmm::row(state), kp));
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void inverse_round_ssse3(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), inverse_round<Xmm>(Xmm::row(state), kp));
  clear_vector_registers();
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
