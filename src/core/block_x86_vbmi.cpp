// Block encryption and decryption with AVX-512 VBMI.
//
// Each 128-bit lane of a 512-bit register holds one block's state, so four
// blocks go through every instruction at once (a single block uses one lane
// and the same code). The substitution looks up all sixteen bytes in e and
// l held in registers: VPERMI2B picks from 128 bytes, two of them and a
// blend on the index's top bit cover 256, and no memory address depends on
// key or data. The linear layer is byte shuffles and adds; the XOR/ADD
// position classes are masked operations.
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "implementation.h"
#include "saferplus.h"

#define SAFERPLUS_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace saferplus::core {
namespace {

// Byte-position masks, four lanes of 16 bytes.
constexpr __mmask64 kXorPositions = 0x9999999999999999u;  // 0, 3, 4, 7, 8, 11, 12, 15
constexpr __mmask64 kAddPositions = 0x6666666666666666u;
constexpr __mmask64 kEven = 0x5555555555555555u;
constexpr __mmask64 kOdd = 0xAAAAAAAAAAAAAAAAu;

struct Tables {
  __m512i e0, e1, e2, e3, l0, l1, l2, l3;
};

// Shuffles: the byte reversal at the block's edges, the pair swap of a PHT
// level, P and Q, and P and Q followed by the swap, so that a level after a
// shuffle gets both of its operands straight from the previous level.
struct Constants {
  __m512i reverse, swap, shuffle, swap_shuffle, unshuffle, swap_unshuffle;
};

SAFERPLUS_VBMI inline __m512i lane_pattern(const uint8_t (&p)[16]) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

SAFERPLUS_VBMI inline Constants constants() {
  static constexpr uint8_t kReverse[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  static constexpr uint8_t kSwap[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  static constexpr uint8_t kP[16] = {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};
  static constexpr uint8_t kQ[16] = {12, 5, 4, 15, 14, 7, 6, 13, 0, 9, 8, 1, 2, 11, 10, 3};
  static constexpr uint8_t kSwapP[16] = {11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14, 7, 0, 3, 4};
  static constexpr uint8_t kSwapQ[16] = {5, 12, 15, 4, 7, 14, 13, 6, 9, 0, 1, 8, 11, 2, 3, 10};
  return {lane_pattern(kReverse), lane_pattern(kSwap), lane_pattern(kP),
          lane_pattern(kSwapP),   lane_pattern(kQ),    lane_pattern(kSwapQ)};
}

SAFERPLUS_VBMI inline Tables tables() {
  return {_mm512_loadu_si512(e),       _mm512_loadu_si512(e + 64), _mm512_loadu_si512(e + 128),
          _mm512_loadu_si512(e + 192), _mm512_loadu_si512(l),      _mm512_loadu_si512(l + 64),
          _mm512_loadu_si512(l + 128), _mm512_loadu_si512(l + 192)};
}

SAFERPLUS_VBMI inline __m512i subkey(const uint8_t* k) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
}

// For every byte: e[idx] at the positions in `use_e`, l[idx] elsewhere.
SAFERPLUS_VBMI inline __m512i lookup(const Tables& t, __m512i idx, __mmask64 use_e) {
  const __mmask64 high = _mm512_movepi8_mask(idx);  // index >= 128
  const __m512i e_low = _mm512_permutex2var_epi8(t.e0, idx, t.e1);
  const __m512i e_high = _mm512_permutex2var_epi8(t.e2, idx, t.e3);
  const __m512i l_low = _mm512_permutex2var_epi8(t.l0, idx, t.l1);
  const __m512i l_high = _mm512_permutex2var_epi8(t.l2, idx, t.l3);
  const __m512i low = _mm512_mask_blend_epi8(use_e, l_low, e_low);
  const __m512i high_part = _mm512_mask_blend_epi8(use_e, l_high, e_high);
  return _mm512_mask_blend_epi8(high, low, high_part);
}

// (a, b) -> (2a + b, a + b) on every pair of x, given x with its pairs
// swapped: the sum, then the first of each pair added once more.
SAFERPLUS_VBMI inline __m512i pht(__m512i x, __m512i swapped) {
  const __m512i sum = _mm512_add_epi8(x, swapped);
  return _mm512_mask_add_epi8(sum, kEven, sum, x);
}

// (x, y) -> (x - y, 2y - x) on every pair, the same way.
SAFERPLUS_VBMI inline __m512i ipht(__m512i x, __m512i swapped) {
  const __m512i diff = _mm512_sub_epi8(x, swapped);
  return _mm512_mask_add_epi8(diff, kOdd, diff, x);
}

// A PHT level after the shuffle `perm`, whose swapped form is `swap_perm`.
SAFERPLUS_VBMI inline __m512i pht_after(__m512i x, __m512i perm, __m512i swap_perm) {
  return pht(_mm512_shuffle_epi8(x, perm), _mm512_shuffle_epi8(x, swap_perm));
}

SAFERPLUS_VBMI inline __m512i ipht_after(__m512i x, __m512i perm, __m512i swap_perm) {
  return ipht(_mm512_shuffle_epi8(x, perm), _mm512_shuffle_epi8(x, swap_perm));
}

SAFERPLUS_VBMI inline __m512i round(__m512i x, const uint8_t* kp, const Tables& t,
                                    const Constants& c) {
  const __m512i ka = subkey(kp), kb = subkey(kp + 16);
  x = _mm512_mask_add_epi8(_mm512_xor_si512(x, ka), kAddPositions, x, ka);
  const __m512i v = lookup(t, x, kXorPositions);
  x = _mm512_mask_add_epi8(_mm512_xor_si512(v, kb), kXorPositions, v, kb);
  x = pht(x, _mm512_shuffle_epi8(x, c.swap));
  x = pht_after(x, c.shuffle, c.swap_shuffle);
  x = pht_after(x, c.shuffle, c.swap_shuffle);
  return pht_after(x, c.shuffle, c.swap_shuffle);
}

SAFERPLUS_VBMI inline __m512i inverse_round(__m512i x, const uint8_t* kp, const Tables& t,
                                            const Constants& c) {
  const __m512i ka = subkey(kp), kb = subkey(kp + 16);
  x = ipht(x, _mm512_shuffle_epi8(x, c.swap));
  x = ipht_after(x, c.unshuffle, c.swap_unshuffle);
  x = ipht_after(x, c.unshuffle, c.swap_unshuffle);
  x = ipht_after(x, c.unshuffle, c.swap_unshuffle);
  x = _mm512_mask_sub_epi8(_mm512_xor_si512(x, kb), kXorPositions, x, kb);
  const __m512i v = lookup(t, x, kAddPositions);
  return _mm512_mask_sub_epi8(_mm512_xor_si512(v, ka), kAddPositions, v, ka);
}

// The whole cipher, one way or the other, on kRegs registers of four
// blocks each, round by round across the registers, so that one register's
// dependency chain fills the others' latency.
template <bool kEncode, unsigned kRegs>
SAFERPLUS_VBMI inline void crypt(__m512i (&x)[kRegs], const uint8_t* ks, const Tables& t,
                                 const Constants& c) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  const __m512i kf = subkey(ks + 16 * length);
  if constexpr (kEncode) {
    for (unsigned i = 0; i < length / 2; ++i) {
      for (unsigned j = 0; j < kRegs; ++j) x[j] = round(x[j], ks + 32 * i, t, c);
    }
    for (unsigned j = 0; j < kRegs; ++j) {
      x[j] = _mm512_mask_add_epi8(_mm512_xor_si512(x[j], kf), kAddPositions, x[j], kf);
    }
  } else {
    for (unsigned j = 0; j < kRegs; ++j) {
      x[j] = _mm512_mask_sub_epi8(_mm512_xor_si512(x[j], kf), kAddPositions, x[j], kf);
    }
    for (unsigned i = length / 2; i-- > 0;) {
      for (unsigned j = 0; j < kRegs; ++j) x[j] = inverse_round(x[j], ks + 32 * i, t, c);
    }
  }
}

// Up to four blocks (the bytes selected by `bytes`) in one register; masked
// loads and stores touch nothing outside them.
template <bool kEncode>
SAFERPLUS_VBMI void crypt_lanes(const uint8_t* in, uint8_t* out, __mmask64 bytes, const uint8_t* ks,
                                const Tables& t, const Constants& c) {
  __m512i x[1] = {_mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(bytes, in), c.reverse)};
  crypt<kEncode>(x, ks, t, c);
  _mm512_mask_storeu_epi8(out, bytes, _mm512_shuffle_epi8(x[0], c.reverse));
}

