// SPDX-License-Identifier: ISC
// Layout of the 529-byte key-schedule record and the one check every
// operation makes before it trusts a record.
#ifndef SAFERPLUS_CORE_RECORD_H
#define SAFERPLUS_CORE_RECORD_H

#include <stdint.h>

#include "saferplus.h"

namespace saferplus::core {

inline constexpr unsigned kLengthOffset = SAFERPLUS_KEY_LENGTH_OFFSET;

constexpr bool is_key_length(int64_t length) {
  return length == 16 || length == 24 || length == 32;
}

// The record's key length, 16, 24 or 32, or 0 when its length byte names
// none the cipher has. Byte 528 is read here once, by an atomic load the
// compiler may not repeat, and every operation passes the value on:
// the number of rounds and the place of the output subkey come from the
// byte that was checked, even if the caller's record changes meanwhile, and
// no implementation reads the byte again.
inline unsigned record_length(const uint8_t* ks) {
  const unsigned length = __atomic_load_n(ks + kLengthOffset, __ATOMIC_RELAXED);
  return is_key_length(length) ? length : 0;
}

// For the operations that check a record but run no cipher with it.
inline bool is_valid_record(const uint8_t* ks) {
  return record_length(ks) != 0;
}

}  // namespace saferplus::core

#endif
