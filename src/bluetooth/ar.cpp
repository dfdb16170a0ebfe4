// SPDX-License-Identifier: ISC
// Ar and Ar'. In the Bluetooth byte order the block is the cipher's
// internal state as it stands and the key is the key register (this
// library's interface reverses both), so the key goes into the key schedule
// reversed and the rounds run on the input as given.
#include "ar.h"

#include <stdint.h>

#include "core/implementation.h"
#include "core/key_schedule.h"
#include "core/round.h"
#include "saferplus.h"
#include "saferplus_bluetooth.h"
#include "support/clear_registers.h"
#include "support/wipe.h"

namespace saferplus::bluetooth {

// The subkeys are made pair by pair as the rounds need them, from the
// library's key register, so no 529-byte record sits on the stack.
void ar(const uint8_t* key, const uint8_t* in, uint8_t* out, bool prime) {
  uint8_t reversed_key[16], pair[32], s[16], x[16];
  for (unsigned i = 0; i < 16; ++i) {
    reversed_key[i] = key[15 - i];
    x[i] = in[i];
  }
  core::KeyRegister reg;
  core::load_key_register(reversed_key, 16, reg);
  for (unsigned i = 0; i < 16; ++i) s[i] = x[i];
  for (unsigned round = 0; round < 8; ++round) {
    // Ar' feeds the input in again before the third round, combined the way
    // an odd-numbered subkey is.
    if (prime && round == 2) core::mix_in(s, x);
    core::subkey(reg, 2 * round + 1, pair);
    core::subkey(reg, 2 * round + 2, pair + 16);
    core::active_implementation().round(s, pair);
  }
  core::subkey(reg, 17, pair);
  core::mix_in(s, pair);  // the output transform with K17
  for (unsigned i = 0; i < 16; ++i) out[i] = s[i];
  core::secure_wipe(reversed_key, sizeof reversed_key);
  core::secure_wipe(reg.k, sizeof reg.k);
  core::secure_wipe(pair, sizeof pair);
  core::secure_wipe(s, sizeof s);
  core::secure_wipe(x, sizeof x);  // in E1 and E3 the input is itself a secret
  core::clear_sse_registers();
}

}  // namespace saferplus::bluetooth

extern "C" int32_t saferplus_bt_ar(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  saferplus::bluetooth::ar(key, in, out, false);
  return 0;
}

extern "C" int32_t saferplus_bt_ar_prime(const uint8_t key[16], const uint8_t in[16],
                                         uint8_t out[16]) {
  saferplus::bluetooth::ar(key, in, out, true);
  return 0;
}
