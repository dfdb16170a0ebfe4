// SPDX-License-Identifier: ISC
#include "signal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace cli::signal_cleanup {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler: the name changes only while the signals are
// blocked; the width by one store of a lock-free atomic, which a handler
// may read on any thread (pin-audit's workers run while its line is drawn).
char g_path[PATH_MAX];
std::atomic<int> g_width{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_installed = false;

// Spaces over the line and the cursor back to its start, by write(2)
// alone: stdio is not for a handler, which may have interrupted it.
void wipe_line() {
  static const char kSpaces[] = "                                                                ";
  auto left = static_cast<std::size_t>(g_width.load(std::memory_order_relaxed));
  if (left == 0) return;
  ssize_t ignored = write(2, "\r", 1);
  while (left > 0) {
    const std::size_t n = left < sizeof kSpaces - 1 ? left : sizeof kSpaces - 1;
    ignored = write(2, kSpaces, n);
    if (ignored <= 0) break;
    left -= static_cast<std::size_t>(ignored);
  }
  ignored = write(2, "\r", 1);
  (void)ignored;
}

extern "C" void clean_up_and_die(int sig) {
  const int saved = errno;
  if (g_path[0] != '\0') unlink(g_path);
  wipe_line();
  errno = saved;
  // SA_RESETHAND has put the default action back and SA_NODEFER leaves the
  // signal unblocked: raising it again ends the process as it would have.
  raise(sig);
}

}  // namespace

void install() {
  if (g_installed) return;
  g_installed = true;
  for (const int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = clean_up_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

bool set_temporary(const char* path) {
  if (path == nullptr) path = "";
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_path) return false;
  std::memcpy(g_path, path, n + 1);
  return true;
}

const char* temporary() {
  return g_path;
}

void set_line_width(std::size_t width) {
  g_width.store(static_cast<int>(width), std::memory_order_relaxed);
}

Blocked::Blocked() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

Blocked::~Blocked() {
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

}  // namespace cli::signal_cleanup
