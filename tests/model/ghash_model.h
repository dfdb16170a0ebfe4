// SPDX-License-Identifier: ISC
// A plain model of GHASH, the hash of GCM, written bit by bit from its
// definition: the product in GF(2^128) by shift and conditional XOR over a
// block's 128 bits (bit 0 the most significant bit of byte 0), reduced by
// R = 11100001 || 0^120 whenever a bit falls off the end.
#ifndef SAFERPLUS_TESTS_GHASH_MODEL_H
#define SAFERPLUS_TESTS_GHASH_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

using Block128 = std::array<std::uint8_t, 16>;

// X * Y in GCM's field.
Block128 gf128_multiply(const Block128& x, const Block128& y);

// y <- (y ^ X) * H for each 16-byte block X of data (data.size() a multiple
// of 16); returns the final y.
Block128 ghash(const Block128& h, Block128 y, const std::vector<std::uint8_t>& data);

}  // namespace model

#endif
