// SPDX-License-Identifier: ISC
// The bulk extensions give exactly what the one-call functions give, in
// place or not, whole or in pieces, registers included.
#include <gtest/gtest.h>

#include <cstring>

#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

// Each key length gets its own repeatable random stream, seeded with the length times 7. rng is
// declared before ks, and members are initialized in declaration order, so the key bytes are drawn
// from an rng that is already built.
class Bulk : public testing::TestWithParam<int> {
 protected:
  support::Random rng{static_cast<std::uint32_t>(GetParam()) * 7};
  support::Schedule ks = support::schedule(rng.bytes(static_cast<std::size_t>(GetParam())));
};
// Each test in this suite runs once for every key length in support::kKeyLengths.
INSTANTIATE_TEST_SUITE_P(AllLengths, Bulk, testing::ValuesIn(support::kKeyLengths));

// Block counts around the batch sizes of the implementations (1, 4, 8, 16,
// 32, 64).
constexpr std::uint32_t kBlockCounts[] = {0,  1,  3,  4,  5,   7,   8,   9,   16, 17,
                                          33, 63, 64, 65, 127, 128, 129, 130, 200};

// For each count, both bulk directions are compared with a loop of one-block calls, first into
// separate buffers and then in place.
TEST_P(Bulk, EcbEqualsOneBlockAtATime) {
  for (std::uint32_t n : kBlockCounts) {
    const Bytes in = rng.bytes(16 * n);
    Bytes enc(in.size()), dec(in.size()), expected_enc(in.size()), expected_dec(in.size());
    for (std::uint32_t b = 0; b < n; ++b) {
      safer_ecbencode(in.data() + 16 * b, expected_enc.data() + 16 * b, ks.data());
      // Decoding the random plaintext, not a ciphertext, is still a fixed function of its input,
      // so it checks decode on its own.
      safer_ecbdecode(in.data() + 16 * b, expected_dec.data() + 16 * b, ks.data());
    }
    // For n = 0 the vectors are empty and data() may be null, so a zero count must touch no buffer
    // and still return 0.
    ASSERT_EQ(saferplus_ecbencode_n(in.data(), enc.data(), n, ks.data()), 0);
    ASSERT_EQ(saferplus_ecbdecode_n(in.data(), dec.data(), n, ks.data()), 0);
    EXPECT_EQ(enc, expected_enc) << n;
    EXPECT_EQ(dec, expected_dec) << n;
    Bytes buf = in;
    saferplus_ecbencode_n(buf.data(), buf.data(), n, ks.data());
    EXPECT_EQ(buf, expected_enc) << "in place, " << n;
    saferplus_ecbdecode_n(buf.data(), buf.data(), n, ks.data());
    EXPECT_EQ(buf, in) << "in place, " << n;
  }
}

// The reference chain is built by hand: each one-block call takes the previous ciphertext block as
// its IV. The bulk call must match this and leave that last block in its register.
TEST_P(Bulk, CbcEqualsTheCallersChainAndCarriesTheIv) {
  for (std::uint32_t n : kBlockCounts) {
    const Bytes in = rng.bytes(16 * n);
    const Block iv0 = rng.block();
    Bytes expected(in.size());
    const std::uint8_t* chain = iv0.data();
    for (std::uint32_t b = 0; b < n; ++b) {
      safer_cbcencode(in.data() + 16 * b, expected.data() + 16 * b, chain, ks.data());
      chain = expected.data() + 16 * b;
    }
    Block iv = iv0;
    Bytes out = in;  // in place
    ASSERT_EQ(saferplus_cbcencode_n(out.data(), out.data(), n, iv.data(), ks.data()), 0);
    EXPECT_EQ(out, expected) << n;
    // last is used only when n is 0: then the register must come back as iv0.
    const Block last = n ? Block{} : iv0;
    if (n) {
      // For example, with n = 3 the register must equal ciphertext bytes 32 to 47.
      EXPECT_EQ(0, std::memcmp(iv.data(), expected.data() + 16 * (n - 1), 16)) << n;
    } else {
      EXPECT_EQ(iv, last);
    }

    // Decrypt in two pieces, in place.
    Block div = iv0;
    // With n = 7, first is 2 and the second call gets 5 blocks. With n below 3, first is 0, so an
    // empty call must leave div as it is.
    const std::uint32_t first = n / 3;
    ASSERT_EQ(saferplus_cbcdecode_n(out.data(), out.data(), first, div.data(), ks.data()), 0);
    ASSERT_EQ(saferplus_cbcdecode_n(out.data() + 16 * first, out.data() + 16 * first, n - first,
                                    div.data(), ks.data()),
              0);
    EXPECT_EQ(out, in) << n;
    // After both pieces, the decoder's register matches the encoder's, which is the last
    // ciphertext block.
    EXPECT_EQ(div, iv);
  }
}

using StreamFn = int32_t (*)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                             const std::uint8_t*);

TEST_P(Bulk, StreamsEqualTheOneCallFunctions) {
  const std::pair<StreamFn, StreamFn> pairs[] = {
      {saferplus_cfbencode_n, safer_cfbencode},
      {saferplus_cfbdecode_n, safer_cfbdecode},
      {saferplus_ofbencode_n, safer_ofbencode},
  };
  for (const auto& [bulk, single] : pairs) {
    for (std::uint32_t len :
         {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 100u, 128u, 129u, 1000u}) {
      const Bytes in = rng.bytes(len);
      const Block iv0 = rng.block();
      Block iv_a = iv0, iv_b = iv0;
      Bytes expected(len), out = in;
      single(in.data(), expected.data(), len, iv_a.data(), ks.data());
      // In place, in two pieces.
      const std::uint32_t cut = len / 2 + 1 > len ? len : len / 2 + 1;
      ASSERT_EQ(bulk(out.data(), out.data(), cut, iv_b.data(), ks.data()), 0);
      ASSERT_EQ(bulk(out.data() + cut, out.data() + cut, len - cut, iv_b.data(), ks.data()), 0);
      EXPECT_EQ(out, expected) << len;
      // The register after the two pieces must equal the register after one call.
      EXPECT_EQ(iv_b, iv_a) << len;
    }
  }
}

}  // namespace
