// SPDX-License-Identifier: ISC
// `saferplus mac`: the CMAC tag of a file or stream, or its check.
#ifndef SAFERPLUS_TOOLS_MAC_COMMAND_H
#define SAFERPLUS_TOOLS_MAC_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_cipher.h"
#include "secret.h"

namespace cli {

// Prints the first tag_length bytes of the tag in hex; or, given verify
// (tag_length bytes, as the caller checked), prints nothing and returns 0 if
// it is the tag (compared in constant time), else throws "tag does not
// match" (status 1). in_path empty: standard input. Throws cli::Error.
int run_mac(const SecretBytes& key, const std::string& in_path, std::size_t tag_length,
            const std::optional<std::vector<std::uint8_t>>& verify, ProgressChoice progress);

}  // namespace cli

#endif
