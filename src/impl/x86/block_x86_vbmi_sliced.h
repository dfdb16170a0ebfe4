// SPDX-License-Identifier: ISC
// The AVX-512 VBMI implementation's byte-sliced batches of 64 blocks, for
// its bulk paths. length is the record's key length (read and checked by
// the caller); out may be in.
#ifndef SAFERPLUS_CORE_BLOCK_X86_VBMI_SLICED_H
#define SAFERPLUS_CORE_BLOCK_X86_VBMI_SLICED_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::core {

inline constexpr size_t kVbmiBatchBlocks = 64;
inline constexpr size_t kVbmiBatchBytes = 16 * kVbmiBatchBlocks;

// `batches` batches of 64 independent blocks.
void encode_batches_vbmi(const uint8_t* in, uint8_t* out, size_t batches, const uint8_t* ks,
                         unsigned length);
void decode_batches_vbmi(const uint8_t* in, uint8_t* out, size_t batches, const uint8_t* ks,
                         unsigned length);

// CBC decryption of the whole batches among n blocks, iv updated to the
// last ciphertext block decrypted; returns the number of blocks done.
size_t cbc_decode_vbmi(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                       unsigned length);

// CFB-8 decryption of all len bytes, iv updated; returns len.
size_t cfb_decode_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks,
                       unsigned length);

}  // namespace saferplus::core

#endif
