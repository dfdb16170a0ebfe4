// SPDX-License-Identifier: ISC
// The 8-bit feedback modes: streams in pieces, registers, aliasing.
#include <gtest/gtest.h>

#include <cstring>

#include "reference_cipher.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

using StreamFn = int32_t (*)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                             const std::uint8_t*);

// Each entry pairs a C entry point with a model function that takes the key, the register by
// reference and the input, and returns the expected output while advancing the register as the
// mode should.
struct Mode {
  const char* name;
  StreamFn fn;
  // What the model says the mode gives, with the register carried along.
  Bytes (*model_fn)(const Bytes&, model::Block&, const Bytes&);
};

// Both OFB entries share model::ofb: OFB encode and decode compute the same bytes, as
// OfbEncodeEqualsDecodeAndTwiceRestores checks.
const Mode kModes[] = {
    {"cfbencode", safer_cfbencode, model::cfb_encrypt},
    {"cfbdecode", safer_cfbdecode, model::cfb_decrypt},
    {"ofbencode", safer_ofbencode, model::ofb},
    {"ofbdecode", safer_ofbdecode, model::ofb},
};

// Members initialize in declaration order, so rng must come before key and key before ks. Seeding
// with the key length makes each key length draw its own repeatable bytes.
class Stream : public testing::TestWithParam<std::tuple<Mode, int>> {
 protected:
  const Mode& mode() const { return std::get<0>(GetParam()); }
  std::size_t key_length() const { return static_cast<std::size_t>(std::get<1>(GetParam())); }
  support::Random rng{static_cast<std::uint32_t>(std::get<1>(GetParam()))};
  Bytes key = rng.bytes(key_length());
  support::Schedule ks = support::schedule(key);

  // The mode updates iv in place, so callers get the final register back through it.
  Bytes run(const Bytes& in, Block& iv) {
    Bytes out(in.size());
    EXPECT_EQ(
        mode().fn(in.data(), out.data(), static_cast<uint32_t>(in.size()), iv.data(), ks.data()),
        0);
    return out;
  }
};

// Names come out as the mode and key length, for example "ofbdecode_24".
INSTANTIATE_TEST_SUITE_P(AllModes, Stream,
                         testing::Combine(testing::ValuesIn(kModes),
                                          testing::ValuesIn(support::kKeyLengths)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::to_string(std::get<1>(param_info.param));
                         });

TEST_P(Stream, MatchesTheModelIncludingTheFinalRegister) {
  // The lengths fall short of a block, hit one exactly, pass it by one and span several blocks.
  // Checking iv as well as the output checks the register a following call would start from.
  for (std::size_t len : {1u, 15u, 16u, 17u, 100u}) {
    const Bytes in = rng.bytes(len);
    Block iv = rng.block();
    model::Block model_iv = iv;
    const Bytes expected = mode().model_fn(key, model_iv, in);
    EXPECT_EQ(run(in, iv), expected) << len;
    EXPECT_EQ(iv, model_iv) << len;
  }
}

TEST_P(Stream, ZeroLengthWritesNothingAndKeepsTheRegister) {
  Block iv = rng.block();
  const Block before = iv;
  std::uint8_t out[4] = {1, 2, 3, 4};
  // With a null input and zero length, the call must succeed without touching out or the register.
  EXPECT_EQ(mode().fn(nullptr, out, 0, iv.data(), ks.data()), 0);
  EXPECT_EQ(iv, before);
  EXPECT_EQ(out[0], 1);
}

TEST_P(Stream, FirstByteIsInputXorEncryptedRegister) {
  Block iv = rng.block();
  Block t;
  safer_ecbencode(iv.data(), t.data(), ks.data());
  const Bytes in = rng.bytes(5);
  // For every one of the four modes, the first output byte is the input byte XOR the first byte of
  // the ECB-encrypted starting register.
  EXPECT_EQ(run(in, iv)[0], in[0] ^ t[0]);
}

TEST_P(Stream, PiecesAtRandomSplitsEqualOneCall) {
  const Bytes in = rng.bytes(300);
  const Block iv0 = rng.block();
  Block whole_iv = iv0;
  const Bytes whole = run(in, whole_iv);
  for (int trial = 0; trial < 20; ++trial) {
    Block iv = iv0;
    Bytes out(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
      // rng.below(40) can return 0, so pieces of zero length are mixed in. Twenty random splits
      // must each reproduce the one-shot output and final register.
      const std::size_t n = std::min<std::size_t>(rng.below(40), in.size() - pos);
      ASSERT_EQ(mode().fn(in.data() + pos, out.data() + pos, static_cast<uint32_t>(n), iv.data(),
                          ks.data()),
                0);
      pos += n;
    }
    EXPECT_EQ(out, whole);
    EXPECT_EQ(iv, whole_iv);
  }
}

