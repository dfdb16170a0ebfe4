// SPDX-License-Identifier: ISC
// `saferplus bt ar|ar-prime|e1|e21|e22|e3`: the Bluetooth security functions
// on named arguments, results printed in hex.
#ifndef SAFERPLUS_TOOLS_BLUETOOTH_COMMAND_H
#define SAFERPLUS_TOOLS_BLUETOOTH_COMMAND_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "secret.h"

namespace cli {

// The bt lines of the tool's usage.
std::string bluetooth_usage();

// args: the function's name and its arguments. Throws cli::Error; returns
// the exit status.
int run_bluetooth(std::span<char* const> args);

// Whether name is one of the functions bt runs ("e1").
bool is_bluetooth_function(std::string_view name);

// A BD_ADDR as a person reads it, most significant byte first:
// 7ca89b233c2d, 7c:a8:9b:23:3c:2d or 7c-a8-9b-23-3c-2d, in either case.
// The bytes in that order (7c first), or nullopt.
std::optional<SecretBytes> parse_address(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view text);

}  // namespace cli

#endif
