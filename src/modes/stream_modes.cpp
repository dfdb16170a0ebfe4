// The entry points of CTR, CFB-128 and OFB-128 (counter_mode.h), over the
// implementation in use.
#include <stddef.h>
#include <stdint.h>

#include "../core/implementation.h"
#include "../core/record.h"
#include "block_cipher.h"
#include "counter_mode.h"
#include "mode_state.h"
#include "saferplus_modes.h"

using saferplus::core::active_implementation;
using saferplus::core::is_valid_record;
using saferplus::modes::CounterState;
using saferplus::modes::CounterWidth;
using saferplus::modes::FeedbackState;
using saferplus::modes::ImplementationCipher;
using saferplus::modes::state_of;

extern "C" int32_t saferplus_ctr_init(saferplus_ctr_state* st, const uint8_t counter[16]) {
  saferplus::modes::counter_init(*state_of<CounterState>(st), counter);
  return 0;
}

extern "C" int32_t saferplus_ctr_crypt(saferplus_ctr_state* st, const uint8_t* in, uint8_t* out,
                                       size_t len, const uint8_t* ks) {
  CounterState& s = *state_of<CounterState>(st);
  if (!is_valid_record(ks) || s.available > 16) return -1;
  saferplus::modes::counter_xor<CounterWidth::k128>(
      ImplementationCipher{active_implementation(), ks}, s, in, out, len);
  return 0;
}

extern "C" void saferplus_ctr_wipe(saferplus_ctr_state* st) {
  saferplus::modes::wipe_state(st);
}

namespace {

bool usable(const FeedbackState& s, const uint8_t* ks) {
  return is_valid_record(ks) && s.position <= 15;
}

}  // namespace

extern "C" int32_t saferplus_cfb128_init(saferplus_cfb128_state* st, const uint8_t iv[16]) {
  saferplus::modes::feedback_init(*state_of<FeedbackState>(st), iv);
  return 0;
}

extern "C" int32_t saferplus_ofb128_init(saferplus_ofb128_state* st, const uint8_t iv[16]) {
  saferplus::modes::feedback_init(*state_of<FeedbackState>(st), iv);
  return 0;
}

extern "C" int32_t saferplus_cfb128_encrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks) {
  FeedbackState& s = *state_of<FeedbackState>(st);
  if (!usable(s, ks)) return -1;
  saferplus::modes::cfb128_encrypt(ImplementationCipher{active_implementation(), ks}, s, in, out,
                                   len);
  return 0;
}

extern "C" int32_t saferplus_cfb128_decrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks) {
  FeedbackState& s = *state_of<FeedbackState>(st);
  if (!usable(s, ks)) return -1;
  saferplus::modes::cfb128_decrypt(ImplementationCipher{active_implementation(), ks}, s, in, out,
                                   len);
  return 0;
}

extern "C" int32_t saferplus_ofb128_crypt(saferplus_ofb128_state* st, const uint8_t* in,
                                          uint8_t* out, size_t len, const uint8_t* ks) {
  FeedbackState& s = *state_of<FeedbackState>(st);
  if (!usable(s, ks)) return -1;
  saferplus::modes::ofb128(ImplementationCipher{active_implementation(), ks}, s, in, out, len);
  return 0;
}

extern "C" void saferplus_cfb128_wipe(saferplus_cfb128_state* st) {
  saferplus::modes::wipe_state(st);
}

extern "C" void saferplus_ofb128_wipe(saferplus_ofb128_state* st) {
  saferplus::modes::wipe_state(st);
}
