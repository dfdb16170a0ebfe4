// SPDX-License-Identifier: ISC
// Whole-block encryption and decryption through the implementation in use,
// and the ECB entry points, one block and many.
#include <stdint.h>

#include "block.h"
#include "implementation.h"
#include "record.h"
#include "saferplus.h"

namespace saferplus::core {

// Runs one block through the active implementation's encode when the build chooses one, else
// through the portable routine directly. length must already be the checked key length (16, 24 or
// 32), because the slots never reread the record's length byte.
void encode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length) {
#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
  active_implementation().encode(in, out, ks, length);
#else
  encode_portable(in, out, ks, length);
#endif
}

// The decrypting twin of encode_block, under the same length precondition.
void decode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length) {
#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
  active_implementation().decode(in, out, ks, length);
#else
  decode_portable(in, out, ks, length);
#endif
}

}  // namespace saferplus::core

using saferplus::core::active_implementation;
using saferplus::core::record_length;

extern "C" int32_t safer_ecbencode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = record_length(ks);
  // A zero from record_length means the record failed its length check, so nothing is written and
  // -1 comes back.
  if (length == 0) return -1;
  saferplus::core::encode_block(in, out, ks, length);
  return 0;
}

extern "C" int32_t safer_ecbdecode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  saferplus::core::decode_block(in, out, ks, length);
  return 0;
}

extern "C" int32_t saferplus_ecbencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  // All nblocks blocks, 16 bytes apart, go to the implementation in one call; nblocks widens from
  // uint32_t to size_t.
  active_implementation().encode_n(in, out, nblocks, ks, length);
  return 0;
}

extern "C" int32_t saferplus_ecbdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  // Mirrors saferplus_ecbencode_n, with the same check before any block is touched.
  active_implementation().decode_n(in, out, nblocks, ks, length);
  return 0;
}
