// SPDX-License-Identifier: ISC
// The general modes' code checked against the standards' published AES
// answers: the library's own mode templates (src/modes) and the model's
// modes run over the plain AES written for the tests, which is first checked
// against FIPS-197 itself. Every input goes through the library code in
// pieces too, cut at every point of a few stretches, so the piecewise state
// handling meets the same answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghash/ghash.h"
#include "kat.h"
#include "modes/block_cipher.h"
#include "modes/cmac_mode.h"
#include "modes/counter_mode.h"
#include "modes/eax_mode.h"
#include "modes/gcm_mode.h"
#include "plain_aes.h"
#include "reference_modes.h"

namespace {

namespace m = saferplus::modes;
using Bytes = std::vector<std::uint8_t>;
using model::Block16;

Bytes hex(const std::string& s) {
  return kat::from_hex(s);
}

// Hex strings shorter than 16 bytes leave the rest of the block zero.
Block16 block(const std::string& s) {
  const Bytes b = hex(s);
  Block16 r{};
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}

// The test AES in the shape the mode templates take.
struct AesCipher {
  // Only a reference is held, so the PlainAes must outlive this adapter.
  const model::PlainAes& aes;
  // Input is copied into a Block16 before encrypting, so in and out may point at the same block.
  void encrypt(const std::uint8_t* in, std::uint8_t* out) const {
    Block16 b;
    std::copy(in, in + 16, b.begin());
    b = aes.encrypt(b);
    std::copy(b.begin(), b.end(), out);
  }
  // Runs one block at a time over n blocks, 16 * n bytes, and gives the batch call the same
  // results as the single-block call.
  void encrypt_n(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) encrypt(in + 16 * i, out + 16 * i);
  }
};

// The lambda captures aes by reference and is only valid while that PlainAes lives.
model::BlockFunction as_function(const model::PlainAes& aes) {
  return [&aes](const Block16& b) { return aes.encrypt(b); };
}

