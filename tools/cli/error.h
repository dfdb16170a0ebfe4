// SPDX-License-Identifier: ISC
// The tool's one kind of failure: a message for standard error and an exit
// status (1 for bad data or files, 2 for a bad command line).
#ifndef SAFERPLUS_TOOLS_ERROR_H
#define SAFERPLUS_TOOLS_ERROR_H

#include <stdexcept>
#include <string>

namespace cli {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A mistake in the command line.
inline Error usage_error(const std::string& message) {
  return Error(message, 2);
}

}  // namespace cli

#endif
