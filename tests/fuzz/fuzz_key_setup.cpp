// SPDX-License-Identifier: ISC
// Key setup with any length and any bytes, against the plain model. The key
// lives in a heap block of exactly the bytes the call may read, so the
// address sanitizer reports a read past it; the record is checked byte for
// byte, the tail the key does not own included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "implementation_choice.h"
#include "reference_cipher.h"
#include "saferplus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Mostly the supported lengths, sometimes any 32-bit value.
  static constexpr int32_t kLengths[] = {16, 24, 32, 0, 15, 17, 23, 25, 31, 33};
  const int32_t length =
      in.ConsumeBool() ? in.PickValueInArray(kLengths) : in.ConsumeIntegral<int32_t>();
  const bool supported = length == 16 || length == 24 || length == 32;
  std::vector<std::uint8_t> before = in.ConsumeBytes<std::uint8_t>(SAFERPLUS_KEY_SCHEDULE_SIZE);
  before.resize(SAFERPLUS_KEY_SCHEDULE_SIZE);
  const std::vector<std::uint8_t> key_bytes =
      in.ConsumeBytes<std::uint8_t>(supported ? static_cast<std::size_t>(length) : 0);
  if (supported && key_bytes.size() != static_cast<std::size_t>(length)) return 0;

  // Exactly the key's bytes on the heap (none at all for a refused length).
  std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[key_bytes.size()]);
  if (!key_bytes.empty()) std::memcpy(key.get(), key_bytes.data(), key_bytes.size());
  std::unique_ptr<std::uint8_t[]> ks(new std::uint8_t[SAFERPLUS_KEY_SCHEDULE_SIZE]);
  std::memcpy(ks.get(), before.data(), before.size());

  const int32_t result = safer_init(key.get(), length, ks.get());
  if (!supported) {
    if (result != 0 || std::memcmp(ks.get(), before.data(), before.size()) != 0) std::abort();
    return 0;
  }
  if (result != 1) std::abort();
  const model::Record expected = model::expand(key_bytes);
  const std::size_t written = 16 * (static_cast<std::size_t>(length) + 1);
  if (std::memcmp(ks.get(), expected.data(), written) != 0) std::abort();
  if (std::memcmp(ks.get() + written, before.data() + written, 528 - written) != 0) std::abort();
  if (ks[528] != length) std::abort();
  return 0;
}