// n blocks: sixteen at a time in four registers, then the rest four at a
// time.
template <bool kEncode>
SAFERPLUS_VBMI void crypt_n(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  constexpr unsigned kRegs = 4;
  const Tables t = tables();
  const Constants c = constants();
  for (; n >= 4 * kRegs; n -= 4 * kRegs, in += 64 * kRegs, out += 64 * kRegs) {
    __m512i x[kRegs];
    for (unsigned j = 0; j < kRegs; ++j) {
      x[j] = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64 * j), c.reverse);
    }
    crypt<kEncode>(x, ks, t, c);
    for (unsigned j = 0; j < kRegs; ++j) {
      _mm512_storeu_si512(out + 64 * j, _mm512_shuffle_epi8(x[j], c.reverse));
    }
  }
  for (; n > 0; n -= n < 4 ? n : 4, in += 64, out += 64) {
    const size_t m = n < 4 ? n : 4;
    crypt_lanes<kEncode>(in, out, m == 4 ? ~0ull : (1ull << (16 * m)) - 1, ks, t, c);
  }
}

SAFERPLUS_VBMI void encode_vbmi(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_lanes<true>(in, out, 0xFFFF, ks, tables(), constants());
}

SAFERPLUS_VBMI void decode_vbmi(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  crypt_lanes<false>(in, out, 0xFFFF, ks, tables(), constants());
}

SAFERPLUS_VBMI void encode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  crypt_n<true>(in, out, n, ks);
}

SAFERPLUS_VBMI void decode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  crypt_n<false>(in, out, n, ks);
}

}  // namespace

const Implementation kVbmi = {"vbmi",
                              true,
                              encode_vbmi,
                              decode_vbmi,
                              encode_n_vbmi,
                              decode_n_vbmi,
                              cbc_decode_n_batched,
                              cfb_decode_n_batched,
                              expand_key_portable};

}  // namespace saferplus::core
