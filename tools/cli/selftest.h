// SPDX-License-Identifier: ISC
// `saferplus selftest`: known answers for every mode in both byte orders
// and for the Bluetooth functions, on every implementation this CPU runs.
#ifndef SAFERPLUS_TOOLS_SELFTEST_H
#define SAFERPLUS_TOOLS_SELFTEST_H

#include <span>

namespace cli {

// Prints one line per implementation and a summary; returns the exit status.
int run_selftest(std::span<char* const> args);

}  // namespace cli

#endif
