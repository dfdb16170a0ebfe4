// SPDX-License-Identifier: ISC
// Random bytes from the kernel's generator, for nonces and keys.
#ifndef SAFERPLUS_TOOLS_RANDOM_BYTES_H
#define SAFERPLUS_TOOLS_RANDOM_BYTES_H

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "error.h"

namespace cli {

// n bytes at p from getrandom(2), which blocks only until the generator is
// first seeded; throws cli::Error naming `what` ("a random nonce").
inline void random_bytes(std::uint8_t* p, std::size_t n, const char* what) {
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(std::string("cannot get ") + what + ": " + std::strerror(errno));
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

}  // namespace cli

#endif
