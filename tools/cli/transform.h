// SPDX-License-Identifier: ISC
// The data path of `saferplus encrypt|decrypt`: a mode of operation over a
// key, applied in place to the data as it streams through, in either byte
// order.
#ifndef SAFERPLUS_TOOLS_TRANSFORM_H
#define SAFERPLUS_TOOLS_TRANSFORM_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "saferplus.hpp"
#include "secret.h"

namespace cli {

enum class Mode { kEcb, kCbc, kCfb, kOfb, kCtr, kCfb128, kOfb128, kEax, kGcm };

struct CipherOptions {
  bool encrypt = true;
  Mode mode = Mode::kEcb;
  SecretBytes key;  // as given, in the chosen byte order
  std::optional<saferplus::Block> iv;
  bool padding = true;  // PKCS#7, ECB and CBC only
  bool reversed = false;
  std::vector<std::uint8_t> nonce;  // EAX and GCM encryption: empty for a fresh one
  bool mode_from_frame = false;     // decryption, no --mode: the sealed frame's own
};

// Whole 16-byte blocks (ECB, CBC) rather than a byte stream.
bool is_block_mode(Mode m);

class Transform {
 public:
  virtual ~Transform() = default;
  // In place; whole blocks for ECB and CBC.
  virtual void apply(std::span<std::uint8_t> data) = 0;
};

// options.key must have a supported length and options.iv be set for every
// mode but ECB, EAX and GCM (the command line checks both). EAX and GCM are
// not transforms but sealed frames (sealed_frame.h).
std::unique_ptr<Transform> make_transform(const CipherOptions& options);

}  // namespace cli

#endif
