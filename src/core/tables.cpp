// SPDX-License-Identifier: ISC
// The library's own copies of e and l (tables.h), in read-only data from
// load on with no code run to fill them, and checked at compile time
// against a generator written from their definition.
#include "tables.h"

#include <stddef.h>
#include <stdint.h>

#include "table_bytes.h"

namespace saferplus::core {

constexpr uint8_t exp_table[256] = {SAFERPLUS_EXP_BYTES};
constexpr uint8_t log_table[512] = {SAFERPLUS_LOG_BYTES, SAFERPLUS_LOG_BYTES};

namespace {

// 45 generates the multiplicative group modulo 257, so i -> 45^i is a bijection
// from 0..255 onto 1..256, and folding 256 to 0 keeps it one onto the bytes.
constexpr bool exp_table_matches() {
  unsigned power = 1;
  for (size_t i = 0; i < 256; ++i) {
    if (exp_table[i] != (power & 0xFF)) return false;
    power = power * 45 % 257;
  }
  return power == 1;  // the order of 45 is exactly 256
}

constexpr bool log_table_matches() {
  for (size_t i = 0; i < 256; ++i) {
    if (log_table[exp_table[i]] != i) return false;
    if (log_table[i] != log_table[i + 256]) return false;
  }
  return true;
}

static_assert(exp_table_matches(), "e must hold 45^i mod 257");
static_assert(log_table_matches(), "l must invert e, twice over");
static_assert(exp_table[128] == 0 && log_table[0] == 128 && log_table[1] == 0 &&
              log_table[45] == 1);

}  // namespace
}  // namespace saferplus::core
