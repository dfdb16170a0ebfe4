// SPDX-License-Identifier: ISC
// CMAC (OMAC1) over any block cipher (see block_cipher.h): CBC-MAC from the
// zero block, the last block XORed with subkey K1 when it is whole or, padded
// with 0x80 and zeros, with K2. K1 and K2 come from L = E(0) by doubling in
// GF(2^128) (x^128 + x^7 + x^2 + x + 1, so a carry out of the top bit folds
// back as 0x87). The chain is serial: one block encryption after another.
#ifndef SAFERPLUS_MODES_CMAC_MODE_H
#define SAFERPLUS_MODES_CMAC_MODE_H

#include <stddef.h>
#include <stdint.h>

#include "byte_ops.h"

namespace saferplus::modes {

struct CmacKeys {
  uint8_t k1[16];
  uint8_t k2[16];
};

// The chain value and the last, held-back block: it cannot be processed
// before it is known whether more data follows.
struct CmacChain {
  uint8_t x[16];
  uint8_t last[16];
  uint32_t buffered;  // 0..16 bytes in last
};

// Doubling: a shift left by one bit over the big-endian block, with 0x87
// folded into the last byte when the top bit falls out (a mask, no branch).
inline void gf128_double(uint8_t* out, const uint8_t* in) {
  const uint64_t hi = load_be64(in), lo = load_be64(in + 8);
  const uint64_t carry = 0 - (hi >> 63);
  store_be64(out, (hi << 1) | (lo >> 63));
  store_be64(out + 8, (lo << 1) ^ (carry & 0x87));
}

template <class Cipher>
void cmac_keys(const Cipher& cipher, CmacKeys& keys) {
  uint8_t l[16] = {};
  cipher.encrypt(l, l);
  gf128_double(keys.k1, l);
  gf128_double(keys.k2, keys.k1);
  wipe_bytes(l, sizeof l);
}

// Whether keys are the subkeys of cipher's key, as a public answer (see
// declassify): L = E(0) once more, its double compared with K1 in constant
// time. One block encryption; no key material kept beyond K1 and K2.
template <class Cipher>
bool cmac_keys_match(const Cipher& cipher, const CmacKeys& keys) {
  uint8_t k1[16] = {};
  cipher.encrypt(k1, k1);
  gf128_double(k1, k1);
  const uint64_t same = equal_mask(k1, keys.k1, 16);
  wipe_bytes(k1, sizeof k1);
  return declassify(same) != 0;
}

inline void cmac_start(CmacChain& c) {
  for (unsigned i = 0; i < 16; ++i) c.x[i] = 0;
  c.buffered = 0;
}

template <class Cipher>
void cmac_update(const Cipher& cipher, CmacChain& c, const uint8_t* data, size_t len) {
  if (len == 0) return;
  if (c.buffered < 16) {
    const size_t room = 16 - c.buffered;
    const size_t n = len < room ? len : room;
    copy_bytes(c.last + (c.buffered & 15), data, n);  // buffered < 16 here
    c.buffered += static_cast<uint32_t>(n);
    data += n;
    len -= n;
    if (len == 0) return;
  }
  // The held block is whole and more follows: it is not the last.
  xor_bytes(c.x, c.x, c.last, 16);
  cipher.encrypt(c.x, c.x);
  for (; len > 16; len -= 16, data += 16) {
    xor_bytes(c.x, c.x, data, 16);
    cipher.encrypt(c.x, c.x);
  }
  copy_bytes(c.last, data, len);
  c.buffered = static_cast<uint32_t>(len);
}

// The full 16-byte tag; the chain is spent (wipe it).
template <class Cipher>
void cmac_finish(const Cipher& cipher, const CmacKeys& keys, CmacChain& c, uint8_t* tag) {
  if (c.buffered == 16) {
    xor_bytes(c.last, c.last, keys.k1, 16);
  } else {
    c.last[c.buffered] = 0x80;
    wipe_bytes(c.last + c.buffered + 1, 15 - c.buffered);
    xor_bytes(c.last, c.last, keys.k2, 16);
  }
  xor_bytes(c.x, c.x, c.last, 16);
  cipher.encrypt(c.x, tag);
}

// OMAC^t of EAX: CMAC of the block [t] (fifteen zero bytes, then t) followed
// by the data, so [t] is held as a whole first block.
inline void omac_start(CmacChain& c, uint8_t t) {
  cmac_start(c);
  for (unsigned i = 0; i < 15; ++i) c.last[i] = 0;
  c.last[15] = t;
  c.buffered = 16;
}

}  // namespace saferplus::modes

#endif
