// SPDX-License-Identifier: ISC
#include "run_cipher.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "error.h"
#include "input.h"
#include "mode_table.h"
#include "output_file.h"
#include "padding.h"
#include "progress.h"
#include "sealed_frame.h"
#include "secret.h"

namespace cli {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

void run_cipher(const CipherOptions& o, const std::string& in_path, const std::string& out_path,
                ProgressChoice progress_choice) {
  if (mode_info(o.mode).sealed) {
    run_sealed(o, in_path, out_path, progress_choice);
    return;
  }
  Input in(in_path);
  OutputFile out(out_path);
  Progress progress(progress_choice.line, progress_choice.summary, in.size());
  const auto transform = make_transform(o);
  const bool blocks = is_block_mode(o.mode);
  const bool unpad = blocks && o.padding && !o.encrypt;

  // buffer[0 .. pending) carries what could not be processed yet: a partial
  // block, and when unpadding, the last whole block until the input ends.
  SecretBytes buffer(kChunk + 32);
  std::size_t pending = 0, total = 0, written = 0;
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
    written += ready;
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
    if (pad == 0 && written > 0 && !out.holds_back()) {
      // A stream cannot take back what it was given: say so, and how to
      // have nothing of a failed run.
      throw Error("bad padding; the " + std::to_string(written) +
                  " bytes before the last block are already written (with --out FILE a "
                  "failed run writes nothing)");
    }
    if (pad == 0) throw Error("bad padding");
    pending -= pad;
  }
  out.write(std::span(buffer).first(pending));
  out.commit();
  progress.finish();
}

}  // namespace cli
