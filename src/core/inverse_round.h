// The inverse round with its working block in the caller's hands: block
// decryption runs all its rounds through one block and wipes it once.
#ifndef SAFERPLUS_CORE_INVERSE_ROUND_H
#define SAFERPLUS_CORE_INVERSE_ROUND_H

#include <stdint.h>

#include "linear_layer.h"

namespace saferplus::core {

// ir(state, keypair), passing the state between the halves of the inverse
// linear layer through mid, which is left holding it.
void inverse_round(uint8_t* state, const uint8_t* keypair, Lane (&mid)[16]);

}  // namespace saferplus::core

#endif
