// SPDX-License-Identifier: ISC
// Clearing secrets from memory in a way the optimiser must keep.
#ifndef SAFERPLUS_CORE_WIPE_H
#define SAFERPLUS_CORE_WIPE_H

#include <stddef.h>

namespace saferplus::core {

// A plain memset before a return is a dead store the compiler may drop. The
// empty asm statement takes the buffer's address and claims to read memory,
// so the stores have to happen; it costs nothing beyond the stores.
inline void secure_wipe(void* p, size_t n) {
  __builtin_memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace saferplus::core

#endif
