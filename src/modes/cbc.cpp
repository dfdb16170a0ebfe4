// Cipher block chaining, one block per call. The chaining value is the
// caller's: iv is only read, and the caller passes each ciphertext block as
// the iv of the next.
#include <stdint.h>

#include "../core/block.h"
#include "../core/record.h"
#include "saferplus.h"

using saferplus::core::decode_block;
using saferplus::core::encode_block;
using saferplus::core::is_valid_record;

extern "C" int32_t safer_cbcencode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  // A local scratch block rather than module storage: calls may overlap.
  uint8_t scratch[16];
  for (unsigned i = 0; i < 16; ++i) scratch[i] = in[i] ^ iv[i];
  encode_block(scratch, out, ks);
  return 0;
}

extern "C" int32_t safer_cbcdecode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t scratch[16];
  decode_block(in, scratch, ks);
  // out may be iv: each iv byte is read before the same out byte is written.
  for (unsigned i = 0; i < 16; ++i) out[i] = iv[i] ^ scratch[i];
  return 0;
}
