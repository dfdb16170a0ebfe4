// SPDX-License-Identifier: ISC
#include "key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error.h"

namespace cli {
namespace {

// The six characters the C locale's isspace accepts, tested directly so the trim does not depend
// on the current locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

SecretText read_key_file(const std::string& path) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  const int fd = standard_input ? 0 : open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot read " + name + ": " + std::strerror(errno));
  // One byte more than the limit is read so that a file exactly kMaxKeyFile bytes long passes,
  // while reading 4097 bytes proves the file too long.
  SecretText text(kMaxKeyFile + 1);
  std::size_t n = 0;
  int err = 0;
  while (n < text.size()) {
    const ssize_t got = read(fd, text.data() + n, text.size() - n);
    if (got == 0) break;
    // A signal that interrupts the read is retried; any other error stops the loop, and the error
    // is kept in err so the descriptor can be closed before throwing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = errno;
      break;
    }
    n += static_cast<std::size_t>(got);
  }
  // Descriptor 0 is left open; only a file opened here is closed, and that happens before either
  // throw below.
  if (!standard_input) close(fd);
  if (err != 0) throw Error("cannot read " + name + ": " + std::strerror(err));
  if (n > kMaxKeyFile) {
    throw Error("--key-file " + name + " is too long for a key (more than " +
                std::to_string(kMaxKeyFile) + " bytes)");
  }
  // Trims both ends. For "  ab\n", begin becomes 2 and n becomes 4, giving "ab". A file of only
  // white space gives empty text, because n stops at begin.
  std::size_t begin = 0;
  while (begin < n && is_space(text[begin])) ++begin;
  while (n > begin && is_space(text[n - 1])) --n;
  // The result is a fresh SecretText of just the trimmed span; the oversized read buffer is
  // released on return.
  return SecretText(text.begin() + static_cast<std::ptrdiff_t>(begin),
                    text.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace cli
