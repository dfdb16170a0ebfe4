// SPDX-License-Identifier: ISC
// The general modes through saferplus.hpp: the same answers as the C
// functions, forgeries as std::nullopt, and the exceptions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "saferplus.hpp"
#include "support.h"

namespace {

using support::Bytes;

// Each mode is driven through the Aead base pointer and compared with the matching C seal
// function.
TEST(CppModes, AeadSealsAndOpensLikeTheCFunctions) {
  support::Random rng(21);
  const Bytes key_bytes = rng.bytes(32);
  const saferplus::Key key(key_bytes);
  const Bytes nonce = rng.bytes(12), aad = rng.bytes(5), plain = rng.bytes(70);
  const saferplus::Eax eax(key);
  const saferplus::Gcm gcm(key, 12);
  const saferplus::Aead* modes[] = {&eax, &gcm};
  for (const saferplus::Aead* a : modes) {
    const Bytes sealed = a->seal(nonce, plain, aad);
    ASSERT_EQ(sealed.size(), plain.size() + a->tag_size());
    Bytes c(plain.size()), tag(a->tag_size());
    // Both C functions share one signature, so the choice fits one variable.
    const auto seal = a == &eax ? saferplus_eax_seal : saferplus_gcm_seal;
    ASSERT_EQ(seal(nonce.data(), 12, aad.data(), 5, plain.data(), c.data(), plain.size(),
                   tag.data(), tag.size(), key.schedule()),
              0);
    // The primitives, the associated data last as in seal().
    Bytes c2(plain.size()), tag2(a->tag_size()), back(plain.size());
    // The C++ primitives take the associated data last, after the output spans, unlike the C
    // functions.
    a->encrypt(nonce, plain, c2, tag2, aad);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(tag2, tag);
    EXPECT_TRUE(a->decrypt(nonce, c2, tag2, back, aad));
    EXPECT_EQ(back, plain);
    // Appending the tag gives the layout that seal returns.
    c.insert(c.end(), tag.begin(), tag.end());
    EXPECT_EQ(sealed, c);
    EXPECT_EQ(a->open(nonce, sealed, aad), std::optional<Bytes>(plain));
    // Flips the first ciphertext byte, then the last tag byte. Each must make open return nullopt,
    // not throw.
    for (std::size_t i : {std::size_t{0}, sealed.size() - 1}) {
      Bytes forged = sealed;
      forged[i] ^= 1;
      EXPECT_EQ(a->open(nonce, forged, aad), std::nullopt);
    }
    // Input shorter than the tag is treated as a forgery, not as an error.
    EXPECT_EQ(a->open(nonce, Bytes(3), aad), std::nullopt);  // shorter than a tag
    Bytes other_aad = aad;
    other_aad[0] ^= 1;
    EXPECT_EQ(a->open(nonce, sealed, other_aad), std::nullopt);
    // Opening with no associated data authenticates an empty one, so it differs from the aad used
    // when sealing.
    EXPECT_EQ(a->open(nonce, sealed), std::nullopt);

    // Without associated data: the C functions' empty one, in every form.
    const Bytes bare = a->seal(nonce, plain);
    Bytes c0(plain.size()), tag0(a->tag_size());
    // The C form of "no associated data" is a null pointer with length 0.
    ASSERT_EQ(seal(nonce.data(), 12, nullptr, 0, plain.data(), c0.data(), plain.size(), tag0.data(),
                   tag0.size(), key.schedule()),
              0);
    Bytes c1(plain.size()), tag1(a->tag_size());
    a->encrypt(nonce, plain, c1, tag1);
    EXPECT_EQ(c1, c0);
    EXPECT_EQ(tag1, tag0);
    EXPECT_TRUE(a->decrypt(nonce, c1, tag1, back));
    EXPECT_EQ(back, plain);
    c0.insert(c0.end(), tag0.begin(), tag0.end());
    EXPECT_EQ(bare, c0);
    EXPECT_EQ(a->open(nonce, bare), std::optional<Bytes>(plain));
    // The opposite mismatch: sealed without aad, opened with it.
    EXPECT_EQ(a->open(nonce, bare, aad), std::nullopt);
  }
  // Through the concrete types too, where the defaults must hold as well.
  EXPECT_EQ(eax.open(Bytes{}, eax.seal(Bytes{}, plain, aad), aad), std::optional<Bytes>(plain));
  EXPECT_EQ(gcm.open(nonce, gcm.seal(nonce, plain)), std::optional<Bytes>(plain));
  EXPECT_THROW(gcm.seal(Bytes{}, plain, aad), std::invalid_argument);
  // Constructor arguments out of range throw at construction.
  EXPECT_THROW(saferplus::Gcm(key, 11), std::invalid_argument);
  EXPECT_THROW(saferplus::Eax(key, 17), std::invalid_argument);
}

TEST(CppModes, StreamsAndCmac) {
  support::Random rng(22);
  const Bytes key_bytes = rng.bytes(16);
  const saferplus::Key key(key_bytes);
  const saferplus::Block iv = rng.block();
  const Bytes plain = rng.bytes(100);
  Bytes whole(100), pieces(100);
  // The reference encrypts all 100 bytes in one update. The pieces split at 33 = 2×16+1, which is
  // partway into the third block.
  saferplus::Ctr(key, iv).update(plain, whole);
  saferplus::Ctr ctr(key, iv);
  ctr.update(saferplus::span<const std::uint8_t>(plain.data(), 33),
             saferplus::span<std::uint8_t>(pieces.data(), 33));
  ctr.update(saferplus::span<const std::uint8_t>(plain.data() + 33, 67),
             saferplus::span<std::uint8_t>(pieces.data() + 33, 67));
  EXPECT_EQ(whole, pieces);
  saferplus::Cfb128Encryptor(key, iv).update(plain, whole);
  // The one-span form of update works in place.
  saferplus::Cfb128Decryptor(key, iv).update(whole);
  EXPECT_EQ(whole, plain);
  Bytes short_out(99);
  // An output of 99 bytes is too short for 100 input bytes.
  EXPECT_THROW(saferplus::Ofb128(key, iv).update(plain, short_out), std::invalid_argument);

  saferplus::Cmac mac(key);
  mac.update(plain);
  // An 8-byte tag from finish must equal the C CMAC truncated to 8. After finish, the message is
  // closed and update throws logic_error.
  const Bytes tag = mac.finish(8);
  Bytes expected(8);
  ASSERT_EQ(saferplus_cmac(plain.data(), plain.size(), expected.data(), 8, key.schedule()), 0);
  EXPECT_EQ(tag, expected);
  EXPECT_THROW(mac.update(plain), std::logic_error);
  saferplus::Cmac check(key);
  check.update(plain);
  // verify also closes the message, so the second verify at 657 throws instead of returning false.
  EXPECT_TRUE(check.verify(tag, 8));
  // An ended message is refused, not reported as a wrong tag.
  EXPECT_THROW(check.verify(tag, 8), std::logic_error);
  EXPECT_THROW(mac.verify(tag, 8), std::logic_error);
  saferplus::Cmac wrong(key);
  // No data was added, so the tag is checked against an empty message and fails. finish then
  // throws, because verify already ended it.
  EXPECT_FALSE(wrong.verify(tag, 8));
  EXPECT_THROW(wrong.finish(), std::logic_error);
  // A 3-byte tag length is refused with invalid_argument.
  EXPECT_THROW(saferplus::Cmac(key).finish(3), std::invalid_argument);
}

// The verifier fixes the tag length (16 unless it names another); a tag of
// any other length, a prefix of the right one included, is refused and
// leaves the message open.
TEST(CppModes, CmacVerifiesTheLengthTheCallerFixes) {
  const saferplus::Key key(Bytes(16, 7));
  const Bytes message(21, 1);
  saferplus::Cmac mac(key);
  mac.update(message);
  const Bytes full = mac.finish();
  const Bytes prefix(full.begin(), full.begin() + 4);
  const struct {
    Bytes tag;
    std::size_t fixed;  // 0: verify's default
  } refused[] = {{prefix, 0}, {full, 4}, {prefix, 8}, {prefix, 3}, {full, 17}};
  saferplus::Cmac check(key);
  check.update(message);
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.tag.size() << " bytes against " << c.fixed);
    // Each refusal leaves check open, so the verify of the full tag at 686 can still succeed.
    EXPECT_THROW(c.fixed == 0 ? check.verify(c.tag) : check.verify(c.tag, c.fixed),
                 std::invalid_argument);
  }
  EXPECT_TRUE(check.verify(full));
  saferplus::Cmac short_check(key);
  short_check.update(message);
  // A verifier fixed at 4 bytes accepts the 4-byte prefix.
  EXPECT_TRUE(short_check.verify(prefix, 4));
}

}  // namespace
