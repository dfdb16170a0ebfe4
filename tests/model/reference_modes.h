// SPDX-License-Identifier: ISC
// The general block-cipher modes written plainly from their standards, over
// any block function, for the tests and the fuzzers to compare the library
// against: CTR, CFB-128 and OFB-128 (SP 800-38A), CMAC (SP 800-38B), EAX
// (Bellare, Rogaway and Wagner) and GCM (SP 800-38D). Each takes the whole
// message at once and shares no code with the library; GCM's field products
// come from the bit-by-bit model in ghash_model.h.
#ifndef SAFERPLUS_TESTS_REFERENCE_MODES_H
#define SAFERPLUS_TESTS_REFERENCE_MODES_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace model {

using Block16 = std::array<std::uint8_t, 16>;
using ByteString = std::vector<std::uint8_t>;
using BlockFunction = std::function<Block16(const Block16&)>;

// The model's SAFER+ with a key, as a block function.
BlockFunction saferplus_block(const ByteString& key);

// CTR from the counter block, incremented over all its 128 bits.
ByteString ctr(const BlockFunction& e, const Block16& counter, const ByteString& in);
// CFB with 128-bit segments (a short last segment uses the first bytes of
// its keystream block) and OFB.
ByteString cfb128_encrypt(const BlockFunction& e, const Block16& iv, const ByteString& in);
ByteString cfb128_decrypt(const BlockFunction& e, const Block16& iv, const ByteString& in);
ByteString ofb128(const BlockFunction& e, const Block16& iv, const ByteString& in);

// The full 16-byte CMAC.
Block16 cmac(const BlockFunction& e, const ByteString& message);

// Ciphertext and full 16-byte tag.
struct Sealed {
  ByteString ciphertext;
  Block16 tag;
};
Sealed eax(const BlockFunction& e, const ByteString& nonce, const ByteString& aad,
           const ByteString& plaintext);
Sealed gcm(const BlockFunction& e, const ByteString& nonce, const ByteString& aad,
           const ByteString& plaintext);

}  // namespace model

#endif
