#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error.h"

namespace cli {
namespace {

std::string describe(const std::string& path) {
  return path.empty() ? "standard output" : path;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path_.empty()) {
    file_ = stdout;
    return;
  }
  const auto slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = dir + (dir.back() == '/' ? "" : "/") + "." + base + ".saferplus-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw Error("cannot write " + path_ + ": " + std::strerror(errno));
  temp_path_ = pattern;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    close(fd);
    unlink(temp_path_.c_str());
    throw Error("cannot write " + path_ + ": " + std::strerror(err));
  }
}

OutputFile::~OutputFile() {
  if (!temp_path_.empty() && !committed_) {
    if (file_ != nullptr) std::fclose(file_);
    unlink(temp_path_.c_str());
  }
}

void OutputFile::write(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    throw Error("cannot write " + describe(path_) + ": " + std::strerror(errno));
  }
}

void OutputFile::commit() {
  if (std::fflush(file_) != 0) {
    throw Error("cannot write " + describe(path_) + ": " + std::strerror(errno));
  }
  if (temp_path_.empty()) return;
  if (fsync(fileno(file_)) != 0 || std::fclose(file_) != 0) {
    file_ = nullptr;
    throw Error("cannot write " + path_ + ": " + std::strerror(errno));
  }
  file_ = nullptr;
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    throw Error("cannot write " + path_ + ": " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace cli
