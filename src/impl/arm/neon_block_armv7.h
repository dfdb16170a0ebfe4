// SPDX-License-Identifier: ISC
// One block at a time on ARMv7: the kernels of neon_one_block_armv7.h, laid
// out for the latency of a round as on AArch64 (neon_block_aarch64.h), with
// 32-byte VTBL/VTBX chunks that are loaded from fixed addresses every
// round, 32 D registers being too few to keep them. The subkeys only ever
// enter vector registers; no branch or address depends on the key or the
// data. tools/neon_one_block describes the layout and writes the kernels.
#ifndef SAFERPLUS_CORE_NEON_BLOCK_ARMV7_H
#define SAFERPLUS_CORE_NEON_BLOCK_ARMV7_H

#include <stdint.h>

#include "neon_one_block_armv7.h"

namespace saferplus::core::neon::block {

inline __attribute__((always_inline)) void encode(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  one_block::encode(in, out, ks, length);
}

inline __attribute__((always_inline)) void decode(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  one_block::decode(in, out, ks, length);
}

}  // namespace saferplus::core::neon::block

#endif
