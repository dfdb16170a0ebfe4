// SPDX-License-Identifier: ISC
// The cipher on byte shuffles, for any x86 register width whose shuffle
// works on 16-byte lanes (SSSE3's PSHUFB, AVX2's VPSHUFB): each lane holds
// one block's state. Included by the implementations that use it, each of
// which first defines SAFERPLUS_SHUFFLE_TARGET (its target attribute) and
// then names a register type through a traits class T with the operations
// below; everything here has internal linkage, so every includer gets its
// own copy compiled for its own target.
//
// The substitution is a 256-entry lookup done in registers: the table's
// sixteen 16-byte rows are each looked up by the index's low nibble, and a
// saturating add makes the shuffle zero every byte whose high nibble does
// not name the row. All sixteen rows are read for every byte, at addresses
// that depend on nothing, so neither the memory accesses nor the timing
// depend on key or data.
#ifndef SAFERPLUS_CORE_X86_SHUFFLE_ROUNDS_H
#define SAFERPLUS_CORE_X86_SHUFFLE_ROUNDS_H

#include <stddef.h>
#include <stdint.h>
#include <tmmintrin.h>

#include "core/tables.h"
#include "saferplus.h"
#include "support/compiler.h"

#if !defined(SAFERPLUS_SHUFFLE_TARGET)
#error "define SAFERPLUS_SHUFFLE_TARGET before including this header"
#endif

#define SAFERPLUS_SHUFFLE SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_ALWAYS_INLINE

