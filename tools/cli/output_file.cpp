// SPDX-License-Identifier: ISC
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "error.h"
#include "temp_file.h"

namespace cli {
namespace {

// As the kernel resolves links, at most this many in a row.
constexpr int kMaxLinks = 40;
// The longest file name a folder takes on the usual file systems.
constexpr std::size_t kNameMax = 255;
constexpr char kTempSuffix[] = ".saferplus-XXXXXX";

// The folder part of path with its final slash; empty for a bare name.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// 0666 less the umask, as a file made by open(O_CREAT) would have.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path_.empty()) {
    file_ = stdout;
    unbuffered();
    return;
  }
  // Follow the links the name ends in; the last one may point nowhere yet.
  target_ = path_;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(target_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (links == kMaxLinks) fail(ELOOP);
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(target_.c_str(), link.data(), link.size());
    if (n < 0) fail(errno);
    if (n == 0) fail(ENOENT);
    if (static_cast<std::size_t>(n) == link.size()) fail(ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(n));
    target_ = link.front() == '/' ? link : folder_of(target_) + link;
  }
  if (target_.back() == '/') fail(EISDIR);

  struct stat st {};
  if (stat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(errno);
    mode_ = creation_mode();
    open_temporary();
    return;
  }
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
  if (S_ISREG(st.st_mode)) {
    replaces_ = true;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    open_temporary();
    return;
  }
  // A FIFO, a terminal, a device: written as it is, never replaced.
  const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    close(fd);
    fail(err);
  }
  unbuffered();
}

void OutputFile::open_temporary() {
  // .NAME.saferplus-XXXXXX beside the target, NAME shortened as far as the
  // temporary's name needs to stay within the longest name a folder takes.
  const std::string folder = folder_of(target_);
  std::string base = target_.substr(folder.size());
  const std::size_t room = kNameMax - 1 - (sizeof kTempSuffix - 1);
  if (base.size() > room) base.resize(room);
  std::string pattern = folder + "." + base + kTempSuffix;
  const int fd = temp_file::create(pattern);
  if (fd < 0 && replaces_) {
    // The file is there and may be written; it is its folder that takes no
    // new file (read-only, or a /proc or /sys one), and a file is replaced
    // only whole, through a temporary beside it.
    const int err = errno;
    throw Error("cannot write " + path_ + ": cannot create a temporary file beside it in " +
                (folder.empty() ? std::string(".") : folder) + " (" + std::strerror(err) +
                "), and the file is only replaced whole");
  }
  if (fd < 0) fail(errno);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    close(fd);
    temp_file::remove();
    fail(err);
  }
  temporary_ = true;
  unbuffered();
}

// The data comes in large pieces, and may be plaintext: written as it
// comes, with no copy left in stdio's buffer.
void OutputFile::unbuffered() {
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  if (temporary_ && !committed_) temp_file::remove();
}

void OutputFile::fail(int err) const {
  throw Error("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
              std::strerror(err));
}

void OutputFile::write(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) fail(errno);
}

void OutputFile::commit() {
  if (std::fflush(file_) != 0) fail(errno);
  if (std::ferror(file_)) fail(EIO);
  if (file_ == stdout) {
    committed_ = true;
    return;
  }
  const int fd = fileno(file_);
  if (temporary_) {
    mode_t mode = mode_;
    if (replaces_ && fchown(fd, uid_, gid_) != 0) {
      // Not ours to give away: keep the group if we may, and no set-user
      // or set-group bits on a file that has changed hands.
      if (fchown(fd, static_cast<uid_t>(-1), gid_) != 0) mode &= ~mode_t{S_ISGID};
      mode &= ~mode_t{S_ISUID};
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) fail(errno);
  }
  std::FILE* const file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) fail(errno);
  if (temporary_ && temp_file::rename_to(target_) != 0) fail(errno);
  committed_ = true;
}

}  // namespace cli
