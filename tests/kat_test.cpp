// SPDX-License-Identifier: ISC
// Known answers from tests/data, run through the public interface.
#include <gtest/gtest.h>

#include "kat.h"
#include "saferplus.h"
#include "support.h"

namespace {

// Each ECB record must encode In to Out and decode Out back to In under the schedule built from
// its Key. The 16-byte size checks come first because the output buffer and the hex comparisons
// take exactly 16 bytes. safer_init reports success with 1, while the block calls report it with
// 0.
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

    // The schedule is zero-initialised and built again for every record, so nothing from an
    // earlier key carries over.
    support::Schedule ks{};
    ASSERT_EQ(safer_init(key.data(), static_cast<int32_t>(key.size()), ks.data()), 1);
    std::uint8_t out[16];
    EXPECT_EQ(safer_ecbencode(in.data(), out, ks.data()), 0);
    EXPECT_EQ(kat::to_hex(out, 16), kat::to_hex(expected.data(), 16));
    EXPECT_EQ(safer_ecbdecode(expected.data(), out, ks.data()), 0);
    EXPECT_EQ(kat::to_hex(out, 16), kat::to_hex(in.data(), 16));
  }
}

// One runner per known-answer file: each record's inputs through the public
// function, compared with its Out (and IVOut, the register after the call).
struct File {
  const char* name;
  // Runs one record against the schedule that the caller has already built from that record's Key.
  void (*check)(const kat::Record&, const support::Schedule&);
};

std::string hex(const kat::Bytes& b) {
  return kat::to_hex(b.data(), b.size());
}

// CBC is chained here by hand, one 16-byte block per call, so a record's In is taken as whole
// blocks. Encoding starts from IV and then chains each ciphertext block into the next. Decoding
// also chains through the ciphertext in out, because each block's chaining value is the ciphertext
// before it, not the recovered plaintext.
void check_cbc(const kat::Record& rec, const support::Schedule& ks) {
  const auto& in = rec.at("In");
  kat::Bytes out(in.size()), back(in.size());
  const std::uint8_t* chain = rec.at("IV").data();
  for (std::size_t b = 0; b < in.size(); b += 16) {
    ASSERT_EQ(safer_cbcencode(in.data() + b, out.data() + b, chain, ks.data()), 0);
    chain = out.data() + b;
  }
  EXPECT_EQ(hex(out), hex(rec.at("Out")));
  chain = rec.at("IV").data();
  for (std::size_t b = 0; b < in.size(); b += 16) {
    ASSERT_EQ(safer_cbcdecode(out.data() + b, back.data() + b, chain, ks.data()), 0);
    chain = out.data() + b;
  }
  EXPECT_EQ(hex(back), hex(in));
}

// Both template parameters take the signature of safer_cfbencode, so the OFB functions also fit.
// Encode advances iv in place, so iv is reloaded from the record before decoding. Both directions
// must leave the register at IVOut.
template <decltype(&safer_cfbencode) Encode, decltype(&safer_cfbencode) Decode>
void check_stream(const kat::Record& rec, const support::Schedule& ks) {
  const auto& in = rec.at("In");
  const auto n = static_cast<std::uint32_t>(in.size());
  kat::Bytes out(in.size()), back(in.size()), iv = rec.at("IV");
  ASSERT_EQ(Encode(in.data(), out.data(), n, iv.data(), ks.data()), 0);
  EXPECT_EQ(hex(out), hex(rec.at("Out")));
  EXPECT_EQ(hex(iv), hex(rec.at("IVOut")));
  iv = rec.at("IV");
  ASSERT_EQ(Decode(out.data(), back.data(), n, iv.data(), ks.data()), 0);
  EXPECT_EQ(hex(back), hex(in));
  EXPECT_EQ(hex(iv), hex(rec.at("IVOut")));
}

// Pairs each known-answer file with its checker. The two stream modes share one template and
// differ only in the functions they are given.
const File kFiles[] = {
    {"cbc.txt", check_cbc},
    {"cfb.txt", check_stream<safer_cfbencode, safer_cfbdecode>},
    {"ofb.txt", check_stream<safer_ofbencode, safer_ofbdecode>},
};

// A fresh schedule is built for each record before its file's checker runs, and an empty or
// missing file fails the test under the file's name.
TEST(KnownAnswers, ModesMatchEveryRecord) {
  for (const auto& file : kFiles) {
    const auto records = kat::load(file.name);
    ASSERT_FALSE(records.empty()) << file.name;
    for (const auto& rec : records) {
      SCOPED_TRACE(rec.where);
      const auto& key = rec.at("Key");
      support::Schedule ks{};
      ASSERT_EQ(safer_init(key.data(), static_cast<int32_t>(key.size()), ks.data()), 1);
      file.check(rec, ks);
    }
  }
}

// Applies the inverse round in place to the 16-byte state, using the record's 32-byte KeyPair, and
// compares the result with Out.
TEST(KnownAnswers, InverseRoundMatchesEveryRecord) {
  for (const auto& rec : kat::load("ir.txt")) {
    SCOPED_TRACE(rec.where);
    kat::Bytes state = rec.at("In");
    ASSERT_EQ(state.size(), 16u);
    ASSERT_EQ(rec.at("KeyPair").size(), 32u);
    ir(state.data(), rec.at("KeyPair").data());
    EXPECT_EQ(hex(state), hex(rec.at("Out")));
  }
}

}  // namespace
