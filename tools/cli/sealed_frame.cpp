// SPDX-License-Identifier: ISC
#include "sealed_frame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "error.h"
#include "input.h"
#include "output_file.h"
#include "progress.h"
#include "random_bytes.h"
#include "saferplus.hpp"
#include "saferplus_modes.h"
#include "secret.h"

namespace cli {
namespace {

std::string gcm_limit_message(const std::string& what) {
  return what + " is more than gcm seals under one nonce (64 GiB less 32 bytes, 2^36 - 32); " +
         "use --mode eax";
}

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint8_t kMagic[4] = {'S', 'P', 'A', 'E'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kFixedHeader = 7;  // magic, version, mode, nonce length

std::uint8_t mode_byte(Mode m) {
  return m == Mode::kEax ? 1 : 2;
}
const char* mode_name(std::uint8_t b) {
  return b == 1 ? "eax" : "gcm";
}

// The incremental EAX or GCM state, wiped when done.
class Aead {
 public:
  Aead(const SecretBytes& key, Mode mode, std::span<const std::uint8_t> nonce)
      : key_(std::span(key.data(), key.size())), eax_(mode == Mode::kEax) {
    const std::uint8_t* ks = key_.schedule();
    const std::int32_t r = eax_ ? saferplus_eax_init(&eax_state_, nonce.data(), nonce.size(), ks)
                                : saferplus_gcm_init(&gcm_state_, nonce.data(), nonce.size(), ks);
    if (r != 0) throw Error("the nonce was refused");
  }
  ~Aead() {
    saferplus_eax_wipe(&eax_state_);
    saferplus_gcm_wipe(&gcm_state_);
  }
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  void aad(std::span<const std::uint8_t> a) {
    check(eax_ ? saferplus_eax_aad(&eax_state_, a.data(), a.size(), key_.schedule())
               : saferplus_gcm_aad(&gcm_state_, a.data(), a.size(), key_.schedule()));
  }
  void crypt(bool encrypt, std::span<std::uint8_t> d) {
    const std::uint8_t* ks = key_.schedule();
    if (eax_) {
      check(encrypt ? saferplus_eax_encrypt(&eax_state_, d.data(), d.data(), d.size(), ks)
                    : saferplus_eax_decrypt(&eax_state_, d.data(), d.data(), d.size(), ks));
    } else {
      check(encrypt ? saferplus_gcm_encrypt(&gcm_state_, d.data(), d.data(), d.size(), ks)
                    : saferplus_gcm_decrypt(&gcm_state_, d.data(), d.data(), d.size(), ks));
    }
  }
  void final(std::uint8_t* tag) {
    check(eax_ ? saferplus_eax_final(&eax_state_, tag, kFrameTag, key_.schedule())
               : saferplus_gcm_final(&gcm_state_, tag, kFrameTag, key_.schedule()));
  }
  // In constant time, by the library.
  bool verify(const std::uint8_t* tag) {
    return (eax_ ? saferplus_eax_verify(&eax_state_, tag, kFrameTag, key_.schedule())
                 : saferplus_gcm_verify(&gcm_state_, tag, kFrameTag, key_.schedule())) == 0;
  }

 private:
  void check(std::int32_t r) const {
    if (r == 0) return;
    if (!eax_) throw Error(gcm_limit_message("the input"));
    throw Error("message too long for one nonce");
  }
  saferplus::Key key_;
  bool eax_;
  saferplus_eax_state eax_state_{};
  saferplus_gcm_state gcm_state_{};
};

void seal(const CipherOptions& o, Input& in, OutputFile& out, Progress& progress) {
  std::vector<std::uint8_t> header(kMagic, kMagic + 4);
  header.push_back(kVersion);
  header.push_back(mode_byte(o.mode));
  std::vector<std::uint8_t> nonce = o.nonce;
  if (nonce.empty()) {
    nonce.resize(o.mode == Mode::kEax ? 16 : 12);
    random_bytes(nonce.data(), nonce.size(), "a random nonce");
  }
  header.push_back(static_cast<std::uint8_t>(nonce.size()));
  header.insert(header.end(), nonce.begin(), nonce.end());
  Aead aead(o.key, o.mode, nonce);
  aead.aad(header);
  out.write(header);
  SecretBytes buffer(kChunk);
  for (;;) {
    const std::size_t got = in.read(buffer.data(), buffer.size());
    if (got == 0) break;
    progress.add(got);
    aead.crypt(true, std::span(buffer).first(got));
    out.write(std::span(buffer).first(got));
  }
  std::uint8_t tag[kFrameTag];
  aead.final(tag);
  out.write(tag);
  out.commit();
  progress.finish();
}

[[noreturn]] void truncated() {
  throw Error("truncated input: not a whole sealed frame");
}

void open_frame(const CipherOptions& o, Input& in, OutputFile& out, Progress& progress) {
  std::array<std::uint8_t, kFixedHeader + 255> header{};
  const std::size_t got_header = in.read(header.data(), kFixedHeader);
  progress.add(got_header);
  const std::size_t compared = std::min<std::size_t>(got_header, 4);
  if (!std::equal(kMagic, kMagic + compared, header.begin()) ||
      (got_header == 0 && o.mode_from_frame)) {
    if (o.mode_from_frame) {
      throw usage_error(
          "--mode is required: the input is not a sealed frame (it does not begin "
          "with SPAE)");
    }
    throw Error("not a sealed frame (it does not begin with SPAE)");
  }
  if (got_header != kFixedHeader) truncated();
  if (header[4] != kVersion) {
    throw Error("sealed frame of version " + std::to_string(header[4]) + ", this tool reads 1");
  }
  if (header[5] != 1 && header[5] != 2) {
    throw Error("sealed frame of unknown mode " + std::to_string(header[5]));
  }
  const Mode mode = header[5] == 1 ? Mode::kEax : Mode::kGcm;
  if (!o.mode_from_frame && mode != o.mode) {
    throw Error(std::string("the frame is sealed with ") + mode_name(header[5]) + ", not " +
                mode_name(mode_byte(o.mode)));
  }
  const std::size_t nonce_length = header[6];
  if (nonce_length == 0) throw Error("sealed frame with an empty nonce");
  if (in.read(header.data() + kFixedHeader, nonce_length) != nonce_length) truncated();
  progress.add(nonce_length);
  const std::size_t header_length = kFixedHeader + nonce_length;
  if (const auto size = in.size(); size && !out.holds_back() && *size > header_length &&
                                   *size - header_length > kHoldLimit + kFrameTag) {
    throw Error("frame too large to verify before writing to standard output (more than " +
                human_size(static_cast<double>(kHoldLimit)) + "): give --out FILE");
  }
  // No frame gcm sealed holds more: refused before reading it, as it can
  // only fail.
  if (const auto size = in.size();
      mode == Mode::kGcm && size && *size > header_length + kFrameTag + kGcmLimit) {
    throw Error(gcm_limit_message("the frame's ciphertext"));
  }
  Aead aead(o.key, mode, std::span(header).subspan(kFixedHeader, nonce_length));
  aead.aad(std::span(header).first(header_length));

  // buffer[0 .. pending) is what could not be decrypted yet: the last 16
  // bytes read, which may be the tag. Where the output is not held back by
  // a temporary file, the plaintext is kept in `held` until the tag is good.
  SecretBytes buffer(kChunk + kFrameTag), held;
  std::size_t pending = 0;
  for (;;) {
    const std::size_t got = in.read(buffer.data() + pending, kChunk);
    if (got == 0) break;
    progress.add(got);
    const std::size_t have = pending + got;
    const std::size_t ready = have > kFrameTag ? have - kFrameTag : 0;
    aead.crypt(false, std::span(buffer).first(ready));
    if (out.holds_back()) {
      out.write(std::span(buffer).first(ready));
    } else {
      if (held.size() + ready > kHoldLimit) {
        throw Error("frame too large to verify before writing to standard output (more than " +
                    human_size(static_cast<double>(kHoldLimit)) + "): give --out FILE");
      }
      held.insert(held.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(ready));
    }
    std::memmove(buffer.data(), buffer.data() + ready, have - ready);
    pending = have - ready;
  }
  if (pending < kFrameTag) truncated();
  if (!aead.verify(buffer.data())) {
    throw Error(
        "authentication failed: wrong key, or the data was changed or cut short; nothing "
        "written");
  }
  if (out.holds_back()) {
    out.commit();
    progress.finish();
    return;
  }
  // The line goes before the plaintext: whatever reads standard output
  // (head, less) may show it on the same terminal.
  progress.finish();
  out.write(held);
  out.commit();
}

}  // namespace

void run_sealed(const CipherOptions& o, const std::string& in_path, const std::string& out_path,
                ProgressChoice progress_choice) {
  Input in(in_path);
  // Known to be too long before a byte is read or a file made.
  if (const auto size = in.size(); o.encrypt && o.mode == Mode::kGcm && size && *size > kGcmLimit) {
    throw Error(gcm_limit_message("the input (" + human_size(static_cast<double>(*size)) + ")"));
  }
  OutputFile out(out_path);
  Progress progress(progress_choice.line, progress_choice.summary, in.size());
  if (o.encrypt) {
    seal(o, in, out, progress);
  } else {
    open_frame(o, in, out, progress);
  }
}

}  // namespace cli
