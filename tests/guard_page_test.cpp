// SPDX-License-Identifier: ISC
// Every operation with each of its buffers pressed against an inaccessible
// page, on both sides: a read or write one byte outside the caller's buffers
// crashes the test. Refused calls get read-only outputs, so a write crashes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "guarded_buffer.h"
#include "operations.h"
#include "saferplus.h"
#include "support.h"

namespace {

using Side = GuardedBuffer::Side;
using support::Bytes;

constexpr Side kSides[] = {Side::kEnd, Side::kStart};

TEST(GuardPages, KeySetupReadsExactlyTheKeyAndWritesOnlyTheRecord) {
  support::Random rng(1);
  for (int length : support::kKeyLengths) {
    const Bytes key = rng.bytes(static_cast<std::size_t>(length));
    const auto expected = support::schedule(key);
    for (Side side : kSides) {
      GuardedBuffer k(key.size(), side), ks(SAFERPLUS_KEY_SCHEDULE_SIZE, side);
      k.fill(key.data());
      std::memset(ks.data(), 0, ks.size());
      ASSERT_EQ(safer_init(k.data(), length, ks.data()), 1);
      EXPECT_EQ(0, std::memcmp(ks.data(), expected.data(), expected.size()));
    }
  }
}

TEST(GuardPages, UnsupportedKeyLengthsTouchNeitherKeyNorRecord) {
  for (int32_t length : {0, 1, 15, 17, 20, 31, 33, -1, INT_MAX, INT_MIN}) {
    GuardedBuffer key(0, Side::kEnd);  // the pointer is the guard page itself
    GuardedBuffer ks(SAFERPLUS_KEY_SCHEDULE_SIZE, Side::kEnd);
    ks.make_read_only();
    EXPECT_EQ(safer_init(key.data(), length, ks.data()), 0) << length;
  }
}

// Runs op with guarded copies of in, iv and ks and a guarded out, on each
// side, and checks the results equal those of plain buffers.
void check_guarded(const ops::Operation& op, const support::Schedule& ks_plain, std::size_t len,
                   support::Random& rng) {
  const Bytes in = rng.bytes(len);
  const support::Block iv0 = rng.block();
  Bytes expected_out(len);
  support::Block expected_iv = iv0;
  ASSERT_EQ(op.call(in.data(), expected_out.data(), static_cast<uint32_t>(len), expected_iv.data(),
                    ks_plain.data()),
            0);
  for (Side side : kSides) {
    GuardedBuffer g_in(len, side), g_out(len, side), g_iv(16, side);
    GuardedBuffer g_ks(SAFERPLUS_KEY_SCHEDULE_SIZE, side);
    g_in.fill(in.data());
    g_iv.fill(iv0.data());
    g_ks.fill(ks_plain.data());
    g_in.make_read_only();
    g_ks.make_read_only();
    if (!op.updates_iv) g_iv.make_read_only();  // one-block CBC only reads its iv
    ASSERT_EQ(
        op.call(g_in.data(), g_out.data(), static_cast<uint32_t>(len), g_iv.data(), g_ks.data()),
        0);
    EXPECT_EQ(0, len == 0 ? 0 : std::memcmp(g_out.data(), expected_out.data(), len)) << op.name;
    EXPECT_EQ(0, std::memcmp(g_iv.data(), expected_iv.data(), 16)) << op.name;
  }
}

TEST(GuardPages, EveryOperationStaysInsideItsBuffers) {
  support::Random rng(2);
  for (int length : support::kKeyLengths) {
    const auto ks = support::schedule(rng.bytes(static_cast<std::size_t>(length)));
    for (const auto& op : ops::kAll) {
      SCOPED_TRACE(op.name);
      if (op.stream) {
        for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) check_guarded(op, ks, len, rng);
      } else {
        check_guarded(op, ks, 16, rng);
      }
    }
  }
}

// The bulk functions at every length up to two of the largest batches (64
// blocks, or 64 bytes of CFB-8) and one more, so every remainder path ends
// exactly at the buffer's edge.
TEST(GuardPages, BulkFunctionsAtEveryRemainder) {
  support::Random rng(3);
  const auto ks = support::schedule(rng.bytes(16));
  for (const auto& op : ops::kAll) {
    if (std::strstr(op.name, "_n") == nullptr) continue;
    SCOPED_TRACE(op.name);
    const std::size_t unit = op.stream ? 1 : 16;
    for (std::size_t count = 0; count <= 129; ++count) check_guarded(op, ks, unit * count, rng);
  }
}

// A record with a bad length byte: nothing past its 529 bytes is read and
// nothing is written (out and iv are read-only, so a write would crash).
TEST(GuardPages, InvalidRecordsReadOnlyTheRecordAndWriteNothing) {
  support::Random rng(3);
  for (int bad : {0, 1, 15, 17, 25, 33, 200, 255}) {
    auto plain = support::schedule(rng.bytes(32));
    plain[SAFERPLUS_KEY_LENGTH_OFFSET] = static_cast<std::uint8_t>(bad);
    for (const auto& op : ops::kAll) {
      const std::size_t len = op.stream ? 40 : 16;
      GuardedBuffer ks(SAFERPLUS_KEY_SCHEDULE_SIZE, Side::kEnd), in(len, Side::kEnd),
          out(len, Side::kEnd), iv(16, Side::kEnd);
      ks.fill(plain.data());
      ks.make_read_only();
      in.make_read_only();
      out.make_read_only();
      iv.make_read_only();
      EXPECT_EQ(op.call(in.data(), out.data(), static_cast<uint32_t>(len), iv.data(), ks.data()),
                -1)
          << op.name << " length byte " << bad;
    }
  }
}

}  // namespace
