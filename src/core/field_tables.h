// SPDX-License-Identifier: ISC
// The exponent and logarithm tables computed from their definition at
// compile time, for the implementations that hold e and l in layouts of
// their own (rows or chunks in the order their lookups load them):
// exp[i] = 45^i mod 257 with 256 stored as 0, log its inverse.
#ifndef SAFERPLUS_CORE_FIELD_TABLES_H
#define SAFERPLUS_CORE_FIELD_TABLES_H

#include <stdint.h>

namespace saferplus::core {

struct FieldTables {
  uint8_t exp[256];
  uint8_t log[256];
};

constexpr FieldTables make_field_tables() {
  FieldTables t{};
  unsigned power = 1;
  for (unsigned i = 0; i < 256; ++i) {
    t.exp[i] = static_cast<uint8_t>(power & 0xFF);
    t.log[power & 0xFF] = static_cast<uint8_t>(i);
    power = power * 45 % 257;
  }
  return t;
}

}  // namespace saferplus::core

#endif
