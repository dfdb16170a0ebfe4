// SPDX-License-Identifier: ISC
#include "plain_aes.h"

namespace model {
namespace {

std::uint8_t xtime(std::uint8_t a) {
  // Multiplies by x: shift left, and if the top bit falls out, reduce with 0x1b; e.g. 0x80 gives
  // 0x1b and 0x57 gives 0xae.
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0));
}

std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  // Shift-and-add product: each set bit of b adds the current a, which is doubled by xtime once
  // per step; the loop ends when b has no bits left, after at most 8 steps.
  for (; b != 0; b = static_cast<std::uint8_t>(b >> 1), a = xtime(a)) {
    if ((b & 1) != 0) r = static_cast<std::uint8_t>(r ^ a);
  }
  return r;
}

// The multiplicative inverse (0 for 0) followed by the affine map.
std::uint8_t sbox(std::uint8_t x) {
  std::uint8_t inv = 0;
  // Searches all 255 nonzero values; for x = 0 no c gives a product of 1, so inv stays 0.
  for (unsigned c = 1; c < 256; ++c) {
    if (gf_multiply(x, static_cast<std::uint8_t>(c)) == 1) inv = static_cast<std::uint8_t>(c);
  }
  auto rotl = [](std::uint8_t v, unsigned n) {
    // n is only 1 to 4, so the shift count 8 - n stays within range.
    return static_cast<std::uint8_t>((v << n) | (v >> (8 - n)));
  };
  return static_cast<std::uint8_t>(inv ^ rotl(inv, 1) ^ rotl(inv, 2) ^ rotl(inv, 3) ^ rotl(inv, 4) ^
                                   0x63);
}

const std::array<std::uint8_t, 256>& sbox_table() {
  // The function-local static builds the table once on first use, so the 256 x 255 search runs a
  // single time.
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x) t[x] = sbox(static_cast<std::uint8_t>(x));
    return t;
  }();
  return table;
}

}  // namespace

PlainAes::PlainAes(const std::vector<std::uint8_t>& key) {
  const auto& s = sbox_table();
  // 4, 6 or 8 key words give 10, 12 or 14 rounds; w holds four words per round key, e.g. 44 words
  // for a 16-byte key.
  const std::size_t nk = key.size() / 4, rounds = nk + 6;
  std::vector<std::array<std::uint8_t, 4>> w(4 * (rounds + 1));
  for (std::size_t i = 0; i < nk; ++i) {
    for (unsigned j = 0; j < 4; ++j) w[i][j] = key[4 * i + j];
  }
  std::uint8_t rcon = 1;
  for (std::size_t i = nk; i < w.size(); ++i) {
    std::array<std::uint8_t, 4> t = w[i - 1];
    if (i % nk == 0) {
      // RotWord then SubWord, with the round constant in the first byte only; rcon doubles in the
      // field each time: 1, 2, 4, ..., 0x80, 0x1b.
      t = {static_cast<std::uint8_t>(s[t[1]] ^ rcon), s[t[2]], s[t[3]], s[t[0]]};
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (auto& b : t) b = s[b];
    }
    for (unsigned j = 0; j < 4; ++j) w[i][j] = static_cast<std::uint8_t>(w[i - nk][j] ^ t[j]);
  }
  round_keys_.resize(rounds + 1);
  for (std::size_t r = 0; r <= rounds; ++r) {
    for (unsigned c = 0; c < 4; ++c) {
      // Round key r is words 4r to 4r + 3, laid out column by column to match the state's byte
      // order.
      for (unsigned j = 0; j < 4; ++j) round_keys_[r][4 * c + j] = w[4 * r + c][j];
    }
  }
}

std::array<std::uint8_t, 16> PlainAes::encrypt(const std::array<std::uint8_t, 16>& in) const {
  const auto& s = sbox_table();
  // state[4 * c + r]: row r of column c, the input's byte order.
  std::array<std::uint8_t, 16> st = in;
  auto add_round_key = [&](std::size_t r) {
    for (unsigned i = 0; i < 16; ++i) st[i] = static_cast<std::uint8_t>(st[i] ^ round_keys_[r][i]);
  };
  const std::size_t rounds = round_keys_.size() - 1;
  add_round_key(0);
  for (std::size_t round = 1; round <= rounds; ++round) {
    for (auto& b : st) b = s[b];
    std::array<std::uint8_t, 16> shifted;
    for (unsigned c = 0; c < 4; ++c) {
      // ShiftRows: row r moves left by r columns, so output column c takes row r from column c + r
      // (mod 4).
      for (unsigned r = 0; r < 4; ++r) shifted[4 * c + r] = st[4 * ((c + r) % 4) + r];
    }
    st = shifted;
    // The last round skips MixColumns.
    if (round != rounds) {
      for (unsigned c = 0; c < 4; ++c) {
        const std::uint8_t a0 = st[4 * c], a1 = st[4 * c + 1], a2 = st[4 * c + 2],
                           a3 = st[4 * c + 3];
        // MixColumns with coefficients 2, 3, 1, 1, rotated by one for each row; xtime(a) ^ a is
        // 3a.
        st[4 * c] = static_cast<std::uint8_t>(xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3);
        st[4 * c + 1] = static_cast<std::uint8_t>(a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3);
        st[4 * c + 2] = static_cast<std::uint8_t>(a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3);
        st[4 * c + 3] = static_cast<std::uint8_t>(xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3));
      }
    }
    add_round_key(round);
  }
  return st;
}

}  // namespace model
