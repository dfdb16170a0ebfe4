// SPDX-License-Identifier: ISC
#include "command_line.h"

#include <algorithm>

#include "error.h"

namespace cli {
namespace {

bool is_help(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// The spec named by arg ("--in", "--in=x", "-i", "-ix"), or null.
const OptionSpec* spec_for(std::string_view arg, std::span<const OptionSpec> specs) {
  for (const OptionSpec& spec : specs) {
    if (arg.substr(0, 2) == "--") {
      if (arg.substr(0, arg.find('=')) == spec.name) return &spec;
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] == spec.short_name &&
               spec.short_name != 0) {
      return &spec;
    }
  }
  return nullptr;
}

bool names_an_option(std::string_view arg, std::span<const OptionSpec> specs) {
  if (is_help(arg)) return true;
  const OptionSpec* spec = spec_for(arg, specs);
  // A short name with text after it is a value ("-io" is not "-i").
  return spec != nullptr && (arg.substr(0, 2) == "--" || arg.size() == 2);
}

// An argument no option takes. Where the command reads a file, one given
// bare most likely is that file.
[[noreturn]] void unexpected(std::string_view arg, std::span<const OptionSpec> specs) {
  std::string message = "unexpected argument " + quoted_argument(arg);
  const bool reads_files =
      std::any_of(specs.begin(), specs.end(), [](const OptionSpec& s) { return s.name == "--in"; });
  if (reads_files && message.back() == '\'') message += ": to read a file, use --in FILE";
  throw usage_error(message);
}

}  // namespace

const GivenOption* Options::find(std::string_view name) const {
  for (const GivenOption& g : given) {
    if (g.spec->name == name) return &g;
  }
  return nullptr;
}

std::optional<std::string_view> Options::value(std::string_view name) const {
  const GivenOption* g = find(name);
  if (g == nullptr) return std::nullopt;
  return g->value;
}

void Options::refuse_together(std::string_view a, std::string_view b) const {
  const GivenOption* first = find(a);
  const GivenOption* second = find(b);
  if (first == nullptr || second == nullptr) return;
  if (second < first) std::swap(first, second);
  throw usage_error(std::string(second->typed) + " given with " + std::string(first->typed));
}

Options parse_options(std::span<char* const> args, std::span<const OptionSpec> specs) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (is_help(arg)) {
      o.help = true;
      return o;
    }
    // The end of the options; no command takes anything after them.
    if (arg == "--") {
      if (i + 1 < args.size()) unexpected(args[i + 1], specs);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') unexpected(arg, specs);
    const OptionSpec* spec = spec_for(arg, specs);
    const bool is_long = arg.substr(0, 2) == "--";
    if (spec == nullptr) {
      // Only the name: whatever follows '=' may be a key.
      const std::string_view name = is_long ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
      throw usage_error("unknown option " + quoted_argument(name));
    }
    GivenOption g{spec, is_long ? arg.substr(0, arg.find('=')) : arg.substr(0, 2), {}};
    // Text attached to the name: "--in=x" or "-ix".
    std::optional<std::string_view> attached;
    if (is_long && arg.find('=') != std::string_view::npos) {
      attached = arg.substr(arg.find('=') + 1);
    } else if (!is_long && arg.size() > 2) {
      attached = arg.substr(2);
    }
    if (!spec->takes_value && attached) {
      throw usage_error(std::string(g.typed) + " takes no value");
    }
    if (spec->takes_value) {
      if (attached) {
        g.value = *attached;
      } else if (i + 1 < args.size() && !names_an_option(args[i + 1], specs)) {
        g.value = args[++i];
      } else {
        throw usage_error(std::string(g.typed) + " needs a value");
      }
    }
    if (const GivenOption* before = o.find(spec->name)) {
      throw usage_error(before->typed == g.typed
                            ? std::string(g.typed) + " given twice"
                            : std::string(g.typed) + " given with " + std::string(before->typed));
    }
    o.given.push_back(g);
  }
  return o;
}

std::string quoted_argument(std::string_view arg) {
  std::size_t hex = 0;
  for (char c : arg) {
    const bool digit = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    hex += digit ? 1 : 0;
  }
  // Built by appending: gcc 12 misreads "(" + std::string (-Wrestrict).
  if (arg.size() >= 16 && hex == arg.size()) {
    std::string hidden = "(";
    return hidden.append(std::to_string(arg.size())).append(" hex digits, not shown)");
  }
  std::string quoted(1, '\'');
  quoted.append(arg).push_back('\'');
  return quoted;
}

}  // namespace cli
