// SPDX-License-Identifier: ISC
// A key given in a file (--key-file), so it stays out of the process list.
#ifndef SAFERPLUS_TOOLS_KEY_FILE_H
#define SAFERPLUS_TOOLS_KEY_FILE_H

#include <cstddef>
#include <string>

#include "secret.h"

namespace cli {

// Longer than any key written out in hex with some spacing: past it, the
// file is not a key file.
inline constexpr std::size_t kMaxKeyFile = 4096;

// The file's text with the white space around it taken off ("-": standard
// input). Read with read(2) into memory that is wiped, so no copy of the
// key stays in a stdio buffer. Throws cli::Error (status 1).
SecretText read_key_file(const std::string& path);

}  // namespace cli

#endif
