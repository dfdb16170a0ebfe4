// SPDX-License-Identifier: ISC
// saferplus.hpp - the C++ interface to the SAFER+ library (C++17 or later).
//
// Header-only, over the C functions of saferplus.h, in the same byte order
// (the order of the SAFER+ submission test vectors; see saferplus.h).
// Byte buffers are taken as saferplus::span (saferplus_span.hpp): std::span
// in C++20, a minimal stand-in in C++17; either binds to C arrays,
// std::array, std::vector and other contiguous containers.
//
//   saferplus::Key key(key_bytes);                // 16, 24 or 32 bytes
//   saferplus::Block c = key.encrypt(block);      // one block, ECB
//   saferplus::CbcEncryptor cbc(key, iv);         // a CBC stream
//   cbc.update(plaintext, ciphertext);            // whole blocks, any number of calls
//   saferplus::Gcm gcm(key);                      // authenticated encryption (or Eax)
//   auto sealed = gcm.seal(nonce, plaintext, aad);  // ciphertext, then the tag
//   auto opened = gcm.open(nonce, sealed, aad);     // std::nullopt for a forgery
//
// A Key owns its 529-byte key-schedule record and wipes it when destroyed.
// The mode objects refer to their Key, which must outlive them, and carry
// the chaining or feedback register from one update() to the next. The Key
// constructor and update() on spans of the wrong size throw
// std::invalid_argument. A moved-from Key has no record: every operation on
// it throws std::logic_error before it touches the data, so nothing is ever
// left unencrypted in place of an answer.
#if !defined(SAFERPLUS_HPP) && __cplusplus < 201703L
#error "saferplus.hpp needs C++17 or later (e.g. -std=c++17); from C or older C++, use saferplus.h"
#elif !defined(SAFERPLUS_HPP)
#define SAFERPLUS_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

// Without the C header's short names e, l and ir, which would otherwise sit
// in every including file's global namespace (see saferplus.h).
#define SAFERPLUS_INTERNAL_NO_SHORT_NAMES
#include "saferplus.h"
#undef SAFERPLUS_INTERNAL_NO_SHORT_NAMES
#include "saferplus_bluetooth.h"
#include "saferplus_modes.h"
#include "saferplus_span.hpp"

namespace saferplus {

using Block = std::array<std::uint8_t, SAFERPLUS_BLOCK_SIZE>;
inline constexpr std::size_t block_size = SAFERPLUS_BLOCK_SIZE;

namespace detail {

inline void wipe(std::uint8_t* p, std::size_t n) noexcept {
  volatile std::uint8_t* v = p;
  for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

constexpr bool supported_key_length(std::size_t n) noexcept {
  return n == 16 || n == 24 || n == 32;
}

// The C functions' -1 (a record they refuse), which leaves the output as it
// was: with out == in, the plaintext.
inline void check_result(std::int32_t result) {
  if (result != 0) throw std::logic_error("saferplus: the key-schedule record was refused");
}

}  // namespace detail

// An expanded key: the key-schedule record, owned and wiped on destruction.
// Movable (the source is wiped), not copyable.
class Key {
 public:
  // Throws std::invalid_argument unless key has 16, 24 or 32 bytes.
  explicit Key(span<const std::uint8_t> key) {
    if (!detail::supported_key_length(key.size())) {
      throw std::invalid_argument("saferplus::Key: key must be 16, 24 or 32 bytes");
    }
    safer_init(key.data(), static_cast<std::int32_t>(key.size()), record_.data());
  }

  // The same without exceptions: std::nullopt for an unsupported length.
  static std::optional<Key> make(span<const std::uint8_t> key) noexcept {
    if (!detail::supported_key_length(key.size())) return std::nullopt;
    return Key(key, Unchecked{});
  }

  Key(Key&& other) noexcept : record_(other.record_) { other.clear(); }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      record_ = other.record_;
      other.clear();
    }
    return *this;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { clear(); }

  // The key length in bytes (16, 24 or 32); 0 for a moved-from Key.
  std::size_t size() const noexcept { return record_[SAFERPLUS_KEY_LENGTH_OFFSET]; }

  // The record, for the C functions.
  const std::uint8_t* schedule() const noexcept { return record_.data(); }

  // Throws std::logic_error for a moved-from Key, which has no record to
  // work with.
  void check_usable() const {
    if (!detail::supported_key_length(size())) {
      throw std::logic_error("saferplus::Key: used after it was moved from");
    }
  }

