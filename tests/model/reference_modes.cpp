// SPDX-License-Identifier: ISC
#include "reference_modes.h"

#include "ghash_model.h"
#include "reference_cipher.h"

namespace model {
namespace {

// The 16-byte block as a 128-bit big-endian number plus one.
Block16 plus_one(Block16 b, std::size_t counting_bytes = 16) {
  // Only the last counting_bytes bytes count, and they wrap among themselves: with 4, a block
  // ending FF FF FF FF ends 00 00 00 00 and the first 12 bytes stay unchanged.
  for (std::size_t i = 16; i-- > 16 - counting_bytes;) {
    if (++b[i] != 0) break;
  }
  return b;
}

Block16 block_at(const ByteString& s, std::size_t at) {
  Block16 b{};
  // Bytes past the end read as zero, so a short tail gives a zero-padded block.
  for (std::size_t i = 0; i < 16 && at + i < s.size(); ++i) b[i] = s[at + i];
  return b;
}

Block16 xor16(const Block16& a, const Block16& b) {
  Block16 r;
  for (unsigned i = 0; i < 16; ++i) r[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return r;
}

ByteString counter_stream(const BlockFunction& e, Block16 counter, const ByteString& in,
                          std::size_t counting_bytes) {
  ByteString out(in.size());
  for (std::size_t at = 0; at < in.size(); at += 16) {
    // Each 16-byte step XORs in e(counter); a short last block uses the first bytes of its
    // keystream.
    const Block16 k = e(counter);
    for (std::size_t i = 0; i < 16 && at + i < in.size(); ++i) {
      out[at + i] = static_cast<std::uint8_t>(in[at + i] ^ k[i]);
    }
    counter = plus_one(counter, counting_bytes);
  }
  return out;
}

// GF(2^128) doubling, SP 800-38B: shift left, R_128 = 0^120 || 10000111.
Block16 dbl(const Block16& b) {
  Block16 r;
  for (unsigned i = 0; i < 16; ++i) {
    // The top bit of the next byte shifts into this byte's low bit, and byte 15 takes a zero.
    r[i] = static_cast<std::uint8_t>((b[i] << 1) | (i < 15 ? b[i + 1] >> 7 : 0));
  }
  // Reduces only when the bit shifted out, the top bit of byte 0, was set.
  if ((b[0] & 0x80) != 0) r[15] = static_cast<std::uint8_t>(r[15] ^ 0x87);
  return r;
}

}  // namespace

BlockFunction saferplus_block(const ByteString& key) {
  const Record ks = expand(key);
  // The lambda captures the record by value, so the block function owns its own schedule.
  return [ks](const Block16& in) { return encrypt_record(ks.data(), in); };
}

ByteString ctr(const BlockFunction& e, const Block16& counter, const ByteString& in) {
  return counter_stream(e, counter, in, 16);
}

ByteString cfb128_encrypt(const BlockFunction& e, const Block16& iv, const ByteString& in) {
  ByteString out(in.size());
  Block16 feedback = iv;
  for (std::size_t at = 0; at < in.size(); at += 16) {
    const Block16 k = e(feedback);
    for (std::size_t i = 0; i < 16 && at + i < in.size(); ++i) {
      out[at + i] = static_cast<std::uint8_t>(in[at + i] ^ k[i]);
    }
    // Feeds back the ciphertext just written; a short last block is zero-padded, but the loop ends
    // before that block is used.
    feedback = block_at(out, at);
  }
  return out;
}

ByteString cfb128_decrypt(const BlockFunction& e, const Block16& iv, const ByteString& in) {
  ByteString out(in.size());
  Block16 feedback = iv;
  for (std::size_t at = 0; at < in.size(); at += 16) {
    const Block16 k = e(feedback);
    for (std::size_t i = 0; i < 16 && at + i < in.size(); ++i) {
      out[at + i] = static_cast<std::uint8_t>(in[at + i] ^ k[i]);
    }
    // Decryption feeds back its input, the ciphertext.
    feedback = block_at(in, at);
  }
  return out;
}

ByteString ofb128(const BlockFunction& e, const Block16& iv, const ByteString& in) {
  ByteString out(in.size());
  Block16 o = iv;
  for (std::size_t at = 0; at < in.size(); at += 16) {
    // The output block is encrypted again at each step, whatever the data.
    o = e(o);
    for (std::size_t i = 0; i < 16 && at + i < in.size(); ++i) {
      out[at + i] = static_cast<std::uint8_t>(in[at + i] ^ o[i]);
    }
  }
  return out;
}

Block16 cmac(const BlockFunction& e, const ByteString& message) {
  // Both subkeys are derived from L = e(0^128): K1 = dbl(L) and K2 = dbl(K1).
  const Block16 k1 = dbl(e(Block16{})), k2 = dbl(k1);
  // An empty message still counts as one block.
  const std::size_t n = message.empty() ? 1 : (message.size() + 15) / 16;
  const bool whole = !message.empty() && message.size() % 16 == 0;
  Block16 last = block_at(message, 16 * (n - 1));
  if (whole) {
    last = xor16(last, k1);
  } else {
    // Pads with 0x80 and then zeros; e.g. a 20-byte message gives n = 2, with bytes 16 to 19 at 0
    // to 3 and 0x80 at 4; an empty one puts 0x80 at 0.
    last[message.size() - 16 * (n - 1)] = 0x80;
    last = xor16(last, k2);
  }
  Block16 c{};
  // CBC-MAC over all blocks but the last, starting from a zero chain.
  for (std::size_t i = 0; i + 1 < n; ++i) c = e(xor16(c, block_at(message, 16 * i)));
  return e(xor16(c, last));
}

Sealed eax(const BlockFunction& e, const ByteString& nonce, const ByteString& aad,
           const ByteString& plaintext) {
  // OMAC with tag t: a block of 15 zeros and t is put before the message.
  auto omac = [&e](std::uint8_t t, const ByteString& m) {
    ByteString prefixed(16, 0);
    prefixed[15] = t;
    prefixed.insert(prefixed.end(), m.begin(), m.end());
    return cmac(e, prefixed);
  };
  // Tags 0, 1 and 2 keep the nonce, header and ciphertext MACs distinct.
  const Block16 n = omac(0, nonce), h = omac(1, aad);
  Sealed s;
  // The counter starts at N and runs over all 128 bits.
  s.ciphertext = counter_stream(e, n, plaintext, 16);
  s.tag = xor16(xor16(n, h), omac(2, s.ciphertext));
  return s;
}

Sealed gcm(const BlockFunction& e, const ByteString& nonce, const ByteString& aad,
           const ByteString& plaintext) {
  // The GHASH key H is e(0^128).
  const Block16 h = e(Block16{});
  auto padded = [](const ByteString& s) {
    ByteString p = s;
    // Rounds up to a multiple of 16 with zeros; an empty string stays empty.
    p.resize((s.size() + 15) / 16 * 16, 0);
    return p;
  };
  // Two 64-bit big-endian bit counts, a_bits first.
  auto length_block = [](std::uint64_t a_bits, std::uint64_t b_bits) {
    ByteString b(16);
    for (unsigned i = 0; i < 8; ++i) {
      b[i] = static_cast<std::uint8_t>(a_bits >> (56 - 8 * i));
      b[8 + i] = static_cast<std::uint8_t>(b_bits >> (56 - 8 * i));
    }
    return b;
  };
  Block16 j0{};
  // A 12-byte nonce gives J0 = nonce || 00000001; any other length is hashed with its bit length.
  if (nonce.size() == 12) {
    for (unsigned i = 0; i < 12; ++i) j0[i] = nonce[i];
    j0[15] = 1;
  } else {
    ByteString s = padded(nonce);
    const ByteString l = length_block(0, 8 * static_cast<std::uint64_t>(nonce.size()));
    s.insert(s.end(), l.begin(), l.end());
    j0 = ghash(h, Block128{}, s);
  }
  Sealed out;
  // Encryption starts from J0 + 1 and counts only the last 4 bytes, leaving J0 itself for the tag.
  out.ciphertext = counter_stream(e, plus_one(j0, 4), plaintext, 4);
  ByteString s = padded(aad);
  const ByteString c = padded(out.ciphertext);
  s.insert(s.end(), c.begin(), c.end());
  const ByteString l = length_block(8 * static_cast<std::uint64_t>(aad.size()),
                                    8 * static_cast<std::uint64_t>(plaintext.size()));
  s.insert(s.end(), l.begin(), l.end());
  // The tag masks the GHASH of padded AAD, padded ciphertext and lengths with e(J0).
  out.tag = xor16(e(j0), ghash(h, Block128{}, s));
  return out;
}

}  // namespace model
