// SPDX-License-Identifier: ISC
// The fixed linear layer of a round: four levels of two-point
// pseudo-Hadamard transforms with the shuffle P between them, and the
// inverse transform of one pair (the inverse round works its levels in
// halves of its own, see inverse_round.cpp). Every step is written out so
// that, once inlined, the shuffles cost nothing: they only rename the
// sixteen values.
#ifndef SAFERPLUS_CORE_LINEAR_LAYER_H
#define SAFERPLUS_CORE_LINEAR_LAYER_H

#include <stdint.h>

#include "support/compiler.h"

namespace saferplus::core {

// Sixteen state bytes held in full registers. Only the low eight bits of each
// matter: the layer is arithmetic modulo 256, so bits above it are carried
// along harmlessly and dropped when a byte is stored or indexes a table.
// (A plain aggregate rather than std::array: the library uses no C++
// library headers, so it builds freestanding.)
//
// What a lane is depends on the target. x86 has byte registers, and bytes
// spare it a zero-extension after every operation with a subkey byte. Most
// other targets (ARM among them) have only full registers, where a byte
// type costs a truncation after every add; there the lanes are full words
// and only the low eight bits matter.
#if defined(__x86_64__) || defined(__i386__)
using Lane = uint8_t;
#else
using Lane = unsigned;
#endif

struct Lanes {
  Lane v[16];
  constexpr Lane& operator[](unsigned i) { return v[i]; }
  constexpr const Lane& operator[](unsigned i) const { return v[i]; }
};

// (a, b) -> (2a + b, a + b).
SAFERPLUS_ALWAYS_INLINE void pht(Lane& a, Lane& b) {
  b = static_cast<Lane>(b + a);
  a = static_cast<Lane>(a + b);
}

// (x, y) -> (x - y, 2y - x), the inverse of pht.
//
// Written as two subtractions, x' = x - y and y' = y - x'. Left alone, a
// compiler rewrites y - (x - y) as (y - x) + y, which needs y - x as well as
// x - y and so costs a third operation and a register; the empty asm
// statement hides x' from that algebra and costs nothing itself.
SAFERPLUS_ALWAYS_INLINE void ipht(Lane& x, Lane& y) {
  x = static_cast<Lane>(x - y);
#if !SAFERPLUS_MSAN
  __asm__("" : "+r"(x));
#endif
  y = static_cast<Lane>(y - x);
}

// The layer is four levels of PHTs on pairs with the shuffle P between
// them. Rather than moving the bytes for each shuffle, every level names the
// pairs where the earlier shuffles would have put them, and the bytes move
// once, at the end: new[i] = old[P[P[P[i]]]], composed three times over.
// With P = 8 11 12 15 2 1 6 5 10 9 14 13 0 7 4 3, the pairs of each level
// and the final placement below follow from it.
SAFERPLUS_ALWAYS_INLINE void linear_layer(Lanes& x) {
  pht(x[0], x[1]);
  pht(x[2], x[3]);
  pht(x[4], x[5]);
  pht(x[6], x[7]);
  pht(x[8], x[9]);
  pht(x[10], x[11]);
  pht(x[12], x[13]);
  pht(x[14], x[15]);

  pht(x[8], x[11]);
  pht(x[12], x[15]);
  pht(x[2], x[1]);
  pht(x[6], x[5]);
  pht(x[10], x[9]);
  pht(x[14], x[13]);
  pht(x[0], x[7]);
  pht(x[4], x[3]);

  pht(x[10], x[13]);
  pht(x[0], x[3]);
  pht(x[12], x[11]);
  pht(x[6], x[1]);
  pht(x[14], x[9]);
  pht(x[4], x[7]);
  pht(x[8], x[5]);
  pht(x[2], x[15]);

  pht(x[14], x[7]);
  pht(x[8], x[15]);
  pht(x[0], x[13]);
  pht(x[6], x[11]);
  pht(x[4], x[9]);
  pht(x[2], x[5]);
  pht(x[10], x[1]);
  pht(x[12], x[3]);

  x = {x[14], x[7], x[8], x[15], x[0],  x[13], x[6],  x[11],
       x[4],  x[9], x[2], x[5],  x[10], x[1],  x[12], x[3]};
}

}  // namespace saferplus::core

#endif
