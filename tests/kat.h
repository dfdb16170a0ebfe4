// SPDX-License-Identifier: ISC
// Reader for the known-answer files under tests/data: records of
// "Name = hex" lines separated by blank lines, '#' starting a comment line,
// and "[Section]" lines naming what the records after them are for.
#ifndef SAFERPLUS_TESTS_KAT_H
#define SAFERPLUS_TESTS_KAT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kat {

using Bytes = std::vector<std::uint8_t>;

struct Record {
  std::string where;    // file:line of the record's first field
  std::string section;  // the last [Section] before it, if any
  std::map<std::string, Bytes> fields;

  // The named field; a test fails (throws) when a record lacks it.
  const Bytes& at(const std::string& name) const;
  bool has(const std::string& name) const { return fields.count(name) != 0; }
};

// Reads tests/data/<name>; throws std::runtime_error on a malformed line.
std::vector<Record> load(const std::string& name);

// Hex text to bytes and back; from_hex throws on odd length or a bad digit.
Bytes from_hex(const std::string& hex);
std::string to_hex(const std::uint8_t* p, std::size_t n);

}  // namespace kat

#endif
