// SPDX-License-Identifier: ISC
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
#include "core/implementation.h"
#include "core/tables.h"
#include "saferplus.h"
#include "support/clear_registers.h"
#include "support/compiler.h"
#include "support/wipe.h"
#include "x86_forward_linear.h"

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
// for latency rather than for throughput: what counts is how many
// operations deep a round is, not how many it has. The state stays in a
// 128-bit register and only the lookups use the 512-bit tables. Selections
// are VPTERNLOG bit selects under vector masks, and the subkeys are split
// into their XOR and ADD parts (zero elsewhere) off the chain.
//
// Decryption: an inverse PHT level is three shuffles (the pairs' second
// operands once more as the third, zero elsewhere) and two adds; the
// subtracted part of the second subkey joins the last level, the first
// subkey the four lookups.
//
// Encryption, which the chained modes (CBC, CFB-8, OFB-8) wait on block
// after block: one round is a key XOR, a lookup, a select, a merge, a
// multiply-add, a gather and four adds deep (a PHT level laid out as above
// would be three operations deep on its own, twelve for the four).
//   The substitution: the XOR positions (which take e) look up e at the
// state XORed with the first subkey; the ADD positions (which take l)
// look up l at the state itself, the first subkey's ADD part having been
// added at the end of the previous round. The second subkey is XORed into
// the l results and added to the e results as the two are merged, in one
// masked add (two cycles where tested, as a plain add).
//   The linear layer: its first PHT level, on the byte pairs (2k, 2k + 1),
// is one PMADDUBSW, which multiplies each pair by two coefficients and adds
// the products into a 16-bit word: (2, 1) gives 2a + b and (1, 1) gives
// a + b, scaled coefficients those sums times 2, 4 or 8; of each word only
// the low byte is used, the sum modulo 256 whatever the high byte. The
// other three levels make every output byte a sum of eight of those sums,
// each with a coefficient of 1, 2, 4 or 8: eight gathers, one per term,
// pick each output's term from the scaled sums (a PSHUFB where a gather
// reads one set of sums, a VPERMI2B where it reads two), and a tree of adds
// sums them with the next subkey's ADD part.
struct Single {
  uint8_t reverse[16], swap[16], odd[16], xor_positions[16];
  uint8_t unshuffle[16], unshuffle_odd[16],
      swap_unshuffle[16];  // Q, Q at odd positions only, swap after Q
};

alignas(16) constexpr Single kSingle = {
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14},
    {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF},
    {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF},
    {12, 5, 4, 15, 14, 7, 6, 13, 0, 9, 8, 1, 2, 11, 10, 3},
    {0x80, 5, 0x80, 15, 0x80, 7, 0x80, 13, 0x80, 9, 0x80, 1, 0x80, 11, 0x80, 3},
    {5, 12, 15, 4, 7, 14, 13, 6, 9, 0, 1, 8, 11, 2, 3, 10}};

// The scaled pair sums and their gathers: x86_forward_linear.h.
struct Forward {
  uint8_t coefficients[kScaledSums][16];  // PMADDUBSW's, pair by pair
  Gather gathers[8];
  uint8_t xor_positions[16];
};

constexpr Forward make_forward() {
  Forward f{};
  for (unsigned s = 0; s < kScaledSums; ++s) {
    for (unsigned k = 0; k < 8; ++k) {
      f.coefficients[s][2 * k] = kPairCoefficients[s][0];
      f.coefficients[s][2 * k + 1] = kPairCoefficients[s][1];
    }
  }
  for (unsigned m = 0; m < 8; ++m) f.gathers[m] = kGathers[m];
  for (unsigned i = 0; i < 16; ++i) f.xor_positions[i] = kSingle.xor_positions[i];
  return f;
}

alignas(16) constexpr Forward kForward = make_forward();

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

SAFERPLUS_VBMI inline const Forward& forward_constants() {
  const Forward* f = &kForward;
  __asm__("" : "+r"(f));
  return *f;
}

