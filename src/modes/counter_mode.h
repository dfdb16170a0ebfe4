// SPDX-License-Identifier: ISC
// Counter mode over any block cipher (see block_cipher.h): the counter block
// is encrypted for each 16 bytes of keystream and then incremented, as a
// big-endian integer over all its 128 bits (CTR, EAX) or over its last 32
// bits only (GCM). A stream goes in pieces of any length: the state keeps
// the unused rest of the last keystream block. Whole blocks are encrypted in
// batches of kKeystreamBlocks counter blocks, independent of each other.
#ifndef SAFERPLUS_MODES_COUNTER_MODE_H
#define SAFERPLUS_MODES_COUNTER_MODE_H

#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "block_ops.h"
#include "byte_ops.h"
#include "support/compiler.h"

namespace saferplus::modes {

struct CounterState {
  uint8_t counter[16];    // the next block to encrypt
  uint8_t keystream[16];  // its last 16 - available bytes are unused keystream
  uint32_t available;     // 0..16
};

enum class CounterWidth { k128, k32 };

template <CounterWidth kWidth>
inline void increment(uint64_t& hi, uint64_t& lo) {
  if constexpr (kWidth == CounterWidth::k128) {
    // The carry out of the low word from its top bits, not from a
    // comparison (which the compilers may make a branch); the barrier keeps
    // the compilers from counting a loop with the counter itself, which
    // would end the loop by a comparison with it.
    const uint64_t old = lo;
    lo = value_barrier(old + 1);
    hi += (old & ~lo) >> 63;
  } else {
    lo = value_barrier((lo & 0xFFFFFFFF00000000u) | ((lo + 1) & 0xFFFFFFFFu));
  }
}

template <CounterWidth kWidth>
inline void increment_block(uint8_t* c) {
  uint64_t hi = load_be64(c), lo = load_be64(c + 8);
  increment<kWidth>(hi, lo);
  store_be64(c, hi);
  store_be64(c + 8, lo);
}

inline void counter_init(CounterState& s, const uint8_t* counter) {
  for (unsigned i = 0; i < 16; ++i) s.counter[i] = counter[i];
  s.available = 0;
}

// XORs len bytes of keystream into in, giving out.
template <CounterWidth kWidth, class Cipher>
void counter_xor(const Cipher& cipher, CounterState& s, const uint8_t* in, uint8_t* out,
                 size_t len) {
  if (len == 0) return;
  if (s.available > 0) {
    const size_t n = len < s.available ? len : s.available;
    xor_bytes(out, in, s.keystream + (16 - s.available), n);
    s.available -= static_cast<uint32_t>(n);
    in += n;
    out += n;
    len -= n;
  }
  if (len >= 16) {
    alignas(64) uint8_t batch[16 * kKeystreamBlocks];
    size_t used = 0;
    while (len >= 16) {
      size_t m = len / 16;
      if (m > kKeystreamBlocks) m = kKeystreamBlocks;
      // The counter goes back to the state before the batch is encrypted:
      // no counter word stays in a register across the call into the
      // cipher (where the implementation's own code would hold it).
      uint64_t hi = load_be64(s.counter), lo = load_be64(s.counter + 8);
      for (size_t k = 0; k < m; ++k) {
        store_be64(batch + 16 * k, hi);
        store_be64(batch + 16 * k + 8, lo);
        increment<kWidth>(hi, lo);
      }
      store_be64(s.counter, hi);
      store_be64(s.counter + 8, lo);
      cipher.encrypt_n(batch, batch, m);
      xor_bytes(out, in, batch, 16 * m);
      if (m > used) used = m;
      in += 16 * m;
      out += 16 * m;
      len -= 16 * m;
    }
    wipe_bytes(batch, 16 * used);
  }
  if (len > 0) {
    cipher.encrypt(s.counter, s.keystream);
    increment_block<kWidth>(s.counter);
    xor_bytes(out, in, s.keystream, len);
    s.available = static_cast<uint32_t>(16 - len);
  }
}

// The one-shot decryptions (EAX, GCM) take the ciphertext into a buffer of
// their own piece by piece, and hash and decrypt that copy: each input byte
// is read once, so a writer that changes the input during the call (another
// thread, a shared mapping) cannot have bytes decrypted that the tag did not
// cover. A piece is a whole batch of keystream blocks (a kilobyte for
// AVX-512, whose batches would otherwise run part empty), and at least 256
// bytes, so that the calls into the hash stay few.
inline constexpr size_t kOpenPiece = 16 * kKeystreamBlocks < 256 ? 256 : 16 * kKeystreamBlocks;

// CFB-128 and OFB-128. At position p (0..15) within the current block, the
// register holds, for CFB, the block's first p ciphertext bytes followed by
// the rest of its keystream, and for OFB the block's keystream; at position
// 0 it holds the block to encrypt next (the IV or the last ciphertext or
// keystream block).
struct FeedbackState {
  uint8_t reg[16];
  uint32_t position;  // 0..15
};

inline void feedback_init(FeedbackState& s, const uint8_t* iv) {
  for (unsigned i = 0; i < 16; ++i) s.reg[i] = iv[i];
  s.position = 0;
}

enum class Feedback { kCfbEncrypt, kCfbDecrypt, kOfb };

// One stretch of n bytes within a block whose keystream is in the register
// from byte p on.
template <Feedback kWhich>
inline void feedback_bytes(uint8_t* reg, unsigned p, const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = in[i];
    const auto y = static_cast<uint8_t>(x ^ reg[p + i]);
    out[i] = y;
    if constexpr (kWhich == Feedback::kCfbEncrypt) reg[p + i] = y;
    if constexpr (kWhich == Feedback::kCfbDecrypt) reg[p + i] = x;
  }
}

