// Block encryption and decryption with AVX2: the code of
// x86_shuffle_rounds.h on 256-bit registers, each 128-bit lane one block's
// state, so independent blocks go two to a register; a single block (one
// call, or the last of an odd count) runs in a 128-bit register, with its
// two table lookups paired in the two lanes of a 256-bit one. As with
// SSSE3, the substitution is an in-register lookup and nothing that
// touches memory or branches depends on key or data. Bulk ECB, CBC and
// CFB-8 decryption run byte-sliced batches of 32 blocks
// (block_x86_avx2_sliced.cpp), all but remainders too small to pay for a
// batch.
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "block_x86_avx2_sliced.h"
#include "field_tables.h"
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

// The rows of e and l side by side (e's in the low lane and l's in the high
// one, or the other way round), made at compile time from the tables'
// definition, so that one block's two lookups run as one in a 256-bit
// register.
struct PairedRows {
  alignas(32) uint8_t el[16][32];
  alignas(32) uint8_t le[16][32];
};

constexpr PairedRows make_paired_rows() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  PairedRows rows{};
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned j = 0; j < 16; ++j) {
      rows.el[k][j] = rows.le[k][16 + j] = exp[16 * k + j];
      rows.le[k][j] = rows.el[k][16 + j] = log[16 * k + j];
    }
  }
  return rows;
}

constexpr PairedRows kPairedRows = make_paired_rows();
static_assert(kPairedRows.el[0][1] == 45 && kPairedRows.el[8][0] == 0 &&
              kPairedRows.el[0][16 + 1] == 0 && kPairedRows.le[0][0] == 128);

// One block in a 128-bit register, whose lookups run in a 256-bit one: the
// index in both lanes, each row shuffle looking up e in one lane and l in
// the other, so the sixteen rows cost sixteen shuffles rather than 32.
struct XmmPaired : Xmm {
  SAFERPLUS_SHUFFLE static __m128i paired_lookup(__m128i idx, const uint8_t* tx, const uint8_t*,
                                                 __m128i x_positions) {
    const uint8_t* rows = tx == exp_table ? &kPairedRows.el[0][0] : &kPairedRows.le[0][0];
    __asm__("" : "+r"(rows));
    const __m256i bias = _mm256_set1_epi8(0x70), step = _mm256_set1_epi8(0x20);
    const __m256i i = _mm256_broadcastsi128_si256(idx);
    __m256i cur[2] = {i, _mm256_sub_epi8(i, _mm256_set1_epi8(0x10))};
    __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
    for (unsigned k = 0; k < 16; ++k) {
      const __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + 32 * k));
      acc[k & 1] =
          _mm256_or_si256(acc[k & 1], _mm256_shuffle_epi8(row, _mm256_adds_epu8(cur[k & 1], bias)));
      cur[k & 1] = _mm256_sub_epi8(cur[k & 1], step);
      __asm__("" : "+x"(acc[k & 1]), "+x"(cur[k & 1]));
    }
    const __m256i r = _mm256_or_si256(acc[0], acc[1]);
    const __m128i x = _mm256_castsi256_si128(r), a = _mm256_extracti128_si256(r, 1);
    return _mm_or_si128(_mm_and_si128(x, x_positions), _mm_andnot_si128(x_positions, a));
  }
};

// Every YMM register zeroed, so no state or subkey outlives the call in one:
// a VEX zeroing idiom on each XMM register clears the whole YMM register,
// and the idioms take no execution unit (unlike VZEROALL).
SAFERPLUS_SHUFFLE void clear_vector_registers() {
  __asm__ __volatile__(
      "vpxor %%xmm0, %%xmm0, %%xmm0\n\tvpxor %%xmm1, %%xmm1, %%xmm1\n\t"
      "vpxor %%xmm2, %%xmm2, %%xmm2\n\tvpxor %%xmm3, %%xmm3, %%xmm3\n\t"
      "vpxor %%xmm4, %%xmm4, %%xmm4\n\tvpxor %%xmm5, %%xmm5, %%xmm5\n\t"
      "vpxor %%xmm6, %%xmm6, %%xmm6\n\tvpxor %%xmm7, %%xmm7, %%xmm7\n\t"
      "vpxor %%xmm8, %%xmm8, %%xmm8\n\tvpxor %%xmm9, %%xmm9, %%xmm9\n\t"
      "vpxor %%xmm10, %%xmm10, %%xmm10\n\tvpxor %%xmm11, %%xmm11, %%xmm11\n\t"
      "vpxor %%xmm12, %%xmm12, %%xmm12\n\tvpxor %%xmm13, %%xmm13, %%xmm13\n\t"
      "vpxor %%xmm14, %%xmm14, %%xmm14\n\tvpxor %%xmm15, %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

template <bool kEncode>
SAFERPLUS_SHUFFLE void crypt_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                    unsigned length) {
  for (; n >= 2; n -= 2, in += 32, out += 32) {
    const __m256i x =
        crypt<Ymm, kEncode>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), ks, length);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
  }
  if (n != 0) {
    const __m128i x = crypt<XmmPaired, kEncode>(Xmm::row(in), ks, length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  }
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void encode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                          unsigned length) {
  crypt_blocks<true>(in, out, 1, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                          unsigned length) {
  crypt_blocks<false>(in, out, 1, ks, length);
}

// Independent blocks byte-sliced, 32 to a batch. A batch costs the same
// however few of its blocks (or CFB-8 bytes) are there, so a remainder of
// fewer than kSlicedFrom goes two blocks to a register instead (for CBC and
// CFB-8 decryption, through the modes' own batches over encode_n and
// decode_n).
constexpr size_t kSlicedFrom = 8;

constexpr size_t sliced_part(size_t n) {
  const size_t rest = n % kAvx2BatchBlocks;
  return rest < kSlicedFrom ? n - rest : n;
}

template <bool kEncode>
SAFERPLUS_SHUFFLE_TARGET void crypt_n(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                      unsigned length) {
  const size_t sliced = sliced_part(n);
  if (sliced > 0) {
    if constexpr (kEncode) {
      encode_batches_avx2(in, out, sliced, ks, length);
    } else {
      decode_batches_avx2(in, out, sliced, ks, length);
    }
  }
  crypt_blocks<kEncode>(in + 16 * sliced, out + 16 * sliced, n - sliced, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void encode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks, unsigned length) {
  crypt_n<true>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks, unsigned length) {
  crypt_n<false>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET size_t cbc_decode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                                  uint8_t* iv, const uint8_t* ks, unsigned length) {
  const size_t sliced = sliced_part(n);
  if (sliced == 0) return 0;
  cbc_decode_avx2(in, out, sliced, iv, ks, length);
  clear_vector_registers();
  return sliced;
}

SAFERPLUS_SHUFFLE_TARGET size_t cfb_decode_n_avx2(const uint8_t* in, uint8_t* out, size_t len,
                                                  uint8_t* iv, const uint8_t* ks, unsigned length) {
  const size_t sliced = sliced_part(len);
  if (sliced == 0) return 0;
  cfb_decode_avx2(in, out, sliced, iv, ks, length);
  clear_vector_registers();
  return sliced;
}

SAFERPLUS_SHUFFLE_TARGET void round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), round<XmmPaired>(Xmm::row(state), kp));
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void inverse_round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   inverse_round<XmmPaired>(Xmm::row(state), kp));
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
                              .inverse_round = inverse_round_avx2,
                              .cbc_decode_n = cbc_decode_n_avx2,
                              .cfb_decode_n = cfb_decode_n_avx2};

}  // namespace saferplus::core
