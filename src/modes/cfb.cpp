// 8-bit cipher feedback. Every data byte costs one block encryption of the
// register, done by the public safer_ecbencode; byte 0 of the result is the
// keystream byte, and the ciphertext byte is fed back into the register.
#include <stdint.h>

#include "../core/record.h"
#include "feedback_register.h"
#include "saferplus.h"

using saferplus::core::is_valid_record;
using saferplus::modes::shift_in;

extern "C" int32_t safer_cfbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t keystream[16];
  for (uint32_t i = 0; i < len; ++i) {
    safer_ecbencode(iv, keystream, ks);
    const auto c = static_cast<uint8_t>(in[i] ^ keystream[0]);
    out[i] = c;
    shift_in(iv, c);
  }
  return 0;
}

extern "C" int32_t safer_cfbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                   const uint8_t* ks) {
  if (!is_valid_record(ks)) return -1;
  uint8_t keystream[16];
  for (uint32_t i = 0; i < len; ++i) {
    safer_ecbencode(iv, keystream, ks);
    // Read the ciphertext byte before out[i] is written: out may be in.
    const uint8_t c = in[i];
    shift_in(iv, c);
    out[i] = c ^ keystream[0];
  }
  return 0;
}
