// SPDX-License-Identifier: ISC
// CFB-8 and OFB-8 with any key, register and data, processed in pieces at
// fuzzer-chosen split points, in place or not, against the plain model's
// one-shot output and final register. Records with a bad length byte must be
// refused with nothing written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "implementation_choice.h"
#include "reference_cipher.h"
#include "saferplus.h"

using StreamFn = int32_t (*)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                             const std::uint8_t*);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Entries are indexed by op. The model below uses ofb for both op 2 and op 3, so OFB decode is
  // expected to equal OFB encode.
  static constexpr StreamFn kFns[] = {safer_cfbencode, safer_cfbdecode, safer_ofbencode,
                                      safer_ofbdecode};
  const unsigned op = in.ConsumeIntegralInRange<unsigned>(0, 3);
  const bool in_place = in.ConsumeBool();
  static constexpr std::size_t kKeyLengths[] = {16, 24, 32};
  const std::size_t key_length = in.PickValueInArray(kKeyLengths);
  // About half the runs draw a length byte. A draw of 0, 16, 24 or 32 counts as valid and leaves
  // the schedule as safer_init built it.
  const std::uint8_t bad_length = in.ConsumeBool() ? in.ConsumeIntegral<std::uint8_t>() : 0;
  model::Block iv0{};
  in.ConsumeData(iv0.data(), 16);
  const std::vector<std::uint8_t> key = in.ConsumeBytes<std::uint8_t>(key_length);
  if (key.size() != key_length) return 0;
  std::vector<std::size_t> splits;
  for (unsigned i = in.ConsumeIntegralInRange<unsigned>(0, 6); i > 0; --i) {
    splits.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  }
  const std::vector<std::uint8_t> message = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t n = message.size();

  std::unique_ptr<std::uint8_t[]> ks(new std::uint8_t[SAFERPLUS_KEY_SCHEDULE_SIZE]);
  if (safer_init(key.data(), static_cast<int32_t>(key_length), ks.get()) != 1) std::abort();
  std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[n + 1]), own_out(new std::uint8_t[n + 1]);
  std::unique_ptr<std::uint8_t[]> iv(new std::uint8_t[16]);
  if (n) std::memcpy(src.get(), message.data(), n);
  std::memcpy(iv.get(), iv0.data(), 16);
  std::uint8_t* out = in_place ? src.get() : own_out.get();

  const bool valid = bad_length == 16 || bad_length == 24 || bad_length == 32 || bad_length == 0;
  if (!valid) {
    // Only the length byte changes and the subkeys stay as built, so refusal can come only from
    // the length check.
    ks[528] = bad_length;
    std::memset(own_out.get(), 0xEE, n + 1);
    // A refused call must return -1 and leave the register and the source unchanged.
    if (kFns[op](src.get(), out, static_cast<uint32_t>(n), iv.get(), ks.get()) != -1) std::abort();
    if (std::memcmp(iv.get(), iv0.data(), 16) != 0) std::abort();
    if (n && std::memcmp(src.get(), message.data(), n) != 0) std::abort();
    // Only own_out is scanned for 0xEE. In place, out is src, which was compared with message just
    // above.
    for (std::size_t i = 0; i < n; ++i) {
      if (own_out[i] != 0xEE) std::abort();
    }
    return 0;
  }

  std::size_t pos = 0;
  for (std::size_t piece : splits) {
    // Splits are clamped to what remains, and a final call after the loop processes the rest,
    // possibly 0 bytes.
    piece = std::min(piece, n - pos);
    if (kFns[op](src.get() + pos, out + pos, static_cast<uint32_t>(piece), iv.get(), ks.get()) !=
        0) {
      std::abort();
    }
    pos += piece;
  }
  if (kFns[op](src.get() + pos, out + pos, static_cast<uint32_t>(n - pos), iv.get(), ks.get()) !=
      0) {
    std::abort();
  }

  model::Block model_iv = iv0;
  // The model leaves its final register in model_iv. Comparing that register with the library's iv
  // checks that chaining carries over to a later call.
  const std::vector<std::uint8_t> expected = op == 0   ? model::cfb_encrypt(key, model_iv, message)
                                             : op == 1 ? model::cfb_decrypt(key, model_iv, message)
                                                       : model::ofb(key, model_iv, message);
  if (n && std::memcmp(out, expected.data(), n) != 0) std::abort();
  if (std::memcmp(iv.get(), model_iv.data(), 16) != 0) std::abort();
  return 0;
}
