// SPDX-License-Identifier: ISC
// Block encryption and decryption with NEON, constant-time: the tables are
// looked up in registers (VTBL/VTBX on 32-byte chunks on ARMv7, TBL/TBX on
// 64-byte chunks on AArch64) from loads at fixed addresses, subkey bytes
// only ever enter vector registers, and no branch or address depends on the
// key, the data or anything in the record but its length byte.
//
// One block at a time (single calls, and the serial modes through them):
// the kernels of neon_one_block_*.h, laid out for the latency of a round
// (the state as its XOR and ADD halves; tools/neon_one_block writes them).
// The single rounds of ir and the Bluetooth functions have their own code
// (neon_round_*.h, on the layout of neon_layout.h).
// Independent blocks, and the CBC and CFB-8 decryption that has them, go
// through the byte-sliced code (neon_sliced_*.h).
//
// Everything is inlined into these entry points, which take pointers only:
// with the soft-float calling convention, a vector passed between functions
// would travel through core registers. They are kept out of line so that
// all of the constant-time code sits in functions of this namespace.
#include <stddef.h>
#include <stdint.h>

#include "core/implementation.h"
#if defined(__aarch64__)
#include "neon_block_aarch64.h"
#include "neon_round_aarch64.h"
#include "neon_sliced_aarch64.h"
#else
#include "neon_block_armv7.h"
#include "neon_round_armv7.h"
#include "neon_sliced_armv7.h"
#endif

namespace saferplus::core::neon {

// key_setup_neon.cpp
void expand_key_neon(const uint8_t* key, unsigned length, uint8_t* ks);

// n blocks in whole batches of sliced::kBatch and one partial batch, each
// batch's own code loading and storing only the blocks it has.
template <class Batch>
inline __attribute__((always_inline)) void in_batches(const uint8_t* in, uint8_t* out, size_t n,
                                                      Batch batch) {
  while (n > 0) {
    const size_t m = n < sliced::kBatch ? n : sliced::kBatch;
    batch(in, out, m);
    n -= m;
    in += 16 * m;
    out += 16 * m;
  }
}

// Internal linkage without an anonymous namespace, so that every tool sees
// the plain names saferplus::core::neon::*_neon.
__attribute__((noinline)) static void encode_neon(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  block::encode(in, out, ks, length);
}

__attribute__((noinline)) static void decode_neon(const uint8_t* in, uint8_t* out,
                                                  const uint8_t* ks, unsigned length) {
  block::decode(in, out, ks, length);
}

__attribute__((noinline)) static void encode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                                    const uint8_t* ks, unsigned length) {
  in_batches(in, out, n, [ks, length](const uint8_t* i, uint8_t* o, size_t m) {
    sliced::crypt_batch<true>(i, o, m, ks, length);
  });
}

__attribute__((noinline)) static void decode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                                    const uint8_t* ks, unsigned length) {
  in_batches(in, out, n, [ks, length](const uint8_t* i, uint8_t* o, size_t m) {
    sliced::crypt_batch<false>(i, o, m, ks, length);
  });
}

// One round and one inverse round, for ir and the Bluetooth functions.
__attribute__((noinline)) static void round_neon(uint8_t* state, const uint8_t* kp) {
  single::round(state, kp);
}

__attribute__((noinline)) static void inverse_round_neon(uint8_t* state, const uint8_t* kp) {
  single::inverse_round(state, kp);
}

// These two do the whole of their calls, remainders included.
__attribute__((noinline)) static size_t cbc_decode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                                          uint8_t* iv, const uint8_t* ks,
                                                          unsigned length) {
  in_batches(in, out, n, [iv, ks, length](const uint8_t* i, uint8_t* o, size_t m) {
    sliced::cbc_decrypt_batch(i, o, m, iv, ks, length);
  });
  return n;
}

__attribute__((noinline)) static size_t cfb_decode_n_neon(const uint8_t* in, uint8_t* out,
                                                          size_t len, uint8_t* iv,
                                                          const uint8_t* ks, unsigned length) {
  sliced::cfb_decrypt_n(in, out, len, iv, ks, length);
  return len;
}

}  // namespace saferplus::core::neon

namespace saferplus::core {

const Implementation kNeon = {.name = "neon",
                              .constant_time = true,
                              .encode = neon::encode_neon,
                              .decode = neon::decode_neon,
                              .encode_n = neon::encode_n_neon,
                              .decode_n = neon::decode_n_neon,
                              .round = neon::round_neon,
                              .inverse_round = neon::inverse_round_neon,
                              .cbc_decode_n = neon::cbc_decode_n_neon,
                              .cfb_decode_n = neon::cfb_decode_n_neon,
                              .expand_key = neon::expand_key_neon};

}  // namespace saferplus::core
