// SPDX-License-Identifier: ISC
// The C++ interface: the same answers as the C functions, its checks, and
// its streams carried across calls.
#include "saferplus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "kat.h"
#include "support.h"

namespace {

using support::Bytes;

TEST(CppInterface, KeyEncryptsTheKnownAnswers) {
  for (const auto& rec : kat::load("ecb.txt")) {
    SCOPED_TRACE(rec.where);
    const saferplus::Key key(rec.at("Key"));
    EXPECT_EQ(key.size(), rec.at("Key").size());
    saferplus::Block in{}, out{};
    std::copy_n(rec.at("In").begin(), 16, in.begin());
    std::copy_n(rec.at("Out").begin(), 16, out.begin());
    EXPECT_EQ(key.encrypt(in), out);
    EXPECT_EQ(key.decrypt(out), in);
  }
}

TEST(CppInterface, UnsupportedKeyLengthsThrowOrGiveNothing) {
  for (std::size_t n : {0u, 1u, 15u, 17u, 20u, 33u}) {
    const Bytes key(n, 1);
    EXPECT_THROW(saferplus::Key{key}, std::invalid_argument) << n;
    EXPECT_FALSE(saferplus::Key::make(key).has_value()) << n;
  }
  EXPECT_TRUE(saferplus::Key::make(Bytes(24, 1)).has_value());
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Moving from a Key or destroying it leaves none of the record behind: all
// 529 bytes are zero, not just the length byte.
TEST(CppInterface, MovedFromAndDestroyedKeysLeaveNoRecord) {
  saferplus::Key a(Bytes(32, 7));
  saferplus::Key b(std::move(a));
  EXPECT_EQ(b.size(), 32u);
  EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): the point of the test
  EXPECT_TRUE(all_zero(a.schedule(), SAFERPLUS_KEY_SCHEDULE_SIZE));
  std::uint8_t block[16] = {}, out[16] = {};
  EXPECT_EQ(safer_ecbencode(block, out, a.schedule()), -1);

  saferplus::Key c(Bytes(16, 9));
  c = std::move(b);
  EXPECT_EQ(c.size(), 32u);
  const std::uint8_t* left = b.schedule();  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(all_zero(left, SAFERPLUS_KEY_SCHEDULE_SIZE));

  // The storage of a destroyed Key, read back past the end of its life (the
  // asm statement tells the compiler the bytes are there to be read).
  alignas(saferplus::Key) std::uint8_t storage[sizeof(saferplus::Key)];
  std::fill(std::begin(storage), std::end(storage), std::uint8_t{0xEE});
  auto* key = new (storage) saferplus::Key(Bytes(32, 5));
  ASSERT_EQ(key->size(), 32u);
  key->~Key();
  __asm__ __volatile__("" : : "r"(storage) : "memory");
  EXPECT_TRUE(all_zero(storage, sizeof storage));
}

// Every operation on a moved-from Key throws, before it touches the data:
// nothing comes back as if encrypted, and no stream register moves.
TEST(CppInterface, MovedFromKeyIsRefusedByEveryOperation) {
  saferplus::Key key(Bytes(16, 7));
  const saferplus::Block iv{1, 2, 3};
  saferplus::CbcEncryptor cbc_enc(key, iv);
  saferplus::CbcDecryptor cbc_dec(key, iv);
  saferplus::CfbEncryptor cfb_enc(key, iv);
  saferplus::CfbDecryptor cfb_dec(key, iv);
  saferplus::Ofb ofb(key, iv);
  const saferplus::Key taken(std::move(key));
  const saferplus::Key& gone = key;  // NOLINT(bugprone-use-after-move): the point of the test

  const saferplus::Block plain{0xAA, 0xBB, 0xCC};
  EXPECT_THROW((void)gone.encrypt(plain), std::logic_error);
  EXPECT_THROW((void)gone.decrypt(plain), std::logic_error);
  Bytes data(32, 0x42);
  const Bytes original = data;
  EXPECT_THROW(saferplus::ecb_encrypt(gone, data, data), std::logic_error);
  EXPECT_THROW(saferplus::ecb_decrypt(gone, data, data), std::logic_error);
  EXPECT_EQ(data, original);

  auto refused = [&](auto& stream, std::size_t length) {
    Bytes buffer(length, 0x42);
    EXPECT_THROW(stream.update(buffer), std::logic_error) << length;
    EXPECT_EQ(buffer, Bytes(length, 0x42));
    EXPECT_EQ(stream.iv(), iv);
  };
  for (std::size_t length : {0u, 16u, 48u}) {
    refused(cbc_enc, length);
    refused(cbc_dec, length);
    refused(cfb_enc, length);
    refused(cfb_dec, length);
    refused(ofb, length);
  }
  EXPECT_THROW(saferplus::CbcEncryptor(gone, iv), std::logic_error);
  EXPECT_THROW(saferplus::CbcDecryptor(gone, iv), std::logic_error);
  EXPECT_THROW(saferplus::CfbEncryptor(gone, iv), std::logic_error);
  EXPECT_THROW(saferplus::CfbDecryptor(gone, iv), std::logic_error);
  EXPECT_THROW(saferplus::Ofb(gone, iv), std::logic_error);

  // The Key moved to works as the original did.
  EXPECT_EQ(taken.decrypt(taken.encrypt(plain)), plain);
}

// Each stream object in pieces equals the C functions in one call.
TEST(CppInterface, StreamsCarryTheirRegisterAcrossUpdates) {
  support::Random rng(5);
  const Bytes key_bytes = rng.bytes(32);
  const saferplus::Key key(key_bytes);
  const saferplus::Block iv = rng.block();
  const Bytes data = rng.bytes(160);

  auto run_c = [&](auto fn, bool blocks) {
    Bytes out(data.size());
    saferplus::Block reg = iv;
    const auto units = static_cast<uint32_t>(blocks ? data.size() / 16 : data.size());
    fn(data.data(), out.data(), units, reg.data(), key.schedule());
    return std::pair{out, reg};
  };
  auto run_cpp = [&](auto stream) {
    Bytes out(data.size());
    stream.update(std::span(data).first(48), std::span(out).first(48));
    stream.update(std::span(data).subspan(48), std::span(out).subspan(48));
    return std::pair{out, stream.iv()};
  };
  EXPECT_EQ(run_cpp(saferplus::CbcEncryptor(key, iv)), run_c(saferplus_cbcencode_n, true));
  EXPECT_EQ(run_cpp(saferplus::CbcDecryptor(key, iv)), run_c(saferplus_cbcdecode_n, true));
  EXPECT_EQ(run_cpp(saferplus::CfbEncryptor(key, iv)), run_c(saferplus_cfbencode_n, false));
  EXPECT_EQ(run_cpp(saferplus::CfbDecryptor(key, iv)), run_c(saferplus_cfbdecode_n, false));
  EXPECT_EQ(run_cpp(saferplus::Ofb(key, iv)), run_c(saferplus_ofbencode_n, false));
}

TEST(CppInterface, BlockModesRefusePartialBlocksAndShortOutput) {
  const saferplus::Key key(Bytes(16, 3));
  saferplus::CbcEncryptor cbc(key, saferplus::Block{});
  Bytes in(20), out(20), short_out(8);
  EXPECT_THROW(cbc.update(in, out), std::invalid_argument);
  EXPECT_THROW(saferplus::ecb_encrypt(key, in, out), std::invalid_argument);
  saferplus::Ofb ofb(key, saferplus::Block{});
  EXPECT_THROW(ofb.update(in, short_out), std::invalid_argument);

  Bytes blocks(32, 9), enc(32);
  saferplus::ecb_encrypt(key, blocks, enc);
  saferplus::ecb_decrypt(key, enc, enc);  // in place
  EXPECT_EQ(enc, blocks);
}

TEST(CppInterface, BluetoothWrappersGiveTheSampleData) {
  const std::array<std::uint8_t, 16> zero{};
  const std::array<std::uint8_t, 6> no_address{};
  const auto r = saferplus::bluetooth::e1(zero, zero, no_address);
  EXPECT_EQ(kat::to_hex(r.sres.data(), 4), "056c0fe6");
  EXPECT_EQ(kat::to_hex(r.aco.data(), 12), "48afcdd4bd40fef76693b113");
  const auto ar = saferplus::bluetooth::ar(zero, zero);
  EXPECT_EQ(kat::to_hex(ar.data(), 16), "158ffe43352085e8a5ec7a88e1ff2ba8");
  const auto kc = saferplus::bluetooth::e3(zero, zero, std::span<const std::uint8_t, 12>(r.aco));
  EXPECT_EQ(kat::to_hex(kc.data(), 16), "cc802aecc7312285912e90af6a1e1154");
  EXPECT_THROW(saferplus::bluetooth::e22(zero, std::span<const std::uint8_t>(), no_address),
               std::invalid_argument);
}

}  // namespace
