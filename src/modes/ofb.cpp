// SPDX-License-Identifier: ISC
// 8-bit output feedback: the keystream byte itself is fed back, so the
// keystream does not depend on the data and encoding equals decoding. As
// in CFB-8, the block each byte comes from is wiped when the call ends, and
// so is the copy of the register (keystream bytes, each one a plaintext byte
// XOR its ciphertext byte). The one-call functions and the bulk one are the
// same code, through the implementation's stream where it has one.
#include <stddef.h>
#include <stdint.h>

#include "block_ops.h"
#include "bulk.h"
#include "core/implementation.h"
#include "core/record.h"
#include "feedback_register.h"
#include "saferplus.h"
#include "support/wipe.h"

namespace saferplus::modes {

// OFB-8 through the implementation's stream where it has one, else over
// its one-block encryption with the register kept in a local window.
namespace {

__attribute__((always_inline)) inline int32_t ofb_n(const Implementation& impl, const uint8_t* in,
                                                    uint8_t* out, size_t len, uint8_t* iv,
                                                    const uint8_t* ks, unsigned length) {
  if (len == 0) return 0;
  if (impl.ofb_stream != nullptr) {
    impl.ofb_stream(in, out, len, iv, ks, length);
    return 0;
  }
  SlidingRegister reg;
  uint8_t keystream[16];
  reg.load(iv);
  for (; len > 0; --len, ++in, ++out) {
    impl.encode(reg.current(), keystream, ks, length);
    *out = *in ^ keystream[0];
    reg.append(keystream[0]);
  }
  reg.store(iv);
  core::secure_wipe(keystream, sizeof keystream);
  core::secure_wipe(reg.window, sizeof reg.window);
  return 0;
}

}  // namespace
}  // namespace saferplus::modes

namespace {

int32_t ofb(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv, const uint8_t* ks) {
  const unsigned length = saferplus::core::record_length(ks);
  if (length == 0) return -1;
  return saferplus::modes::ofb_n(saferplus::core::active_implementation(), in, out, len, iv, ks,
                                 length);
}

}  // namespace

extern "C" int32_t safer_ofbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  return ofb(in, out, len, iv, ks);
}

extern "C" int32_t safer_ofbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  return ofb(in, out, len, iv, ks);
}

extern "C" int32_t saferplus_ofbencode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  return ofb(in, out, len, iv, ks);
}
