// SPDX-License-Identifier: ISC
#include "mac_command.h"

#include <cstdio>
#include <span>

#include "error.h"
#include "hex.h"
#include "input.h"
#include "progress.h"
#include "saferplus.hpp"

namespace cli {

int run_mac(const SecretBytes& key, const std::string& in_path, std::size_t tag_length,
            const std::optional<std::vector<std::uint8_t>>& verify,
            ProgressChoice progress_choice) {
  Input in(in_path);
  // in.size() is a total only for a regular file; for a pipe or terminal the progress has none.
  Progress progress(progress_choice.line, progress_choice.summary, in.size());
  const saferplus::Key k(std::span(key.data(), key.size()));
  saferplus::Cmac cmac(k);
  // The data goes through in 64 KiB pieces held in wiped memory, so memory use stays the same
  // whatever the input's size.
  SecretBytes buffer(64 * 1024);
  for (;;) {
    const std::size_t got = in.read(buffer.data(), buffer.size());
    if (got == 0) break;
    progress.add(got);
    cmac.update(std::span(buffer).first(got));
  }
  progress.finish();
  // With a tag to check, the library compares it over tag_length bytes and nothing is printed.
  if (verify) {
    if (!cmac.verify(*verify, tag_length)) throw Error("tag does not match");
    return 0;
  }
  const auto tag = cmac.finish(tag_length);
  std::printf("%s\n", to_hex(tag).c_str());
  return 0;
}

}  // namespace cli
