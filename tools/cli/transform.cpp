// SPDX-License-Identifier: ISC
#include "transform.h"

#include <algorithm>
#include <array>
#include <variant>

#include "mode_table.h"
#include "secret.h"

namespace cli {
namespace {

void reverse_blocks(std::span<std::uint8_t> data) {
  for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
    std::reverse(data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + 16));
  }
}

saferplus::Key native_key(const CipherOptions& o) {
  std::array<std::uint8_t, 32> k{};
  const std::size_t n = std::min(o.key.size(), k.size());
  for (std::size_t i = 0; i < n; ++i) k[i] = o.key[o.reversed ? n - 1 - i : i];
  struct Wiped {
    std::array<std::uint8_t, 32>& bytes;
    ~Wiped() { wipe(bytes.data(), bytes.size()); }
  } wiped{k};
  return saferplus::Key(std::span(k.data(), n));
}

saferplus::Block native_iv(const CipherOptions& o) {
  saferplus::Block iv = o.iv.value_or(saferplus::Block{});
  if (o.reversed) std::reverse(iv.begin(), iv.end());
  return iv;
}

// ECB and CBC: in the reversed order every block is turned round on its way
// in and out, and the key and IV once. CBC keeps its chain in a stream
// object of the direction asked for; ECB needs none.
class BlockTransform : public Transform {
 public:
  explicit BlockTransform(const CipherOptions& o)
      : key_(native_key(o)), reversed_(o.reversed), encrypt_(o.encrypt) {
    if (o.mode == Mode::kCbc && o.encrypt)
      chain_.emplace<saferplus::CbcEncryptor>(key_, native_iv(o));
    if (o.mode == Mode::kCbc && !o.encrypt)
      chain_.emplace<saferplus::CbcDecryptor>(key_, native_iv(o));
  }

  void apply(std::span<std::uint8_t> data) override {
    if (reversed_) reverse_blocks(data);
    if (auto* cbc = std::get_if<saferplus::CbcEncryptor>(&chain_)) {
      cbc->update(data);
    } else if (auto* cbd = std::get_if<saferplus::CbcDecryptor>(&chain_)) {
      cbd->update(data);
    } else if (encrypt_) {
      saferplus::ecb_encrypt(key_, data, data);
    } else {
      saferplus::ecb_decrypt(key_, data, data);
    }
    if (reversed_) reverse_blocks(data);
  }

 private:
  saferplus::Key key_;
  bool reversed_, encrypt_;
  std::variant<std::monostate, saferplus::CbcEncryptor, saferplus::CbcDecryptor> chain_;
};

// CFB-8, OFB-8 and the full-block streams (CTR, CFB-128, OFB-128) in the
// library's own order.
template <class Stream>
class NativeFeedback : public Transform {
 public:
  explicit NativeFeedback(const CipherOptions& o)
      : key_(native_key(o)), stream_(key_, native_iv(o)) {}
  void apply(std::span<std::uint8_t> data) override { stream_.update(data); }

 private:
  saferplus::Key key_;
  Stream stream_;
};

// CFB-8 and OFB-8 as libraries of the opposite byte order run them: their
// register, read in this library's order, moves right and takes the fed-back
// byte at the front, and their keystream byte is the last byte of this
// library's output block.
class ReversedFeedback : public Transform {
 public:
  explicit ReversedFeedback(const CipherOptions& o)
      : key_(native_key(o)), reg_(native_iv(o)), cfb_(o.mode == Mode::kCfb), encrypt_(o.encrypt) {}
  ~ReversedFeedback() override { wipe(reg_.data(), reg_.size()); }

  void apply(std::span<std::uint8_t> data) override {
    saferplus::Block block;
    for (auto& byte : data) {
      block = key_.encrypt(reg_);
      const std::uint8_t keystream = block[15];
      const std::uint8_t in = byte;
      byte = static_cast<std::uint8_t>(in ^ keystream);
      const std::uint8_t fed = !cfb_ ? keystream : encrypt_ ? byte : in;
      std::copy_backward(reg_.begin(), reg_.end() - 1, reg_.end());
      reg_[0] = fed;
    }
    wipe(block.data(), block.size());
  }

 private:
  saferplus::Key key_;
  saferplus::Block reg_;
  bool cfb_, encrypt_;
};

}  // namespace

bool is_block_mode(Mode m) {
  return mode_info(m).blocks;
}

std::unique_ptr<Transform> make_transform(const CipherOptions& o) {
  if (is_block_mode(o.mode)) return std::make_unique<BlockTransform>(o);
  // The full-block modes run in this library's order only (the command line
  // refuses the reversed one for them).
  if (o.mode == Mode::kCtr) return std::make_unique<NativeFeedback<saferplus::Ctr>>(o);
  if (o.mode == Mode::kOfb128) return std::make_unique<NativeFeedback<saferplus::Ofb128>>(o);
  if (o.mode == Mode::kCfb128 && o.encrypt)
    return std::make_unique<NativeFeedback<saferplus::Cfb128Encryptor>>(o);
  if (o.mode == Mode::kCfb128)
    return std::make_unique<NativeFeedback<saferplus::Cfb128Decryptor>>(o);
  if (o.reversed) return std::make_unique<ReversedFeedback>(o);
  if (o.mode == Mode::kOfb) return std::make_unique<NativeFeedback<saferplus::Ofb>>(o);
  if (o.encrypt) return std::make_unique<NativeFeedback<saferplus::CfbEncryptor>>(o);
  return std::make_unique<NativeFeedback<saferplus::CfbDecryptor>>(o);
}

}  // namespace cli
