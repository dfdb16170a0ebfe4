// SPDX-License-Identifier: ISC
#include "selftest.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "hex.h"
#include "implementations.h"
#include "mode_table.h"
#include "saferplus.hpp"
#include "saferplus_bluetooth.h"
#include "saferplus_modes.h"
#include "transform.h"

namespace cli {
namespace {

// One known answer for a mode, all as hex: check_mode parses in and out, and options_for parses
// the key and IV. reversed selects the opposite byte order in the tool's transform, and it also
// makes check_mode skip the library's one-call functions.
struct ModeAnswer {
  const char* name;
  Mode mode;
  bool reversed;  // the values are in the opposite (Bluetooth) byte order
  const char* key;
  // Only its first character is tested, by options_for and check_mode. An empty string leaves
  // CipherOptions::iv unset and the one-call IV buffers all zero.
  const char* iv;  // empty for ECB
  const char* in;
  const char* out;
};

constexpr const char* kKey16 = "78ae8da840f61247136ec75a68a71cae";
constexpr const char* kIv = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kIn32 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
constexpr const char* kZero16 = "00000000000000000000000000000000";
constexpr const char* kModesKey = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kModesIn =
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdce"
    "cfd0d1d2d3d4";
constexpr const char* kZero32 = "0000000000000000000000000000000000000000000000000000000000000000";

// ECB: the SAFER+ submission's test vectors, and Bluetooth's Ar sample for
// the all-zero key and block (from the Bluetooth Core sample data) in the
// reversed order. CBC, CFB-8 and OFB-8 in this library's order: computed by
// a plain model of the cipher written apart from the library. In the
// reversed order: the first CBC block is again the Ar sample, and so is the
// first CFB-8 and OFB-8 keystream byte (0x15, which gives b5 from a0); the
// rest was recorded from this tool.
constexpr ModeAnswer kModeAnswers[] = {
    {"ECB 16-byte key", Mode::kEcb, false, kKey16, "", "45d77c9a652c7eaaaf3b87bcfd794825",
     "388e5d6b3c64c75299b494cb9f933299"},
    {"ECB 24-byte key", Mode::kEcb, false, "89786756453423bc78ae8da840f61247136ec75a68a71cae", "",
     "45d77c9a652c7eaaaf3b87bcfd794825", "5344adcc26adaf7c1e90aa9d90eae140"},
    {"ECB 32-byte key", Mode::kEcb, false,
     "2312efdecdbcab9089786756453423bc78ae8da840f61247136ec75a68a71cae", "",
     "45d77c9a652c7eaaaf3b87bcfd794825", "9375a16f58a4c0a702f65b37e03aa46e"},
    {"ECB reversed", Mode::kEcb, true, kZero16, "", kZero16, "158ffe43352085e8a5ec7a88e1ff2ba8"},
    {"CBC", Mode::kCbc, false, kKey16, kIv, kIn32,
     "0459ee8cca6be93b02b1d2d4b74607964f1f678ac62e3833edd01b1e1f0d998d"},
    {"CBC reversed", Mode::kCbc, true, kZero16, kZero16, kZero32,
     "158ffe43352085e8a5ec7a88e1ff2ba890d48d73f57aeb56d32ea654d33cf1b9"},
    {"CFB-8", Mode::kCfb, false, kKey16, kIv, kIn32,
     "4885ae694fb44d7cf3718661b786e9323b9a3336b3205ad7ccb965ab92b11700"},
    {"CFB-8 reversed", Mode::kCfb, true, kZero16, kZero16, kIn32,
     "b58184871670d0f8672de94fe940b608e008a291855e8d42613566522bc5424b"},
    {"OFB-8", Mode::kOfb, false, kKey16, kIv, kIn32,
     "48141430d5f1cd182ed885d39c451c0f425f00f6b1fffa4c29a55aebcfeaddec"},
    {"OFB-8 reversed", Mode::kOfb, true, kZero16, kZero16, kIn32,
     "b5f8cb7b9777a14332f9ed5a37f0cdabff964ef1e7e0c9c64d0956f25c570d30"},
    // The full-block streams, from the plain model's answers (a partial last
    // block included).
    {"CTR", Mode::kCtr, false, kModesKey, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", kModesIn,
     "b8598a90eaf8ddee7abb33975254c01b7fd92847e9d646acc9764f9b77d48d48ad4397ff932d8be3369fcf2685072"
     "0"
     "f871603278cc"},
    {"CFB-128", Mode::kCfb128, false, kModesKey, kIv, kModesIn,
     "7490ebc3941ce735127592ea9a93ba3413e022a9da746f97ebaf502f1abe02c4c4a5c184925a9554d315cb929a82a"
     "3"
     "98a8a4e2f3d7"},
    {"OFB-128", Mode::kOfb128, false, kModesKey, kIv, kModesIn,
     "7490ebc3941ce735127592ea9a93ba3417b9fa48a78e4ca0c61c0f70eebc98a1546086c611b08151a6601955ec44f"
     "8"
     "31813e9a29ea"},
};

// Compares as text, so an expected string must match to_hex's output character for character, and
// a wrong length also fails.
bool same(std::span<const std::uint8_t> got, const char* want_hex) {
  return to_hex(got) == want_hex;
}

// Builds the tool's options for one direction with padding off, so the output is as long as the
// input and can be compared with the table. Every parse_hex result is dereferenced without a
// check, so the table's hex must always parse.
CipherOptions options_for(const ModeAnswer& a, bool encrypt) {
  CipherOptions o;
  o.encrypt = encrypt;
  o.mode = a.mode;
  o.reversed = a.reversed;
  o.padding = false;
  o.key = *parse_hex(a.key);
  if (*a.iv != '\0') {
    const auto iv = *parse_hex(a.iv);
    // The optional block is created first and then filled by copying the parsed bytes over it, so
    // an IV string must hold no more bytes than the block does.
    o.iv.emplace();
    std::copy(iv.begin(), iv.end(), o.iv->begin());
  }
  return o;
}

// Through the tool's own data path (the library's bulk functions), both
// ways, all at once and in pieces; in the native order also through the
// library's one-call functions.
bool check_mode(const ModeAnswer& a) {
  const auto in = *parse_hex(a.in);
  bool ok = true;
  // Two passes. The first applies the whole input in one call and the second in 16-byte pieces, so
  // a transform that keeps chain or keystream state between calls must give the same bytes. A
  // 40-byte input runs as 16, 16 and 8.
  for (std::size_t piece : {in.size(), std::size_t{16}}) {
    for (bool encrypt : {true, false}) {
      // Each direction starts from its own copy, the input for encryption and the expected output
      // for decryption, and gets a new transform, so no state carries over between passes.
      auto data = encrypt ? in : *parse_hex(a.out);
      const auto transform = make_transform(options_for(a, encrypt));
      for (std::size_t at = 0; at < data.size(); at += piece) {
        transform->apply(std::span(data).subspan(at, std::min(piece, data.size() - at)));
      }
      // Once ok is false it stays false, and the following passes still run.
      ok = ok && (encrypt ? same(data, a.out) : same(data, a.in));
    }
  }
  // Reversed answers are checked only through the tool's transform.
  if (a.reversed) return ok;
  const auto key = *parse_hex(a.key);
  const saferplus::Key k(key);
  std::vector<std::uint8_t> out(in.size()), back(in.size());
  // iv and iv2 are separate copies, so decoding starts from the table's IV whatever the encode
  // call does to its own buffer.
  std::uint8_t iv[16] = {}, iv2[16] = {};
  if (*a.iv != '\0') {
    const auto v = *parse_hex(a.iv);
    std::copy(v.begin(), v.end(), iv);
    std::copy(v.begin(), v.end(), iv2);
  }
  // The schedule pointer is read from k, which lives until the end of the function.
  const std::uint8_t* ks = k.schedule();
  const auto n = static_cast<std::uint32_t>(in.size());
  switch (a.mode) {
    case Mode::kEcb:
      // Each block is encoded and then decoded at once, so back fills up block by block.
      for (std::size_t at = 0; at < in.size(); at += 16) {
        safer_ecbencode(in.data() + at, out.data() + at, ks);
        safer_ecbdecode(out.data() + at, back.data() + at, ks);
      }
      break;
    case Mode::kCbc:
      for (std::size_t at = 0; at < in.size(); at += 16) {
        // CBC chaining by hand: the first block chains with the IV and each later block with the
        // previous ciphertext block. Decoding chains the same block, so back should equal in.
        safer_cbcencode(in.data() + at, out.data() + at, at == 0 ? iv : out.data() + at - 16, ks);
        safer_cbcdecode(out.data() + at, back.data() + at, at == 0 ? iv : out.data() + at - 16, ks);
      }
      break;
    case Mode::kCfb:
      safer_cfbencode(in.data(), out.data(), n, iv, ks);
      safer_cfbdecode(out.data(), back.data(), n, iv2, ks);
      break;
    case Mode::kOfb:
      safer_ofbencode(in.data(), out.data(), n, iv, ks);
      safer_ofbdecode(out.data(), back.data(), n, iv2, ks);
      break;
    case Mode::kCtr:
    case Mode::kCfb128:
    case Mode::kOfb128: {
      // All three states are zero-initialised so that the wipes below can run on each of them,
      // including the two this mode never touched.
      saferplus_ctr_state ctr{};
      saferplus_cfb128_state cfb{};
      saferplus_ofb128_state ofb{};
      if (a.mode == Mode::kCtr) {
        saferplus_ctr_init(&ctr, iv);
        saferplus_ctr_crypt(&ctr, in.data(), out.data(), in.size(), ks);
        // Re-initialised from the same IV, so the second call starts from the same state and turns
        // out back into in.
        saferplus_ctr_init(&ctr, iv);
        saferplus_ctr_crypt(&ctr, out.data(), back.data(), in.size(), ks);
      } else if (a.mode == Mode::kCfb128) {
        saferplus_cfb128_init(&cfb, iv);
        saferplus_cfb128_encrypt(&cfb, in.data(), out.data(), in.size(), ks);
        saferplus_cfb128_init(&cfb, iv);
        saferplus_cfb128_decrypt(&cfb, out.data(), back.data(), in.size(), ks);
      } else {
        saferplus_ofb128_init(&ofb, iv);
        saferplus_ofb128_crypt(&ofb, in.data(), out.data(), in.size(), ks);
        saferplus_ofb128_init(&ofb, iv);
        saferplus_ofb128_crypt(&ofb, out.data(), back.data(), in.size(), ks);
      }
      saferplus_ctr_wipe(&ctr);
      saferplus_cfb128_wipe(&cfb);
      saferplus_ofb128_wipe(&ofb);
      break;
    }
    case Mode::kEax:
    case Mode::kGcm:
      // Returning false here would count as a failure, so kModeAnswers holds none of these modes.
      return false;  // not transforms: checked by check_cmac, check_eax, check_gcm
  }
  // Passes only if the transform passes held, the one-call output matches the table, and decoding
  // gave back the input.
  return ok && same(out, a.out) && std::equal(back.begin(), back.end(), in.begin());
}

// CMAC, EAX and GCM on the plain model's answers: the tag in one call and
// incrementally (in two pieces), and EAX and GCM opened back, refusing a
// changed tag.
struct AeadAnswer {
  const char* key;
  const char* nonce;
  const char* aad;
  const char* in;
  const char* out;
  const char* tag;
};

constexpr const char* kModesMsg =
    "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f5051525354555657";
constexpr const char* kModesNonce = "606162636465666768696a6b";
constexpr const char* kModesAad = "707172737475767778797a7b7c7d7e7f80818283";
constexpr const char* kModesAeadIn =
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadae"
    "afb0b1b2b3b4b5b6b7b8b9babb";

// Three checks: the one-call tag against its known answer, a tag built from two pieces against the
// one-call tag, and saferplus_cmac_check on the tag with a length of 8, which must return 0.
bool check_cmac() {
  const auto key = *parse_hex(kModesKey);
  const auto msg = *parse_hex(kModesMsg);
  const saferplus::Key k(key);
  std::uint8_t tag[16];
  saferplus_cmac(msg.data(), msg.size(), tag, 16, k.schedule());
  saferplus::Cmac cmac(k);
  // 17 is not a multiple of 16, so the split falls inside a block and the incremental path must
  // buffer across calls.
  cmac.update(std::span(msg).first(17));
  cmac.update(std::span(msg).subspan(17));
  const auto pieces = cmac.finish(16);
  return same(tag, "4e08603c75c1ffced2cdc03f76f583b2") && same(pieces, to_hex(tag).c_str()) &&
         saferplus_cmac_check(msg.data(), msg.size(), tag, 8, k.schedule()) == 0;
}

// Seals, opens the sealed result again, then flips one bit and opens once more. The test passes
// only if sealing matches out followed by tag, opening returns the input, and the altered message
// is refused.
bool check_aead(const AeadAnswer& a, bool eax) {
  const auto key = *parse_hex(a.key), nonce = *parse_hex(a.nonce), aad = *parse_hex(a.aad);
  const auto in = *parse_hex(a.in);
  const saferplus::Key k(key);
  std::unique_ptr<saferplus::Aead> aead;
  if (eax) {
    // EAX and GCM share the Aead interface, so the steps that follow are the same for both.
    aead = std::make_unique<saferplus::Eax>(k);
  } else {
    aead = std::make_unique<saferplus::Gcm>(k);
  }
  auto sealed = aead->seal(nonce, in, aad);
  const bool sealed_ok = same(sealed, (std::string(a.out) + a.tag).c_str());
  const auto opened = aead->open(nonce, sealed, aad);
  // The last byte of the sealed output belongs to the tag, so this flips the tag's lowest bit.
  sealed.back() ^= 1;
  const auto forged = aead->open(nonce, sealed, aad);
  return sealed_ok && opened && same(*opened, a.in) && !forged;
}

bool check_eax() {
  return check_aead({kModesKey, kModesNonce, kModesAad, kModesAeadIn,
                     "9dfccfb1e6e61e85e0d95bc4a838c7f4cc198afb127477b4cef9be0801b325bdc1b9d28452"
                     "2367cd607a99e76e78e035b1c71e887018ca4f4c9bd9bf",
                     "d59c8091055095d2c2ba4d9c725ca38e"},
                    true);
}

bool check_gcm() {
  return check_aead({kModesKey, kModesNonce, kModesAad, kModesAeadIn,
                     "d6cd81682809dad9a8c1c044e3b1833ea59872b40d825f7d745b8dcbb86510e64524f3e237"
                     "8d59cb1bd9932eeb1a153a2b58df90f0ecb4ecc7113a0c",
                     "c331976cdf7aff38039476d460ac0504"},
                    false);
}

// The Bluetooth Core sample data, one record per function.
struct BluetoothAnswer {
  // Only a name and a check function, so kGeneralAnswers uses this record for CMAC, EAX and GCM as
  // well.
  const char* name;
  bool (*check)();
};

bool check_ar() {
  const auto zero = *parse_hex(kZero16);
  std::uint8_t out[16];
  saferplus_bt_ar(zero.data(), zero.data(), out);
  return same(out, "158ffe43352085e8a5ec7a88e1ff2ba8");
}

bool check_e1() {
  const auto key = *parse_hex("159dd9f43fc3d328efba0cd8a861fa57");
  const auto rand = *parse_hex("bc3f30689647c8d7c5a03ca80a91eceb");
  const auto address = *parse_hex("7ca89b233c2d");
  std::uint8_t sres[4], aco[12];
  saferplus_bt_e1(key.data(), rand.data(), address.data(), sres, aco);
  return same(sres, "8d5205c5") && same(aco, "3ed75df4abd9af638d144e94");
}

bool check_e21() {
  const auto rand = *parse_hex("2dd9a550343191304013b2d7e1189d09");
  const auto address = *parse_hex("cac4364303b6");
  std::uint8_t out[16];
  saferplus_bt_e21(rand.data(), address.data(), out);
  return same(out, "e62f8bac609139b3999aedbc9d228042");
}

bool check_e22() {
  const auto rand = *parse_hex("3ab52a65bb3b24a08eb6cd284b4b9d4b");
  const auto pin = *parse_hex("d0fb9b6838d464d8");
  const auto address = *parse_hex("25a868db91ab");
  std::uint8_t out[16];
  // The 8 is the PIN's length in bytes and matches the pin string above.
  saferplus_bt_e22(rand.data(), pin.data(), 8, address.data(), out);
  return same(out, "983218718ca9aa97892e312d86dd9516");
}

bool check_e3() {
  const auto zero = *parse_hex(kZero16);
  const auto cof = *parse_hex("48afcdd4bd40fef76693b113");
  std::uint8_t out[16];
  saferplus_bt_e3(zero.data(), zero.data(), cof.data(), out);
  return same(out, "cc802aecc7312285912e90af6a1e1154");
}

constexpr BluetoothAnswer kBluetoothAnswers[] = {
    {"Ar", check_ar}, {"E1", check_e1}, {"E21", check_e21}, {"E22", check_e22}, {"E3", check_e3}};

constexpr BluetoothAnswer kGeneralAnswers[] = {
    {"CMAC", check_cmac}, {"EAX", check_eax}, {"GCM", check_gcm}};

}  // namespace

// parse_options receives an empty option list. Each runnable implementation runs every mode
// answer, then CMAC, EAX and GCM, then the Bluetooth functions, and gets one line.
int run_selftest(std::span<char* const> args) {
  const Options opts = parse_options(args, {});
  if (opts.help) {
    std::printf(
        "usage: saferplus selftest\n"
        "\n"
        "Runs known answers on every implementation this CPU can run: ECB with\n"
        "each key length, CBC, CFB-8 and OFB-8, in this library's byte order and\n"
        "the reversed one, and CTR, CFB-128 and OFB-128, through the tool's data\n"
        "path and the library's one-call functions, both directions; CMAC, EAX\n"
        "and GCM (a forged tag refused); and the Bluetooth functions Ar, E1, E21, E22\n"
        "and E3 on the Bluetooth Core sample data. One line per implementation;\n"
        "the exit status is 1 if any check failed.\n");
    return 0;
  }
  int passed = 0, failed = 0;
  for (const auto& impl : runnable_implementations()) {
    // Held for the whole loop body, so all the checks below run while it is in scope.
    const UsingImplementation using_it(impl.index);
    std::string failures;
    int checks = 0;
    auto record = [&](bool ok, const char* name) {
      ++checks;
      // Gathers failed check names into a comma-separated list, for example "CBC, GCM"; an empty
      // list means the implementation passed.
      if (!ok) failures += std::string(failures.empty() ? "" : ", ") + name;
    };
    for (const auto& a : kModeAnswers) record(check_mode(a), a.name);
    for (const auto& g : kGeneralAnswers) record(g.check(), g.name);
    for (const auto& b : kBluetoothAnswers) record(b.check(), b.name);
    std::string name = impl.name;
    // Pads a short name with spaces to 9 columns and leaves a longer one as it is, so a
    // 4-character name gets 5 spaces and the columns line up.
    name.resize(std::max<std::size_t>(name.size(), 9), ' ');
    if (failures.empty()) {
      std::printf("ok    %s %d checks: every mode, CMAC, EAX, GCM, Bluetooth\n", name.c_str(),
                  checks);
      ++passed;
    } else {
      std::printf("FAIL  %s %s\n", name.c_str(), failures.c_str());
      ++failed;
    }
  }
  std::printf("selftest: %d passed, %d failed\n", passed, failed);
  // Exit status 1 if at least one implementation failed any check.
  return failed == 0 ? 0 : 1;
}

}  // namespace cli
