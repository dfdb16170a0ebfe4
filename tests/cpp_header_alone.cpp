// SPDX-License-Identifier: ISC
// A translation unit that includes the C++ header and nothing else: it must
// compile on its own.
#include "saferplus.hpp"

int saferplus_cpp_header_compiles_alone() {
  return static_cast<int>(saferplus::block_size);
}
