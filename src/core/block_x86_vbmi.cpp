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

#include "block_x86_vbmi_sliced.h"
#include "clear_registers.h"
#include "implementation.h"
#include "saferplus.h"
#include "tables.h"

#define SAFERPLUS_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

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
  return {_mm512_loadu_si512(exp_table),       _mm512_loadu_si512(exp_table + 64),
          _mm512_loadu_si512(exp_table + 128), _mm512_loadu_si512(exp_table + 192),
          _mm512_loadu_si512(log_table),       _mm512_loadu_si512(log_table + 64),
          _mm512_loadu_si512(log_table + 128), _mm512_loadu_si512(log_table + 192)};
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
SAFERPLUS_VBMI inline void crypt(__m512i (&x)[kRegs], const uint8_t* ks, unsigned length,
                                 const Tables& t, const Constants& c) {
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
                                unsigned length, const Tables& t, const Constants& c) {
  __m512i x[1] = {_mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(bytes, in), c.reverse)};
  crypt<kEncode>(x, ks, length, t, c);
  _mm512_mask_storeu_epi8(out, bytes, _mm512_shuffle_epi8(x[0], c.reverse));
}

// n blocks: sixteen at a time in four registers, then the rest four at a
// time.
template <bool kEncode>
SAFERPLUS_VBMI void crypt_n(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                            unsigned length) {
  constexpr unsigned kRegs = 4;
  const Tables t = tables();
  const Constants c = constants();
  for (; n >= 4 * kRegs; n -= 4 * kRegs, in += 64 * kRegs, out += 64 * kRegs) {
    __m512i x[kRegs];
    for (unsigned j = 0; j < kRegs; ++j) {
      x[j] = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64 * j), c.reverse);
    }
    crypt<kEncode>(x, ks, length, t, c);
    for (unsigned j = 0; j < kRegs; ++j) {
      _mm512_storeu_si512(out + 64 * j, _mm512_shuffle_epi8(x[j], c.reverse));
    }
  }
  for (; n > 0; n -= n < 4 ? n : 4, in += 64, out += 64) {
    const size_t m = n < 4 ? n : 4;
    crypt_lanes<kEncode>(in, out, m == 4 ? ~0ull : (1ull << (16 * m)) - 1, ks, length, t, c);
  }
}

// One block alone is a chain of dependent steps, so its code is laid out
// for latency rather than for throughput. The state stays in a 128-bit
// register and only the lookups use the 512-bit tables. Byte operations
// under a mask register take three cycles here where plain ones take one,
// so none is on the chain: selections are VPTERNLOG bit selects under
// vector masks, and a PHT level is three shuffles (the pairs' first
// operands once more as the third, zero elsewhere) and two adds. The
// subkeys are split into their XOR and ADD parts (zero elsewhere) off the
// chain; the ADD part of the next subkey enters the last PHT level of a
// round beside its second add, and the second subkey of a round is mixed
// into the four lookups before they are selected.
struct Single {
  uint8_t reverse[16], swap[16], even[16], odd[16], xor_positions[16];
  uint8_t shuffle[16], shuffle_even[16],
      swap_shuffle[16];  // P, P at even positions only, swap after P
  uint8_t unshuffle[16], unshuffle_odd[16],
      swap_unshuffle[16];  // Q, Q at odd positions only, swap after Q
};

alignas(16) constexpr Single kSingle = {
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14},
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},
    {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF},
    {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF},
    {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3},
    {8, 0x80, 12, 0x80, 2, 0x80, 6, 0x80, 10, 0x80, 14, 0x80, 0, 0x80, 4, 0x80},
    {11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14, 7, 0, 3, 4},
    {12, 5, 4, 15, 14, 7, 6, 13, 0, 9, 8, 1, 2, 11, 10, 3},
    {0x80, 5, 0x80, 15, 0x80, 7, 0x80, 13, 0x80, 9, 0x80, 1, 0x80, 11, 0x80, 3},
    {5, 12, 15, 4, 7, 14, 13, 6, 9, 0, 1, 8, 11, 2, 3, 10}};