SAFERPLUS_VBMI inline __m128i key16(const uint8_t* k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
}

// p, once x is known: a subkey read through it is read then, not loaded
// early and held (or spilled to the stack) through the rounds before.
SAFERPLUS_VBMI inline const uint8_t* loaded_after(const uint8_t* p, [[maybe_unused]] __m128i x) {
#if !SAFERPLUS_MSAN  // which would take x, a secret, as used by the statement
  __asm__("" : "+r"(p) : "x"(x));
#endif
  return p;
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

// (x, y) -> (x - y, 2y - x) on the pairs of the state after the shuffle
// whose three forms are given, minus `extra`.
SAFERPLUS_VBMI inline __m128i ipht_level(__m128i x, __m128i perm, __m128i perm_odd,
                                         __m128i swap_perm, __m128i extra) {
  const __m128i a = _mm_shuffle_epi8(x, perm), a_odd = _mm_shuffle_epi8(x, perm_odd);
  const __m128i b = _mm_add_epi8(_mm_shuffle_epi8(x, swap_perm), extra);
  return _mm_sub_epi8(_mm_add_epi8(a, a_odd), b);
}

template <unsigned kGather>
SAFERPLUS_VBMI inline __m128i gather(const __m128i (&sums)[kScaledSums], const Forward& f) {
  constexpr Gather g = kForward.gathers[kGather];
  const __m128i pattern = ld(f.gathers[kGather].pattern);
  if constexpr (g.first == g.second) {
    return _mm_shuffle_epi8(sums[g.first], pattern);
  } else {
    return _mm_permutex2var_epi8(sums[g.first], pattern, sums[g.second]);
  }
}

// Forward: t is the state with the ADD part of the first subkey already
// added, which the l lookups take, and idx is t with its XOR part XORed in,
// which the e lookups take; kb is the second subkey. Returns the state
// after the round with next_add (the ADD part of the next subkey, or of the
// output subkey) added in the same way.
SAFERPLUS_VBMI inline __m128i forward_round(__m128i t, __m128i idx, __m128i kb, __m128i next_add,
                                            const Tables& tb) {
  const Forward& f = forward_constants();
  // idx is t at the ADD positions, so one mask of top bits serves both.
  const __m128i high = _mm_cmpgt_epi8(_mm_setzero_si128(), idx);
  const Halves he = lookup_halves(_mm512_zextsi128_si512(idx), tb.e0, tb.e1, tb.e2, tb.e3);
  const Halves hl = lookup_halves(_mm512_zextsi128_si512(t), tb.l0, tb.l1, tb.l2, tb.l3);
  const __m128i ve = bit_select(high, he.high, he.low);
  const __m128i vl = _mm_xor_si128(bit_select(high, hl.high, hl.low), kb);
  const __m128i v = _mm_mask_add_epi8(vl, static_cast<__mmask16>(kXorPositions), ve, kb);
  __m128i sums[kScaledSums];
#pragma GCC unroll 7
  for (unsigned s = 0; s < kScaledSums; ++s) {
    sums[s] = _mm_maddubs_epi16(v, ld(f.coefficients[s]));
  }
  // The one-source gathers (PSHUFB) are ready before the two-source ones
  // (VPERMI2B), so next_add joins one of them, and the tree stays as deep as
  // it would be without it.
  const __m128i a =
      _mm_add_epi8(_mm_add_epi8(_mm_add_epi8(gather<0>(sums, f), next_add), gather<1>(sums, f)),
                   _mm_add_epi8(gather<2>(sums, f), gather<3>(sums, f)));
  const __m128i b = _mm_add_epi8(_mm_add_epi8(gather<4>(sums, f), gather<5>(sums, f)),
                                 _mm_add_epi8(gather<6>(sums, f), gather<7>(sums, f)));
  return _mm_add_epi8(a, b);
}

// The rounds of encryption and the output subkey, the first round's two
// indexes given (lengths 16, 24, 32: at least eight rounds). The output
// subkey is read as the last round starts and is held only through it,
// not through all of them, where a compiler short of registers would spill
// it to the stack.
SAFERPLUS_VBMI inline __m128i forward_rounds(__m128i t, __m128i idx, const uint8_t* ks,
                                             unsigned length, const Tables& tb) {
  const Forward& f = forward_constants();
  const unsigned rounds = length / 2;
  const auto round_at = [&f, &tb, ks](__m128i x, unsigned i, __m128i next) SAFERPLUS_VBMI {
    const uint8_t* kp = ks + 32 * i;
    const __m128i xor_part = _mm_and_si128(ld(f.xor_positions), key16(kp));
    return forward_round(x, _mm_xor_si128(x, xor_part), key16(kp + 16),
                         _mm_andnot_si128(ld(f.xor_positions), next), tb);
  };
  __m128i x = forward_round(t, idx, key16(ks + 16),
                            _mm_andnot_si128(ld(f.xor_positions), key16(ks + 32)), tb);
  for (unsigned i = 1; i + 1 < rounds; ++i) x = round_at(x, i, key16(ks + 32 * i + 32));
  const __m128i kf = key16(loaded_after(ks + 16 * length, x));
  x = round_at(x, rounds - 1, kf);
  return _mm_xor_si128(x, _mm_and_si128(ld(f.xor_positions), kf));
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
  const auto add_part = [&c](__m128i k)
                            SAFERPLUS_VBMI { return _mm_andnot_si128(ld(c.xor_positions), k); };
  const auto xor_part = [&c](__m128i k)
                            SAFERPLUS_VBMI { return _mm_and_si128(ld(c.xor_positions), k); };
  __m128i x = state;
  if constexpr (kEncode) {
    x = _mm_add_epi8(x, add_part(key16(ks)));
    x = forward_rounds(x, _mm_xor_si128(x, xor_part(key16(ks))), ks, length, tb);
  } else {
    const __m128i kf = key16(ks + 16 * length);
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

// The stack a routine of the chained modes just returned from, wiped. The
// compilers keep what they cannot hold in registers through the rounds in
// stack slots the source cannot reach, and what they keep there differs
// from one to the other (one keeps the register of OFB-8, keystream bytes,
// or subkey parts): a function called next from the same place lays its
// frame over the routine's, so zeroing this frame zeroes whatever the
// routine left. The sizes cover the routines' frames with either compiler
// (the streams' at most 680 bytes, the CBC chain's 600, with clang 14).
__attribute__((noinline)) SAFERPLUS_VBMI void wipe_after_stream() {
  alignas(16) uint8_t frame[768];
  secure_wipe(frame, sizeof frame);
  if constexpr (SAFERPLUS_TSAN) clear_avx512_registers();
}

__attribute__((noinline)) SAFERPLUS_VBMI void wipe_after_chain() {
  alignas(16) uint8_t frame[640];
  secure_wipe(frame, sizeof frame);
  if constexpr (SAFERPLUS_TSAN) clear_avx512_registers();
}

// CFB-8 encryption (kCipherFeedback) or OFB-8 over len > 0 bytes, with the
// tables and constants loaded once and the feedback register kept in a
// register: after each block, the register moves along a byte and the byte
// fed back (the ciphertext byte, or the keystream byte) enters at the end.
// The register in state byte order: the keystream byte (the caller's byte
// 0 of the block) is state byte 15, and the byte fed back enters at state
// byte 0 as the rest move up. Of the next block only that byte waits for
// this one: the data byte is XORed into the block in one operation, and the
// first subkey goes into the bytes that move up before they move (state
// byte 0, an XOR position, takes no ADD part), so the next block's two
// indexes are one byte shift each. Out of line, so that its caller can
// wipe the stack it ran on.
template <bool kCipherFeedback>
__attribute__((noinline)) SAFERPLUS_VBMI void stream(const uint8_t* in, uint8_t* out, size_t len,
                                                     uint8_t* iv, const uint8_t* ks,
                                                     unsigned length) {
  const Tables tb = tables();
  const __m128i reverse = ld(single_constants().reverse);
  const __m128i xor_positions = ld(forward_constants().xor_positions);
  const __m128i k0 = key16(ks);
  const __m128i k0_add = _mm_andnot_si128(xor_positions, k0);
  const __m128i k0_xor = _mm_and_si128(xor_positions, k0);
  // The parts for the bytes that move up, one place below their next one;
  // and the XOR part of state byte 0 where the byte fed back is made.
  const __m128i add_below = _mm_srli_si128(k0_add, 1), xor_below = _mm_srli_si128(k0_xor, 1);
  const __m128i xor_entering = _mm_slli_si128(k0_xor, 15);
  __m128i reg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), reverse);
  __m128i t = _mm_add_epi8(reg, k0_add);
  __m128i idx = _mm_xor_si128(t, k0_xor);
  for (size_t i = 0; i < len; ++i) {
    const __m128i x = forward_rounds(t, idx, ks, length, tb);
    // The data byte in every byte of the register, straight from memory
    // (VPBROADCASTB): only byte 15 of what it enters is used.
    const __m128i data = _mm_set1_epi8(static_cast<char>(in[i]));
    const __m128i feedback = kCipherFeedback ? _mm_xor_si128(x, data) : x;
    const __m128i feedback_idx =
        _mm_xor_si128(x, kCipherFeedback ? _mm_xor_si128(data, xor_entering) : xor_entering);
    const __m128i sum = kCipherFeedback ? feedback : _mm_xor_si128(x, data);
    out[i] = static_cast<uint8_t>(_mm_extract_epi8(sum, 15));
    const __m128i moved = _mm_add_epi8(reg, add_below);
    t = _mm_alignr_epi8(moved, feedback, 15);
    idx = _mm_alignr_epi8(_mm_xor_si128(moved, xor_below), feedback_idx, 15);
    reg = _mm_alignr_epi8(reg, feedback, 15);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), _mm_shuffle_epi8(reg, reverse));
  clear_avx512_registers();
}

