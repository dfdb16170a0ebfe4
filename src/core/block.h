// SPDX-License-Identifier: ISC
// Whole-block encryption and decryption, shared by the ECB entry points and
// the modes. Both take a record with its key length as record_length read
// and checked it.
#ifndef SAFERPLUS_CORE_BLOCK_H
#define SAFERPLUS_CORE_BLOCK_H

#include <stdint.h>

namespace saferplus::core {

// out may be in. length is 16, 24 or 32.
void encode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);
void decode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);

}  // namespace saferplus::core

#endif
