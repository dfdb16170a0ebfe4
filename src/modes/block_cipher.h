// SPDX-License-Identifier: ISC
// The block function the general modes run over. The mode code is written
// once, as templates over a cipher object with
//   encrypt(in, out)       one 16-byte block, out may be in;
//   encrypt_n(in, out, n)  n independent blocks 16 bytes apart, out may be in;
// the library instantiates it over an implementation of SAFER+ and the tests
// over a plain AES, to check the very same code against the standards'
// published vectors.
#ifndef SAFERPLUS_MODES_BLOCK_CIPHER_H
#define SAFERPLUS_MODES_BLOCK_CIPHER_H

#include <stddef.h>
#include <stdint.h>

#include "core/implementation.h"
#include "core/record.h"

namespace saferplus::modes {

// SAFER+ with one record, through one implementation, and the record's key
// length as record_length read it: 0 for a record to refuse, which the
// entry point checks (valid) before it runs anything.
struct ImplementationCipher {
  const core::Implementation& impl;
  const uint8_t* ks;
  unsigned length;

  bool valid() const { return length != 0; }
  void encrypt(const uint8_t* in, uint8_t* out) const { impl.encode(in, out, ks, length); }
  void encrypt_n(const uint8_t* in, uint8_t* out, size_t n) const {
    impl.encode_n(in, out, n, ks, length);
  }
};

// The implementation in use over the record ks, its length byte read once.
inline ImplementationCipher cipher_for(const uint8_t* ks) {
  return ImplementationCipher{core::active_implementation(), ks, core::record_length(ks)};
}

// How many keystream blocks the counter modes and CFB-128 decryption gather
// per call of encrypt_n: a whole byte-sliced batch of the widest code this
// build has (64 blocks for AVX-512, 16 for AArch64 NEON, 8 for ARMv7 NEON),
// else a few.
#if defined(SAFERPLUS_X86_SIMD)
inline constexpr size_t kKeystreamBlocks = 64;
#elif defined(SAFERPLUS_ARM_NEON) && defined(__aarch64__)
inline constexpr size_t kKeystreamBlocks = 16;
#elif defined(SAFERPLUS_ARM_NEON)
inline constexpr size_t kKeystreamBlocks = 8;
#else
inline constexpr size_t kKeystreamBlocks = 4;
#endif

}  // namespace saferplus::modes

#endif
