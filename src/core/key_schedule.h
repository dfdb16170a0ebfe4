// SPDX-License-Identifier: ISC
// The key register and the subkeys it gives, for code that wants subkeys
// one at a time rather than a whole record (Bluetooth's functions, which
// keep their stack small that way).
#ifndef SAFERPLUS_CORE_KEY_SCHEDULE_H
#define SAFERPLUS_CORE_KEY_SCHEDULE_H

#include <stdint.h>

namespace saferplus::core {

inline constexpr unsigned kMaxKeyLength = 32;

// The key reversed and its parity byte, twice over: key material, wipe it.
struct KeyRegister {
  uint8_t k[2 * (kMaxKeyLength + 1)];
};

// length must be 16, 24 or 32; reads the whole key.
void load_key_register(const uint8_t* key, unsigned length, KeyRegister& reg);

// Subkey Kn (n = 1 .. length + 1) into out[0..15].
void subkey(const KeyRegister& reg, unsigned n, uint8_t* out);

}  // namespace saferplus::core

#endif
