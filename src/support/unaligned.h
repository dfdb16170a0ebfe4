// SPDX-License-Identifier: ISC
// Words read from and written to byte buffers of any alignment, in the
// machine's own byte order (a fixed-size copy, which compilers turn into a
// single load or store).
#ifndef SAFERPLUS_CORE_UNALIGNED_H
#define SAFERPLUS_CORE_UNALIGNED_H

#include <stdint.h>

namespace saferplus::core {

inline uint32_t load32(const uint8_t* p) {
  uint32_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

inline void store32(uint8_t* p, uint32_t w) {
  __builtin_memcpy(p, &w, sizeof w);
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

inline void store64(uint8_t* p, uint64_t w) {
  __builtin_memcpy(p, &w, sizeof w);
}

}  // namespace saferplus::core

#endif
