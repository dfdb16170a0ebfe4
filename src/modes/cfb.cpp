// 8-bit cipher feedback. Every data byte costs one block encryption of the
// register, done by the public safer_ecbencode; byte 0 of the result is the
// keystream byte, and the ciphertext byte is fed back into the register.
#include <stdint.h>

#include "../core/implementation.h"
#include "../core/record.h"
#include "block_ops.h"
#include "feedback_register.h"
#include "saferplus.h"

using saferplus::core::is_valid_record;
using saferplus::modes::copy_block;
using saferplus::modes::shift_in;

extern "C" int32_t safer_cfbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t keystream[16];
  for (uint32_t i = 0; i < len; ++i) {
    safer_ecbencode(iv, keystream, ks);
    const auto c = static_cast<uint8_t>(in[i] ^ keystream[0]);
    out[i] = c;
    shift_in(iv, c);
  }
  return 0;
}

extern "C" int32_t safer_cfbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t keystream[16];
  for (uint32_t i = 0; i < len; ++i) {
    safer_ecbencode(iv, keystream, ks);
    // Read the ciphertext byte before out[i] is written: out may be in.
    const uint8_t c = in[i];
    shift_in(iv, c);
    out[i] = c ^ keystream[0];
  }
  return 0;
}

// Bulk CFB-8 encryption: the same computation without the per-byte checks,
// the register kept in a local window and written back once.
extern "C" int32_t saferplus_cfbencode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  const auto& impl = saferplus::core::active_implementation();
  saferplus::modes::SlidingRegister reg;
  uint8_t keystream[16];
  reg.load(iv);
  for (uint32_t i = 0; i < len; ++i) {
    impl.encode(reg.current(), keystream, ks);
    const auto c = static_cast<uint8_t>(in[i] ^ keystream[0]);
    out[i] = c;
    reg.append(c);
  }
  reg.store(iv);
  return 0;
}

// Bulk CFB-8 decryption. The register for every byte is made of bytes
// already known (the old register and the ciphertext), so the keystream for
// several bytes is computed at once (kBatchBlocks, a 512-bit register's
// worth where the SIMD code is built):
// window k of a batch is the register moved left by k bytes with the batch's
// first k ciphertext bytes appended. (The batching for the implementations
// without CFB decryption of their own.)
void saferplus::core::cfb_decode_n_batched(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                                           const uint8_t* ks) {
  const auto& impl = saferplus::core::active_implementation();
  constexpr size_t kBatch = saferplus::core::kBatchBlocks;
  uint8_t windows[16 * kBatch];
  for (size_t at = 0; at < len; at += kBatch) {
    const size_t m = len - at < kBatch ? len - at : kBatch;
    const uint8_t* c = in + at;
    for (size_t k = 0; k < m; ++k) {
      for (unsigned j = 0; j < 16; ++j)
        windows[16 * k + j] = k + j < 16 ? iv[k + j] : c[k + j - 16];
    }
    // Every later byte is read before an earlier one is written.
    for (unsigned j = 0; j < 16; ++j) iv[j] = m + j < 16 ? iv[m + j] : c[m + j - 16];
    impl.encode_n(windows, windows, m, ks);
    // Each ciphertext byte is read before out (which may be in) takes its place.
    for (size_t k = 0; k < m; ++k) out[at + k] = c[k] ^ windows[16 * k];
  }
}

extern "C" int32_t saferplus_cfbdecode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  saferplus::core::active_implementation().cfb_decode_n(in, out, len, iv, ks);
  return 0;
}
