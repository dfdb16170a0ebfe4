// SPDX-License-Identifier: ISC
// A table-driven GHASH, for the constant-time checks' positive controls
// only: per block it looks up sixteen multiples of H by the secret nibbles
// of y ^ X (what fast table-driven GHASH code does), so a check that cannot
// see these lookups could not see one in the library either. The arithmetic
// is otherwise branch-free; the result is the real GHASH.
#ifndef SAFERPLUS_TESTS_GHASH_TABLE_CONTROL_H
#define SAFERPLUS_TESTS_GHASH_TABLE_CONTROL_H

#include <stddef.h>
#include <stdint.h>

namespace ghash_table_control {

// A field element as two big-endian words: bit 0 of the element (x^0) is
// the top bit of hi.
struct Element {
  uint64_t hi, lo;
};

inline Element load(const uint8_t* p) {
  Element e{0, 0};
  for (int i = 0; i < 8; ++i) {
    e.hi = (e.hi << 8) | p[i];
    e.lo = (e.lo << 8) | p[8 + i];
  }
  return e;
}

inline void store(uint8_t* p, Element e) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(e.hi);
    p[8 + i] = static_cast<uint8_t>(e.lo);
    e.hi >>= 8;
    e.lo >>= 8;
  }
}

// e * x, reduced by a mask of the bit that leaves.
inline Element times_x(Element e) {
  const uint64_t carry = 0 - (e.lo & 1);
  return {(e.hi >> 1) ^ (carry & 0xE100000000000000), (e.lo >> 1) | (e.hi << 63)};
}

__attribute__((noinline)) inline void ghash(const uint8_t h[16], uint8_t y[16], const uint8_t* data,
                                            size_t nblocks) {
  // m[n] = n * H, the nibble n read as b0 + b1 x + b2 x^2 + b3 x^3 with b0
  // its top bit.
  Element m[16];
  m[0] = {0, 0};
  m[8] = load(h);
  m[4] = times_x(m[8]);
  m[2] = times_x(m[4]);
  m[1] = times_x(m[2]);
  for (int n = 3; n < 16; ++n) {
    const int top = n & 8 ? 8 : n & 4 ? 4 : n & 2 ? 2 : 1;
    if (n != top) m[n] = {m[top].hi ^ m[n - top].hi, m[top].lo ^ m[n - top].lo};
  }
  Element acc = load(y);
  for (size_t b = 0; b < nblocks; ++b) {
    const Element x = load(data + 16 * b);
    const Element v = {acc.hi ^ x.hi, acc.lo ^ x.lo};
    // Horner over the nibbles from the last: z <- z x^4 ^ m[nibble].
    Element z{0, 0};
    for (int i = 31; i >= 0; --i) {
      for (int k = 0; k < 4; ++k) z = times_x(z);
      const uint64_t word = i < 16 ? v.hi : v.lo;
      const unsigned nibble = static_cast<unsigned>(word >> (60 - 4 * (i % 16))) & 15;
      z = {z.hi ^ m[nibble].hi, z.lo ^ m[nibble].lo};
    }
    acc = z;
  }
  store(y, acc);
}

}  // namespace ghash_table_control

#endif