// Checks the test AES against the standard's example: one plaintext under the 128-, 192- and
// 256-bit keys. It must pass before the test AES can serve as the reference for the modes.
TEST(PlainAes, Fips197AppendixC) {
  const Block16 pt = block("00112233445566778899aabbccddeeff");
  EXPECT_EQ(model::PlainAes(hex("000102030405060708090a0b0c0d0e0f")).encrypt(pt),
            block("69c4e0d86a7b0430d8cdb78070b4c55a"));
  EXPECT_EQ(model::PlainAes(hex("000102030405060708090a0b0c0d0e0f1011121314151617")).encrypt(pt),
            block("dda97ca4864cdfe06eaf70a0ec0d7191"));
  EXPECT_EQ(model::PlainAes(hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"))
                .encrypt(pt),
            block("8ea2b7ca516745bfeafc49904b496089"));
}

// SP 800-38A, AES-128: the four-block example message.
const std::string kSp80038aKey = "2b7e151628aed2a6abf7158809cf4f3c";
// The 64-byte, four-block message shared by the stream and CMAC cases.
const std::string kSp80038aPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

struct StreamCase {
  const char* name;  // F.5.1, F.3.13, F.4.1
  m::Feedback feedback;
  bool counter;
  const char* iv;
  const char* cipher;
};

// The CTR case carries kOfb only to fill the field. library_stream tests the counter flag first,
// so for CTR the feedback value is never read.
const StreamCase kStreamCases[] = {
    {"CTR-AES128.Encrypt", m::Feedback::kOfb, true, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"CFB128-AES128.Encrypt", m::Feedback::kCfbEncrypt, false, "000102030405060708090a0b0c0d0e0f",
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"OFB-AES128.Encrypt", m::Feedback::kOfb, false, "000102030405060708090a0b0c0d0e0f",
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
};

// Runs the library's stream code over in, cut at the given points.
Bytes library_stream(const StreamCase& c, const AesCipher& aes, const Bytes& in, bool decrypt,
                     const std::vector<std::size_t>& cuts) {
  // Both states are set up from the IV, though each case uses only one of them.
  Bytes out(in.size());
  m::CounterState ctr;
  m::FeedbackState fb;
  m::counter_init(ctr, block(c.iv).data());
  m::feedback_init(fb, block(c.iv).data());
  std::size_t at = 0;
  // Processes bytes [at, end) and moves at forward. The mode state carries between calls, so
  // piecewise output must match a single call.
  auto piece = [&](std::size_t end) {
    const std::size_t n = end - at;
    if (c.counter) {
      m::counter_xor<m::CounterWidth::k128>(aes, ctr, in.data() + at, out.data() + at, n);
    } else if (c.feedback == m::Feedback::kOfb) {
      m::ofb128(aes, fb, in.data() + at, out.data() + at, n);
    } else if (decrypt) {
      m::cfb128_decrypt(aes, fb, in.data() + at, out.data() + at, n);
    } else {
      m::cfb128_encrypt(aes, fb, in.data() + at, out.data() + at, n);
    }
    at = end;
  };
  // Cuts that do not lie strictly after the current position and before the end are dropped. For n
  // = 64 and cuts {61, 77, 78}, only 61 is used and the last piece covers 61 to 64.
  for (std::size_t cut : cuts) {
    if (cut > at && cut < in.size()) piece(cut);
  }
  piece(in.size());
  return out;
}

// Cut lists: one call, and every single cut point, and pairs of cuts
// around block boundaries.
std::vector<std::vector<std::size_t>> cut_lists(std::size_t n) {
  // For n = 64 this gives 1 empty list, 63 single cuts, and 13 triples (i = 1, 6, …, 61), 77 lists
  // in all. For n = 0 only the empty list remains, because neither loop runs.
  std::vector<std::vector<std::size_t>> lists = {{}};
  for (std::size_t i = 1; i < n; ++i) lists.push_back({i});
  for (std::size_t i = 1; i < n; i += 5) lists.push_back({i, i + 16, i + 17});
  return lists;
}

TEST(ModeCodeOverAes, Sp80038aStreams) {
  const model::PlainAes aes(hex(kSp80038aKey));
  const AesCipher cipher{aes};
  const Bytes plain = hex(kSp80038aPlain);
  for (const auto& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = hex(c.cipher);
    for (const auto& cuts : cut_lists(plain.size())) {
      // Decryption is checked from the expected ciphertext back to the plaintext. For CTR and OFB
      // the decrypt flag changes nothing, and only CFB takes a separate decrypt path.
      ASSERT_EQ(library_stream(c, cipher, plain, false, cuts), expected);
      ASSERT_EQ(library_stream(c, cipher, expected, true, cuts), plain);
    }
    // The model's modes run once over the whole message, without cuts, as an independent check of
    // the same published answers.
    const auto e = as_function(aes);
    const Block16 iv = block(c.iv);
    if (c.counter) {
      EXPECT_EQ(model::ctr(e, iv, plain), expected);
    } else if (c.feedback == m::Feedback::kOfb) {
      EXPECT_EQ(model::ofb128(e, iv, plain), expected);
    } else {
      EXPECT_EQ(model::cfb128_encrypt(e, iv, plain), expected);
      EXPECT_EQ(model::cfb128_decrypt(e, iv, expected), plain);
    }
  }
}

// Checks the subkeys K1 and K2 first, then tags for 0-, 16-, 40- and 64-byte prefixes: empty, one
// full block, a partial last block, and whole blocks only.
TEST(ModeCodeOverAes, Sp80038bCmac) {
  const model::PlainAes aes(hex(kSp80038aKey));
  const AesCipher cipher{aes};
  m::CmacKeys keys;
  m::cmac_keys(cipher, keys);
  EXPECT_EQ(kat::to_hex(keys.k1, 16), "fbeed618357133667c85e08f7236a8de");
  EXPECT_EQ(kat::to_hex(keys.k2, 16), "f7ddac306ae266ccf90bc11ee46d513b");
  const Bytes plain = hex(kSp80038aPlain);
  const struct {
    std::size_t length;
    const char* tag;
  } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
               {16, "070a16b46b4d4144f79bdd9dd04a287c"},
               {40, "dfa66747de9ae63030ca32611497c827"},
               {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes msg(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.length));
    for (const auto& cuts : cut_lists(msg.size())) {
      m::CmacChain chain;
      m::cmac_start(chain);
      std::size_t at = 0;
      // Cuts are filtered the same way as in library_stream. The last update takes whatever
      // remains, which for the empty message is a call of zero bytes.
      for (std::size_t cut : cuts) {
        if (cut > at && cut < msg.size()) {
          m::cmac_update(cipher, chain, msg.data() + at, cut - at);
          at = cut;
        }
      }
      m::cmac_update(cipher, chain, msg.data() + at, msg.size() - at);
      std::uint8_t tag[16];
      m::cmac_finish(cipher, keys, chain, tag);
      ASSERT_EQ(kat::to_hex(tag, 16), c.tag);
    }
    // The model's CMAC is checked once per length, over the whole prefix.
    EXPECT_EQ(model::cmac(as_function(aes), msg), block(c.tag));
  }
}

struct AeadCase {
  const char* name;
  const char* key;
  const char* nonce;
  const char* aad;
  const char* plain;
  const char* cipher;
  const char* tag;
};

// The EAX paper's test vectors for AES-128 (the published ciphertext is the
// ciphertext followed by the tag).
const AeadCase kEaxCases[] = {
    {"EAX 1", "233952dee4d5ed5f9b9c6d6ff80ff478", "62ec67f9c3a4a407fcb2a8c49031a8b3",
     "6bfb914fd07eae6b", "", "", "e037830e8389f27b025a2d6527e79d01"},
    {"EAX 2", "91945d3f4dcbee0bf45ef52255f095a4", "becaf043b0a23d843194ba972c66debd",
     "fa3bfd4806eb53fa", "f7fb", "19dd", "5c4c9331049d0bdab0277408f67967e5"},
    {"EAX 3", "01f74ad64077f2e704c0f60ada3dd523", "70c3db4f0d26368400a10ed05d2bff5e",
     "234a3463c1264ac6", "1a47cb4933", "d851d5bae0", "3a59f238a23e39199dc9266626c40f80"},
};

// The published AES-GCM test cases 1 to 6 (AES-128): 12-byte nonces with
// and without AAD and message, the 60-byte message with AAD, and an 8-byte
// and a 60-byte nonce.
const AeadCase kGcmCases[] = {
    {"GCM 1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"GCM 2", "00000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {"GCM 3", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"GCM 4", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"GCM 5", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbad",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
     "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"GCM 6", "feffe9928665731c6d6a8f9467308308",
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
     "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
     "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
};

// The library's AEAD code over AES: encryption in pieces (AAD and message
// each cut at `cut`), and the one-shot decryption with the right tag and a
// wrong one.
template <bool kGcm>
void check_aead(const AeadCase& c, std::size_t cut) {
  const model::PlainAes aes(hex(c.key));
  const AesCipher cipher{aes};
  const Bytes nonce = hex(c.nonce), aad = hex(c.aad), plain = hex(c.plain);
  const Bytes expected = hex(c.cipher);
  Bytes out(plain.size());
  std::uint8_t tag[16];
  // Cuts past the end are clamped, so the second call may get zero bytes. For EAX 2 and cut 9, the
  // 8-byte AAD gives acut 8, and the 2-byte message gives pcut 2.
  const std::size_t acut = std::min(cut, aad.size()), pcut = std::min(cut, plain.size());
  if constexpr (kGcm) {
    m::GcmState s;
    // The GHASH variant is the one chosen for this CPU, so the test runs whichever variant the
    // machine picks. The nonce length is passed so the 8- and 60-byte GCM nonces go through the
    // same path.
    m::gcm_start(cipher, s, m::ghash_variant_for_cpu(), nonce.data(), nonce.size());
    m::gcm_aad(s, aad.data(), acut);
    m::gcm_aad(s, aad.data() + acut, aad.size() - acut);
    m::gcm_encrypt(cipher, s, plain.data(), out.data(), pcut);
    m::gcm_encrypt(cipher, s, plain.data() + pcut, out.data() + pcut, plain.size() - pcut);
    m::gcm_tag(s, tag);
  } else {
    m::EaxState s;
    m::eax_start(cipher, s, nonce.data(), nonce.size());
    m::eax_aad(cipher, s, aad.data(), acut);
    m::eax_aad(cipher, s, aad.data() + acut, aad.size() - acut);
    m::eax_encrypt(cipher, s, plain.data(), out.data(), pcut);
    m::eax_encrypt(cipher, s, plain.data() + pcut, out.data() + pcut, plain.size() - pcut);
    m::eax_tag(cipher, s, tag);
  }
  ASSERT_EQ(out, expected);
  ASSERT_EQ(kat::to_hex(tag, 16), c.tag);
  for (const bool good : {true, false}) {
    Bytes t(tag, tag + 16);
    // The bad tag flips the low bit of byte cut % 16, so different cuts corrupt different tag
    // bytes.
    if (!good) t[cut % 16] ^= 1;
    // Filled with 0xA5 so the test can see what open writes: the plaintext under the right tag,
    // and all zeros under a wrong one, never the fill or the plaintext.
    Bytes opened(expected.size(), 0xA5);
    std::uint64_t ok;
    if constexpr (kGcm) {
      m::GcmState s;
      m::gcm_start(cipher, s, m::ghash_variant_for_cpu(), nonce.data(), nonce.size());
      ok = m::gcm_open(cipher, s, aad.data(), aad.size(), expected.data(), opened.data(),
                       expected.size(), t.data(), 16);
    } else {
      m::EaxState s;
      m::eax_start(cipher, s, nonce.data(), nonce.size());
      ok = m::eax_open(cipher, s, aad.data(), aad.size(), expected.data(), opened.data(),
                       expected.size(), t.data(), 16);
    }
    // Success is reported as an all-ones 64-bit mask and failure as zero.
    ASSERT_EQ(ok, good ? ~std::uint64_t{0} : 0u);
    ASSERT_EQ(opened, good ? plain : Bytes(expected.size(), 0));
  }
}

TEST(ModeCodeOverAes, EaxPaperVectors) {
  for (const auto& c : kEaxCases) {
    SCOPED_TRACE(c.name);
    // Cuts 0 to 9 cover every split of the 8-byte AAD, and cuts past the AAD and the message,
    // which has at most 5 bytes, clamp to a second call of zero bytes.
    for (std::size_t cut = 0; cut <= 9; ++cut) check_aead<false>(c, cut);
    const model::PlainAes aes(hex(c.key));
    // The model returns the ciphertext and the tag separately, which matches how the cases split
    // the published output.
    const auto s = model::eax(as_function(aes), hex(c.nonce), hex(c.aad), hex(c.plain));
    EXPECT_EQ(s.ciphertext, hex(c.cipher));
    EXPECT_EQ(s.tag, block(c.tag));
  }
}

TEST(ModeCodeOverAes, GcmSpecificationTestCases) {
  for (const auto& c : kGcmCases) {
    SCOPED_TRACE(c.name);
    // The cuts sit around 16-byte block boundaries and near the end of the 60-byte messages. Cut
    // 64 is past every input, so it makes one whole call followed by an empty one.
    for (std::size_t cut : {0u, 1u, 15u, 16u, 17u, 20u, 33u, 59u, 64u}) check_aead<true>(c, cut);
    const model::PlainAes aes(hex(c.key));
    const auto s = model::gcm(as_function(aes), hex(c.nonce), hex(c.aad), hex(c.plain));
    EXPECT_EQ(s.ciphertext, hex(c.cipher));
    EXPECT_EQ(s.tag, block(c.tag));
  }
}

}  // namespace
