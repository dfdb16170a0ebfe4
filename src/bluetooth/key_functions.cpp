// SPDX-License-Identifier: ISC
// E1, E21, E22 and E3, composed from Ar and Ar' as Bluetooth BR/EDR security
// defines them.
#include <stdint.h>

#include "ar.h"
#include "saferplus_bluetooth.h"
#include "support/wipe.h"

namespace saferplus::bluetooth {
namespace {

using core::secure_wipe;

// E(X, L): the 16 bytes X[i mod L] (counted round rather than divided:
// 32-bit ARM has no divide instruction to spare a runtime call).
void expand(const uint8_t* x, unsigned length, uint8_t* out) {
  for (unsigned i = 0, j = 0; i < 16; ++i) {
    out[i] = x[j];
    if (++j == length) j = 0;
  }
}

// The offset key K~: each byte of K added to or XORed with a constant.
void offset_key(const uint8_t* k, uint8_t* out) {
  static constexpr uint8_t kOffset[16] = {233, 229, 223, 193, 179, 167, 149, 131,
                                          233, 229, 223, 193, 179, 167, 149, 131};
  static constexpr bool kAdd[16] = {true,  false, true,  false, true,  false, true,  false,
                                    false, true,  false, true,  false, true,  false, true};
  for (unsigned i = 0; i < 16; ++i) {
    out[i] =
        kAdd[i] ? static_cast<uint8_t>(k[i] + kOffset[i]) : static_cast<uint8_t>(k[i] ^ kOffset[i]);
  }
}

// H(K, I1, I2, L) = Ar'(K~, (Ar(K, I1) XOR I1) + E(I2, L)), + byte-wise.
void h(const uint8_t* key, const uint8_t* i1, const uint8_t* i2, unsigned length, uint8_t* out) {
  uint8_t t[16], e[16], tilde[16];
  ar(key, i1, t, false);
  expand(i2, length, e);
  for (unsigned i = 0; i < 16; ++i) t[i] = static_cast<uint8_t>((t[i] ^ i1[i]) + e[i]);
  offset_key(key, tilde);
  ar(tilde, t, out, true);
  secure_wipe(tilde, sizeof tilde);
  secure_wipe(t, sizeof t);
  secure_wipe(e, sizeof e);  // in E3 the expanded ACO
}

}  // namespace
}  // namespace saferplus::bluetooth

using saferplus::bluetooth::ar;
using saferplus::core::secure_wipe;

extern "C" int32_t saferplus_bt_e1(const uint8_t key[16], const uint8_t rand[16],
                                   const uint8_t address[6], uint8_t sres[4], uint8_t aco[12]) {
  uint8_t result[16];
  saferplus::bluetooth::h(key, rand, address, 6, result);
  for (unsigned i = 0; i < 4; ++i) sres[i] = result[i];
  for (unsigned i = 0; i < 12; ++i) aco[i] = result[4 + i];
  secure_wipe(result, sizeof result);
  return 0;
}

extern "C" int32_t saferplus_bt_e3(const uint8_t key[16], const uint8_t rand[16],
                                   const uint8_t cof[12], uint8_t kc_out[16]) {
  uint8_t result[16];
  saferplus::bluetooth::h(key, rand, cof, 12, result);
  for (unsigned i = 0; i < 16; ++i) kc_out[i] = result[i];
  secure_wipe(result, sizeof result);
  return 0;
}

// E21(RAND, ADDR) = Ar'(RAND with byte 15 XOR 6, E(ADDR, 6)).
extern "C" int32_t saferplus_bt_e21(const uint8_t rand[16], const uint8_t address[6],
                                    uint8_t key_out[16]) {
  uint8_t key[16], in[16];
  for (unsigned i = 0; i < 16; ++i) key[i] = rand[i];
  key[15] ^= 6;
  saferplus::bluetooth::expand(address, 6, in);
  ar(key, in, key_out, true);
  secure_wipe(key, sizeof key);
  secure_wipe(in, sizeof in);
  return 0;
}

// E22(RAND, PIN, ADDR) = Ar'(E(PIN', L'), RAND with byte 15 XOR L'), where
// L' = min(16, L + 6) and PIN' is the PIN followed by the first L' - L
// bytes of BD_ADDR.
extern "C" int32_t saferplus_bt_e22(const uint8_t rand[16], const uint8_t* pin, uint32_t pin_len,
                                    const uint8_t address[6], uint8_t key_out[16]) {
  if (pin_len < 1 || pin_len > 16) return -1;
  const unsigned extended = pin_len + 6 < 16 ? pin_len + 6 : 16;
  uint8_t pin_prime[16], key[16], in[16];
  for (unsigned i = 0; i < pin_len; ++i) pin_prime[i] = pin[i];
  for (unsigned i = pin_len; i < extended; ++i) pin_prime[i] = address[i - pin_len];
  saferplus::bluetooth::expand(pin_prime, extended, key);
  for (unsigned i = 0; i < 16; ++i) in[i] = rand[i];
  in[15] = static_cast<uint8_t>(in[15] ^ extended);
  ar(key, in, key_out, true);
  secure_wipe(pin_prime, sizeof pin_prime);
  secure_wipe(key, sizeof key);
  secure_wipe(in, sizeof in);
  return 0;
}
