// Cipher block chaining, one block per call. The chaining value is the
// caller's: iv is only read, and the caller passes each ciphertext block as
// the iv of the next.
#include <stdint.h>

#include "../core/block.h"
#include "../core/implementation.h"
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

// Bulk CBC: chained over nblocks, iv updated to the last ciphertext block.
extern "C" int32_t saferplus_cbcencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  const auto& impl = saferplus::core::active_implementation();
  for (uint32_t b = 0; b < nblocks; ++b) {
    uint8_t x[16];
    for (unsigned i = 0; i < 16; ++i) x[i] = in[16 * b + i] ^ iv[i];
    impl.encode(x, iv, ks);
    for (unsigned i = 0; i < 16; ++i) out[16 * b + i] = iv[i];
  }
  return 0;
}

// Decryption has no chain to wait for: blocks are decrypted several at a
// time, then each XORed with the ciphertext before it. The ciphertext is
// copied aside first, since out may be in.
extern "C" int32_t saferplus_cbcdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  const auto& impl = saferplus::core::active_implementation();
  constexpr uint32_t kBatch = 8;
  uint8_t cipher[16 * kBatch];
  for (uint32_t b = 0; b < nblocks; b += kBatch) {
    const uint32_t m = nblocks - b < kBatch ? nblocks - b : kBatch;
    for (unsigned i = 0; i < 16 * m; ++i) cipher[i] = in[16 * b + i];
    impl.decode_n(cipher, out + 16 * b, m, ks);
    for (unsigned i = 0; i < 16; ++i) out[16 * b + i] ^= iv[i];
    for (unsigned i = 16; i < 16 * m; ++i) out[16 * b + i] ^= cipher[i - 16];
    for (unsigned i = 0; i < 16; ++i) iv[i] = cipher[16 * (m - 1) + i];
  }
  return 0;
}
