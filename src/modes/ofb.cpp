// 8-bit output feedback: the keystream byte itself is fed back, so the
// keystream does not depend on the data and encoding equals decoding.
#include <stdint.h>

#include "../core/implementation.h"
#include "../core/record.h"
#include "feedback_register.h"
#include "saferplus.h"

namespace {

int32_t ofb(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv, const uint8_t* ks) {
  if (!saferplus::core::is_valid_record(ks)) return -1;
  uint8_t keystream[16];
  for (uint32_t i = 0; i < len; ++i) {
    safer_ecbencode(iv, keystream, ks);
    out[i] = in[i] ^ keystream[0];
    saferplus::modes::shift_in(iv, keystream[0]);
  }
  return 0;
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

// Bulk OFB-8: the same keystream, the register kept in a local window.
extern "C" int32_t saferplus_ofbencode_n(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                         const uint8_t* ks) {
  if (!saferplus::core::is_valid_record(ks)) return -1;
  const auto& impl = saferplus::core::active_implementation();
  saferplus::modes::SlidingRegister reg;
  uint8_t keystream[16];
  reg.load(iv);
  for (uint32_t i = 0; i < len; ++i) {
    impl.encode(reg.current(), keystream, ks);
    out[i] = in[i] ^ keystream[0];
    reg.append(keystream[0]);
  }
  reg.store(iv);
  return 0;
}