  // One block. Throws std::logic_error for a moved-from Key.
  Block encrypt(span<const std::uint8_t, block_size> in) const {
    check_usable();
    Block out{};
    detail::check_result(safer_ecbencode(in.data(), out.data(), schedule()));
    return out;
  }
  Block decrypt(span<const std::uint8_t, block_size> in) const {
    check_usable();
    Block out{};
    detail::check_result(safer_ecbdecode(in.data(), out.data(), schedule()));
    return out;
  }

 private:
  struct Unchecked {};
  Key(span<const std::uint8_t> key, Unchecked) noexcept {
    safer_init(key.data(), static_cast<std::int32_t>(key.size()), record_.data());
  }
  void clear() noexcept { detail::wipe(record_.data(), record_.size()); }

  std::array<std::uint8_t, SAFERPLUS_KEY_SCHEDULE_SIZE> record_{};
};

namespace detail {

using BlocksFn = std::int32_t (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint8_t*,
                                  const std::uint8_t*);

// A mode of operation over a Key with a 16-byte register carried between
// calls. Fn processes `units` (blocks when kBlockwise, else bytes). Made
// from, or updated with, a moved-from Key: std::logic_error.
template <BlocksFn Fn, bool kBlockwise>
class Stream {
 public:
  Stream(const Key& key, span<const std::uint8_t, block_size> iv) : key_(&key) {
    key.check_usable();
    std::copy(iv.begin(), iv.end(), register_.begin());
  }
  ~Stream() { wipe(register_.data(), register_.size()); }

  // Processes in into out (out.size() >= in.size(); out may be in). Block
  // modes take whole blocks only. Throws std::invalid_argument otherwise.
  void update(span<const std::uint8_t> in, span<std::uint8_t> out) {
    if (out.size() < in.size()) throw std::invalid_argument("saferplus: output shorter than input");
    if (kBlockwise && in.size() % block_size != 0) {
      throw std::invalid_argument("saferplus: CBC takes whole 16-byte blocks");
    }
    // Checked first: a refused call would leave in-place data as it was.
    key_->check_usable();
    // The C functions count in 32 bits: large spans go in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t at = 0; at < in.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, in.size() - at);
      const auto units = static_cast<std::uint32_t>(kBlockwise ? n / block_size : n);
      check_result(Fn(in.data() + at, out.data() + at, units, register_.data(), key_->schedule()));
    }
  }

  // In place.
  void update(span<std::uint8_t> data) { update(data, data); }

  // The register as it stands: the next IV to continue the stream with.
  const Block& iv() const noexcept { return register_; }

 private:
  const Key* key_;
  Block register_{};
};

}  // namespace detail

// CBC over whole blocks, chained across calls.
using CbcEncryptor = detail::Stream<saferplus_cbcencode_n, true>;
using CbcDecryptor = detail::Stream<saferplus_cbcdecode_n, true>;
// 8-bit CFB and OFB over any number of bytes, the register carried across calls.
using CfbEncryptor = detail::Stream<saferplus_cfbencode_n, false>;
using CfbDecryptor = detail::Stream<saferplus_cfbdecode_n, false>;
using Ofb = detail::Stream<saferplus_ofbencode_n, false>;  // encrypts and decrypts

namespace detail {

using EcbFn = std::int32_t (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t,
                               const std::uint8_t*);

inline void ecb(EcbFn fn, const Key& key, span<const std::uint8_t> in, span<std::uint8_t> out) {
  if (in.size() % block_size != 0 || out.size() < in.size()) {
    throw std::invalid_argument("saferplus: ECB takes whole 16-byte blocks");
  }
  key.check_usable();  // before any call: a refused one leaves in-place data as it was
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t at = 0; at < in.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, in.size() - at);
    check_result(fn(in.data() + at, out.data() + at, static_cast<std::uint32_t>(n / block_size),
                    key.schedule()));
  }
}

}  // namespace detail

// ECB over whole blocks (in.size() a multiple of 16, out.size() >= in.size();
// out may be in). Throws std::invalid_argument otherwise, and
// std::logic_error for a moved-from Key.
inline void ecb_encrypt(const Key& key, span<const std::uint8_t> in, span<std::uint8_t> out) {
  detail::ecb(saferplus_ecbencode_n, key, in, out);
}

