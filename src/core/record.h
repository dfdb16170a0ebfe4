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

// True when the record's length byte names a key length the cipher has.
// Only byte 528 is read, so a caller's garbage never steers the number of
// rounds or the place of the output subkey outside the record.
inline bool is_valid_record(const uint8_t* ks) {
  return is_key_length(ks[kLengthOffset]);
}

}  // namespace saferplus::core

#endif
