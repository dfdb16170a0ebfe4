// SPDX-License-Identifier: ISC
#include "ghash_model.h"

namespace model {

namespace {

bool bit(const Block128& b, unsigned i) {
  // Bit i in GCM's order: i = 0 is the top bit (0x80) of byte 0, and i = 9 is the 0x40 bit of byte
  // 1.
  return ((b[i / 8] >> (7 - i % 8)) & 1) != 0;
}

// V >> 1 in GCM's bit order: every bit moves one place towards bit 127.
Block128 shift_right(const Block128& v) {
  Block128 r{};
  for (unsigned i = 0; i < 16; ++i) {
    r[i] = static_cast<std::uint8_t>(v[i] >> 1);
    // The low bit of the previous byte carries into this byte's top bit, and byte 0 takes a zero.
    if (i > 0 && (v[i - 1] & 1) != 0) r[i] |= 0x80;
  }
  return r;
}

}  // namespace

Block128 gf128_multiply(const Block128& x, const Block128& y) {
  Block128 z{};
  Block128 v = y;
  for (unsigned i = 0; i < 128; ++i) {
    if (bit(x, i)) {
      for (unsigned j = 0; j < 16; ++j) z[j] ^= v[j];
    }
    // The carry has to be read before the shift drops bit 127; when it is set, XOR-ing 0xE1 into
    // byte 0 reduces by R.
    const bool carry = bit(v, 127);
    v = shift_right(v);
    if (carry) v[0] ^= 0xE1;
  }
  return z;
}

Block128 ghash(const Block128& h, Block128 y, const std::vector<std::uint8_t>& data) {
  // A trailing partial block of fewer than 16 bytes is skipped, so callers pad the data first.
  for (std::size_t off = 0; off + 16 <= data.size(); off += 16) {
    for (unsigned j = 0; j < 16; ++j) y[j] ^= data[off + j];
    y = gf128_multiply(y, h);
  }
  return y;
}

}  // namespace model
