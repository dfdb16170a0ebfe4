// SPDX-License-Identifier: ISC
// Sixteen-byte moves and XORs done as two 64-bit words. Every word is read
// before it is written, so a destination that is one of the sources is fine.
#ifndef SAFERPLUS_MODES_BLOCK_OPS_H
#define SAFERPLUS_MODES_BLOCK_OPS_H

#include <stdint.h>

#include "support/unaligned.h"

namespace saferplus::modes {

using core::load64;
using core::store64;

inline void xor_block(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  const uint64_t lo = load64(a) ^ load64(b), hi = load64(a + 8) ^ load64(b + 8);
  store64(dst, lo);
  store64(dst + 8, hi);
}

inline void copy_block(uint8_t* dst, const uint8_t* src) {
  const uint64_t lo = load64(src), hi = load64(src + 8);
  store64(dst, lo);
  store64(dst + 8, hi);
}

}  // namespace saferplus::modes

#endif
