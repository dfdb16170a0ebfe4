#include "run_cipher.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "error.h"
#include "output_file.h"
#include "padding.h"
#include "progress.h"
#include "secret.h"

namespace cli {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

class Input {
 public:
  explicit Input(const std::string& path) : path_(path) {
    file_ = path.empty() ? stdin : std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw Error("cannot read " + path + ": " + std::strerror(errno));
    // Straight into the caller's buffer, which is wiped: no copy in stdio's.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~Input() {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  Input(const Input&) = delete;

  // The size of a regular file; nullopt for a pipe, a terminal, a device.
  std::optional<std::uint64_t> size() const {
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  Input& operator=(const Input&) = delete;

  // Up to n bytes; 0 at the end. The first end of file is the end, also
  // on a terminal, where more could be typed after it.
  std::size_t read(std::uint8_t* p, std::size_t n) {
    if (ended_) return 0;
    const std::size_t got = std::fread(p, 1, n, file_);
    if (got < n) {
      if (std::ferror(file_)) {
        throw Error("cannot read " + (path_.empty() ? std::string("standard input") : path_) +
                    ": " + std::strerror(errno));
      }
      ended_ = true;
    }
    return got;
  }

 private:
  std::string path_;
  std::FILE* file_;
  bool ended_ = false;
};

}  // namespace

void run_cipher(const CipherOptions& o, const std::string& in_path, const std::string& out_path,
                ProgressChoice progress_choice) {
  Input in(in_path);
  OutputFile out(out_path);
  Progress progress(progress_choice.line, progress_choice.summary, in.size());
  const auto transform = make_transform(o);
  const bool blocks = is_block_mode(o.mode);
  const bool unpad = blocks && o.padding && !o.encrypt;

  // buffer[0 .. pending) carries what could not be processed yet: a partial
  // block, and when unpadding, the last whole block until the input ends.
  SecretBytes buffer(kChunk + 32);
  std::size_t pending = 0, total = 0;
  for (;;) {
    const std::size_t got = in.read(buffer.data() + pending, kChunk);
    if (got == 0) break;
    total += got;
    progress.add(got);
    const std::size_t have = pending + got;
    std::size_t ready = blocks ? have / 16 * 16 : have;
    if (unpad && ready == have) ready -= 16;  // hold back the block that may be padding
    transform->apply(std::span(buffer).first(ready));
    out.write(std::span(buffer).first(ready));
    std::memmove(buffer.data(), buffer.data() + ready, have - ready);
    pending = have - ready;
  }

  if (blocks && o.encrypt && o.padding) {
    const auto pad = static_cast<std::uint8_t>(16 - pending);
    std::memset(buffer.data() + pending, pad, pad);
    pending = 16;
  }
  if (unpad && total == 0) throw Error("empty input: padded ciphertext is at least one block");
  if (blocks && pending % 16 != 0) throw Error("input is not a whole number of 16-byte blocks");
  transform->apply(std::span(buffer).first(pending));
  if (unpad) {
    // pending is 16 here: the last block.
    const std::size_t pad = padding_length(buffer.data());
    if (pad == 0) throw Error("bad padding");
    pending -= pad;
  }
  out.write(std::span(buffer).first(pending));
  out.commit();
  progress.finish();
}

}  // namespace cli
