// SPDX-License-Identifier: ISC
// The exported tables, read as a host would read them before any call.
#include <gtest/gtest.h>

#include "reference_cipher.h"
#include "saferplus.h"

namespace {

TEST(Tables, ExpStartsAsPublishedAndFoldsTwoHundredFiftySixToZero) {
  const std::uint8_t start[16] = {1,   45, 226, 147, 190, 69, 21,  174,
                                  120, 3,  135, 164, 184, 56, 207, 63};
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(e[i], start[i]) << i;
  EXPECT_EQ(e[128], 0);
  EXPECT_EQ(l[0], 128);
  EXPECT_EQ(l[1], 0);
  EXPECT_EQ(l[45], 1);
}

TEST(Tables, MatchPowersOfFortyFiveAndInvertEachOther) {
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_EQ(e[i], model::exp45(i)) << i;
    EXPECT_EQ(l[e[i]], i) << i;
    EXPECT_EQ(l[i + 256], l[i]) << i;
  }
}

}  // namespace
