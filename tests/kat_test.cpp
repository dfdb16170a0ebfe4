// Known answers from tests/data, run through the public interface.
#include <gtest/gtest.h>

#include "kat.h"
#include "saferplus.h"
#include "support.h"

namespace {

TEST(KnownAnswers, EcbEncodesAndDecodesEveryRecord) {
  const auto records = kat::load("ecb.txt");
  ASSERT_FALSE(records.empty());
  for (const auto& rec : records) {
    SCOPED_TRACE(rec.where);
    const auto& key = rec.at("Key");
    const auto& in = rec.at("In");
    const auto& expected = rec.at("Out");
    ASSERT_EQ(in.size(), 16u);
    ASSERT_EQ(expected.size(), 16u);

    support::Schedule ks{};
    ASSERT_EQ(safer_init(key.data(), static_cast<int32_t>(key.size()), ks.data()), 1);
    std::uint8_t out[16];
    EXPECT_EQ(safer_ecbencode(in.data(), out, ks.data()), 0);
    EXPECT_EQ(kat::to_hex(out, 16), kat::to_hex(expected.data(), 16));
    EXPECT_EQ(safer_ecbdecode(expected.data(), out, ks.data()), 0);
    EXPECT_EQ(kat::to_hex(out, 16), kat::to_hex(in.data(), 16));
  }
}

}  // namespace
