// Hex text to bytes and back, for the command line.
#ifndef SAFERPLUS_TOOLS_HEX_H
#define SAFERPLUS_TOOLS_HEX_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "secret.h"

namespace cli {

// Digits in either case, an even number of them, nothing else; nullopt
// otherwise. The bytes may be key material: they are kept as secrets.
inline std::optional<SecretBytes> parse_hex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  SecretBytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace cli

#endif
