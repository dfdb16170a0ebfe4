// SPDX-License-Identifier: ISC
// The one temporary file a run writes its output into, removed whatever
// ends the run: by the caller on failure, and by the handlers of
// signal_cleanup.h when a signal ends it.
#ifndef SAFERPLUS_TOOLS_TEMP_FILE_H
#define SAFERPLUS_TOOLS_TEMP_FILE_H

#include <string>

namespace cli::temp_file {

// mkstemp() on pattern (which ends in XXXXXX and is rewritten to the name
// made), the file registered for removal on those signals. Returns the
// descriptor, or -1 with errno set. At most one file at a time.
int create(std::string& pattern);

// Renames the registered file to `to` and forgets it; rename()'s result.
int rename_to(const std::string& to);

// Removes the registered file, if any.
void remove();

}  // namespace cli::temp_file

#endif
