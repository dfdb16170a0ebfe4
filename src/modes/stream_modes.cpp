// SPDX-License-Identifier: ISC
// The entry points of CTR, CFB-128 and OFB-128 (counter_mode.h), over the
// implementation in use. Each reads the record's length once (cipher_for)
// and runs all of its blocks with that cipher.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "core/implementation.h"
#include "core/record.h"
#include "counter_mode.h"
#include "mode_state.h"
#include "saferplus_modes.h"

using saferplus::modes::cipher_for;
using saferplus::modes::CounterState;
using saferplus::modes::CounterWidth;
using saferplus::modes::FeedbackState;
using saferplus::modes::ImplementationCipher;
using saferplus::modes::state_of;
namespace m = saferplus::modes;

namespace {

// Each state with the tag word its init sets: a state never set up, or
// wiped (all zeros), would otherwise run from an all-zero counter block or
// IV, the keystream of every other such state.
struct CtrState {
  CounterState ctr;
  uint32_t tag;
};

struct FeedbackStream {
  FeedbackState fb;
  uint32_t tag;
};

}  // namespace

extern "C" int32_t saferplus_ctr_init(saferplus_ctr_state* st, const uint8_t counter[16]) {
  CtrState& s = *state_of<CtrState>(st);
  m::counter_init(s.ctr, counter);
  s.tag = m::kTagCtr;
  return 0;
}

extern "C" int32_t saferplus_ctr_crypt(saferplus_ctr_state* st, const uint8_t* in, uint8_t* out,
                                       size_t len, const uint8_t* ks) {
  CtrState& s = *state_of<CtrState>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || s.tag != m::kTagCtr || s.ctr.available > 16) return -1;
  m::counter_xor<CounterWidth::k128>(c, s.ctr, in, out, len);
  return 0;
}

extern "C" void saferplus_ctr_wipe(saferplus_ctr_state* st) {
  saferplus::modes::wipe_state(st);
}

namespace {

template <class Public>
FeedbackStream* usable(Public* st, uint32_t tag, const ImplementationCipher& c) {
  FeedbackStream* s = state_of<FeedbackStream>(st);
  return c.valid() && s->tag == tag && s->fb.position <= 15 ? s : nullptr;
}

template <class Public>
int32_t feedback_start(Public* st, uint32_t tag, const uint8_t* iv) {
  FeedbackStream& s = *state_of<FeedbackStream>(st);
  m::feedback_init(s.fb, iv);
  s.tag = tag;
  return 0;
}

}  // namespace

extern "C" int32_t saferplus_cfb128_init(saferplus_cfb128_state* st, const uint8_t iv[16]) {
  return feedback_start(st, m::kTagCfb128, iv);
}

extern "C" int32_t saferplus_ofb128_init(saferplus_ofb128_state* st, const uint8_t iv[16]) {
  return feedback_start(st, m::kTagOfb128, iv);
}

extern "C" int32_t saferplus_cfb128_encrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  FeedbackStream* s = usable(st, m::kTagCfb128, c);
  if (s == nullptr) return -1;
  m::cfb128_encrypt(c, s->fb, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_cfb128_decrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  FeedbackStream* s = usable(st, m::kTagCfb128, c);
  if (s == nullptr) return -1;
  m::cfb128_decrypt(c, s->fb, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_ofb128_crypt(saferplus_ofb128_state* st, const uint8_t* in,
                                          uint8_t* out, size_t len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  FeedbackStream* s = usable(st, m::kTagOfb128, c);
  if (s == nullptr) return -1;
  m::ofb128(c, s->fb, in, out, len);
  return 0;
}

extern "C" void saferplus_cfb128_wipe(saferplus_cfb128_state* st) {
  saferplus::modes::wipe_state(st);
}

extern "C" void saferplus_ofb128_wipe(saferplus_ofb128_state* st) {
  saferplus::modes::wipe_state(st);
}
