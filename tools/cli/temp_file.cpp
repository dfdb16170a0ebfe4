// SPDX-License-Identifier: ISC
#include "temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "signal_cleanup.h"

namespace cli::temp_file {

// Checks the length first because set_temporary refuses a name of PATH_MAX bytes or more, and an
// unregistered file would survive a signal.
int create(std::string& pattern) {
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  signal_cleanup::install();
  // The signals stay blocked from before mkstemp until the name is stored, so no handler sees a
  // half-copied name or runs between the file's creation and its registration.
  const signal_cleanup::Blocked blocked;
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) signal_cleanup::set_temporary(pattern.c_str());
  return fd;
}

int rename_to(const std::string& to) {
  const signal_cleanup::Blocked blocked;
  // Done while blocked, so a handler cannot unlink a name that is half renamed.
  const int result = std::rename(signal_cleanup::temporary(), to.c_str());
  // The name is forgotten only on success, so after a failed rename the file can still be removed.
  if (result == 0) signal_cleanup::set_temporary(nullptr);
  return result;
}

void remove() {
  const signal_cleanup::Blocked blocked;
  const char* path = signal_cleanup::temporary();
  if (path[0] != '\0') unlink(path);
  // Cleared even when nothing was registered, so the handler finds an empty name afterwards.
  signal_cleanup::set_temporary(nullptr);
}

}  // namespace cli::temp_file
