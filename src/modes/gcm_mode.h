// SPDX-License-Identifier: ISC
// GCM over any block cipher (see block_cipher.h): the hash subkey
// H = E(0), the initial counter block J0 (the 12-byte nonce followed by
// 00000001, or the GHASH of any other nonce with its bit length), the message
// in counter mode from J0 + 1 (the last 32 bits counting), and the tag
// E(J0) ^ GHASH(aad, ciphertext, their bit lengths). GHASH is ghash.h; the
// AAD and the ciphertext are each zero-padded to whole blocks.
#ifndef SAFERPLUS_MODES_GCM_MODE_H
#define SAFERPLUS_MODES_GCM_MODE_H

#include <stddef.h>
#include <stdint.h>

#include "byte_ops.h"
#include "counter_mode.h"
#include "ghash/ghash.h"

namespace saferplus::modes {

// At most 2^39 - 256 bits of message under one nonce (the 32-bit counter
// must not wrap into J0), and 2^64 - 1 bits of AAD.
inline constexpr uint64_t kGcmMaxMessage = (uint64_t{1} << 36) - 32;
inline constexpr uint64_t kGcmMaxAad = (uint64_t{1} << 61) - 1;

struct GcmState {
  GhashKey hash_key;
  uint8_t y[16];         // the hash so far
  uint8_t tag_mask[16];  // E(J0)
  uint8_t partial[16];   // the unhashed rest of the AAD or ciphertext
  uint32_t partial_len;  // 0..15
  CounterState ctr;
  uint64_t aad_len;
  uint64_t message_len;
};

// Hashes len bytes, keeping an incomplete last block in partial.
inline void gcm_hash(GcmState& s, const uint8_t* data, size_t len) {
  if (len == 0) return;
  if (s.partial_len > 0) {
    const size_t room = 16 - s.partial_len;
    const size_t n = len < room ? len : room;
    copy_bytes(s.partial + (s.partial_len & 15), data, n);
    s.partial_len += static_cast<uint32_t>(n);
    data += n;
    len -= n;
    if (s.partial_len < 16) return;
    ghash_blocks(s.hash_key, s.y, s.partial, 1);
    s.partial_len = 0;
  }
  ghash_blocks(s.hash_key, s.y, data, len / 16);
  copy_bytes(s.partial, data + (len & ~size_t{15}), len & 15);
  s.partial_len = static_cast<uint32_t>(len & 15);
}

// Pads and hashes an incomplete last block: the end of the AAD or of the
// ciphertext.
inline void gcm_hash_pad(GcmState& s) {
  if (s.partial_len == 0) return;
  wipe_bytes(s.partial + s.partial_len, 16 - s.partial_len);
  ghash_blocks(s.hash_key, s.y, s.partial, 1);
  s.partial_len = 0;
}

template <class Cipher>
void gcm_start(const Cipher& cipher, GcmState& s, GhashVariant variant, const uint8_t* nonce,
               size_t nonce_len) {
  uint8_t h[16] = {};
  cipher.encrypt(h, h);
  ghash_key_init(s.hash_key, h, variant);
  wipe_bytes(h, sizeof h);
  for (unsigned i = 0; i < 16; ++i) s.y[i] = 0;
  s.partial_len = 0;
  s.aad_len = 0;
  s.message_len = 0;
  uint8_t j0[16];
  if (nonce_len == 12) {
    for (unsigned i = 0; i < 12; ++i) j0[i] = nonce[i];
    j0[12] = j0[13] = j0[14] = 0;
    j0[15] = 1;
  } else {
    gcm_hash(s, nonce, nonce_len);
    gcm_hash_pad(s);
    uint8_t lengths[16];
    store_be64(lengths, 0);
    store_be64(lengths + 8, static_cast<uint64_t>(nonce_len) * 8);
    ghash_blocks(s.hash_key, s.y, lengths, 1);
    for (unsigned i = 0; i < 16; ++i) {
      j0[i] = s.y[i];
      s.y[i] = 0;
    }
  }
  cipher.encrypt(j0, s.tag_mask);
  increment_block<CounterWidth::k32>(j0);
  counter_init(s.ctr, j0);
  wipe_bytes(j0, sizeof j0);
}

// Whether the state's hash key is H = E(0) of cipher's key, as a public
// answer (see declassify): H comes back out of the key in its variant's
// layout as the hash of one block, the field's 1, from zero; E(0) is
// computed once more and the two compared in constant time. One block
// encryption and one GHASH block; no key material kept beyond the hash key.
template <class Cipher>
bool gcm_key_matches(const Cipher& cipher, const GcmState& s) {
  uint8_t one[16] = {0x80}, h[16] = {}, e0[16] = {};
  ghash_blocks(s.hash_key, h, one, 1);
  cipher.encrypt(e0, e0);
  const uint64_t same = equal_mask(h, e0, 16);
  wipe_bytes(h, sizeof h);
  wipe_bytes(e0, sizeof e0);
  return declassify(same) != 0;
}

inline void gcm_aad(GcmState& s, const uint8_t* aad, size_t len) {
  s.aad_len += len;
  gcm_hash(s, aad, len);
}

// The AAD ends where the message begins.
inline void gcm_begin_message(GcmState& s) {
  if (s.message_len == 0) gcm_hash_pad(s);
}

// Pieces of a few kilobytes, so that the hash reads what the counter pass
// has just written (or the other way round) while it is in cache.
inline constexpr size_t kGcmPiece = 4096;

template <class Cipher>
void gcm_encrypt(const Cipher& cipher, GcmState& s, const uint8_t* in, uint8_t* out, size_t len) {
  gcm_begin_message(s);
  s.message_len += len;
  while (len > 0) {
    const size_t n = len < kGcmPiece ? len : kGcmPiece;
    counter_xor<CounterWidth::k32>(cipher, s.ctr, in, out, n);
    gcm_hash(s, out, n);
    in += n;
    out += n;
    len -= n;
  }
}

template <class Cipher>
void gcm_decrypt(const Cipher& cipher, GcmState& s, const uint8_t* in, uint8_t* out, size_t len) {
  gcm_begin_message(s);
  s.message_len += len;
  while (len > 0) {
    const size_t n = len < kGcmPiece ? len : kGcmPiece;
    gcm_hash(s, in, n);
    counter_xor<CounterWidth::k32>(cipher, s.ctr, in, out, n);
    in += n;
    out += n;
    len -= n;
  }
}

// The full tag; the state is spent (wipe it).
inline void gcm_tag(GcmState& s, uint8_t* tag) {
  gcm_hash_pad(s);
  uint8_t lengths[16];
  store_be64(lengths, s.aad_len * 8);
  store_be64(lengths + 8, s.message_len * 8);
  ghash_blocks(s.hash_key, s.y, lengths, 1);
  xor_bytes(tag, s.y, s.tag_mask, 16);
}

// One-shot decryption in one pass: each piece of ciphertext is copied once
// (kOpenPiece), hashed and decrypted from the copy; then the tag is
// compared in constant time and, where it does not match, out is cleared.
// Returns the all-ones mask when the tag is good. Inlined into its entry
// point, which then passes no argument on the stack (a frame the stack
// check could not bound).
template <class Cipher>
SAFERPLUS_ALWAYS_INLINE uint64_t gcm_open(const Cipher& cipher, GcmState& s, const uint8_t* aad,
                                          size_t aad_len, const uint8_t* in, uint8_t* out,
                                          size_t len, const uint8_t* tag, size_t tag_len) {
  gcm_aad(s, aad, aad_len);
  gcm_begin_message(s);
  s.message_len = len;
  alignas(16) uint8_t piece[kOpenPiece];
  for (size_t done = 0; done < len;) {
    const size_t n = len - done < kOpenPiece ? len - done : kOpenPiece;
    copy_run(piece, in + done, n);
    gcm_hash(s, piece, n);
    counter_xor<CounterWidth::k32>(cipher, s.ctr, piece, out + done, n);
    done += n;
  }
  wipe_bytes(piece, len < kOpenPiece ? len : kOpenPiece);
  uint8_t expected[16];
  gcm_tag(s, expected);
  const uint64_t ok = equal_mask(expected, tag, tag_len);
  wipe_bytes(expected, sizeof expected);
  keep_masked(out, len, ok);
  return ok;
}

inline void gcm_wipe(GcmState& s) {
  ghash_key_wipe(s.hash_key);
  wipe_bytes(&s, sizeof s);
}

}  // namespace saferplus::modes

#endif
