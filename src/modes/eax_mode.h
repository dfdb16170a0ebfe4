// SPDX-License-Identifier: ISC
// EAX over any block cipher (see block_cipher.h), after Bellare, Rogaway and
// Wagner: N' = OMAC^0(nonce), H' = OMAC^1(aad), the message encrypted in
// counter mode from N' (all 128 bits counting), C' = OMAC^2(ciphertext), and
// the tag N' ^ H' ^ C'. OMAC is CMAC (cmac_mode.h); the three share K1, K2.
#ifndef SAFERPLUS_MODES_EAX_MODE_H
#define SAFERPLUS_MODES_EAX_MODE_H

#include <stddef.h>
#include <stdint.h>

#include "byte_ops.h"
#include "cmac_mode.h"
#include "counter_mode.h"

namespace saferplus::modes {

struct EaxState {
  CmacKeys keys;
  uint8_t nonce_mac[16];  // N'
  CmacChain header;       // OMAC^1 over the AAD
  CmacChain message;      // OMAC^2 over the ciphertext
  CounterState ctr;
};

template <class Cipher>
void eax_start(const Cipher& cipher, EaxState& s, const uint8_t* nonce, size_t nonce_len) {
  cmac_keys(cipher, s.keys);
  CmacChain n;
  omac_start(n, 0);
  cmac_update(cipher, n, nonce, nonce_len);
  cmac_finish(cipher, s.keys, n, s.nonce_mac);
  wipe_bytes(&n, sizeof n);
  counter_init(s.ctr, s.nonce_mac);
  omac_start(s.header, 1);
  omac_start(s.message, 2);
}

template <class Cipher>
void eax_aad(const Cipher& cipher, EaxState& s, const uint8_t* aad, size_t len) {
  cmac_update(cipher, s.header, aad, len);
}

// Pieces of a few kilobytes, so that the OMAC pass reads what the counter
// pass has just written (or the other way round) while it is in cache.
inline constexpr size_t kEaxPiece = 4096;

template <class Cipher>
void eax_encrypt(const Cipher& cipher, EaxState& s, const uint8_t* in, uint8_t* out, size_t len) {
  while (len > 0) {
    const size_t n = len < kEaxPiece ? len : kEaxPiece;
    counter_xor<CounterWidth::k128>(cipher, s.ctr, in, out, n);
    cmac_update(cipher, s.message, out, n);
    in += n;
    out += n;
    len -= n;
  }
}

template <class Cipher>
void eax_decrypt(const Cipher& cipher, EaxState& s, const uint8_t* in, uint8_t* out, size_t len) {
  while (len > 0) {
    const size_t n = len < kEaxPiece ? len : kEaxPiece;
    cmac_update(cipher, s.message, in, n);
    counter_xor<CounterWidth::k128>(cipher, s.ctr, in, out, n);
    in += n;
    out += n;
    len -= n;
  }
}

// The full tag; the state is spent (wipe it).
template <class Cipher>
void eax_tag(const Cipher& cipher, EaxState& s, uint8_t* tag) {
  uint8_t h[16], c[16];
  cmac_finish(cipher, s.keys, s.header, h);
  cmac_finish(cipher, s.keys, s.message, c);
  for (unsigned i = 0; i < 16; ++i) tag[i] = static_cast<uint8_t>(s.nonce_mac[i] ^ h[i] ^ c[i]);
  wipe_bytes(h, sizeof h);
  wipe_bytes(c, sizeof c);
}

// One-shot decryption in one pass: each piece of ciphertext is copied once
// (kOpenPiece), authenticated and decrypted from the copy; then the tag is
// compared in constant time and, where it does not match, out is cleared.
// Returns the all-ones mask when the tag is good. Inlined into its entry
// point, which then passes no argument on the stack (a frame the stack
// check could not bound).
template <class Cipher>
SAFERPLUS_ALWAYS_INLINE uint64_t eax_open(const Cipher& cipher, EaxState& s, const uint8_t* aad,
                                          size_t aad_len, const uint8_t* in, uint8_t* out,
                                          size_t len, const uint8_t* tag, size_t tag_len) {
  eax_aad(cipher, s, aad, aad_len);
  alignas(16) uint8_t piece[kOpenPiece];
  for (size_t done = 0; done < len;) {
    const size_t n = len - done < kOpenPiece ? len - done : kOpenPiece;
    copy_run(piece, in + done, n);
    cmac_update(cipher, s.message, piece, n);
    counter_xor<CounterWidth::k128>(cipher, s.ctr, piece, out + done, n);
    done += n;
  }
  wipe_bytes(piece, len < kOpenPiece ? len : kOpenPiece);
  uint8_t expected[16];
  eax_tag(cipher, s, expected);
  const uint64_t ok = equal_mask(expected, tag, tag_len);
  wipe_bytes(expected, sizeof expected);
  keep_masked(out, len, ok);
  return ok;
}

}  // namespace saferplus::modes

#endif
