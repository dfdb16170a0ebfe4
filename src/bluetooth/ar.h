// SPDX-License-Identifier: ISC
// Ar and Ar', the cipher in the Bluetooth byte order, shared by the key
// functions.
#ifndef SAFERPLUS_BLUETOOTH_AR_H
#define SAFERPLUS_BLUETOOTH_AR_H

#include <stdint.h>

namespace saferplus::bluetooth {

// out = Ar(key, in), or Ar'(key, in) with prime; out may be in or key.
void ar(const uint8_t* key, const uint8_t* in, uint8_t* out, bool prime);

}  // namespace saferplus::bluetooth

#endif
