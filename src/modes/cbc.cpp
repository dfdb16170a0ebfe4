// SPDX-License-Identifier: ISC
// Cipher block chaining, one block per call. The chaining value is the
// caller's: iv is only read, and the caller passes each ciphertext block as
// the iv of the next.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "block_ops.h"
#include "bulk.h"
#include "core/block.h"
#include "core/implementation.h"
#include "core/record.h"
#include "saferplus.h"
#include "support/wipe.h"

using saferplus::core::decode_block;
using saferplus::core::encode_block;
using saferplus::core::record_length;
using saferplus::core::secure_wipe;
using saferplus::modes::copy_block;
using saferplus::modes::xor_block;

// A local scratch block rather than module storage: calls may overlap. It
// holds P XOR IV both ways (what E encrypts, what D gives back: the
// plaintext itself for a zero IV), so it is wiped before return.
extern "C" int32_t safer_cbcencode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  uint8_t scratch[16];
  xor_block(scratch, in, iv);
  encode_block(scratch, out, ks, length);
  secure_wipe(scratch, sizeof scratch);
  return 0;
}

extern "C" int32_t safer_cbcdecode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                   const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  uint8_t scratch[16];
  decode_block(in, scratch, ks, length);
  xor_block(out, iv, scratch);  // out may be iv
  secure_wipe(scratch, sizeof scratch);
  return 0;
}

namespace saferplus::modes {

namespace {

// CBC encryption over the implementation's one-block encryption. Out of
// line, so that the implementations with a chain of their own are not
// charged this frame; the cipher comes as one object, so that every
// argument travels in a register.
__attribute__((noinline)) void cbc_encode_loop(const ImplementationCipher& c, const uint8_t* in,
                                               uint8_t* out, size_t nblocks, uint8_t* iv) {
  uint8_t x[16];
  for (; nblocks > 0; --nblocks, in += 16, out += 16) {
    xor_block(x, in, iv);
    c.encrypt(x, iv);
    copy_block(out, iv);
  }
  secure_wipe(x, sizeof x);  // the last P XOR IV, as in safer_cbcencode
}

}  // namespace

int32_t cbc_encode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                     uint8_t* iv, const uint8_t* ks, unsigned length) {
  if (nblocks == 0) return 0;
  if (impl.cbc_encode_n != nullptr) {
    impl.cbc_encode_n(in, out, nblocks, iv, ks, length);
  } else {
    cbc_encode_loop(ImplementationCipher{impl, ks, length}, in, out, nblocks, iv);
  }
  return 0;
}

// Decryption has no chain to wait for: blocks are decrypted several at a
// time, then each XORed with the ciphertext before it. The ciphertext is
// copied aside first, since out may be in. Out of line, so that an
// implementation that does it all itself (byte-sliced batches) is not
// charged this one's frame as well; the cipher comes as one object, so
// that every argument travels in a register.
namespace {

__attribute__((noinline)) void cbc_decode_batched(const ImplementationCipher& c, const uint8_t* in,
                                                  uint8_t* out, size_t nblocks, uint8_t* iv) {
  constexpr size_t kBatch = core::kBatchBlocks;
  uint8_t cipher[16 * kBatch];
  while (nblocks > 0) {
    const size_t m = nblocks < kBatch ? nblocks : kBatch;
    for (size_t k = 0; k < m; ++k) copy_block(cipher + 16 * k, in + 16 * k);
    c.impl.decode_n(cipher, out, m, c.ks, c.length);
    xor_block(out, out, iv);
    for (size_t k = 1; k < m; ++k) xor_block(out + 16 * k, out + 16 * k, cipher + 16 * (k - 1));
    copy_block(iv, cipher + 16 * (m - 1));
    nblocks -= m;
    in += 16 * m;
    out += 16 * m;
  }
}

}  // namespace

int32_t cbc_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                     uint8_t* iv, const uint8_t* ks, unsigned length) {
  if (impl.cbc_decode_n != nullptr && nblocks > 0) {
    const size_t done = impl.cbc_decode_n(in, out, nblocks, iv, ks, length);
    nblocks -= done;
    in += 16 * done;
    out += 16 * done;
  }
  if (nblocks > 0) cbc_decode_batched(ImplementationCipher{impl, ks, length}, in, out, nblocks, iv);
  return 0;
}

}  // namespace saferplus::modes

// Bulk CBC: chained over nblocks, iv updated to the last ciphertext block.
extern "C" int32_t saferplus_cbcencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cbc_encode_n(saferplus::core::active_implementation(), in, out, nblocks,
                                        iv, ks, length);
}

extern "C" int32_t saferplus_cbcdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                         uint8_t* iv, const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cbc_decode_n(saferplus::core::active_implementation(), in, out, nblocks,
                                        iv, ks, length);
}