inline void ecb_decrypt(const Key& key, span<const std::uint8_t> in, span<std::uint8_t> out) {
  detail::ecb(saferplus_ecbdecode_n, key, in, out);
}

// ---- The general modes (saferplus_modes.h) ----

namespace detail {

template <class State, std::int32_t (*Init)(State*, const std::uint8_t*),
          std::int32_t (*Crypt)(State*, const std::uint8_t*, std::uint8_t*, std::size_t,
                                const std::uint8_t*),
          void (*Wipe)(State*)>
class Stream128 {
 public:
  Stream128(const Key& key, span<const std::uint8_t, block_size> iv) : key_(&key) {
    key.check_usable();
    Init(&state_, iv.data());
  }
  ~Stream128() { Wipe(&state_); }
  Stream128(const Stream128&) = delete;
  Stream128& operator=(const Stream128&) = delete;

  // Any number of bytes, the stream carried across calls (out.size() >=
  // in.size(); out may be in). Throws std::invalid_argument otherwise.
  void update(span<const std::uint8_t> in, span<std::uint8_t> out) {
    if (out.size() < in.size()) throw std::invalid_argument("saferplus: output shorter than input");
    key_->check_usable();
    check_result(Crypt(&state_, in.data(), out.data(), in.size(), key_->schedule()));
  }
  void update(span<std::uint8_t> data) { update(data, data); }

 private:
  const Key* key_;
  State state_{};
};

}  // namespace detail

// CTR (the 16-byte counter block counting over all its bits), CFB-128 and
// OFB-128, over any number of bytes per update. Secrecy only: for new data
// use Eax or Gcm.
using Ctr = detail::Stream128<saferplus_ctr_state, saferplus_ctr_init, saferplus_ctr_crypt,
                              saferplus_ctr_wipe>;  // encrypts and decrypts
using Cfb128Encryptor = detail::Stream128<saferplus_cfb128_state, saferplus_cfb128_init,
                                          saferplus_cfb128_encrypt, saferplus_cfb128_wipe>;
using Cfb128Decryptor = detail::Stream128<saferplus_cfb128_state, saferplus_cfb128_init,
                                          saferplus_cfb128_decrypt, saferplus_cfb128_wipe>;
using Ofb128 = detail::Stream128<saferplus_ofb128_state, saferplus_ofb128_init,
                                 saferplus_ofb128_crypt, saferplus_ofb128_wipe>;

// CMAC over a message given in any number of updates; tags of 4..16 bytes
// (std::invalid_argument otherwise). finish() and verify() end the message:
// afterwards the object throws std::logic_error.
class Cmac {
 public:
  explicit Cmac(const Key& key) : key_(&key) {
    key.check_usable();
    detail::check_result(saferplus_cmac_init(&state_, key.schedule()));
  }
  ~Cmac() { saferplus_cmac_wipe(&state_); }
  Cmac(const Cmac&) = delete;
  Cmac& operator=(const Cmac&) = delete;

  void update(span<const std::uint8_t> data) {
    key_->check_usable();
    if (saferplus_cmac_update(&state_, data.data(), data.size(), key_->schedule()) != 0) {
      throw std::logic_error("saferplus::Cmac: the message has been finished");
    }
  }

  std::vector<std::uint8_t> finish(std::size_t tag_size = SAFERPLUS_CMAC_MAX_TAG) {
    check_tag_size(tag_size);
    key_->check_usable();
    std::vector<std::uint8_t> tag(tag_size);
    if (ended_ || saferplus_cmac_final(&state_, tag.data(), tag.size(), key_->schedule()) != 0) {
      throw std::logic_error("saferplus::Cmac: the message has been finished");
    }
    ended_ = true;
    return tag;
  }

  // Whether tag is the message's tag, compared in constant time, over the
  // tag_size bytes (4..16) the caller's protocol fixes: the whole 16 by
  // default. A tag of any other length throws std::invalid_argument (the
  // message stays open), so whoever supplies the tag cannot shorten the
  // check by sending fewer bytes.
  bool verify(span<const std::uint8_t> tag, std::size_t tag_size = SAFERPLUS_CMAC_MAX_TAG) {
    check_tag_size(tag_size);
    if (tag.size() != tag_size) {
      throw std::invalid_argument("saferplus::Cmac: tag of the wrong size");
    }
    key_->check_usable();
    if (ended_) throw std::logic_error("saferplus::Cmac: the message has been finished");
    ended_ = true;
    return saferplus_cmac_verify(&state_, tag.data(), tag.size(), key_->schedule()) == 0;
  }

