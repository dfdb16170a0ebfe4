// SPDX-License-Identifier: ISC
// The options of one command, read off the command line: --name value,
// --name=value, and for the few options with a short form, -x value and
// -xvalue. Values are views into argv, never copied (a key given on the
// command line stays where it already is).
#ifndef SAFERPLUS_TOOLS_COMMAND_LINE_H
#define SAFERPLUS_TOOLS_COMMAND_LINE_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionSpec {
  std::string_view name;  // "--in"
  char short_name = 0;    // 'i', or 0 for none
  bool takes_value = false;
};

struct GivenOption {
  const OptionSpec* spec;
  std::string_view typed;  // as written, without any "=value": "-i", "--in"
  std::string_view value;  // empty for an option without one
};

class Options {
 public:
  // --help or -h came before anything wrong: the caller prints its usage.
  bool help = false;

  const GivenOption* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // The value of an option given, or nullopt.
  std::optional<std::string_view> value(std::string_view name) const;
  // Throws a usage error naming both if a and b were both given.
  void refuse_together(std::string_view a, std::string_view b) const;

  std::vector<GivenOption> given;  // in the order given
};

// Parses args against specs. Throws a usage error for an unknown option,
// one given twice, a value missing (no next argument, or the next is one of
// these options) or given to an option that takes none, and any argument
// that is not an option ("unexpected argument 'x'", with a hint at --in
// FILE where specs have it). "--" ends the options. A value is taken as
// it is, dashes and all, unless it is the name of one of these options.
Options parse_options(std::span<char* const> args, std::span<const OptionSpec> specs);

// An argument for a message: as typed, unless it may be key material (a
// long run of hex digits), which is never echoed.
std::string quoted_argument(std::string_view arg);

}  // namespace cli

#endif
