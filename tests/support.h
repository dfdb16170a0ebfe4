// SPDX-License-Identifier: ISC
// Small helpers shared by the tests: deterministic random bytes and key
// schedules held in plain arrays.
#ifndef SAFERPLUS_TESTS_SUPPORT_H
#define SAFERPLUS_TESTS_SUPPORT_H

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "saferplus.h"

namespace support {

using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, 16>;
using Schedule = std::array<std::uint8_t, SAFERPLUS_KEY_SCHEDULE_SIZE>;

inline constexpr int kKeyLengths[] = {16, 24, 32};

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_());
    return out;
  }
  Block block() {
    Block b;
    for (auto& x : b) x = static_cast<std::uint8_t>(engine_());
    return b;
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }

 private:
  std::mt19937 engine_;
};

// The expanded key; the record's unused tail is zero.
inline Schedule schedule(const Bytes& key) {
  Schedule ks{};
  safer_init(key.data(), static_cast<std::int32_t>(key.size()), ks.data());
  return ks;
}

}  // namespace support

#endif
