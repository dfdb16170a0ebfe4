// SPDX-License-Identifier: ISC
// The library's implementations as the tool reports and runs them.
#ifndef SAFERPLUS_TOOLS_IMPLEMENTATIONS_H
#define SAFERPLUS_TOOLS_IMPLEMENTATIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "saferplus_implementation.h"

namespace cli {

struct Implementation {
  std::uint32_t index;
  std::string name;
  std::uint32_t flags;
};

// Every implementation this CPU can run, the best last.
inline std::vector<Implementation> runnable_implementations() {
  std::vector<Implementation> out;
  for (std::uint32_t i = 0; i < saferplus_implementation_count(); ++i) {
    const std::uint32_t flags = saferplus_implementation_flags(i);
    if ((flags & SAFERPLUS_IMPLEMENTATION_RUNS) != 0) {
      out.push_back({i, saferplus_implementation_name(i), flags});
    }
  }
  return out;
}

// "constant-time", or what is not.
inline std::string timing_of(std::uint32_t flags) {
  if ((flags & SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME) == 0) {
    return "not constant-time: table lookups depend on key and data";
  }
  if ((flags & SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME_ROUNDS) == 0) {
    return "constant-time, but ir and the Bluetooth functions look up tables";
  }
  return "constant-time";
}

// Runs one implementation for as long as it lives, then the one before.
class UsingImplementation {
 public:
  explicit UsingImplementation(std::uint32_t index) : before_(saferplus_implementation_active()) {
    saferplus_implementation_use(index);
  }
  ~UsingImplementation() { saferplus_implementation_use(before_); }
  UsingImplementation(const UsingImplementation&) = delete;
  UsingImplementation& operator=(const UsingImplementation&) = delete;

 private:
  std::uint32_t before_;
};

}  // namespace cli

#endif
