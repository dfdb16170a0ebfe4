// SPDX-License-Identifier: ISC
// Whole blocks through the ECB entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "reference_cipher.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

class EcbBlock : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(AllLengths, EcbBlock, testing::ValuesIn(support::kKeyLengths));

TEST_P(EcbBlock, MatchesTheModelAndRoundTripsBothWays) {
  support::Random rng(static_cast<std::uint32_t>(GetParam()));
  for (int trial = 0; trial < 300; ++trial) {
    const Bytes key = rng.bytes(static_cast<std::size_t>(GetParam()));
    const auto ks = support::schedule(key);
    const Block x = rng.block();
    Block y, z;
    ASSERT_EQ(safer_ecbencode(x.data(), y.data(), ks.data()), 0);
    ASSERT_EQ(y, model::encrypt(key, x));
    ASSERT_EQ(safer_ecbdecode(y.data(), z.data(), ks.data()), 0);
    ASSERT_EQ(z, x);
    ASSERT_EQ(safer_ecbdecode(x.data(), y.data(), ks.data()), 0);
    ASSERT_EQ(y, model::decrypt(key, x));
    ASSERT_EQ(safer_ecbencode(y.data(), z.data(), ks.data()), 0);
    ASSERT_EQ(z, x);
  }
}

TEST_P(EcbBlock, InPlaceEqualsSeparateBuffers) {
  support::Random rng(99);
  const auto ks = support::schedule(rng.bytes(static_cast<std::size_t>(GetParam())));
  const Block x = rng.block();
  Block separate, in_place = x;
  safer_ecbencode(x.data(), separate.data(), ks.data());
  safer_ecbencode(in_place.data(), in_place.data(), ks.data());
  EXPECT_EQ(in_place, separate);
  safer_ecbdecode(in_place.data(), in_place.data(), ks.data());
  EXPECT_EQ(in_place, x);
}

// Shorter keys use only their own subkeys: the rest of the record may hold
// anything without changing a result.
TEST_P(EcbBlock, IgnoresTheRecordBeyondItsSubkeys) {
  const unsigned length = static_cast<unsigned>(GetParam());
  support::Random rng(length + 5);
  const auto clean = support::schedule(rng.bytes(length));
  auto dirty = clean;
  for (unsigned i = 16 * (length + 1); i < SAFERPLUS_KEY_LENGTH_OFFSET; ++i) {
    dirty[i] = static_cast<std::uint8_t>(rng.below(256));
  }
  const Block x = rng.block();
  Block a, b;
  safer_ecbencode(x.data(), a.data(), clean.data());
  safer_ecbencode(x.data(), b.data(), dirty.data());
  EXPECT_EQ(a, b);
  safer_ecbdecode(x.data(), a.data(), clean.data());
  safer_ecbdecode(x.data(), b.data(), dirty.data());
  EXPECT_EQ(a, b);
}

}  // namespace
