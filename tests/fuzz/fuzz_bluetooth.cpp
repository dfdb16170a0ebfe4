// Ar and Ar' with any key and input against the plain model (Ar as the
// model's cipher with every value reversed, Ar' as its own model of the
// round-3 addition), and E22 with any PIN length: refused outside 1..16
// with nothing written, equal to the model's E22 inside.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "implementation_choice.h"
#include "reference_cipher.h"
#include "saferplus_bluetooth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  model::Block key{}, x{};
  in.ConsumeData(key.data(), 16);
  in.ConsumeData(x.data(), 16);

  std::uint8_t out[16];
  saferplus_bt_ar(key.data(), x.data(), out);
  const model::Bytes lib_key(key.rbegin(), key.rend());
  model::Block reversed_x;
  std::reverse_copy(x.begin(), x.end(), reversed_x.begin());
  model::Block want = model::encrypt(lib_key, reversed_x);
  std::reverse(want.begin(), want.end());
  if (std::memcmp(out, want.data(), 16) != 0) std::abort();

  saferplus_bt_ar_prime(key.data(), x.data(), out);
  want = model::bt_ar_prime(key, x);
  if (std::memcmp(out, want.data(), 16) != 0) std::abort();

  const auto pin_len = in.ConsumeIntegralInRange<std::uint32_t>(0, 20);
  const std::vector<std::uint8_t> pin_bytes = in.ConsumeBytes<std::uint8_t>(pin_len);
  std::unique_ptr<std::uint8_t[]> pin(new std::uint8_t[pin_bytes.size()]);
  if (!pin_bytes.empty()) std::memcpy(pin.get(), pin_bytes.data(), pin_bytes.size());
  std::array<std::uint8_t, 6> address{};
  in.ConsumeData(address.data(), address.size());
  std::uint8_t key_out[16];
  std::memset(key_out, 0xEE, 16);
  const int32_t result = saferplus_bt_e22(
      x.data(), pin.get(), static_cast<std::uint32_t>(pin_bytes.size()), address.data(), key_out);
  const bool valid = !pin_bytes.empty() && pin_bytes.size() <= 16;
  if (result != (valid ? 0 : -1)) std::abort();
  if (!valid) {
    for (std::uint8_t b : key_out) {
      if (b != 0xEE) std::abort();
    }
  } else {
    want = model::bt_e22(x, pin_bytes, address);
    if (std::memcmp(key_out, want.data(), 16) != 0) std::abort();
  }
  return 0;
}
