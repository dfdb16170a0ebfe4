// Reading an option's value off the command line.
#ifndef SAFERPLUS_TOOLS_OPTION_VALUE_H
#define SAFERPLUS_TOOLS_OPTION_VALUE_H

#include <string>
#include <string_view>

#include "error.h"

namespace cli {

inline bool starts_with_dashes(std::string_view arg) {
  return arg.substr(0, 2) == "--";
}

// The value of the option at argv[i], which is the next argument; i moves
// onto it. The value is missing when there is no next argument or when the
// next one is an option itself, as is_option tells ("--key --iv ..." lacks
// the key): that is reported under the option's own name.
template <class IsOption>
std::string_view option_value(int argc, char** argv, int& i, IsOption is_option) {
  if (i + 1 >= argc || is_option(std::string_view(argv[i + 1]))) {
    throw usage_error(std::string(argv[i]) + " needs a value");
  }
  return argv[++i];
}

}  // namespace cli

#endif
