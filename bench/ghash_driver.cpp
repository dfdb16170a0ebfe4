// SPDX-License-Identifier: ISC
// GHASH over COUNT blocks in one call, for counting instructions per block
// (run with COUNT = N and 3N under a counter; the difference over 2N is the
// cost of a block), on the named variant or the one the CPU would get.
//
// usage: ghash_driver VARIANT|best COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ghash/ghash.h"

using saferplus::modes::GhashVariant;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VARIANT|best COUNT\n", argv[0]);
    return 2;
  }
  GhashVariant v = saferplus::modes::ghash_variant_for_cpu();
  if (std::strcmp(argv[1], "best") != 0) {
    bool found = false;
    for (GhashVariant c : {GhashVariant::portable, GhashVariant::pclmul, GhashVariant::vpclmul,
                           GhashVariant::pmull, GhashVariant::neon}) {
      if (std::strcmp(argv[1], saferplus::modes::ghash_variant_name(c)) == 0) {
        v = c;
        found = true;
      }
    }
    if (!found || !saferplus::modes::ghash_variant_available(v)) {
      std::fprintf(stderr, "%s: variant not available\n", argv[1]);
      return 2;
    }
  }
  const auto count = static_cast<std::size_t>(std::atol(argv[2]));
  std::vector<unsigned char> data(16 * count, 0x5A);
  unsigned char h[16], y[16] = {};
  for (int i = 0; i < 16; ++i) h[i] = static_cast<unsigned char>(i * 37 + 11);
  saferplus::modes::GhashKey key;
  saferplus::modes::ghash_key_init(key, h, v);
  saferplus::modes::ghash_blocks(key, y, data.data(), count);
  saferplus::modes::ghash_key_wipe(key);
  std::printf("%s %02x\n", saferplus::modes::ghash_variant_name(v), y[0]);
  return 0;
}
