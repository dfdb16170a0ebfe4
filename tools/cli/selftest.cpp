#include "selftest.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"
#include "saferplus.hpp"

namespace cli {
namespace {

struct Answer {
  const char* name;
  const char* key;
  const char* in;
  const char* out;
  bool reversed;  // the values are in the opposite (Bluetooth) byte order
};

// Published values: the SAFER+ submission's test vectors, and the Bluetooth
// Core specification's Ar sample for the all-zero key and block.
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

}  // namespace

int run_selftest() {
  int passed = 0, failed = 0;
  for (const auto& a : kAnswers) {
    const bool ok = check(a);
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", a.name);
    (ok ? passed : failed)++;
  }
  std::printf("selftest: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace cli
