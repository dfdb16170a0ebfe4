#include "selftest.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"
#include "saferplus.hpp"
#include "saferplus_bluetooth.h"

namespace cli {
namespace {

struct Answer {
  const char* name;
  const char* key;
  const char* in;
  const char* out;
  bool reversed;  // the values are in the opposite (Bluetooth) byte order
};

// Published values: the SAFER+ submission's test vectors, and Bluetooth's Ar
// sample for the all-zero key and block (from the Bluetooth Core specification).
constexpr Answer kAnswers[] = {
    {"ECB, 16-byte key (SAFER+ submission)", "78ae8da840f61247136ec75a68a71cae",
     "45d77c9a652c7eaaaf3b87bcfd794825", "388e5d6b3c64c75299b494cb9f933299", false},
    {"ECB, 24-byte key (SAFER+ submission)", "89786756453423bc78ae8da840f61247136ec75a68a71cae",
     "45d77c9a652c7eaaaf3b87bcfd794825", "5344adcc26adaf7c1e90aa9d90eae140", false},
    {"ECB, 32-byte key (SAFER+ submission)",
     "2312efdecdbcab9089786756453423bc78ae8da840f61247136ec75a68a71cae",
     "45d77c9a652c7eaaaf3b87bcfd794825", "9375a16f58a4c0a702f65b37e03aa46e", false},
    {"ECB, reversed byte order (Bluetooth Ar sample)", "00000000000000000000000000000000",
     "00000000000000000000000000000000", "158ffe43352085e8a5ec7a88e1ff2ba8", true},
};

bool check(const Answer& a) {
  auto key = *parse_hex(a.key);
  auto in = *parse_hex(a.in);
  const auto want = *parse_hex(a.out);
  if (a.reversed) {
    std::reverse(key.begin(), key.end());
    std::reverse(in.begin(), in.end());
  }
  const saferplus::Key k(key);
  saferplus::Block block{};
  std::copy(in.begin(), in.end(), block.begin());
  saferplus::Block out = k.encrypt(block);
  saferplus::Block back = k.decrypt(out);
  if (a.reversed) std::reverse(out.begin(), out.end());
  return std::equal(out.begin(), out.end(), want.begin()) &&
         std::equal(back.begin(), back.end(), block.begin());
}

// The Bluetooth Core specification's second E1 sample and its E22 sample
// with an 8-byte PIN.
bool check_e1() {
  const auto key = *parse_hex("159dd9f43fc3d328efba0cd8a861fa57");
  const auto rand = *parse_hex("bc3f30689647c8d7c5a03ca80a91eceb");
  const auto address = *parse_hex("7ca89b233c2d");
  std::uint8_t sres[4], aco[12];
  saferplus_bt_e1(key.data(), rand.data(), address.data(), sres, aco);
  return to_hex(sres) == "8d5205c5" && to_hex(aco) == "3ed75df4abd9af638d144e94";
}

bool check_e22() {
  const auto rand = *parse_hex("3ab52a65bb3b24a08eb6cd284b4b9d4b");
  const auto pin = *parse_hex("d0fb9b6838d464d8");
  const auto address = *parse_hex("25a868db91ab");
  std::uint8_t out[16];
  saferplus_bt_e22(rand.data(), pin.data(), 8, address.data(), out);
  return to_hex(out) == "983218718ca9aa97892e312d86dd9516";
}

}  // namespace

int run_selftest() {
  int passed = 0, failed = 0;
  auto report = [&](bool ok, const char* name) {
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", name);
    (ok ? passed : failed)++;
  };
  for (const auto& a : kAnswers) report(check(a), a.name);
  report(check_e1(), "Bluetooth E1 (specification sample)");
  report(check_e22(), "Bluetooth E22, 8-byte PIN (specification sample)");
  std::printf("selftest: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace cli
