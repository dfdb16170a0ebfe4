// `saferplus selftest`: the built-in known answers, each reported.
#ifndef SAFERPLUS_TOOLS_SELFTEST_H
#define SAFERPLUS_TOOLS_SELFTEST_H

namespace cli {

// Prints one line per known answer and a summary; returns the exit status.
int run_selftest();

}  // namespace cli

#endif
