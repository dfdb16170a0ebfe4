// SPDX-License-Identifier: ISC
// ECB and CBC with any record content, valid length byte or not, against the
// plain model; in place or not, out aliasing iv or not.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "implementation_choice.h"
#include "reference_cipher.h"
#include "saferplus.h"

namespace {

// Copies n bytes into a new heap array of exactly n bytes, so a sanitizer reports any library
// access past the end of the buffer. The caller owns the returned array.
std::unique_ptr<std::uint8_t[]> heap_copy(const std::uint8_t* p, std::size_t n) {
  std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[n]);
  std::memcpy(b.get(), p, n);
  return b;
}

// Copies exactly 16 bytes from p, so p must have at least 16 readable bytes.
model::Block to_block(const std::uint8_t* p) {
  model::Block b;
  std::memcpy(b.data(), p, 16);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Values 0 and 1 are ECB encode and decode, 2 and 3 are CBC encode and decode. Both switch
  // statements below follow this numbering.
  const unsigned op = in.ConsumeIntegralInRange<unsigned>(0, 3);
  const unsigned alias = in.ConsumeIntegralInRange<unsigned>(0, 2);  // none, out=in, out=iv
  static constexpr std::uint8_t kLengths[] = {16, 24, 32};
  // Values 0..2 index kLengths. A value of 3 leaves byte 528 as the input gave it, so it may be
  // any byte.
  const int length_choice = in.ConsumeIntegralInRange<int>(0, 3);
  std::uint8_t block_in[16] = {}, iv_in[16] = {};
  in.ConsumeData(block_in, 16);
  in.ConsumeData(iv_in, 16);
  std::vector<std::uint8_t> record = in.ConsumeBytes<std::uint8_t>(SAFERPLUS_KEY_SCHEDULE_SIZE);
  // On short input ConsumeBytes returns fewer bytes, and resize pads the rest with zeros.
  record.resize(SAFERPLUS_KEY_SCHEDULE_SIZE);
  // Most runs get a supported length byte over arbitrary subkeys; the rest
  // keep whatever byte the input gave.
  if (length_choice < 3) record[528] = kLengths[length_choice];
  // Only 16, 24 and 32 count as valid. A length byte of 0 or 20, for example, expects the call to
  // be refused.
  const std::uint8_t length = record[528];
  const bool valid = length == 16 || length == 24 || length == 32;

  auto ks = heap_copy(record.data(), record.size());
  auto src = heap_copy(block_in, 16);
  auto iv = heap_copy(iv_in, 16);
  // The 0xEE fill lets the out_before comparison catch a refused call that writes anything.
  std::unique_ptr<std::uint8_t[]> own_out(new std::uint8_t[16]);
  std::memset(own_out.get(), 0xEE, 16);
  const bool cbc = op >= 2;
  std::uint8_t* out = own_out.get();
  // With alias 1 the output overwrites the source block. With alias 2 it overwrites the IV, but
  // only for CBC, because ECB takes no IV and keeps own_out.
  if (alias == 1) out = src.get();
  if (alias == 2 && cbc) out = iv.get();
  // Snapshot of whatever out points at (0xEE bytes, the input block or the IV), used when the call
  // must be refused.
  std::uint8_t out_before[16];
  std::memcpy(out_before, out, 16);

  int32_t result = 0;
  switch (op) {
    case 0:
      result = safer_ecbencode(src.get(), out, ks.get());
      break;
    case 1:
      result = safer_ecbdecode(src.get(), out, ks.get());
      break;
    case 2:
      result = safer_cbcencode(src.get(), out, iv.get(), ks.get());
      break;
    default:
      result = safer_cbcdecode(src.get(), out, iv.get(), ks.get());
      break;
  }
  // The schedule is input only, so a change to any byte aborts for every op.
  if (std::memcmp(ks.get(), record.data(), record.size()) != 0) std::abort();  // never written
  if (!valid) {
    // A refused call must return -1 and leave out, iv and src untouched. Because out may alias src
    // or iv, these checks together cover every buffer the call could write.
    if (result != -1 || std::memcmp(out, out_before, 16) != 0) std::abort();
    if (std::memcmp(iv.get(), iv_in, 16) != 0 || std::memcmp(src.get(), block_in, 16) != 0)
      std::abort();
    return 0;
  }
  // With a valid length byte, success must be exactly 0.
  if (result != 0) std::abort();

  model::Block expected;
  // Expected values are built from block_in and iv_in, not from src and iv, because those may have
  // been overwritten through aliasing.
  const model::Block x = to_block(block_in), v = to_block(iv_in);
  switch (op) {
    case 0:
      expected = model::encrypt_record(record.data(), x);
      break;
    case 1:
      expected = model::decrypt_record(record.data(), x);
      break;
    // CBC encryption XORs the plaintext with the IV and then encrypts the result with the record.
    case 2: {
      model::Block mixed;
      for (unsigned i = 0; i < 16; ++i) mixed[i] = static_cast<std::uint8_t>(x[i] ^ v[i]);
      expected = model::encrypt_record(record.data(), mixed);
      break;
    }
    // CBC decryption decrypts first and then XORs the result with the IV.
    default:
      expected = model::decrypt_record(record.data(), x);
      for (unsigned i = 0; i < 16; ++i) expected[i] = static_cast<std::uint8_t>(expected[i] ^ v[i]);
      break;
  }
  if (std::memcmp(out, expected.data(), 16) != 0) std::abort();
  // When out is the IV buffer, that buffer holds the result, so the unchanged-IV check applies
  // only in the other cases.
  if (out != iv.get() && std::memcmp(iv.get(), iv_in, 16) != 0) std::abort();  // iv only read
  return 0;
}