// The patterns are read from memory where they are used, as instruction
// operands: held in registers beside the eight tables they would not all
// fit, and the compiler would spill some of the state's neighbours to the
// stack. Each round takes the patterns' address through an empty asm
// statement so that the compiler cannot hoist the loads out of the rounds.
SAFERPLUS_VBMI inline __m128i ld(const uint8_t (&p)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

SAFERPLUS_VBMI inline const Single& single_constants() {
  const Single* c = &kSingle;
  __asm__("" : "+r"(c));
  return *c;
}

SAFERPLUS_VBMI inline __m128i key16(const uint8_t* k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
}

// Where mask is set, a; elsewhere b. Written as plain bit operations, which
// the compiler turns into one VPTERNLOG (and which MemorySanitizer follows
// bit by bit, where it only sees the intrinsic as a whole).
SAFERPLUS_VBMI inline __m128i bit_select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The low 128 bits (GCC's own cast goes through an extract from an
// undefined value, which its warnings then flag).
SAFERPLUS_VBMI inline __m128i low128(__m512i v) {
  return reinterpret_cast<__m128i>(
      __builtin_shufflevector(reinterpret_cast<__v8di>(v), reinterpret_cast<__v8di>(v), 0, 1));
}

// A 256-entry table held in four registers, looked up at every byte: two
// VPERMI2B over its halves, the index's top bit choosing between them.
struct Halves {
  __m128i low, high;
};

SAFERPLUS_VBMI inline Halves lookup_halves(__m512i idx, __m512i t0, __m512i t1, __m512i t2,
                                           __m512i t3) {
  return {low128(_mm512_permutex2var_epi8(t0, idx, t1)),
          low128(_mm512_permutex2var_epi8(t2, idx, t3))};
}

// (a, b) -> (2a + b, a + b) on the pairs of the state after the shuffle
// whose three forms are given (for the first level, no shuffle: x, its
// even bytes, x swapped), plus `extra`.
SAFERPLUS_VBMI inline __m128i pht_level(__m128i x, __m128i perm, __m128i perm_even,
                                        __m128i swap_perm, __m128i extra) {
  const __m128i a = _mm_shuffle_epi8(x, perm), a_even = _mm_shuffle_epi8(x, perm_even);
  const __m128i b = _mm_add_epi8(_mm_shuffle_epi8(x, swap_perm), extra);
  return _mm_add_epi8(_mm_add_epi8(a, a_even), b);
}

// (x, y) -> (x - y, 2y - x) the same way, minus `extra`.
SAFERPLUS_VBMI inline __m128i ipht_level(__m128i x, __m128i perm, __m128i perm_odd,
                                         __m128i swap_perm, __m128i extra) {
  const __m128i a = _mm_shuffle_epi8(x, perm), a_odd = _mm_shuffle_epi8(x, perm_odd);
  const __m128i b = _mm_add_epi8(_mm_shuffle_epi8(x, swap_perm), extra);
  return _mm_sub_epi8(_mm_add_epi8(a, a_odd), b);
}

// Forward: t is the state with the ADD part of ka already added; returns the
// state after the round with next_add (the ADD part of the next subkey, or
// of the output subkey) added in the same way.
SAFERPLUS_VBMI inline __m128i single_round(__m128i t, const uint8_t* kp, __m128i next_add,
                                           const Tables& tb) {
  const Single& c = single_constants();
  const __m128i ka = key16(kp), kb = key16(kp + 16);
  const __m128i idx = _mm_xor_si128(t, _mm_and_si128(ka, ld(c.xor_positions)));
  const __m512i i = _mm512_zextsi128_si512(idx);
  const __m128i high = _mm_cmpgt_epi8(_mm_setzero_si128(), idx);
  const Halves he = lookup_halves(i, tb.e0, tb.e1, tb.e2, tb.e3);
  const Halves hl = lookup_halves(i, tb.l0, tb.l1, tb.l2, tb.l3);
  const __m128i ve = _mm_add_epi8(bit_select(high, he.high, he.low), kb);
  const __m128i vl = bit_select(high, _mm_xor_si128(hl.high, kb), _mm_xor_si128(hl.low, kb));
  __m128i x = bit_select(ld(c.xor_positions), ve, vl);
  // The first level has no shuffle before it: x, its even bytes, x swapped.
  x = _mm_add_epi8(_mm_add_epi8(x, _mm_and_si128(x, ld(c.even))), _mm_shuffle_epi8(x, ld(c.swap)));
  x = pht_level(x, ld(c.shuffle), ld(c.shuffle_even), ld(c.swap_shuffle), _mm_setzero_si128());
  x = pht_level(x, ld(c.shuffle), ld(c.shuffle_even), ld(c.swap_shuffle), _mm_setzero_si128());
  return pht_level(x, ld(c.shuffle), ld(c.shuffle_even), ld(c.swap_shuffle), next_add);
}

// Inverse: the state before the inverse round in, the state after it out.
// The subtracted part of the second subkey joins the last inverse PHT level,
// the first subkey joins the four lookups.
SAFERPLUS_VBMI inline __m128i single_inverse_round(__m128i x, const uint8_t* kp, const Tables& tb) {
  const Single& c = single_constants();
  const __m128i ka = key16(kp), kb = key16(kp + 16);
  const __m128i kb_sub = _mm_and_si128(kb, ld(c.xor_positions));
  x = _mm_sub_epi8(_mm_add_epi8(x, _mm_and_si128(x, ld(c.odd))), _mm_shuffle_epi8(x, ld(c.swap)));
  x = ipht_level(x, ld(c.unshuffle), ld(c.unshuffle_odd), ld(c.swap_unshuffle),
                 _mm_setzero_si128());
  x = ipht_level(x, ld(c.unshuffle), ld(c.unshuffle_odd), ld(c.swap_unshuffle),
                 _mm_setzero_si128());
  x = ipht_level(x, ld(c.unshuffle), ld(c.unshuffle_odd), ld(c.swap_unshuffle), kb_sub);
  const __m128i idx = _mm_xor_si128(x, _mm_andnot_si128(ld(c.xor_positions), kb));
  const __m512i i = _mm512_zextsi128_si512(idx);
  const __m128i high = _mm_cmpgt_epi8(_mm_setzero_si128(), idx);
  const Halves hl = lookup_halves(i, tb.l0, tb.l1, tb.l2, tb.l3);
  const Halves he = lookup_halves(i, tb.e0, tb.e1, tb.e2, tb.e3);
  const __m128i vl = bit_select(high, _mm_xor_si128(hl.high, ka), _mm_xor_si128(hl.low, ka));
  const __m128i ve = _mm_sub_epi8(bit_select(high, he.high, he.low), ka);
  return bit_select(ld(c.xor_positions), vl, ve);
}

// The whole cipher on one block in state byte order.
template <bool kEncode>
SAFERPLUS_VBMI inline __m128i single_crypt_state(__m128i state, const uint8_t* ks, unsigned length,
                                                 const Tables& tb) {
  const Single& c = single_constants();
  const unsigned rounds = length / 2;
  const __m128i kf = key16(ks + 16 * length);
  const auto add_part = [&c](__m128i k)
                            SAFERPLUS_VBMI { return _mm_andnot_si128(ld(c.xor_positions), k); };
  const auto xor_part = [&c](__m128i k)
                            SAFERPLUS_VBMI { return _mm_and_si128(ld(c.xor_positions), k); };
  __m128i x = state;
  if constexpr (kEncode) {
    x = _mm_add_epi8(x, add_part(key16(ks)));
    for (unsigned i = 0; i + 1 < rounds; ++i) {
      x = single_round(x, ks + 32 * i, add_part(key16(ks + 32 * i + 32)), tb);
    }
    x = single_round(x, ks + 32 * (rounds - 1), add_part(kf), tb);
    x = _mm_xor_si128(x, xor_part(kf));
  } else {
    x = _mm_sub_epi8(_mm_xor_si128(x, xor_part(kf)), add_part(kf));
    for (unsigned i = rounds; i-- > 0;) x = single_inverse_round(x, ks + 32 * i, tb);
  }
  return x;
}

// The whole cipher on one block in the caller's byte order.
template <bool kEncode>
SAFERPLUS_VBMI inline __m128i single_crypt(__m128i block, const uint8_t* ks, unsigned length,
                                           const Tables& tb) {
  const Single& c = single_constants();
  return _mm_shuffle_epi8(
      single_crypt_state<kEncode>(_mm_shuffle_epi8(block, ld(c.reverse)), ks, length, tb),
      ld(c.reverse));
}

template <bool kEncode>
SAFERPLUS_VBMI void crypt_one(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length) {
  const __m128i x = single_crypt<kEncode>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), ks,
                                          length, tables());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  clear_avx512_registers();
}

