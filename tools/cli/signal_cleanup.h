// SPDX-License-Identifier: ISC
// What a signal that ends a run leaves tidy: the temporary output file is
// removed and the progress line wiped, and then the signal takes its usual
// course (the process dies of it, with the usual exit status). SIGINT,
// SIGTERM, SIGHUP and SIGPIPE are handled; those ignored when the process
// started (as under nohup) stay ignored.
#ifndef SAFERPLUS_TOOLS_SIGNAL_CLEANUP_H
#define SAFERPLUS_TOOLS_SIGNAL_CLEANUP_H

#include <signal.h>

#include <cstddef>

namespace cli::signal_cleanup {

// Installs the handlers, once.
void install();

// The temporary file to remove (nullptr or "": none). Copied; call it only
// while the signals are Blocked, so the handler never sees half a name.
// Returns false if the name is too long to keep.
bool set_temporary(const char* path);
const char* temporary();

// The number of columns of the progress line on standard error (0: none).
// A single store: safe to call at any time.
void set_line_width(std::size_t width);

// Blocks the handled signals for its lifetime, keeping errno as the
// guarded call left it.
class Blocked {
 public:
  Blocked();
  ~Blocked();
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace cli::signal_cleanup

#endif
