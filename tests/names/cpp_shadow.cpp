// SPDX-License-Identifier: ISC
// Built with -Wshadow -Werror: the C++ header puts none of e, l and ir in
// the global namespace, so ordinary local names do not shadow them, and a
// name of the file's own does not collide with them.
#include <stdexcept>

#include "saferplus.hpp"
#include "saferplus_span.hpp"

static const int ir = 1;

int saferplus_names_cpp_shadow();
int saferplus_names_cpp_shadow() {
  const int l = static_cast<int>(saferplus::block_size);
  try {
    const saferplus::Key key(std::vector<std::uint8_t>(3));
    return 0;
  } catch (const std::exception& e) {
    return ir + l + e.what()[0];
  }
}