TEST_P(Stream, InPlaceEqualsSeparateBuffers) {
  const Bytes in = rng.bytes(77);
  const Block iv0 = rng.block();
  Block iv_a = iv0, iv_b = iv0;
  const Bytes separate = run(in, iv_a);
  Bytes buf = in;
  // Input and output are the same buffer, so each input byte is read before it is overwritten.
  mode().fn(buf.data(), buf.data(), static_cast<uint32_t>(buf.size()), iv_b.data(), ks.data());
  EXPECT_EQ(buf, separate);
  EXPECT_EQ(iv_b, iv_a);
}

// After a short call the register is the old one moved left by len bytes
// with the fed-back bytes appended; after 16 or more it is the last 16.
TEST_P(Stream, RegisterHoldsTheFedBackBytes) {
  // rfind with position 0 tests only whether the name starts with "cfb".
  const bool cfb = std::string(mode().name).rfind("cfb", 0) == 0;
  const bool decode = std::string(mode().name).find("decode") != std::string::npos;
  for (std::size_t len : {3u, 16u, 40u}) {
    const Bytes in = rng.bytes(len);
    const Block iv0 = rng.block();
    Block iv = iv0;
    const Bytes out = run(in, iv);
    Bytes fed(len);
    // CFB feeds back ciphertext, which is the output when encoding and the input when decoding.
    // OFB feeds back keystream, recovered as input XOR output.
    if (cfb) {
      fed = decode ? in : out;
    } else {
      for (std::size_t i = 0; i < len; ++i) fed[i] = static_cast<std::uint8_t>(in[i] ^ out[i]);
    }
    Bytes expected(iv0.begin(), iv0.end());
    expected.insert(expected.end(), fed.begin(), fed.end());
    // For len 3, expected holds 19 bytes and the last 16 are iv0[3..15] followed by the three fed
    // bytes. For len 40, they are the last 16 fed bytes.
    EXPECT_EQ(Bytes(iv.begin(), iv.end()), Bytes(expected.end() - 16, expected.end())) << len;
  }
}

class StreamPair : public testing::TestWithParam<int> {
 protected:
  // Seeding with the key length plus one gives streams that differ from the Stream fixture's.
  support::Random rng{static_cast<std::uint32_t>(GetParam()) + 1};
  support::Schedule ks = support::schedule(rng.bytes(static_cast<std::size_t>(GetParam())));
};
INSTANTIATE_TEST_SUITE_P(AllLengths, StreamPair, testing::ValuesIn(support::kKeyLengths));

TEST_P(StreamPair, CfbDecodeRestoresAndLeavesTheSameRegister) {
  const Bytes p = rng.bytes(123);
  const Block iv0 = rng.block();
  Block iv_e = iv0, iv_d = iv0;
  Bytes c(p.size()), d(p.size());
  safer_cfbencode(p.data(), c.data(), 123, iv_e.data(), ks.data());
  safer_cfbdecode(c.data(), d.data(), 123, iv_d.data(), ks.data());
  EXPECT_EQ(d, p);
  // Both directions feed back the same ciphertext, so their registers finish equal.
  EXPECT_EQ(iv_d, iv_e);
}

TEST_P(StreamPair, OfbEncodeEqualsDecodeAndTwiceRestores) {
  const Bytes p = rng.bytes(90);
  const Block iv0 = rng.block();
  Block iv_e = iv0, iv_d = iv0, iv_again = iv0;
  Bytes a(p.size()), b(p.size()), back(p.size());
  safer_ofbencode(p.data(), a.data(), 90, iv_e.data(), ks.data());
  safer_ofbdecode(p.data(), b.data(), 90, iv_d.data(), ks.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(iv_e, iv_d);
  // Running OFB again from the same starting register applies the same keystream, so the plaintext
  // comes back.
  safer_ofbencode(a.data(), back.data(), 90, iv_again.data(), ks.data());
  EXPECT_EQ(back, p);
}

}  // namespace