 private:
  static void check_tag_size(std::size_t n) {
    if (n < SAFERPLUS_CMAC_MIN_TAG || n > SAFERPLUS_CMAC_MAX_TAG) {
      throw std::invalid_argument("saferplus::Cmac: tags have 4 to 16 bytes");
    }
  }

  const Key* key_;
  saferplus_cmac_state state_{};
  bool ended_ = false;  // after finish() or verify()
};

// Authenticated encryption with associated data: Eax and Gcm. The sealed
// form is the ciphertext followed by the tag (tag_size() bytes, 12..16).
// open() gives std::nullopt for any message, AAD or nonce that was changed:
// no plaintext of a forgery is ever released (the C library reads the
// ciphertext once, so not even of one changed during the call). Never seal
// two messages with one nonce under one key.
//
// Every call takes the message before the associated data (aad), which is
// optional (none is the empty one), in the order of the Python and Java
// bindings, Tink and libsodium.
class Aead {
 public:
  virtual ~Aead() = default;

  virtual std::size_t tag_size() const noexcept = 0;

  // The primitives: in to out (out.size() >= in.size(); out may be in), the
  // tag to or from tag (tag.size() == tag_size()). decrypt() returns false
  // on a bad tag, with zeros in out's first in.size() bytes. Throw
  // std::invalid_argument for sizes they cannot take (a GCM nonce must not
  // be empty) and std::logic_error for a moved-from Key.
  void encrypt(span<const std::uint8_t> nonce, span<const std::uint8_t> in, span<std::uint8_t> out,
               span<std::uint8_t> tag, span<const std::uint8_t> aad = {}) const {
    seal_to(nonce, in, out, tag, aad);
  }
  bool decrypt(span<const std::uint8_t> nonce, span<const std::uint8_t> in,
               span<const std::uint8_t> tag, span<std::uint8_t> out,
               span<const std::uint8_t> aad = {}) const {
    return open_to(nonce, in, tag, out, aad);
  }

  std::vector<std::uint8_t> seal(span<const std::uint8_t> nonce, span<const std::uint8_t> plaintext,
                                 span<const std::uint8_t> aad = {}) const {
    std::vector<std::uint8_t> sealed(plaintext.size() + tag_size());
    span<std::uint8_t> all(sealed.data(), sealed.size());
    seal_to(nonce, plaintext, all.first(plaintext.size()), all.subspan(plaintext.size()), aad);
    return sealed;
  }

  std::optional<std::vector<std::uint8_t> > open(span<const std::uint8_t> nonce,
                                                 span<const std::uint8_t> sealed,
                                                 span<const std::uint8_t> aad = {}) const {
    if (sealed.size() < tag_size()) return std::nullopt;
    const std::size_t n = sealed.size() - tag_size();
    std::vector<std::uint8_t> plain(n);
    if (!open_to(nonce, sealed.first(n), sealed.subspan(n),
                 span<std::uint8_t>(plain.data(), plain.size()), aad)) {
      return std::nullopt;
    }
    return plain;
  }

 protected:
  Aead() = default;
  Aead(const Aead&) = default;
  Aead& operator=(const Aead&) = default;

 private:
  // What encrypt() and decrypt() run, in the same order; the public calls
  // are not virtual so that their defaults hold whatever the static type.
  virtual void seal_to(span<const std::uint8_t> nonce, span<const std::uint8_t> in,
                       span<std::uint8_t> out, span<std::uint8_t> tag,
                       span<const std::uint8_t> aad) const = 0;
  virtual bool open_to(span<const std::uint8_t> nonce, span<const std::uint8_t> in,
                       span<const std::uint8_t> tag, span<std::uint8_t> out,
                       span<const std::uint8_t> aad) const = 0;
};

namespace detail {

using SealFn = decltype(&saferplus_gcm_seal);
using OpenFn = decltype(&saferplus_gcm_open);

template <SealFn Seal, OpenFn Open, bool kNonceMayBeEmpty>
class AeadMode final : public Aead {
 public:
  // Throws std::invalid_argument unless tag_size is 12..16.
  explicit AeadMode(const Key& key, std::size_t tag_size = SAFERPLUS_AEAD_MAX_TAG)
      : key_(&key), tag_size_(tag_size) {
    if (tag_size < SAFERPLUS_AEAD_MIN_TAG || tag_size > SAFERPLUS_AEAD_MAX_TAG) {
      throw std::invalid_argument("saferplus: authentication tags have 12 to 16 bytes");
    }
    key.check_usable();
  }

