// SPDX-License-Identifier: ISC
// The exported l (saferplus.h), for callers outside the library, alone in
// its translation unit for the same reason as e (exported_e.cpp).
#include <stdint.h>

#include "saferplus.h"
#include "table_bytes.h"

extern "C" {

// Declared here too, as in exported_e.cpp.
__attribute__((visibility("default"))) extern const uint8_t l[512];

constexpr uint8_t l[512] = {SAFERPLUS_LOG_BYTES, SAFERPLUS_LOG_BYTES};

}  // extern "C"
