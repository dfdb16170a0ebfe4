// SPDX-License-Identifier: ISC
#include "kat.h"

#include <fstream>
#include <stdexcept>

namespace kat {
namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF files parse and a whitespace-only
// line becomes empty and ends a record.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The message names the record, such as "cbc.txt:12: no field IV".
const Bytes& Record::at(const std::string& name) const {
  const auto it = fields.find(name);
  if (it == fields.end()) throw std::runtime_error(where + ": no field " + name);
  return it->second;
}

// An empty string gives empty Bytes, so "Name =" yields a zero-length field.
Bytes from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd-length hex: " + hex);
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error("bad hex: " + hex);
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Lowercase, two digits per byte: {0x0a, 0xff} gives "0aff".
std::string to_hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::vector<Record> load(const std::string& name) {
  const std::string path = std::string(SAFERPLUS_TEST_DATA_DIR) + "/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Record> records;
  Record current;
  std::string line, section;
  // number counts every line, blanks and comments too, so where matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty()) {
      if (!current.fields.empty()) records.push_back(current);
      current = Record{};
      continue;
    }
    // A comment line neither ends nor opens a record.
    if (line[0] == '#') continue;
    // A header closes any open record; section then holds for all records until the next header,
    // across blank lines.
    if (line.front() == '[' && line.back() == ']') {
      if (!current.fields.empty()) records.push_back(current);
      current = Record{};
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected Name = hex");
    }
    // where and section are set only by a record's first field.
    if (current.fields.empty()) {
      current.where = name + ":" + std::to_string(number);
      current.section = section;
    }
    // A repeated name in one record replaces its earlier value.
    current.fields[trim(line.substr(0, eq))] = from_hex(trim(line.substr(eq + 1)));
  }
  // The last record is kept even without a trailing blank line.
  if (!current.fields.empty()) records.push_back(current);
  return records;
}

}  // namespace kat
