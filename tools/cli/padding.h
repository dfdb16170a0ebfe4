// SPDX-License-Identifier: ISC
// PKCS#7 padding of the last decrypted block, checked in constant time: the
// check reads all sixteen bytes the same way whatever they hold and has no
// branch or table index that depends on them, so its time says nothing of
// the plaintext. Every way of being malformed gives the same one answer.
#ifndef SAFERPLUS_TOOLS_PADDING_H
#define SAFERPLUS_TOOLS_PADDING_H

#include <cstddef>
#include <cstdint>

namespace cli {

// The number of padding bytes (1 to 16) ending the block, or 0 when they
// are not a valid padding.
inline std::size_t padding_length(const std::uint8_t* last) {
  const std::uint32_t pad = last[15];
  // Nonzero unless 1 <= pad <= 16 (pad - 1 wraps for 0).
  std::uint32_t bad = (pad - 1u) >> 4;
  for (std::uint32_t i = 0; i < 16; ++i) {
    // All ones for the bytes that must equal pad: i >= 16 - pad.
    const std::uint32_t in_pad = 0u - ((15u - i - pad) >> 31);
    bad |= (last[i] ^ pad) & in_pad;
  }
  // All ones when nothing was wrong.
  const std::uint32_t good = ((bad | (0u - bad)) >> 31) - 1u;
  return pad & good;
}

}  // namespace cli

#endif
