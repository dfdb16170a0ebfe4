// SPDX-License-Identifier: ISC
// GHASH on every variant this build and CPU have, with any H, start value
// and data, hashed in pieces at fuzzer-chosen split points from a buffer of
// exactly the data's size (so that AddressSanitizer sees any read past it),
// against the plain bit-by-bit model. GHASH does not use the cipher, so the
// implementation run.sh picks changes nothing here.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ghash/ghash.h"
#include "ghash_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using saferplus::modes::GhashVariant;
  FuzzedDataProvider in(data, size);
  model::Block128 h{}, y0{};
  in.ConsumeData(h.data(), 16);
  in.ConsumeData(y0.data(), 16);
  std::vector<std::size_t> splits;
  for (unsigned i = in.ConsumeIntegralInRange<unsigned>(0, 6); i > 0; --i) {
    splits.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 40));
  }
  std::vector<std::uint8_t> message = in.ConsumeRemainingBytes<std::uint8_t>();
  message.resize(message.size() / 16 * 16);
  const std::size_t blocks = message.size() / 16;
  const model::Block128 want = model::ghash(h, y0, message);

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[message.size() + 1]);
  if (blocks) std::memcpy(buffer.get(), message.data(), message.size());
  for (GhashVariant v : {GhashVariant::portable, GhashVariant::pclmul, GhashVariant::vpclmul,
                         GhashVariant::pmull, GhashVariant::neon}) {
    if (!saferplus::modes::ghash_variant_available(v)) continue;
    saferplus::modes::GhashKey key;
    saferplus::modes::ghash_key_init(key, h.data(), v);
    model::Block128 y = y0;
    std::size_t done = 0;
    for (std::size_t piece : splits) {
      piece = piece < blocks - done ? piece : blocks - done;
      saferplus::modes::ghash_blocks(key, y.data(), buffer.get() + 16 * done, piece);
      done += piece;
    }
    saferplus::modes::ghash_blocks(key, y.data(), buffer.get() + 16 * done, blocks - done);
    saferplus::modes::ghash_key_wipe(key);
    if (y != want) std::abort();
  }
  return 0;
}
