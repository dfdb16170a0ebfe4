// SPDX-License-Identifier: ISC
// Including saferplus.h after saferplus.hpp still declares the short names.
#include "saferplus.hpp"
// (It must not be skipped as already seen.)
#include "saferplus.h"

int saferplus_names_cpp_then_c(std::uint8_t* state, const std::uint8_t* keypair);
int saferplus_names_cpp_then_c(std::uint8_t* state, const std::uint8_t* keypair) {
  ::ir(state, keypair);
  return ::e[1] + ::l[45];
}
