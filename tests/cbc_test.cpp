// SPDX-License-Identifier: ISC
// One-block CBC: the IV is only read, chaining is the caller's.
#include <gtest/gtest.h>

#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;

// The seed is the length times 11, which gives streams apart from Bulk's. rng must still be
// declared before ks.
class Cbc : public testing::TestWithParam<int> {
 protected:
  support::Random rng{static_cast<std::uint32_t>(GetParam()) * 11};
  support::Schedule ks = support::schedule(rng.bytes(static_cast<std::size_t>(GetParam())));
};
INSTANTIATE_TEST_SUITE_P(AllLengths, Cbc, testing::ValuesIn(support::kKeyLengths));

// XORs two 16-byte blocks byte by byte into a new block.
Block xor_of(const Block& a, const Block& b) {
  Block r;
  for (unsigned i = 0; i < 16; ++i) r[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return r;
}

// Checks that encoding is ECB of x XOR iv and that decoding inverts it. iv_copy is passed to both
// calls and must come back unchanged, which shows the IV is only read.
TEST_P(Cbc, IsEcbOfTheXorAndLeavesTheIvAlone) {
  for (int trial = 0; trial < 100; ++trial) {
    const Block x = rng.block(), iv = rng.block();
    Block iv_copy = iv, c, p, expected;
    ASSERT_EQ(safer_cbcencode(x.data(), c.data(), iv_copy.data(), ks.data()), 0);
    safer_ecbencode(xor_of(x, iv).data(), expected.data(), ks.data());
    EXPECT_EQ(c, expected);
    ASSERT_EQ(safer_cbcdecode(c.data(), p.data(), iv_copy.data(), ks.data()), 0);
    EXPECT_EQ(p, x);
    EXPECT_EQ(iv_copy, iv);
  }
}

// XOR with a zero block changes nothing, so both directions reduce to ECB. x is decoded as if it
// were ciphertext.
TEST_P(Cbc, ZeroIvIsPlainEcb) {
  const Block x = rng.block(), zero{};
  Block a, b;
  safer_cbcencode(x.data(), a.data(), zero.data(), ks.data());
  safer_ecbencode(x.data(), b.data(), ks.data());
  EXPECT_EQ(a, b);
  safer_cbcdecode(x.data(), a.data(), zero.data(), ks.data());
  safer_ecbdecode(x.data(), b.data(), ks.data());
  EXPECT_EQ(a, b);
}

// out may be in, and out may be iv, in both directions.
TEST_P(Cbc, OutputMayAliasInputOrIv) {
  // The expected results are computed first, with separate buffers, so the aliased calls below can
  // be compared with them.
  const Block x = rng.block(), iv = rng.block();
  Block expected_c, expected_p;
  safer_cbcencode(x.data(), expected_c.data(), iv.data(), ks.data());
  safer_cbcdecode(x.data(), expected_p.data(), iv.data(), ks.data());

  Block buf = x;
  safer_cbcencode(buf.data(), buf.data(), iv.data(), ks.data());
  EXPECT_EQ(buf, expected_c);
  buf = iv;
  // Here out and iv are one buffer, so the whole IV must be read before any output byte is
  // written.
  safer_cbcencode(x.data(), buf.data(), buf.data(), ks.data());
  EXPECT_EQ(buf, expected_c);
  buf = x;
  safer_cbcdecode(buf.data(), buf.data(), iv.data(), ks.data());
  EXPECT_EQ(buf, expected_p);
  buf = iv;
  // The same aliasing for decoding: the IV buffer is overwritten by the plaintext.
  safer_cbcdecode(x.data(), buf.data(), buf.data(), ks.data());
  EXPECT_EQ(buf, expected_p);
}

TEST_P(Cbc, ChainedMessageDecryptsAndABitFlipGarblesOneBlockFlipsTheNext) {
  const Block iv = rng.block(), p1 = rng.block(), p2 = rng.block();
  Block c1, c2, d1, d2;
  safer_cbcencode(p1.data(), c1.data(), iv.data(), ks.data());
  safer_cbcencode(p2.data(), c2.data(), c1.data(), ks.data());
  safer_cbcdecode(c1.data(), d1.data(), iv.data(), ks.data());
  safer_cbcdecode(c2.data(), d2.data(), c1.data(), ks.data());
  EXPECT_EQ(d1, p1);
  EXPECT_EQ(d2, p2);

  Block flipped = c1;
  // Flips bit 4 of byte 5 in the first ciphertext block.
  flipped[5] ^= 0x10;
  safer_cbcdecode(flipped.data(), d1.data(), iv.data(), ks.data());
  safer_cbcdecode(c2.data(), d2.data(), flipped.data(), ks.data());
  int differing = 0;
  for (unsigned i = 0; i < 16; ++i) differing += d1[i] != p1[i];
  // A wrong block decrypts to about 16 × 255/256 ≈ 15.9 differing bytes on average, so 12 is a
  // loose lower bound.
  EXPECT_GE(differing, 12) << "a flipped ciphertext bit must garble its whole block";
  Block expected = p2;
  // The second plaintext is D(c2) XOR c1, so the same bit of the same byte flips, and nothing else
  // changes.
  expected[5] ^= 0x10;
  EXPECT_EQ(d2, expected);
}

}  // namespace