// CFB-128 decryption of whole blocks: every keystream block is the
// encryption of a ciphertext block already known, so they go in batches,
// the previous block of each copied aside first (out may be in). Returns
// how many bytes it did (len rounded down to whole blocks).
template <class Cipher>
size_t cfb128_decrypt_blocks(const Cipher& cipher, FeedbackState& s, const uint8_t* in,
                             uint8_t* out, size_t len) {
  alignas(64) uint8_t batch[16 * kKeystreamBlocks];
  size_t used = 0, done = 0;
  while (len - done >= 16) {
    size_t m = (len - done) / 16;
    if (m > kKeystreamBlocks) m = kKeystreamBlocks;
    copy_block(batch, s.reg);
    for (size_t k = 1; k < m; ++k) copy_block(batch + 16 * k, in + 16 * (k - 1));
    copy_block(s.reg, in + 16 * (m - 1));
    cipher.encrypt_n(batch, batch, m);
    xor_bytes(out, in, batch, 16 * m);
    if (m > used) used = m;
    in += 16 * m;
    out += 16 * m;
    done += 16 * m;
  }
  wipe_bytes(batch, 16 * used);
  return done;
}

template <Feedback kWhich, class Cipher>
SAFERPLUS_ALWAYS_INLINE void feedback_crypt(const Cipher& cipher, FeedbackState& s,
                                            const uint8_t* in, uint8_t* out, size_t len) {
  if (len == 0) return;
  if (s.position > 0) {
    const size_t rest = 16 - s.position;
    const size_t n = len < rest ? len : rest;
    feedback_bytes<kWhich>(s.reg, s.position, in, out, n);
    s.position = static_cast<uint32_t>((s.position + n) % 16);
    in += n;
    out += n;
    len -= n;
  }
  if constexpr (kWhich == Feedback::kCfbDecrypt) {
    if (len >= 16) {
      const size_t done = cfb128_decrypt_blocks(cipher, s, in, out, len);
      in += done;
      out += done;
      len -= done;
    }
  } else {
    for (; len >= 16; len -= 16, in += 16, out += 16) {
      cipher.encrypt(s.reg, s.reg);
      if constexpr (kWhich == Feedback::kCfbEncrypt) {
        xor_bytes(s.reg, s.reg, in, 16);
        for (unsigned j = 0; j < 16; ++j) out[j] = s.reg[j];
      } else {
        xor_bytes(out, in, s.reg, 16);
      }
    }
  }
  if (len > 0) {
    cipher.encrypt(s.reg, s.reg);
    feedback_bytes<kWhich>(s.reg, 0, in, out, len);
    s.position = static_cast<uint32_t>(len);
  }
}

// The three under names of their own (so that each has its own frame).
template <class Cipher>
void cfb128_encrypt(const Cipher& cipher, FeedbackState& s, const uint8_t* in, uint8_t* out,
                    size_t len) {
  feedback_crypt<Feedback::kCfbEncrypt>(cipher, s, in, out, len);
}

template <class Cipher>
void cfb128_decrypt(const Cipher& cipher, FeedbackState& s, const uint8_t* in, uint8_t* out,
                    size_t len) {
  feedback_crypt<Feedback::kCfbDecrypt>(cipher, s, in, out, len);
}

template <class Cipher>
void ofb128(const Cipher& cipher, FeedbackState& s, const uint8_t* in, uint8_t* out, size_t len) {
  feedback_crypt<Feedback::kOfb>(cipher, s, in, out, len);
}

}  // namespace saferplus::modes

#endif
