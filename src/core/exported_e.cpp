// SPDX-License-Identifier: ISC
// The exported e (saferplus.h), for callers outside the library, alone in
// its translation unit: nothing in the library refers to it, so a program
// linked with the static library that defines an e of its own does not
// pull this in, and one that uses this e gets only it.
#include <stdint.h>

#include "saferplus.h"
#include "table_bytes.h"

extern "C" {

// Declared here too, so that the definition below has external linkage and
// is exported whatever the header leaves out.
__attribute__((visibility("default"))) extern const uint8_t e[256];

constexpr uint8_t e[256] = {SAFERPLUS_EXP_BYTES};

}  // extern "C"