SAFERPLUS_VBMI void encode_vbmi(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                unsigned length) {
  crypt_one<true>(in, out, ks, length);
}

SAFERPLUS_VBMI void decode_vbmi(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                unsigned length) {
  crypt_one<false>(in, out, ks, length);
}

// Whole batches of 64 blocks byte-sliced, the rest four to a register.
SAFERPLUS_VBMI void encode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                  unsigned length) {
  const size_t batches = n / kVbmiBatchBlocks;
  encode_batches_vbmi(in, out, batches, ks, length);
  const size_t done = batches * kVbmiBatchBytes;
  crypt_n<true>(in + done, out + done, n % kVbmiBatchBlocks, ks, length);
  clear_avx512_registers();
}

SAFERPLUS_VBMI void decode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                  unsigned length) {
  const size_t batches = n / kVbmiBatchBlocks;
  decode_batches_vbmi(in, out, batches, ks, length);
  const size_t done = batches * kVbmiBatchBytes;
  crypt_n<false>(in + done, out + done, n % kVbmiBatchBlocks, ks, length);
  clear_avx512_registers();
}

// CBC and CFB-8 decryption in byte-sliced batches.
SAFERPLUS_VBMI size_t cbc_decode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv,
                                        const uint8_t* ks, unsigned length) {
  const size_t done = cbc_decode_vbmi(in, out, n, iv, ks, length);
  clear_avx512_registers();
  return done;
}

