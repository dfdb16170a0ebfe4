// SPDX-License-Identifier: ISC
// The inverse round for every round of block decryption but its last:
// ir without the wipe of its working block.
#ifndef SAFERPLUS_CORE_INVERSE_ROUND_H
#define SAFERPLUS_CORE_INVERSE_ROUND_H

#include <stdint.h>

namespace saferplus::core {

// ir(state, keypair), leaving on the stack the block that passes the state
// between the halves of the inverse linear layer: the next round overwrites
// it, and the last round goes through ir, which wipes it.
void inverse_round(uint8_t* state, const uint8_t* keypair);

}  // namespace saferplus::core

#endif
