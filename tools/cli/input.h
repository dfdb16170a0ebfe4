// SPDX-License-Identifier: ISC
// The input of the tool's commands: standard input or a file, read
// without stdio's buffer (the data goes straight into the caller's, which
// is wiped).
#ifndef SAFERPLUS_TOOLS_INPUT_H
#define SAFERPLUS_TOOLS_INPUT_H

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "error.h"

namespace cli {

class Input {
 public:
  // path empty: standard input. Throws cli::Error.
  explicit Input(const std::string& path) : path_(path) {
    file_ = path.empty() ? stdin : std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw Error("cannot read " + path + ": " + std::strerror(errno));
    // Straight into the caller's buffer, which is wiped: no copy in stdio's.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~Input() {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  Input(const Input&) = delete;

  // The size of a regular file; nullopt for a pipe, a terminal, a device.
  std::optional<std::uint64_t> size() const {
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  Input& operator=(const Input&) = delete;

  // Up to n bytes; 0 at the end. The first end of file is the end, also
  // on a terminal, where more could be typed after it.
  std::size_t read(std::uint8_t* p, std::size_t n) {
    if (ended_) return 0;
    const std::size_t got = std::fread(p, 1, n, file_);
    if (got < n) {
      if (std::ferror(file_)) {
        throw Error("cannot read " + (path_.empty() ? std::string("standard input") : path_) +
                    ": " + std::strerror(errno));
      }
      ended_ = true;
    }
    return got;
  }

 private:
  std::string path_;
  std::FILE* file_;
  bool ended_ = false;
};

}  // namespace cli

#endif