SAFERPLUS_VBMI size_t cfb_decode_n_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                        const uint8_t* ks, unsigned length) {
  const size_t done = cfb_decode_vbmi(in, out, len, iv, ks, length);
  clear_avx512_registers();
  return done;
}

// CFB-8 encryption (kCipherFeedback) or OFB-8 over len > 0 bytes, with the
// tables and constants loaded once and the feedback register kept in a
// register: after each block, the register moves along a byte and the byte
// fed back (the ciphertext byte, or the keystream byte) enters at the end.
template <bool kCipherFeedback>
SAFERPLUS_VBMI void stream(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                           const uint8_t* ks, unsigned length) {
  const Tables tb = tables();
  const __m128i reverse = ld(single_constants().reverse);
  // The register in state byte order: the keystream byte (the caller's
  // byte 0 of the block) is state byte 15, and the byte fed back enters at
  // state byte 0 as the rest move up.
  __m128i reg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), reverse);
  for (size_t i = 0; i < len; ++i) {
    const __m128i keystream = single_crypt_state<true>(reg, ks, length, tb);
    const __m128i sum = _mm_xor_si128(keystream, _mm_slli_si128(_mm_cvtsi32_si128(in[i]), 15));
    out[i] = static_cast<uint8_t>(_mm_extract_epi8(sum, 15));
    reg = _mm_alignr_epi8(reg, kCipherFeedback ? sum : keystream, 15);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), _mm_shuffle_epi8(reg, reverse));
  clear_avx512_registers();
}

SAFERPLUS_VBMI void cfb_encode_stream_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                           const uint8_t* ks, unsigned length) {
  stream<true>(in, out, len, iv, ks, length);
}

SAFERPLUS_VBMI void ofb_stream_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                    const uint8_t* ks, unsigned length) {
  stream<false>(in, out, len, iv, ks, length);
}

// One round either way on a state already in state byte order.
template <bool kForward>
SAFERPLUS_VBMI void one_round(uint8_t* state, const uint8_t* kp) {
  const __m512i x = _mm512_maskz_loadu_epi8(0xFFFF, state);
  const Tables t = tables();
  const Constants c = constants();
  _mm512_mask_storeu_epi8(state, 0xFFFF,
                          kForward ? round(x, kp, t, c) : inverse_round(x, kp, t, c));
  clear_avx512_registers();
}

SAFERPLUS_VBMI void round_vbmi(uint8_t* state, const uint8_t* kp) {
  one_round<true>(state, kp);
}

SAFERPLUS_VBMI void inverse_round_vbmi(uint8_t* state, const uint8_t* kp) {
  one_round<false>(state, kp);
}

}  // namespace

const Implementation kVbmi = {.name = "vbmi",
                              .constant_time = true,
                              .encode = encode_vbmi,
                              .decode = decode_vbmi,
                              .encode_n = encode_n_vbmi,
                              .decode_n = decode_n_vbmi,
                              .round = round_vbmi,
                              .inverse_round = inverse_round_vbmi,
                              .cbc_decode_n = cbc_decode_n_vbmi,
                              .cfb_decode_n = cfb_decode_n_vbmi,
                              .cfb_encode_stream = cfb_encode_stream_vbmi,
                              .ofb_stream = ofb_stream_vbmi};

}  // namespace saferplus::core
