// SPDX-License-Identifier: ISC
// The Bluetooth functions over many independent lanes. Each lane runs the
// one-at-a-time function on its own inputs: the results are those of the
// single functions by construction, and so are the wipes and the constant
// time of the implementation in use.
#include <stddef.h>
#include <stdint.h>

#include "saferplus_bluetooth.h"

extern "C" int32_t saferplus_bt_ar_n(const uint8_t* key, const uint8_t* in, uint8_t* out,
                                     size_t n) {
  for (size_t i = 0; i < n; ++i) saferplus_bt_ar(key + 16 * i, in + 16 * i, out + 16 * i);
  return 0;
}

extern "C" int32_t saferplus_bt_ar_prime_n(const uint8_t* key, const uint8_t* in, uint8_t* out,
                                           size_t n) {
  for (size_t i = 0; i < n; ++i) saferplus_bt_ar_prime(key + 16 * i, in + 16 * i, out + 16 * i);
  return 0;
}

extern "C" int32_t saferplus_bt_e1_n(const uint8_t* key, const uint8_t* rand,
                                     const uint8_t* address, uint8_t* sres, uint8_t* aco,
                                     size_t n) {
  for (size_t i = 0; i < n; ++i) {
    saferplus_bt_e1(key + 16 * i, rand + 16 * i, address + 6 * i, sres + 4 * i, aco + 12 * i);
  }
  return 0;
}

extern "C" int32_t saferplus_bt_e21_n(const uint8_t* rand, const uint8_t* address, uint8_t* key_out,
                                      size_t n) {
  for (size_t i = 0; i < n; ++i) saferplus_bt_e21(rand + 16 * i, address + 6 * i, key_out + 16 * i);
  return 0;
}

// Every length is checked before any lane runs, so a refused call writes
// nothing at all.
extern "C" int32_t saferplus_bt_e22_n(const uint8_t* rand, const uint8_t* pin,
                                      const uint32_t* pin_len, const uint8_t* address,
                                      uint8_t* key_out, size_t n) {
  uint32_t bad = 0;
  for (size_t i = 0; i < n; ++i) bad |= static_cast<uint32_t>(pin_len[i] - 1 > 15);
  if (bad != 0) return -1;
  // A length changed by another thread since the check is refused by the
  // lane itself; the call then fails too (some lanes written).
  for (size_t i = 0; i < n; ++i) {
    bad |= static_cast<uint32_t>(saferplus_bt_e22(rand + 16 * i, pin + 16 * i, pin_len[i],
                                                  address + 6 * i, key_out + 16 * i) != 0);
  }
  return bad != 0 ? -1 : 0;
}
