// SPDX-License-Identifier: ISC
// The bias bytes added to subkeys K2 .. K33, shared by the key setups.
#ifndef SAFERPLUS_CORE_SUBKEY_BIAS_H
#define SAFERPLUS_CORE_SUBKEY_BIAS_H

#include <stdint.h>

namespace saferplus::core {

// The bias bytes of subkeys K2 .. K33: B = e[e[t]] for K2 .. K17 and e[t]
// for K18 .. K33, t = 17 * n + m + 1 mod 256 for byte m of subkey n. They
// depend on nothing but the subkey's place, so they are computed here, at
// compile time, from the definition of e (45^t mod 257, 256 folded to 0).
struct BiasTable {
  uint8_t row[32][16];
};

constexpr BiasTable make_bias_table() {
  unsigned exp[256] = {};
  unsigned power = 1;
  for (unsigned t = 0; t < 256; ++t) {
    exp[t] = power & 0xFF;
    power = power * 45 % 257;
  }
  BiasTable table{};
  for (unsigned j = 0; j < 32; ++j) {
    for (unsigned m = 0; m < 16; ++m) {
      const unsigned t = (17 * (j + 2) + m + 1) % 256;
      table.row[j][m] = static_cast<uint8_t>(j <= 15 ? exp[exp[t]] : exp[t]);
    }
  }
  return table;
}

alignas(16) inline constexpr BiasTable kBias = make_bias_table();
// K2 byte 0 is e[e[35]] = e[177] = 70 and K18 byte 0 is e[51] = 220.
static_assert(kBias.row[0][0] == 70 && kBias.row[16][0] == 220);

}  // namespace saferplus::core

#endif
