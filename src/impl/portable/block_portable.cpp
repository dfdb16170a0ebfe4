// SPDX-License-Identifier: ISC
// The portable implementation of block encryption and decryption: reverse
// the caller's block into the state, run the rounds laid out straight (eight, then four more for a
// 24-byte key and four more again for a 32-byte key), apply the output
// subkey, and reverse back out.
#include <stddef.h>
#include <stdint.h>

#include "core/implementation.h"
#include "core/inverse_round.h"
#include "support/unaligned.h"

#include "core/round.h"
#include "saferplus.h"
#include "support/wipe.h"

namespace saferplus::core {
namespace {

// The caller's last byte is state byte 0, and state byte 0 becomes the
// caller's last output byte.
inline void load_reversed(uint8_t* s, const uint8_t* in) {
  // Unrolled before the loop vectorizer sees it: gcc for 32-bit ARM would
  // load the block into a vector register and keep a copy on the stack.
#pragma GCC unroll 16
  for (unsigned i = 0; i < 16; ++i) s[i] = in[15 - i];
}

inline void store_reversed(uint8_t* out, const uint8_t* s) {
  for (unsigned i = 0; i < 16; ++i) out[i] = s[15 - i];
}

// The same reversal a word at a time, for a state kept in memory: state
// bytes 4i..4i+3 are the caller's bytes 15-4i down to 12-4i, which is the
// word at 12-4i byte-swapped, whatever the machine's byte order.
inline void reverse_block(uint8_t* dst, const uint8_t* src) {
  const uint32_t w0 = load32(src), w1 = load32(src + 4), w2 = load32(src + 8),
                 w3 = load32(src + 12);
  store32(dst, __builtin_bswap32(w3));
  store32(dst + 4, __builtin_bswap32(w2));
  store32(dst + 8, __builtin_bswap32(w1));
  store32(dst + 12, __builtin_bswap32(w0));
}

// Undoes the output transform eight bytes at a time. XOR positions 0, 3, 4,
// 7 of each half are the bytes of kXorBytes (a mask that reads the same in
// either byte order); at the others the subkey byte is subtracted, with
// the top bit of each byte handled apart so no borrow crosses a byte.
constexpr uint64_t kXorBytes = 0xFF0000FFFF0000FFu;
constexpr uint64_t kHighBits = 0x8080808080808080u;

inline uint64_t sub_bytes(uint64_t a, uint64_t b) {
  return ((a | kHighBits) - (b & ~kHighBits)) ^ ((a ^ ~b) & kHighBits);
}

inline void undo_output_transform(uint8_t* s, const uint8_t* kf) {
  for (unsigned half = 0; half < 16; half += 8) {
    uint64_t x, k;
    __builtin_memcpy(&x, s + half, 8);
    __builtin_memcpy(&k, kf + half, 8);
    x = sub_bytes(x ^ (k & kXorBytes), k & ~kXorBytes);
    __builtin_memcpy(s + half, &x, 8);
  }
}

}  // namespace

void encode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned key_length) {
  uint8_t s[16];
  load_reversed(s, in);
  r(s, ks + 0);
  r(s, ks + 32);
  r(s, ks + 64);
  r(s, ks + 96);
  r(s, ks + 128);
  r(s, ks + 160);
  r(s, ks + 192);
  r(s, ks + 224);
  if (key_length > 16) {
    r(s, ks + 256);
    r(s, ks + 288);
    r(s, ks + 320);
    r(s, ks + 352);
  }
  if (key_length > 24) {
    r(s, ks + 384);
    r(s, ks + 416);
    r(s, ks + 448);
    r(s, ks + 480);
  }
  mix_in(s, ks + 16 * key_length);  // the output transform
  store_reversed(out, s);
}

void decode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned key_length) {
  uint8_t s[16];
  reverse_block(s, in);
  undo_output_transform(s, ks + 16 * key_length);
  if (key_length > 24) {
    inverse_round(s, ks + 480);
    inverse_round(s, ks + 448);
    inverse_round(s, ks + 416);
    inverse_round(s, ks + 384);
  }
  if (key_length > 16) {
    inverse_round(s, ks + 352);
    inverse_round(s, ks + 320);
    inverse_round(s, ks + 288);
    inverse_round(s, ks + 256);
  }
  inverse_round(s, ks + 224);
  inverse_round(s, ks + 192);
  inverse_round(s, ks + 160);
  inverse_round(s, ks + 128);
  inverse_round(s, ks + 96);
  inverse_round(s, ks + 64);
  inverse_round(s, ks + 32);
  inverse_round_portable(s, ks + 0);  // which wipes its working block
  reverse_block(out, s);
  secure_wipe(s, sizeof s);  // the plaintext
}

namespace {

void encode_n_portable(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                       unsigned length) {
  for (size_t i = 0; i < n; ++i) encode_portable(in + 16 * i, out + 16 * i, ks, length);
}

void decode_n_portable(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                       unsigned length) {
  for (size_t i = 0; i < n; ++i) decode_portable(in + 16 * i, out + 16 * i, ks, length);
}

}  // namespace

void round_portable(uint8_t* state, const uint8_t* kp) {
  r(state, kp);
}

const Implementation kPortable = {.name = "portable",
                                  .constant_time = false,
                                  .encode = encode_portable,
                                  .decode = decode_portable,
                                  .encode_n = encode_n_portable,
                                  .decode_n = decode_n_portable,
                                  .round = round_portable,
                                  .inverse_round = inverse_round_portable};

}  // namespace saferplus::core
