// SPDX-License-Identifier: ISC
// `saferplus speed`: how fast each implementation this CPU runs does key
// setup, one block, CFB-8 and the bulk modes, for each key length.
#ifndef SAFERPLUS_TOOLS_SPEED_H
#define SAFERPLUS_TOOLS_SPEED_H

#include <span>

namespace cli {

// Prints the table; returns the exit status. Throws cli::Error.
int run_speed(std::span<char* const> args);

}  // namespace cli

#endif