SAFERPLUS_VBMI void cfb_encode_stream_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                           const uint8_t* ks, unsigned length) {
  stream<true>(in, out, len, iv, ks, length);
  wipe_after_stream();
}

SAFERPLUS_VBMI void ofb_stream_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                    const uint8_t* ks, unsigned length) {
  stream<false>(in, out, len, iv, ks, length);
  wipe_after_stream();
}

// CBC encryption of n > 0 blocks: each block waits for the one before, so
// the tables stay in registers across the call and the chaining value in
// state byte order, XORed into the next block as it comes.
__attribute__((noinline)) SAFERPLUS_VBMI void cbc_chain(const uint8_t* in, uint8_t* out, size_t n,
                                                        uint8_t* iv, const uint8_t* ks,
                                                        unsigned length) {
  const Tables tb = tables();
  const __m128i reverse = ld(single_constants().reverse);
  __m128i chain = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), reverse);
  for (size_t i = 0; i < n; ++i, in += 16, out += 16) {
    const __m128i block =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), reverse);
    chain = single_crypt_state<true>(_mm_xor_si128(block, chain), ks, length, tb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(chain, reverse));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), _mm_shuffle_epi8(chain, reverse));
  clear_avx512_registers();
}

SAFERPLUS_VBMI void cbc_encode_n_vbmi(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv,
                                      const uint8_t* ks, unsigned length) {
  cbc_chain(in, out, n, iv, ks, length);
  wipe_after_chain();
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
                              .ofb_stream = ofb_stream_vbmi,
                              .cbc_encode_n = cbc_encode_n_vbmi};

}  // namespace saferplus::core
