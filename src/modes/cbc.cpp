// Cipher block chaining, one block per call. The chaining value is the
// caller's: iv is only read, and the caller passes each ciphertext block as
// the iv of the next.
#include <stdint.h>

#include "../core/block.h"
#include "../core/implementation.h"
#include "../core/record.h"
#include "block_ops.h"
#include "saferplus.h"

using saferplus::core::decode_block;
using saferplus::core::encode_block;
using saferplus::core::is_valid_record;
using saferplus::modes::copy_block;
using saferplus::modes::xor_block;

extern "C" int32_t safer_cbcencode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  // A local scratch block rather than module storage: calls may overlap.
  uint8_t scratch[16];
  xor_block(scratch, in, iv);
  encode_block(scratch, out, ks);
  return 0;
}

extern "C" int32_t safer_cbcdecode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t scratch[16];
  decode_block(in, scratch, ks);
  xor_block(out, iv, scratch);  // out may be iv
  return 0;
}

// Bulk CBC: chained over nblocks, iv updated to the last ciphertext block.
extern "C" int32_t saferplus_cbcencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  const auto& impl = saferplus::core::active_implementation();
  for (uint32_t b = 0; b < nblocks; ++b) {
    uint8_t x[16];
    xor_block(x, in + 16 * b, iv);
    impl.encode(x, iv, ks);
    copy_block(out + 16 * b, iv);
  }
  return 0;
}

// Decryption has no chain to wait for: blocks are decrypted several at a
// time, then each XORed with the ciphertext before it. The ciphertext is
// copied aside first, since out may be in. (The batching for the
// implementations whose decode_n does not do CBC's work itself.)
void saferplus::core::cbc_decode_n_batched(const uint8_t* in, uint8_t* out, size_t nblocks,
                                           uint8_t* iv, const uint8_t* ks) {
  const auto& impl = saferplus::core::active_implementation();
  constexpr size_t kBatch = saferplus::core::kBatchBlocks;
  uint8_t cipher[16 * kBatch];
  for (size_t b = 0; b < nblocks; b += kBatch) {
    const size_t m = nblocks - b < kBatch ? nblocks - b : kBatch;
    for (size_t k = 0; k < m; ++k) copy_block(cipher + 16 * k, in + 16 * (b + k));
    impl.decode_n(cipher, out + 16 * b, m, ks);
    xor_block(out + 16 * b, out + 16 * b, iv);
    for (size_t k = 1; k < m; ++k) {
      xor_block(out + 16 * (b + k), out + 16 * (b + k), cipher + 16 * (k - 1));
    }
    copy_block(iv, cipher + 16 * (m - 1));
  }
}

extern "C" int32_t saferplus_cbcdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  saferplus::core::active_implementation().cbc_decode_n(in, out, nblocks, iv, ks);
  return 0;
}
