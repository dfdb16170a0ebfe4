// SPDX-License-Identifier: ISC
// What the library does outside the cipher's definition: unsupported key
// lengths and records whose length byte is not 16, 24 or 32 are refused with
// nothing written.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "operations.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Schedule;

TEST(Contract, UnsupportedKeyLengthsReadNoKeyByteAndWriteNothing) {
  const int32_t lengths[] = {0,  1,  8,   15,  17,  20, 23,  25,  31,      33,
                             48, 64, 255, 256, 528, -1, -16, -32, INT_MAX, INT_MIN};
  for (int32_t length : lengths) {
    Schedule ks;
    ks.fill(0x5A);
    // A null key: reading any byte of it would crash the test.
    EXPECT_EQ(safer_init(nullptr, length, ks.data()), 0) << length;
    for (auto b : ks) ASSERT_EQ(b, 0x5A) << "length " << length;
  }
}

TEST(Contract, InvalidRecordsAreRefusedWithOutputAndRegisterUntouched) {
  support::Random rng(3);
  const std::uint8_t bad_lengths[] = {0, 1, 8, 12, 15, 17, 20, 23, 25, 31, 33, 48, 64, 128, 255};
  for (const auto& op : ops::kAll) {
    for (std::uint8_t bad : bad_lengths) {
      Schedule ks = support::schedule(rng.bytes(32));
      ks[SAFERPLUS_KEY_LENGTH_OFFSET] = bad;
      const Block in = rng.block();
      Block out, iv;
      out.fill(0xC3);
      iv.fill(0x3C);
      EXPECT_EQ(op.call(in.data(), out.data(), 16, iv.data(), ks.data()), -1)
          << op.name << " " << +bad;
      for (unsigned i = 0; i < 16; ++i) {
        ASSERT_EQ(out[i], 0xC3) << op.name << " wrote output for length byte " << +bad;
        ASSERT_EQ(iv[i], 0x3C) << op.name << " touched the register for length byte " << +bad;
      }
    }
  }
}

TEST(Contract, ValidRecordsReturnTheDocumentedResults) {
  support::Random rng(4);
  for (int length : support::kKeyLengths) {
    Schedule ks{};
    EXPECT_EQ(safer_init(rng.bytes(static_cast<std::size_t>(length)).data(), length, ks.data()), 1);
    for (const auto& op : ops::kAll) {
      const Block in = rng.block();
      Block out, iv = rng.block();
      EXPECT_EQ(op.call(in.data(), out.data(), 16, iv.data(), ks.data()), 0) << op.name;
    }
  }
}

// An empty call reads and writes nothing, the register included: null
// buffers must not be touched.
TEST(Contract, EmptyCallsTouchNoBuffer) {
  const Schedule ks = support::schedule(support::Random(5).bytes(16));
  for (const auto& op : ops::kAll) {
    if (!op.stream && std::strstr(op.name, "_n") == nullptr) continue;
    EXPECT_EQ(op.call(nullptr, nullptr, 0, nullptr, ks.data()), 0) << op.name;
  }
}

}  // namespace
