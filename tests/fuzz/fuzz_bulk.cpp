// SPDX-License-Identifier: ISC
// The bulk functions (ECB both ways, CBC both ways, CFB-8 both ways, OFB-8)
// with any key, register and data, in place or not, against the plain
// model block by block. Messages run to a few hundred blocks, so every
// implementation's whole batches, partial batches and remainders are
// reached, and pieces at fuzzer-chosen split points check that the register
// carries across calls.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "implementation_choice.h"
#include "reference_cipher.h"
#include "saferplus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Op : unsigned { kEcbEncode, kEcbDecode, kCbcEncode, kCbcDecode, kCfbEncode, kCfbDecode, kOfb };

bool is_block_mode(unsigned op) {
  return op <= kCbcDecode;
}

// One call over `count` units (blocks for the block modes, bytes otherwise).
int32_t call(unsigned op, const std::uint8_t* in, std::uint8_t* out, uint32_t count,
             std::uint8_t* iv, const std::uint8_t* ks) {
  switch (op) {
    case kEcbEncode:
      return saferplus_ecbencode_n(in, out, count, ks);
    case kEcbDecode:
      return saferplus_ecbdecode_n(in, out, count, ks);
    case kCbcEncode:
      return saferplus_cbcencode_n(in, out, count, iv, ks);
    case kCbcDecode:
      return saferplus_cbcdecode_n(in, out, count, iv, ks);
    case kCfbEncode:
      return saferplus_cfbencode_n(in, out, count, iv, ks);
    case kCfbDecode:
      return saferplus_cfbdecode_n(in, out, count, iv, ks);
    default:
      return saferplus_ofbencode_n(in, out, count, iv, ks);
  }
}

// The model's answer and final register, ECB and CBC written out from the
// model's block functions.
Bytes expected(unsigned op, const Bytes& key, model::Block& iv, const Bytes& message) {
  if (op == kCfbEncode) return model::cfb_encrypt(key, iv, message);
  if (op == kCfbDecode) return model::cfb_decrypt(key, iv, message);
  if (op == kOfb) return model::ofb(key, iv, message);
  Bytes out(message.size());
  for (std::size_t at = 0; at < message.size(); at += 16) {
    model::Block b;
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), 16, b.begin());
    model::Block r;
    if (op == kEcbEncode) {
      r = model::encrypt(key, b);
    } else if (op == kEcbDecode) {
      r = model::decrypt(key, b);
    } else if (op == kCbcEncode) {
      for (std::size_t i = 0; i < 16; ++i) b[i] ^= iv[i];
      r = model::encrypt(key, b);
      iv = r;
    } else {
      r = model::decrypt(key, b);
      for (std::size_t i = 0; i < 16; ++i) r[i] ^= iv[i];
      iv = b;
    }
    std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const unsigned op = in.ConsumeIntegralInRange<unsigned>(kEcbEncode, kOfb);
  const bool in_place = in.ConsumeBool();
  static constexpr std::size_t kKeyLengths[] = {16, 24, 32};
  const std::size_t key_length = in.PickValueInArray(kKeyLengths);
  model::Block iv0{};
  in.ConsumeData(iv0.data(), 16);
  const Bytes key = in.ConsumeBytes<std::uint8_t>(key_length);
  if (key.size() != key_length) return 0;
  const std::size_t unit = is_block_mode(op) ? 16 : 1;
  std::vector<std::size_t> splits;
  for (unsigned i = in.ConsumeIntegralInRange<unsigned>(0, 4); i > 0; --i) {
    splits.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 300));
  }
  // Short fuzz inputs stretched to a few hundred blocks by repetition: the
  // batch paths need lengths the fuzzer would rarely write out in full.
  const std::size_t repeat = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  const Bytes seed = in.ConsumeRemainingBytes<std::uint8_t>();
  Bytes message;
  for (std::size_t r = 0; r < repeat; ++r) message.insert(message.end(), seed.begin(), seed.end());
  message.resize(message.size() - message.size() % unit);
  const std::size_t units = message.size() / unit;

  std::unique_ptr<std::uint8_t[]> ks(new std::uint8_t[SAFERPLUS_KEY_SCHEDULE_SIZE]);
  if (safer_init(key.data(), static_cast<int32_t>(key_length), ks.get()) != 1) std::abort();
  // Exact-size heap buffers, so AddressSanitizer sees any access past them.
  const std::size_t n = message.size();
  std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[n]), own_out(new std::uint8_t[n]);
  std::unique_ptr<std::uint8_t[]> iv(new std::uint8_t[16]);
  if (n) std::memcpy(src.get(), message.data(), n);
  std::memcpy(iv.get(), iv0.data(), 16);
  std::uint8_t* out = in_place ? src.get() : own_out.get();

  std::size_t done = 0;
  for (std::size_t piece : splits) {
    piece = std::min(piece, units - done);
    if (call(op, src.get() + done * unit, out + done * unit, static_cast<uint32_t>(piece), iv.get(),
             ks.get()) != 0) {
      std::abort();
    }
    done += piece;
  }
  if (call(op, src.get() + done * unit, out + done * unit, static_cast<uint32_t>(units - done),
           iv.get(), ks.get()) != 0) {
    std::abort();
  }

  model::Block model_iv = iv0;
  const Bytes want = expected(op, key, model_iv, message);
  if (n && std::memcmp(out, want.data(), n) != 0) std::abort();
  if (op != kEcbEncode && op != kEcbDecode && std::memcmp(iv.get(), model_iv.data(), 16) != 0) {
    std::abort();
  }
  return 0;
}
