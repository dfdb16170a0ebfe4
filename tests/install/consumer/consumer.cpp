// SPDX-License-Identifier: ISC
// The installed C++ header as an outside program uses it, built with
// whatever C++ standard the compiler defaults to (C++17 or later): the known
// answer through Key, then each kind of argument the interface takes (C
// arrays, std::array, std::vector, saferplus::span from a pointer) against
// the C functions.
#include <cstdio>
#include <saferplus.hpp>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("consumer_cpp: %s WRONG\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  const std::uint8_t key[16] = {0x78, 0xae, 0x8d, 0xa8, 0x40, 0xf6, 0x12, 0x47,
                                0x13, 0x6e, 0xc7, 0x5a, 0x68, 0xa7, 0x1c, 0xae};
  const saferplus::Block in = {0x45, 0xd7, 0x7c, 0x9a, 0x65, 0x2c, 0x7e, 0xaa,
                               0xaf, 0x3b, 0x87, 0xbc, 0xfd, 0x79, 0x48, 0x25};
  const saferplus::Block want = {0x38, 0x8e, 0x5d, 0x6b, 0x3c, 0x64, 0xc7, 0x52,
                                 0x99, 0xb4, 0x94, 0xcb, 0x9f, 0x93, 0x32, 0x99};
  const saferplus::Key k(key);
  check(k.encrypt(in) == want && k.decrypt(want) == in, "known answer");

  const std::vector<std::uint8_t> key_vector(key, key + 16);
  const auto made = saferplus::Key::make(key_vector);
  std::uint8_t in_array[16];
  std::copy(in.begin(), in.end(), in_array);
  check(made && made->encrypt(in_array) == want, "key from a vector, block from a C array");
  check(!saferplus::Key::make(saferplus::span<const std::uint8_t>(key, 15)), "15-byte key refused");

  // CBC in two pieces, then back in place, against the C bulk function.
  std::vector<std::uint8_t> data(64), out(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  saferplus::CbcEncryptor cbc(k, in);
  cbc.update(saferplus::span<const std::uint8_t>(data.data(), 32),
             saferplus::span<std::uint8_t>(out.data(), 32));
  cbc.update(saferplus::span<const std::uint8_t>(data).subspan(32),
             saferplus::span<std::uint8_t>(out).subspan(32));
  std::vector<std::uint8_t> c_out(64);
  saferplus::Block c_iv = in;
  saferplus_cbcencode_n(data.data(), c_out.data(), 4, c_iv.data(), k.schedule());
  check(out == c_out && cbc.iv() == c_iv, "CBC stream");
  saferplus::CbcDecryptor(k, in).update(out);
  check(out == data, "CBC decrypted in place");

  // OFB in place over a length that is not whole blocks.
  std::vector<std::uint8_t> text(data.begin(), data.begin() + 37);
  saferplus::Ofb(k, in).update(text);
  saferplus::Ofb(k, in).update(text);
  check(std::equal(text.begin(), text.end(), data.begin()), "OFB twice");

  std::array<std::uint8_t, 32> blocks{}, enc{};
  saferplus::ecb_encrypt(k, blocks, enc);
  saferplus::ecb_decrypt(k, enc, enc);
  check(enc == blocks, "ECB round trip");

  const std::array<std::uint8_t, 6> address{};
  const std::vector<std::uint8_t> pin = {'1', '2', '3', '4'};
  std::uint8_t c_key[16];
  saferplus_bt_e22(in.data(), pin.data(), 4, address.data(), c_key);
  const saferplus::Block bt_key = saferplus::bluetooth::e22(in, pin, address);
  check(std::equal(bt_key.begin(), bt_key.end(), c_key), "E22");

  std::printf("consumer_cpp (C++ %ld): %s\n", static_cast<long>(__cplusplus),
              failures == 0 ? "known answer and interface ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
