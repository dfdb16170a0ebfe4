// Block encryption and decryption: reverse the caller's block into the
// state, run the rounds laid out straight (eight, then four more for a
// 24-byte key and four more again for a 32-byte key), apply the output
// subkey, and reverse back out.
#include "block.h"

#include <stdint.h>

#include "record.h"
#include "round.h"
#include "saferplus.h"

namespace saferplus::core {
namespace {

// The caller's last byte is state byte 0, and state byte 0 becomes the
// caller's last output byte.
inline void load_reversed(uint8_t* s, const uint8_t* in) {
  for (unsigned i = 0; i < 16; ++i) s[i] = in[15 - i];
}

inline void store_reversed(uint8_t* out, const uint8_t* s) {
  for (unsigned i = 0; i < 16; ++i) out[i] = s[15 - i];
}

// Output subkey Kf = K(L+1): XOR at XOR positions, addition at ADD positions.
inline void output_transform(uint8_t* s, const uint8_t* kf) {
  s[0] ^= kf[0];
  s[1] = static_cast<uint8_t>(s[1] + kf[1]);
  s[2] = static_cast<uint8_t>(s[2] + kf[2]);
  s[3] ^= kf[3];
  s[4] ^= kf[4];
  s[5] = static_cast<uint8_t>(s[5] + kf[5]);
  s[6] = static_cast<uint8_t>(s[6] + kf[6]);
  s[7] ^= kf[7];
  s[8] ^= kf[8];
  s[9] = static_cast<uint8_t>(s[9] + kf[9]);
  s[10] = static_cast<uint8_t>(s[10] + kf[10]);
  s[11] ^= kf[11];
  s[12] ^= kf[12];
  s[13] = static_cast<uint8_t>(s[13] + kf[13]);
  s[14] = static_cast<uint8_t>(s[14] + kf[14]);
  s[15] ^= kf[15];
}

inline void undo_output_transform(uint8_t* s, const uint8_t* kf) {
  s[0] ^= kf[0];
  s[1] = static_cast<uint8_t>(s[1] - kf[1]);
  s[2] = static_cast<uint8_t>(s[2] - kf[2]);
  s[3] ^= kf[3];
  s[4] ^= kf[4];
  s[5] = static_cast<uint8_t>(s[5] - kf[5]);
  s[6] = static_cast<uint8_t>(s[6] - kf[6]);
  s[7] ^= kf[7];
  s[8] ^= kf[8];
  s[9] = static_cast<uint8_t>(s[9] - kf[9]);
  s[10] = static_cast<uint8_t>(s[10] - kf[10]);
  s[11] ^= kf[11];
  s[12] ^= kf[12];
  s[13] = static_cast<uint8_t>(s[13] - kf[13]);
  s[14] = static_cast<uint8_t>(s[14] - kf[14]);
  s[15] ^= kf[15];
}

}  // namespace

void encode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned key_length = ks[kLengthOffset];
  uint8_t s[16];
  load_reversed(s, in);
  r(s, ks + 0);
  r(s, ks + 32);
  r(s, ks + 64);
  r(s, ks + 96);
  r(s, ks + 128);
  r(s, ks + 160);
  r(s, ks + 192);
  r(s, ks + 224);
  if (key_length > 16) {
    r(s, ks + 256);
    r(s, ks + 288);
    r(s, ks + 320);
    r(s, ks + 352);
  }
  if (key_length > 24) {
    r(s, ks + 384);
    r(s, ks + 416);
    r(s, ks + 448);
    r(s, ks + 480);
  }
  output_transform(s, ks + 16 * key_length);
  store_reversed(out, s);
}

void decode_block(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned key_length = ks[kLengthOffset];
  uint8_t s[16];
  load_reversed(s, in);
  undo_output_transform(s, ks + 16 * key_length);
  if (key_length > 24) {
    ir(s, ks + 480);
    ir(s, ks + 448);
    ir(s, ks + 416);
    ir(s, ks + 384);
  }
  if (key_length > 16) {
    ir(s, ks + 352);
    ir(s, ks + 320);
    ir(s, ks + 288);
    ir(s, ks + 256);
  }
  ir(s, ks + 224);
  ir(s, ks + 192);
  ir(s, ks + 160);
  ir(s, ks + 128);
  ir(s, ks + 96);
  ir(s, ks + 64);
  ir(s, ks + 32);
  ir(s, ks + 0);
  store_reversed(out, s);
}

}  // namespace saferplus::core

extern "C" int32_t safer_ecbencode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  if (!saferplus::core::is_valid_record(ks)) return -1;
  saferplus::core::encode_block(in, out, ks);
  return 0;
}

extern "C" int32_t safer_ecbdecode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  if (!saferplus::core::is_valid_record(ks)) return -1;
  saferplus::core::decode_block(in, out, ks);
  return 0;
}
