// SPDX-License-Identifier: ISC
// A plain AES encryption (FIPS-197), for the tests only: the general modes
// are defined for any 128-bit block cipher, and their published known
// answers are for AES, so the tests run the library's mode code and the
// model's modes over this block function to check them against those
// answers. Written for clarity (the S-box computed from its definition, the
// rounds laid out as the standard describes them), not for speed or
// constant time. Keys of 16, 24 or 32 bytes.
#ifndef SAFERPLUS_TESTS_PLAIN_AES_H
#define SAFERPLUS_TESTS_PLAIN_AES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

class PlainAes {
 public:
  explicit PlainAes(const std::vector<std::uint8_t>& key);
  std::array<std::uint8_t, 16> encrypt(const std::array<std::uint8_t, 16>& in) const;

 private:
  std::vector<std::array<std::uint8_t, 16>> round_keys_;
};

}  // namespace model

#endif
