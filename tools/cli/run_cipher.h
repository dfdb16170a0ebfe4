// SPDX-License-Identifier: ISC
// `saferplus encrypt|decrypt`: streams the input through the cipher in
// pieces of constant size, with PKCS#7 padding for ECB and CBC unless told
// otherwise, and writes the output (atomically, for a file).
#ifndef SAFERPLUS_TOOLS_RUN_CIPHER_H
#define SAFERPLUS_TOOLS_RUN_CIPHER_H

#include <string>

#include "transform.h"

namespace cli {

struct ProgressChoice {
  bool line = false;     // the progress line on standard error
  bool summary = false;  // and a summary at the end
};

// Empty paths mean standard input and output. Throws cli::Error.
void run_cipher(const CipherOptions& options, const std::string& in_path,
                const std::string& out_path, ProgressChoice progress);

}  // namespace cli

#endif
