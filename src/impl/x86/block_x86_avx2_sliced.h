// SPDX-License-Identifier: ISC
// The AVX2 implementation's byte-sliced batches of 32 blocks, for its bulk
// paths. length is the record's key length (read and checked by the
// caller); out may be in.
#ifndef SAFERPLUS_CORE_BLOCK_X86_AVX2_SLICED_H
#define SAFERPLUS_CORE_BLOCK_X86_AVX2_SLICED_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::core {

// A batch: 32 blocks, or the keystream for 32 bytes of CFB-8.
inline constexpr size_t kAvx2BatchBlocks = 32;

// n independent blocks in batches of 32, the last one partial: only the
// caller's blocks are read and written.
void encode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                         unsigned length);
void decode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                         unsigned length);

// CBC decryption of all n blocks, iv updated to the last ciphertext block;
// returns n.
size_t cbc_decode_avx2(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                       unsigned length);

// CFB-8 decryption of all len bytes, iv updated; returns len.
size_t cfb_decode_avx2(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks,
                       unsigned length);

}  // namespace saferplus::core

#endif
