// SPDX-License-Identifier: ISC
// The exponent and logarithm tables of GF(257) that the substitution layer
// rests on, under the library's own names. The exported e and l hold the
// same bytes but are separate objects in translation units of their own,
// which the library's code never refers to: a program linked with the
// static library that has globals named e or l of its own then keeps them,
// and the cipher still reads these.
#ifndef SAFERPLUS_CORE_TABLES_H
#define SAFERPLUS_CORE_TABLES_H

#include <stdint.h>

namespace saferplus::core {

// exp_table[i] = 45^i mod 257, with 256 (at i = 128) stored as 0.
extern const uint8_t exp_table[256];
// log_table[exp_table[i]] = i, twice over (see table_bytes.h).
extern const uint8_t log_table[512];

}  // namespace saferplus::core

#endif
