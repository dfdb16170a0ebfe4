// SPDX-License-Identifier: ISC
// The one-call functions a host calls run the fastest paths of the
// implementation in use (its CFB-8 and OFB-8 streams, its batched CFB-8
// decryption): here they are held to the plainest definition of each mode,
// one portable block encryption per byte, at every length up to a few
// batches and beyond, in place and not, register included.
#include <gtest/gtest.h>

#include <cstring>

#include "core/implementation.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

using StreamFn = int32_t (*)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                             const std::uint8_t*);

enum class Feedback { kCiphertext, kKeystream };

struct StreamMode {
  const char* name;
  StreamFn fn;
  Feedback feedback;
  bool decrypts;  // the ciphertext is the input
};

const StreamMode kStreamModes[] = {
    {"cfbencode", safer_cfbencode, Feedback::kCiphertext, false},
    {"cfbdecode", safer_cfbdecode, Feedback::kCiphertext, true},
    {"ofbencode", safer_ofbencode, Feedback::kKeystream, false},
    {"ofbdecode", safer_ofbdecode, Feedback::kKeystream, true},
};

// Byte by byte: encrypt the register, XOR byte 0 of the result into the
// data byte, move the register along and append the byte fed back.
Bytes reference(const StreamMode& mode, const Bytes& in, Block& reg, const support::Schedule& ks,
                unsigned length) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    Block block;
    saferplus::core::encode_portable(reg.data(), block.data(), ks.data(), length);
    out[i] = static_cast<std::uint8_t>(in[i] ^ block[0]);
    const std::uint8_t ciphertext = mode.decrypts ? in[i] : out[i];
    std::memmove(reg.data(), reg.data() + 1, 15);
    reg[15] = mode.feedback == Feedback::kCiphertext ? ciphertext : block[0];
  }
  return out;
}

class OneCall : public testing::TestWithParam<int> {
 protected:
  unsigned length() const { return static_cast<unsigned>(GetParam()); }
  support::Random rng{static_cast<std::uint32_t>(GetParam()) * 77};
  support::Schedule ks = support::schedule(rng.bytes(length()));

  // One call, separate buffers and in place, against the reference.
  void check(const StreamMode& mode, std::size_t len) {
    const Bytes in = rng.bytes(len);
    const Block iv = rng.block();
    Block expected_reg = iv;
    const Bytes expected = reference(mode, in, expected_reg, ks, length());

    Block reg = iv;
    Bytes out(len, 0xA5);
    ASSERT_EQ(mode.fn(in.data(), out.data(), static_cast<uint32_t>(len), reg.data(), ks.data()), 0);
    EXPECT_EQ(out, expected) << mode.name << " length " << len;
    EXPECT_EQ(reg, expected_reg) << mode.name << " register, length " << len;

    Block reg_in_place = iv;
    Bytes buffer = in;
    ASSERT_EQ(mode.fn(buffer.data(), buffer.data(), static_cast<uint32_t>(len), reg_in_place.data(),
                      ks.data()),
              0);
    EXPECT_EQ(buffer, expected) << mode.name << " in place, length " << len;
    EXPECT_EQ(reg_in_place, expected_reg) << mode.name << " register in place, length " << len;
  }
};

INSTANTIATE_TEST_SUITE_P(AllKeyLengths, OneCall, testing::ValuesIn(support::kKeyLengths));

// Every length up to 300 crosses the remainders of every batch size (the
// byte-sliced CFB-8 decryption takes 32 or 64 bytes at a time, the modes'
// own batches 4) and several whole batches; the longer ones many.
TEST_P(OneCall, StreamsEqualOneBlockEncryptionPerByte) {
  for (const StreamMode& mode : kStreamModes) {
    for (std::size_t len = 0; len <= 300; ++len) check(mode, len);
    for (std::size_t len : {1024u, 4096u + 37u}) check(mode, len);
  }
}

// The one-block functions, in place and not; CBC also with out == iv.
TEST_P(OneCall, BlocksEqualThePortableCipher) {
  for (int trial = 0; trial < 64; ++trial) {
    const Block in = rng.block(), iv = rng.block();
    Block enc, dec, x;
    saferplus::core::encode_portable(in.data(), enc.data(), ks.data(), length());
    saferplus::core::decode_portable(in.data(), dec.data(), ks.data(), length());
    Block out;
    ASSERT_EQ(safer_ecbencode(in.data(), out.data(), ks.data()), 0);
    EXPECT_EQ(out, enc);
    out = in;
    ASSERT_EQ(safer_ecbdecode(out.data(), out.data(), ks.data()), 0);
    EXPECT_EQ(out, dec);

    for (unsigned i = 0; i < 16; ++i) x[i] = static_cast<std::uint8_t>(in[i] ^ iv[i]);
    Block cbc_enc, cbc_dec;
    saferplus::core::encode_portable(x.data(), cbc_enc.data(), ks.data(), length());
    for (unsigned i = 0; i < 16; ++i) cbc_dec[i] = static_cast<std::uint8_t>(dec[i] ^ iv[i]);
    out = in;
    ASSERT_EQ(safer_cbcencode(out.data(), out.data(), iv.data(), ks.data()), 0);
    EXPECT_EQ(out, cbc_enc);
    Block chain = iv;
    ASSERT_EQ(safer_cbcdecode(in.data(), chain.data(), chain.data(), ks.data()), 0);
    EXPECT_EQ(chain, cbc_dec);
  }
}

// A record with a bad length byte is refused before anything runs, at
// lengths that would take every path: nothing is written, in place or not.
TEST_P(OneCall, BadRecordsWriteNothingAtAnyLength) {
  support::Schedule bad = ks;
  bad[SAFERPLUS_KEY_LENGTH_OFFSET] = 20;
  for (const StreamMode& mode : kStreamModes) {
    for (std::size_t len : {1u, 64u, 300u, 4096u}) {
      const Bytes in = rng.bytes(len);
      Bytes out(len, 0xA5), buffer = in;
      Block reg, reg_in_place;
      reg.fill(0x3C);
      reg_in_place.fill(0x3C);
      EXPECT_EQ(mode.fn(in.data(), out.data(), static_cast<uint32_t>(len), reg.data(), bad.data()),
                -1);
      EXPECT_EQ(mode.fn(buffer.data(), buffer.data(), static_cast<uint32_t>(len),
                        reg_in_place.data(), bad.data()),
                -1);
      EXPECT_EQ(out, Bytes(len, 0xA5)) << mode.name << " " << len;
      EXPECT_EQ(buffer, in) << mode.name << " " << len;
      for (unsigned i = 0; i < 16; ++i) {
        ASSERT_EQ(reg[i], 0x3C) << mode.name << " " << len;
        ASSERT_EQ(reg_in_place[i], 0x3C) << mode.name << " " << len;
      }
    }
  }
}

}  // namespace
