// SPDX-License-Identifier: ISC
// `saferplus encrypt|decrypt --mode eax|gcm`: authenticated encryption in a
// sealed frame.
//
//   offset  size  field
//   0       4     magic "SPAE" (53 50 41 45)
//   4       1     version, 1
//   5       1     mode: 1 EAX, 2 GCM
//   6       1     nonce length N (1..255; written as 16 for EAX, 12 for GCM)
//   7       N     nonce
//   7+N     L     ciphertext, as long as the plaintext
//   7+N+L   16    tag
//
// The header (bytes 0 .. 7+N) is the associated data, so a change anywhere
// in the frame fails the tag. Encryption streams in constant memory.
// Decryption releases no plaintext before the tag is verified: into a
// regular file it streams into the temporary file and renames it into
// place only after the tag is good; to standard output (or a FIFO or
// device) it holds the plaintext in memory, up to kHoldLimit bytes, and
// refuses a larger frame (a two-pass verify would read the input twice,
// and what is written would then not be what was verified if the input
// changed in between).
#ifndef SAFERPLUS_TOOLS_SEALED_FRAME_H
#define SAFERPLUS_TOOLS_SEALED_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "run_cipher.h"
#include "transform.h"

namespace cli {

inline constexpr std::size_t kHoldLimit = std::size_t{64} << 20;
inline constexpr std::size_t kFrameTag = 16;
// The most GCM encrypts under one nonce: 2^32 - 2 blocks of counter.
inline constexpr std::uint64_t kGcmLimit = (std::uint64_t{1} << 36) - 32;

// Empty paths mean standard input and output. Throws cli::Error; a bad tag
// is "authentication failed" and nothing is written. With
// options.mode_from_frame, decryption takes the mode the frame records.
// GCM refuses an input (or a frame) larger than kGcmLimit at once where its
// size is known.
void run_sealed(const CipherOptions& options, const std::string& in_path,
                const std::string& out_path, ProgressChoice progress);

}  // namespace cli

#endif