  std::size_t tag_size() const noexcept override { return tag_size_; }

 private:
  void seal_to(span<const std::uint8_t> nonce, span<const std::uint8_t> in, span<std::uint8_t> out,
               span<std::uint8_t> tag, span<const std::uint8_t> aad) const override {
    check(nonce, in.size(), out.size(), tag.size());
    check_result(Seal(nonce.data(), nonce.size(), aad.data(), aad.size(), in.data(), out.data(),
                      in.size(), tag.data(), tag.size(), key_->schedule()));
  }

  bool open_to(span<const std::uint8_t> nonce, span<const std::uint8_t> in,
               span<const std::uint8_t> tag, span<std::uint8_t> out,
               span<const std::uint8_t> aad) const override {
    check(nonce, in.size(), out.size(), tag.size());
    return Open(nonce.data(), nonce.size(), aad.data(), aad.size(), in.data(), out.data(),
                in.size(), tag.data(), tag.size(), key_->schedule()) == 0;
  }

  void check(span<const std::uint8_t> nonce, std::size_t in, std::size_t out,
             std::size_t tag) const {
    if (!kNonceMayBeEmpty && nonce.empty()) {
      throw std::invalid_argument("saferplus::Gcm: the nonce must not be empty");
    }
    if (out < in) throw std::invalid_argument("saferplus: output shorter than input");
    if (tag != tag_size_) throw std::invalid_argument("saferplus: tag of the wrong size");
    // GCM's limit per message: 2^36 - 32 bytes (only reachable with 64-bit sizes).
    if (!kNonceMayBeEmpty && static_cast<std::uint64_t>(in) > (std::uint64_t{1} << 36) - 32) {
      throw std::invalid_argument("saferplus::Gcm: message too long for one nonce");
    }
    key_->check_usable();
  }

  const Key* key_;
  std::size_t tag_size_;
};

}  // namespace detail

// EAX: nonces of any length; GCM: nonces of at least one byte (12 is the
// recommended length). Both refer to their Key, which must outlive them.
using Eax = detail::AeadMode<saferplus_eax_seal, saferplus_eax_open, true>;
using Gcm = detail::AeadMode<saferplus_gcm_seal, saferplus_gcm_open, false>;

// The Bluetooth security functions, every value in the byte order of the
// Bluetooth Core sample data (see saferplus_bluetooth.h).
namespace bluetooth {

using Address = span<const std::uint8_t, 6>;
using Bytes16 = span<const std::uint8_t, block_size>;

struct E1Result {
  std::array<std::uint8_t, 4> sres;
  std::array<std::uint8_t, 12> aco;
};

inline Block ar(Bytes16 key, Bytes16 in) noexcept {
  Block out{};
  saferplus_bt_ar(key.data(), in.data(), out.data());
  return out;
}

inline Block ar_prime(Bytes16 key, Bytes16 in) noexcept {
  Block out{};
  saferplus_bt_ar_prime(key.data(), in.data(), out.data());
  return out;
}

inline E1Result e1(Bytes16 key, Bytes16 rand, Address address) noexcept {
  E1Result r{};
  saferplus_bt_e1(key.data(), rand.data(), address.data(), r.sres.data(), r.aco.data());
  return r;
}

inline Block e21(Bytes16 rand, Address address) noexcept {
  Block out{};
  saferplus_bt_e21(rand.data(), address.data(), out.data());
  return out;
}

// Throws std::invalid_argument unless the PIN has 1 to 16 bytes.
inline Block e22(Bytes16 rand, span<const std::uint8_t> pin, Address address) {
  if (pin.empty() || pin.size() > 16) {
    throw std::invalid_argument("saferplus::bluetooth::e22: the PIN must be 1 to 16 bytes");
  }
  Block out{};
  saferplus_bt_e22(rand.data(), pin.data(), static_cast<std::uint32_t>(pin.size()), address.data(),
                   out.data());
  return out;
}

inline Block e3(Bytes16 key, Bytes16 rand, span<const std::uint8_t, 12> cof) noexcept {
  Block out{};
  saferplus_bt_e3(key.data(), rand.data(), cof.data(), out.data());
  return out;
}

}  // namespace bluetooth

}  // namespace saferplus

#endif  // SAFERPLUS_HPP
