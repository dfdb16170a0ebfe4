// SPDX-License-Identifier: ISC
// The bulk modes past 4 GiB, on a 64-bit target, without 4 GiB of memory.
//
// The output is a window of virtual memory a little over 4 GiB long, made
// of one small shared-memory object mapped again and again, so a write at
// any offset lands in the object at that offset modulo its size. The size,
// 257 pages, does not divide 2^32: the block at 4 GiB and the block at 0 are
// different bytes of the object. The input is untouched anonymous memory
// (every page the shared zero page). A stub cipher writes, as each block's
// result, the number of blocks it has produced so far, so the last value
// written anywhere tells which block wrote it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core/implementation.h"
#include "modes/bulk.h"
#include "saferplus.h"

namespace {

using saferplus::core::Implementation;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPeriod = 257 * kPage;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// Blocks produced so far by the stub, written as each block's result.
std::uint64_t g_counter = 0;

void stamp(std::uint8_t* out) {
  std::memset(out, 0, 16);
  std::memcpy(out, &g_counter, sizeof g_counter);
  ++g_counter;
}
void stub_one(const std::uint8_t*, std::uint8_t* out, const std::uint8_t*, unsigned) {
  stamp(out);
}
void stub_n(const std::uint8_t*, std::uint8_t* out, std::size_t n, const std::uint8_t*, unsigned) {
  for (; n > 0; --n, out += 16) stamp(out);
}
const Implementation kStub = {.name = "stub",
                              .constant_time = false,
                              .encode = stub_one,
                              .decode = stub_one,
                              .encode_n = stub_n,
                              .decode_n = stub_n,
                              .round = nullptr,
                              .inverse_round = nullptr};

std::uint64_t stamp_at(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class LargeOffsets : public testing::Test {
 protected:
  static constexpr std::size_t kSize = (k4GiB / kPeriod + 2) * kPeriod;

  void SetUp() override {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit target cannot address 4 GiB";
    in_ = static_cast<std::uint8_t*>(
        mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(in_, MAP_FAILED);
    const int fd = memfd_create("saferplus-large-offsets", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kPeriod), 0);
    void* base =
        mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    out_ = static_cast<std::uint8_t*>(base);
    for (std::size_t at = 0; at < kSize; at += kPeriod) {
      ASSERT_NE(mmap(out_ + at, kPeriod, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0),
                MAP_FAILED);
    }
    close(fd);
    g_counter = 0;
  }

  void TearDown() override {
    if (in_ != nullptr) munmap(in_, kSize);
    if (out_ != nullptr) munmap(out_, kSize);
  }

  std::uint8_t* in_ = nullptr;
  std::uint8_t* out_ = nullptr;
  std::uint8_t iv_[16] = {};
  const std::uint8_t ks_[SAFERPLUS_KEY_SCHEDULE_SIZE] = {};
};

// 2^28 + 1 blocks: the last one starts at 4 GiB.
constexpr std::size_t kBlocks = (std::size_t{1} << 28) + 1;

TEST_F(LargeOffsets, CbcEncryptionWritesTheBlockAtFourGiBThere) {
  saferplus::modes::cbc_encode_n(kStub, in_, out_, kBlocks, iv_, ks_, 16);
  EXPECT_EQ(g_counter, kBlocks);
  // Input and IV are zero, so each ciphertext block is the stub's stamp.
  EXPECT_EQ(stamp_at(out_ + k4GiB), kBlocks - 1);
  EXPECT_EQ(stamp_at(out_ + k4GiB - 16), kBlocks - 2);
  EXPECT_EQ(stamp_at(iv_), kBlocks - 1);
}

TEST_F(LargeOffsets, CbcDecryptionWritesTheBlockAtFourGiBThere) {
  saferplus::modes::cbc_decode_n(kStub, in_, out_, kBlocks, iv_, ks_, 16);
  EXPECT_EQ(g_counter, kBlocks);
  EXPECT_EQ(stamp_at(out_ + k4GiB), kBlocks - 1);
  EXPECT_EQ(stamp_at(out_ + k4GiB - 16), kBlocks - 2);
}

// Lengths just under 2^32 bytes: the last batch ends exactly at the end.
TEST_F(LargeOffsets, CfbDecryptionEndsAtTheLastByte) {
  const std::size_t len = 0xFFFFFFFF;
  saferplus::modes::cfb_decode_n(kStub, in_, out_, len, iv_, ks_, 16);
  EXPECT_EQ(g_counter, len);
  // Ciphertext zero: each plaintext byte is the low byte of its stamp.
  EXPECT_EQ(out_[len - 1], static_cast<std::uint8_t>(len - 1));
  EXPECT_EQ(out_[len - 2], static_cast<std::uint8_t>(len - 2));
}

}  // namespace
