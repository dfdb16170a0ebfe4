// SPDX-License-Identifier: ISC
// Hex text to bytes and back, for the command line.
#ifndef SAFERPLUS_TOOLS_HEX_H
#define SAFERPLUS_TOOLS_HEX_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "secret.h"

namespace cli {

// The value of a hex digit in either case, or -1: no branch and no table
// depends on the character (key text is secret).
inline int hex_digit(unsigned char c) {
  const int d = c - '0';           // '0'..'9' -> 0..9
  const int a = (c | 0x20) - 'a';  // 'a'..'f', 'A'..'F' -> 0..5
  const int is_digit = ~((d | (9 - d)) >> 31);
  const int is_letter = ~((a | (5 - a)) >> 31);
  return (d & is_digit) | ((a + 10) & is_letter) | ~(is_digit | is_letter);
}

// Decodes 2 * n digits of text into n bytes at out, every digit the same
// way; returns a negative number if any character was not a digit.
inline int decode_hex(const char* text, std::size_t n, std::uint8_t* out) {
  int bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = hex_digit(static_cast<unsigned char>(text[2 * i]));
    const int lo = hex_digit(static_cast<unsigned char>(text[2 * i + 1]));
    bad |= hi | lo;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return bad;
}

// Digits in either case, an even number of them, nothing else; nullopt
// otherwise. The bytes may be key material: they are kept as secrets, and
// whether the text was valid is the only thing decided on them.
inline std::optional<SecretBytes> parse_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  SecretBytes out(text.size() / 2);
  if (decode_hex(text.data(), out.size(), out.data()) < 0) return std::nullopt;
  return out;
}

// Hex digits of bytes that may be secret (keys, Bluetooth results):
// computed, not looked up.
inline char hex_char(unsigned n) {
  // '0' + n, and 39 more ('a' - '0' - 10) where n > 9.
  return static_cast<char>('0' + n + (((9u - n) >> 8) & 39u));
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    s += hex_char(b >> 4u);
    s += hex_char(b & 15u);
  }
  return s;
}

}  // namespace cli

#endif
