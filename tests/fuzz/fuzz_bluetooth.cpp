// SPDX-License-Identifier: ISC
// Ar and Ar' with any key and input against the plain model (Ar as the
// model's cipher with every value reversed, Ar' as its own model of the
// round-3 addition), and E22 with any PIN length: refused outside 1..16
// with nothing written, equal to the model's E22 inside. Then the batched
// functions over up to 70 lanes, each lane equal to the one-at-a-time
// function, and E22's batch refused whole, nothing written, for any lane's
// bad PIN length.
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
  // Zero-initialised, and ConsumeData copies only what is left, so on short input the trailing key
  // and input bytes stay zero.
  model::Block key{}, x{};
  in.ConsumeData(key.data(), 16);
  in.ConsumeData(x.data(), 16);

  std::uint8_t out[16];
  // Ar is checked against the model's encrypt with key and input each reversed byte for byte, and
  // with the result reversed back. For example, key byte 0 becomes byte 15 of the model key.
  saferplus_bt_ar(key.data(), x.data(), out);
  const model::Bytes lib_key(key.rbegin(), key.rend());
  model::Block reversed_x;
  std::reverse_copy(x.begin(), x.end(), reversed_x.begin());
  model::Block want = model::encrypt(lib_key, reversed_x);
  std::reverse(want.begin(), want.end());
  if (std::memcmp(out, want.data(), 16) != 0) std::abort();

  // Ar' has its own model function, which takes key and input in their given order.
  saferplus_bt_ar_prime(key.data(), x.data(), out);
  want = model::bt_ar_prime(key, x);
  if (std::memcmp(out, want.data(), 16) != 0) std::abort();

  // Lengths 0..20 reach both sides of the 1..16 rule. On short input ConsumeBytes may return fewer
  // bytes than pin_len, so validity is judged from pin_bytes.size().
  const auto pin_len = in.ConsumeIntegralInRange<std::uint32_t>(0, 20);
  const std::vector<std::uint8_t> pin_bytes = in.ConsumeBytes<std::uint8_t>(pin_len);
  // The buffer is exactly the PIN's size, so any read past it is reported. An empty PIN gives a
  // zero-length array and nothing is copied.
  std::unique_ptr<std::uint8_t[]> pin(new std::uint8_t[pin_bytes.size()]);
  if (!pin_bytes.empty()) std::memcpy(pin.get(), pin_bytes.data(), pin_bytes.size());
  std::array<std::uint8_t, 6> address{};
  in.ConsumeData(address.data(), address.size());
  std::uint8_t key_out[16];
  // The 0xEE fill shows any write made for a refused PIN length.
  std::memset(key_out, 0xEE, 16);
  const int32_t result = saferplus_bt_e22(
      x.data(), pin.get(), static_cast<std::uint32_t>(pin_bytes.size()), address.data(), key_out);
  const bool valid = !pin_bytes.empty() && pin_bytes.size() <= 16;
  // A valid PIN length must give 0 and an invalid one -1, with no other value accepted.
  if (result != (valid ? 0 : -1)) std::abort();
  if (!valid) {
    for (std::uint8_t b : key_out) {
      if (b != 0xEE) std::abort();
    }
  } else {
    want = model::bt_e22(x, pin_bytes, address);
    if (std::memcmp(key_out, want.data(), 16) != 0) std::abort();
  }

  // Up to 70 lanes. A value of 0 also runs every batched function on an empty batch.
  const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 70);
  std::vector<std::uint8_t> keys(16 * n), rands(16 * n), pins(16 * n), addresses(6 * n);
  std::vector<std::uint32_t> pin_lens(n);
  bool lengths_ok = true;
  for (std::size_t i = 0; i < n; ++i) {
    in.ConsumeData(keys.data() + 16 * i, 16);
    in.ConsumeData(rands.data() + 16 * i, 16);
    in.ConsumeData(pins.data() + 16 * i, 16);
    in.ConsumeData(addresses.data() + 6 * i, 6);
    // Mostly good lengths, so that whole batches run.
    pin_lens[i] = in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
    // Draws of 18..40 fold into 1..16 (40 becomes 1 + 40 % 16 = 9), so only draws of 0 and 17 stay
    // invalid.
    if (pin_lens[i] > 17) pin_lens[i] = 1 + pin_lens[i] % 16;
    // A single bad lane makes the whole E22 batch expected to fail.
    lengths_ok = lengths_ok && pin_lens[i] >= 1 && pin_lens[i] <= 16;
  }
  // e22 starts as 0xEE so that, for a refused batch, any lane written shows up in the final scan.
  std::vector<std::uint8_t> ar(16 * n), prime(16 * n), sres(4 * n), aco(12 * n), e21(16 * n),
      e22(16 * n, 0xEE);
  // None of these batched functions takes a PIN length, so each must return 0 for any input.
  if (saferplus_bt_ar_n(keys.data(), rands.data(), ar.data(), n) != 0 ||
      saferplus_bt_ar_prime_n(keys.data(), rands.data(), prime.data(), n) != 0 ||
      saferplus_bt_e1_n(keys.data(), rands.data(), addresses.data(), sres.data(), aco.data(), n) !=
          0 ||
      saferplus_bt_e21_n(rands.data(), addresses.data(), e21.data(), n) != 0) {
    std::abort();
  }
  const int32_t batch = saferplus_bt_e22_n(rands.data(), pins.data(), pin_lens.data(),
                                           addresses.data(), e22.data(), n);
  if (batch != (lengths_ok ? 0 : -1)) std::abort();
  // Each lane is compared with the one-at-a-time function on the same slices: 16-byte keys, rands,
  // Ar, Ar', E21 and E22 outputs, 4-byte SRES, 12-byte ACO and 6-byte addresses.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* k = keys.data() + 16 * i;
    const std::uint8_t* r = rands.data() + 16 * i;
    const std::uint8_t* a = addresses.data() + 6 * i;
    std::uint8_t one[16], one_aco[12];
    saferplus_bt_ar(k, r, one);
    if (std::memcmp(one, ar.data() + 16 * i, 16) != 0) std::abort();
    saferplus_bt_ar_prime(k, r, one);
    if (std::memcmp(one, prime.data() + 16 * i, 16) != 0) std::abort();
    // E1 writes the SRES into the first 4 bytes of one and the ACO into one_aco.
    saferplus_bt_e1(k, r, a, one, one_aco);
    if (std::memcmp(one, sres.data() + 4 * i, 4) != 0) std::abort();
    if (std::memcmp(one_aco, aco.data() + 12 * i, 12) != 0) std::abort();
    saferplus_bt_e21(r, a, one);
    if (std::memcmp(one, e21.data() + 16 * i, 16) != 0) std::abort();
    // Only a batch that succeeded has E22 lanes to compare.
    if (lengths_ok) {
      saferplus_bt_e22(r, pins.data() + 16 * i, pin_lens[i], a, one);
      if (std::memcmp(one, e22.data() + 16 * i, 16) != 0) std::abort();
    }
  }
  // After a refused batch, every byte of e22 must still be 0xEE.
  if (!lengths_ok) {
    for (std::uint8_t b : e22) {
      if (b != 0xEE) std::abort();
    }
  }
  return 0;
}