namespace saferplus::core {
namespace {

// Shuffle patterns and position masks of one 16-byte lane.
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

// One block in a 128-bit register.
struct Xmm {
  using V = __m128i;
  SAFERPLUS_SHUFFLE static V zero() { return _mm_setzero_si128(); }
  SAFERPLUS_SHUFFLE static V splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  SAFERPLUS_SHUFFLE static V row(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  SAFERPLUS_SHUFFLE static V shuffle(V table, V idx) { return _mm_shuffle_epi8(table, idx); }
  SAFERPLUS_SHUFFLE static V add(V a, V b) { return _mm_add_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V adds(V a, V b) { return _mm_adds_epu8(a, b); }
  SAFERPLUS_SHUFFLE static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  SAFERPLUS_SHUFFLE static V bit_andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  SAFERPLUS_SHUFFLE static V bit_or(V a, V b) { return _mm_or_si128(a, b); }
  SAFERPLUS_SHUFFLE static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
};

// For every byte: tx[idx] where x_positions is set, ta[idx] elsewhere (or
// the register type's own paired_lookup, where it has one). Row
// k of a table answers only bytes whose index lies in 16k .. 16k+15:
// subtracting 16k leaves their high nibble zero and no other's, and adding
// 0x70 with saturation then leaves bit 7 clear for exactly those bytes; the
// shuffle gives zero wherever bit 7 is set. Two accumulators per table keep
// the OR chains short (more chains, for the subtractions too, make the
// compiler spill registers to the stack). The empty asm statements keep the compiler to this
// order: one hides where the tables are, so their rows are read here rather
// than hoisted out of the rounds, and the others pin the accumulators and
// the index, so the 32 shuffle results are not all computed first and
// spilled to the stack.
template <class T>
SAFERPLUS_SHUFFLE typename T::V lookup(typename T::V idx, const uint8_t* tx, const uint8_t* ta,
                                       typename T::V x_positions) {
  using V = typename T::V;
  if constexpr (requires { T::paired_lookup(idx, tx, ta, x_positions); }) {
    return T::paired_lookup(idx, tx, ta, x_positions);
  }
  __asm__("" : "+r"(tx), "+r"(ta));
  const V bias = T::splat(0x70), step = T::splat(0x10);
  V rx[2] = {T::zero(), T::zero()}, ra[2] = {T::zero(), T::zero()};
#pragma GCC unroll 16
  for (unsigned k = 0; k < 16; ++k) {
    const V sel = T::adds(idx, bias);
    rx[k & 1] = T::bit_or(rx[k & 1], T::shuffle(T::row(tx + 16 * k), sel));
    ra[k & 1] = T::bit_or(ra[k & 1], T::shuffle(T::row(ta + 16 * k), sel));
    idx = T::sub(idx, step);
    __asm__("" : "+x"(rx[k & 1]), "+x"(ra[k & 1]), "+x"(idx));
  }
  const V x = T::bit_or(rx[0], rx[1]), a = T::bit_or(ra[0], ra[1]);
  return T::bit_or(T::bit_and(x, x_positions), T::bit_andnot(x_positions, a));
}

// (a, b) -> (2a + b, a + b) on every pair, and its inverse
// (x, y) -> (x - y, 2y - x).
template <class T>
SAFERPLUS_SHUFFLE typename T::V pht(typename T::V x) {
  const typename T::V sum = T::add(x, T::shuffle(x, T::row(kSwap)));
  return T::add(sum, T::bit_and(x, T::row(kEven)));
}

template <class T>
SAFERPLUS_SHUFFLE typename T::V ipht(typename T::V x) {
  const typename T::V diff = T::sub(x, T::shuffle(x, T::row(kSwap)));
  return T::add(diff, T::bit_and(x, T::row(kOdd)));
}

// k XORed in where xor_mask is set and added (mix) or subtracted (unmix)
// where add_mask is.
template <class T>
SAFERPLUS_SHUFFLE typename T::V mix(typename T::V x, typename T::V k, const uint8_t (&xor_mask)[16],
                                    const uint8_t (&add_mask)[16]) {
  return T::add(T::bit_xor(x, T::bit_and(k, T::row(xor_mask))), T::bit_and(k, T::row(add_mask)));
}

template <class T>
SAFERPLUS_SHUFFLE typename T::V unmix(typename T::V x, typename T::V k,
                                      const uint8_t (&xor_mask)[16],
                                      const uint8_t (&sub_mask)[16]) {
  return T::sub(T::bit_xor(x, T::bit_and(k, T::row(xor_mask))), T::bit_and(k, T::row(sub_mask)));
}

// One round and one inverse round with the key pair at kp, on states in
// state byte order.
template <class T>
SAFERPLUS_SHUFFLE typename T::V round(typename T::V x, const uint8_t* kp) {
  x = lookup<T>(mix<T>(x, T::row(kp), kXorPositions, kAddPositions), exp_table, log_table,
                T::row(kXorPositions));
  x = mix<T>(x, T::row(kp + 16), kAddPositions, kXorPositions);
  x = pht<T>(x);
  x = pht<T>(T::shuffle(x, T::row(kShuffle)));
  x = pht<T>(T::shuffle(x, T::row(kShuffle)));
  return pht<T>(T::shuffle(x, T::row(kShuffle)));
}

template <class T>
SAFERPLUS_SHUFFLE typename T::V inverse_round(typename T::V x, const uint8_t* kp) {
  x = ipht<T>(x);
  x = ipht<T>(T::shuffle(x, T::row(kUnshuffle)));
  x = ipht<T>(T::shuffle(x, T::row(kUnshuffle)));
  x = ipht<T>(T::shuffle(x, T::row(kUnshuffle)));
  x = unmix<T>(x, T::row(kp + 16), kAddPositions, kXorPositions);
  x = lookup<T>(x, log_table, exp_table, T::row(kXorPositions));
  return unmix<T>(x, T::row(kp), kXorPositions, kAddPositions);
}

// The whole cipher one way or the other on states in the caller's byte
// order, reversed on the way in and out; length is the record's key length.
template <class T, bool kEncode>
SAFERPLUS_SHUFFLE typename T::V crypt(typename T::V x, const uint8_t* ks, unsigned length) {
  // The output subkey is loaded where it is used: held through the rounds,
  // it would be spilled to the stack and left there.
  const uint8_t* kf = ks + 16 * length;
  x = T::shuffle(x, T::row(kReverse));
  if constexpr (kEncode) {
    for (unsigned i = 0; i < length / 2; ++i) x = round<T>(x, ks + 32 * i);
    x = mix<T>(x, T::row(kf), kXorPositions, kAddPositions);
  } else {
    x = unmix<T>(x, T::row(kf), kXorPositions, kAddPositions);
    for (unsigned i = length / 2; i-- > 0;) x = inverse_round<T>(x, ks + 32 * i);
  }
  return T::shuffle(x, T::row(kReverse));
}

}  // namespace
}  // namespace saferplus::core

#endif
