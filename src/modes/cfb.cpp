// SPDX-License-Identifier: ISC
// 8-bit cipher feedback. Every data byte costs one block encryption of the
// register; byte 0 of the result is the keystream byte, and the ciphertext
// byte is fed back into the register. The rest of that block is never
// output but is as secret as the byte used, so the block is wiped when the
// call ends. The one-call functions and the bulk ones are the same code:
// encryption through the implementation's stream where it has one,
// decryption through its batches (a call of a few bytes one block per byte),
// so a host calling safer_cfbdecode gets the byte-sliced speed without
// knowing of saferplus_cfbdecode_n.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "block_ops.h"
#include "bulk.h"
#include "core/implementation.h"
#include "core/record.h"
#include "feedback_register.h"
#include "saferplus.h"
#include "support/wipe.h"

using saferplus::core::record_length;
using saferplus::core::secure_wipe;

namespace saferplus::modes {

namespace {

// CFB-8 encryption through the implementation's stream where it has one,
// else over its one-block encryption with the register kept in a local
// window and written back once.
__attribute__((always_inline)) inline int32_t cfb_encode_n(const Implementation& impl,
                                                           const uint8_t* in, uint8_t* out,
                                                           size_t len, uint8_t* iv,
                                                           const uint8_t* ks, unsigned length) {
  if (len == 0) return 0;
  if (impl.cfb_encode_stream != nullptr) {
    impl.cfb_encode_stream(in, out, len, iv, ks, length);
    return 0;
  }
  SlidingRegister reg;
  uint8_t keystream[16];
  reg.load(iv);
  for (; len > 0; --len, ++in, ++out) {
    impl.encode(reg.current(), keystream, ks, length);
    const auto c = static_cast<uint8_t>(*in ^ keystream[0]);
    *out = c;
    reg.append(c);
  }
  reg.store(iv);
  secure_wipe(keystream, sizeof keystream);
  return 0;
}

// Bulk CFB-8 decryption where the implementation has no way of its own:
// kBatchBlocks at a time (a 512-bit register's worth where the SIMD code is
// built). Window k of a batch is the register moved left by k bytes with
// the batch's first k ciphertext bytes appended. Out of line, so that an
// implementation that does it all itself is not charged this frame too; the
// cipher comes as one object, so that every argument travels in a register.
__attribute__((noinline)) void cfb_decode_batched(const ImplementationCipher& c, const uint8_t* in,
                                                  uint8_t* out, size_t len, uint8_t* iv) {
  constexpr size_t kBatch = core::kBatchBlocks;
  uint8_t windows[16 * kBatch];
  while (len > 0) {
    const size_t m = len < kBatch ? len : kBatch;
    for (size_t k = 0; k < m; ++k) {
      for (size_t j = 0; j < 16; ++j) windows[16 * k + j] = k + j < 16 ? iv[k + j] : in[k + j - 16];
    }
    // Every later byte is read before an earlier one is written.
    for (size_t j = 0; j < 16; ++j) iv[j] = m + j < 16 ? iv[m + j] : in[m + j - 16];
    c.encrypt_n(windows, windows, m);
    // Each ciphertext byte is read before out (which may be in) takes its place.
    for (size_t k = 0; k < m; ++k) out[k] = in[k] ^ windows[16 * k];
    len -= m;
    in += m;
    out += m;
  }
  secure_wipe(windows, sizeof windows);  // the last batch's keystream blocks
}

// A few bytes one block at a time. A byte-sliced batch runs all its lanes
// however few bytes it has, so below this many bytes one block per byte is
// cheaper on every implementation: a one-byte call costs one block (about
// 680 instructions on ARMv7 and 570 on AArch64 with neon) where a batch of
// 8 or 16 lanes costs about 2350 and 1990.
constexpr size_t kFewBytes = 4;

// Out of line, with the cipher as one object, for the reasons given for
// cfb_decode_batched.
__attribute__((noinline)) void cfb_decode_bytes(const ImplementationCipher& c, const uint8_t* in,
                                                uint8_t* out, size_t len, uint8_t* iv) {
  SlidingRegister reg;
  uint8_t keystream[16];
  reg.load(iv);
  for (; len > 0; --len, ++in, ++out) {
    c.encrypt(reg.current(), keystream);
    const uint8_t byte = *in;  // read before out, which may be in, is written
    *out = static_cast<uint8_t>(byte ^ keystream[0]);
    reg.append(byte);
  }
  reg.store(iv);
  secure_wipe(keystream, sizeof keystream);
}

}  // namespace

// Bulk CFB-8 decryption. The register for every byte is made of bytes
// already known (the old register and the ciphertext), so the keystream for
// several bytes is computed at once: by the implementation itself where it
// has a way of its own (byte-sliced batches), else in the batches above.
int32_t cfb_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t len,
                     uint8_t* iv, const uint8_t* ks, unsigned length) {
  if (len == 0) return 0;  // touches nothing, the register included
  if (len < kFewBytes) {
    cfb_decode_bytes(ImplementationCipher{impl, ks, length}, in, out, len, iv);
    return 0;
  }
  if (impl.cfb_decode_n != nullptr) {
    const size_t done = impl.cfb_decode_n(in, out, len, iv, ks, length);
    len -= done;
    in += done;
    out += done;
  }
  if (len > 0) cfb_decode_batched(ImplementationCipher{impl, ks, length}, in, out, len, iv);
  return 0;
}

}  // namespace saferplus::modes

extern "C" int32_t safer_cfbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cfb_encode_n(saferplus::core::active_implementation(), in, out, len, iv,
                                        ks, length);
}

extern "C" int32_t safer_cfbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cfb_decode_n(saferplus::core::active_implementation(), in, out, len, iv,
                                        ks, length);
}

extern "C" int32_t saferplus_cfbencode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cfb_encode_n(saferplus::core::active_implementation(), in, out, len, iv,
                                        ks, length);
}

extern "C" int32_t saferplus_cfbdecode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  const unsigned length = record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::cfb_decode_n(saferplus::core::active_implementation(), in, out, len, iv,
                                        ks, length);
}
