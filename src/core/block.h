// Whole-block encryption and decryption, shared by the ECB entry points and
// the modes. Both take a record already checked by is_valid_record.
#ifndef SAFERPLUS_CORE_BLOCK_H
#define SAFERPLUS_CORE_BLOCK_H

#include <stdint.h>

namespace saferplus::core {

// out may be in. The record's length byte must be 16, 24 or 32.
void encode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks);
void decode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks);

}  // namespace saferplus::core

#endif
