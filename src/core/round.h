// SPDX-License-Identifier: ISC
// The forward round: keyed substitution through e and l, then the linear
// layer. Kept inline so that block encryption holds the state in registers
// from one round to the next.
#ifndef SAFERPLUS_CORE_ROUND_H
#define SAFERPLUS_CORE_ROUND_H

#include <stdint.h>

#include "support/compiler.h"

#include "linear_layer.h"
#include "tables.h"

namespace saferplus::core {

// Substitution at an XOR position p: the first subkey enters by XOR, the
// second by addition.
SAFERPLUS_ALWAYS_INLINE Lane sub_xor(Lane s, uint8_t ka, uint8_t kb) {
  return static_cast<Lane>(exp_table[static_cast<uint8_t>(s) ^ ka] + kb);
}

// Substitution at an ADD position: the sum of two bytes (0..510) indexes the
// doubled l directly, so no reduction modulo 256 is needed; on ARM that is
// one add-with-zero-extended-byte. Where lanes are bytes, adding the subkey
// byte straight from memory into the lane and indexing with the wrapped sum
// is shorter still, and l's two halves make both the same.
SAFERPLUS_ALWAYS_INLINE Lane sub_add(Lane s, uint8_t ka, uint8_t kb) {
  if constexpr (sizeof(Lane) == 1) {
    return static_cast<Lane>(log_table[static_cast<uint8_t>(s + ka)] ^ kb);
  } else {
    return static_cast<Lane>(log_table[static_cast<uint8_t>(s) + ka] ^ kb);
  }
}

// Lanes from and to the 16 state bytes.
SAFERPLUS_ALWAYS_INLINE Lanes load_lanes(const uint8_t* s) {
  return {s[0], s[1], s[2],  s[3],  s[4],  s[5],  s[6],  s[7],
          s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]};
}

SAFERPLUS_ALWAYS_INLINE void store_lanes(uint8_t* s, const Lanes& x) {
  s[0] = static_cast<uint8_t>(x[0]);
  s[1] = static_cast<uint8_t>(x[1]);
  s[2] = static_cast<uint8_t>(x[2]);
  s[3] = static_cast<uint8_t>(x[3]);
  s[4] = static_cast<uint8_t>(x[4]);
  s[5] = static_cast<uint8_t>(x[5]);
  s[6] = static_cast<uint8_t>(x[6]);
  s[7] = static_cast<uint8_t>(x[7]);
  s[8] = static_cast<uint8_t>(x[8]);
  s[9] = static_cast<uint8_t>(x[9]);
  s[10] = static_cast<uint8_t>(x[10]);
  s[11] = static_cast<uint8_t>(x[11]);
  s[12] = static_cast<uint8_t>(x[12]);
  s[13] = static_cast<uint8_t>(x[13]);
  s[14] = static_cast<uint8_t>(x[14]);
  s[15] = static_cast<uint8_t>(x[15]);
}

// One forward round on the lanes with the key pair at kp: subkey Ka at
// kp[0..15], Kb at kp[16..31]. XOR positions are 0, 3, 4, 7, 8, 11, 12, 15.
SAFERPLUS_ALWAYS_INLINE void round_lanes(Lanes& x, const uint8_t* kp) {
  const uint8_t* ka = kp;
  const uint8_t* kb = kp + 16;
  x = {sub_xor(x[0], ka[0], kb[0]),    sub_add(x[1], ka[1], kb[1]),
       sub_add(x[2], ka[2], kb[2]),    sub_xor(x[3], ka[3], kb[3]),
       sub_xor(x[4], ka[4], kb[4]),    sub_add(x[5], ka[5], kb[5]),
       sub_add(x[6], ka[6], kb[6]),    sub_xor(x[7], ka[7], kb[7]),
       sub_xor(x[8], ka[8], kb[8]),    sub_add(x[9], ka[9], kb[9]),
       sub_add(x[10], ka[10], kb[10]), sub_xor(x[11], ka[11], kb[11]),
       sub_xor(x[12], ka[12], kb[12]), sub_add(x[13], ka[13], kb[13]),
       sub_add(x[14], ka[14], kb[14]), sub_xor(x[15], ka[15], kb[15])};
  linear_layer(x);
}

// A subkey combined with the state the way the odd-numbered subkeys of a
// round are: XOR at the XOR positions, addition at the ADD positions. This
// is the output transform with K(L+1) after the last round.
SAFERPLUS_ALWAYS_INLINE void mix_in(uint8_t* s, const uint8_t* k) {
  s[0] ^= k[0];
  s[1] = static_cast<uint8_t>(s[1] + k[1]);
  s[2] = static_cast<uint8_t>(s[2] + k[2]);
  s[3] ^= k[3];
  s[4] ^= k[4];
  s[5] = static_cast<uint8_t>(s[5] + k[5]);
  s[6] = static_cast<uint8_t>(s[6] + k[6]);
  s[7] ^= k[7];
  s[8] ^= k[8];
  s[9] = static_cast<uint8_t>(s[9] + k[9]);
  s[10] = static_cast<uint8_t>(s[10] + k[10]);
  s[11] ^= k[11];
  s[12] ^= k[12];
  s[13] = static_cast<uint8_t>(s[13] + k[13]);
  s[14] = static_cast<uint8_t>(s[14] + k[14]);
  s[15] ^= k[15];
}

// The forward round r on a 16-byte state.
SAFERPLUS_ALWAYS_INLINE void r(uint8_t* state, const uint8_t* keypair) {
  Lanes x = load_lanes(state);
  round_lanes(x, keypair);
  store_lanes(state, x);
}

}  // namespace saferplus::core

#endif
