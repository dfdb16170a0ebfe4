// SPDX-License-Identifier: ISC
// One block at a time on AArch64: the kernels of neon_one_block_aarch64.h,
// laid out for the latency of a round (a single block's rounds depend on
// each other, so their chain, not their instruction count, sets the
// time). The state is an e half and an l half in two registers, the
// tables' halves e[0..127] and l[1..128] stay in v16-v31 for the call, and
// the subkeys only ever enter vector registers; no branch or address
// depends on the key or the data. tools/neon_one_block describes the
// layout and writes the kernels.
#ifndef SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H
#define SAFERPLUS_CORE_NEON_BLOCK_AARCH64_H

#include <stdint.h>

#include "neon_one_block_aarch64.h"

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
