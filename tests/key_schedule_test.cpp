// SPDX-License-Identifier: ISC
// Key setup against the plain model and the record's layout.
#include <gtest/gtest.h>

#include <cstring>

#include "reference_cipher.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Bytes;
using support::Schedule;

class KeySchedule : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(AllLengths, KeySchedule, testing::ValuesIn(support::kKeyLengths));

// Every subkey the key defines, the length byte, and nothing else written.
TEST_P(KeySchedule, WritesExactlyTheModelsSubkeysAndTheLength) {
  const unsigned length = static_cast<unsigned>(GetParam());
  support::Random rng(length);
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes key = rng.bytes(length);
    const Bytes before = rng.bytes(SAFERPLUS_KEY_SCHEDULE_SIZE);
    Schedule ks;
    std::memcpy(ks.data(), before.data(), ks.size());
    ASSERT_EQ(safer_init(key.data(), GetParam(), ks.data()), 1);

    const auto expected = model::subkeys(key);
    ASSERT_EQ(expected.size(), length + 1);
    for (unsigned n = 0; n <= length; ++n) {
      ASSERT_EQ(0, std::memcmp(ks.data() + 16 * n, expected[n].data(), 16))
          << "subkey K" << n + 1 << " trial " << trial;
    }
    for (unsigned i = 16 * (length + 1); i < SAFERPLUS_KEY_LENGTH_OFFSET; ++i) {
      ASSERT_EQ(ks[i], before[i]) << "byte " << i << " must keep the caller's content";
    }
    ASSERT_EQ(ks[SAFERPLUS_KEY_LENGTH_OFFSET], length);
  }
}

TEST_P(KeySchedule, FirstSubkeyIsTheKeyReversed) {
  const unsigned length = static_cast<unsigned>(GetParam());
  Bytes key(length);
  for (unsigned i = 0; i < length; ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  const Schedule ks = support::schedule(key);
  for (unsigned m = 0; m < 16; ++m) EXPECT_EQ(ks[m], key[length - 1 - m]) << m;
}

TEST_P(KeySchedule, AllZeroKeyGivesTheBiasBytesAlone) {
  const unsigned length = static_cast<unsigned>(GetParam());
  const Schedule ks = support::schedule(Bytes(length, 0));
  for (unsigned m = 0; m < 16; ++m) {
    EXPECT_EQ(ks[m], 0) << "K1 byte " << m;
    EXPECT_EQ(ks[16 + m], e[e[35 + m]]) << "K2 byte " << m;
  }
  // K18 onwards take e[t] rather than e[e[t]]; t = 17 * 18 + m + 1 mod 256.
  if (length > 16) {
    for (unsigned m = 0; m < 16; ++m) EXPECT_EQ(ks[16 * 17 + m], e[(17 * 18 + m + 1) % 256]);
  }
}

TEST_P(KeySchedule, SameKeyTwiceGivesTheSameRecord) {
  support::Random rng(7);
  const Bytes key = rng.bytes(static_cast<std::size_t>(GetParam()));
  EXPECT_EQ(support::schedule(key), support::schedule(key));
}

// The key may sit anywhere in the record's own buffer, overlapping the
// subkeys it produces: the result is the expansion of the key as it was.
TEST_P(KeySchedule, KeyInsideTheRecordIsReadBeforeAnyWrite) {
  const unsigned length = static_cast<unsigned>(GetParam());
  support::Random rng(length * 3);
  const Bytes key = rng.bytes(length);
  const Schedule expected = support::schedule(key);
  const unsigned written = 16 * (length + 1);
  for (unsigned offset :
       {0u, 1u, 15u, 100u, written - length, SAFERPLUS_KEY_SCHEDULE_SIZE - length}) {
    Schedule ks{};
    std::memcpy(ks.data() + offset, key.data(), length);
    ASSERT_EQ(safer_init(ks.data() + offset, GetParam(), ks.data()), 1);
    EXPECT_EQ(0, std::memcmp(ks.data(), expected.data(), written)) << "offset " << offset;
    EXPECT_EQ(ks[SAFERPLUS_KEY_LENGTH_OFFSET], length);
  }
}

}  // namespace
