#include "temp_file.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace cli::temp_file {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The registered name, read by the handler. It changes only while the
// signals are blocked, so the handler never sees half of a name.
char g_path[PATH_MAX];
bool g_handlers_installed = false;

extern "C" void remove_and_die(int sig) {
  if (g_path[0] != '\0') unlink(g_path);
  // SA_RESETHAND has put the default action back and SA_NODEFER leaves the
  // signal unblocked: raising it again ends the process as it would have.
  raise(sig);
}

void install_handlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  for (const int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Blocks the signals for its lifetime, keeping errno as the guarded call
// left it.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() {
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &old_, nullptr);
    errno = saved;
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

int create(std::string& pattern) {
  if (pattern.size() >= sizeof g_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  install_handlers();
  const SignalsBlocked blocked;
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) std::memcpy(g_path, pattern.c_str(), pattern.size() + 1);
  return fd;
}

int rename_to(const std::string& to) {
  const SignalsBlocked blocked;
  const int result = std::rename(g_path, to.c_str());
  if (result == 0) g_path[0] = '\0';
  return result;
}

void remove() {
  const SignalsBlocked blocked;
  if (g_path[0] != '\0') unlink(g_path);
  g_path[0] = '\0';
}

}  // namespace cli::temp_file
