// SPDX-License-Identifier: ISC
// The CMAC entry points (cmac_mode.h), over the implementation in use.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "byte_ops.h"
#include "cmac_mode.h"
#include "core/implementation.h"
#include "core/record.h"
#include "mode_state.h"
#include "saferplus_modes.h"

using saferplus::modes::cipher_for;
using saferplus::modes::CmacChain;
using saferplus::modes::CmacKeys;
using saferplus::modes::ImplementationCipher;
using saferplus::modes::state_of;

namespace {

struct CmacState {
  CmacKeys keys;
  CmacChain chain;
  uint32_t tag;
};

bool tag_length_ok(size_t n) {
  return n >= SAFERPLUS_CMAC_MIN_TAG && n <= SAFERPLUS_CMAC_MAX_TAG;
}

// Every entry point reads the record's length once (cipher_for) and runs
// all of its blocks with that cipher.
//
// A state set up and in range, with the record it was set up with: another
// key's would give a tag under neither key, so it is refused, at the cost
// of one block per call.
bool usable(const CmacState& s, const ImplementationCipher& c) {
  return c.valid() && s.tag == saferplus::modes::kTagCmac && s.chain.buffered <= 16 &&
         saferplus::modes::cmac_keys_match(c, s.keys);
}

void start(CmacState& s, const ImplementationCipher& c) {
  saferplus::modes::cmac_keys(c, s.keys);
  saferplus::modes::cmac_start(s.chain);
  s.tag = saferplus::modes::kTagCmac;
}

// The full tag of a usable state, which is wiped.
void finish(CmacState& s, saferplus_cmac_state* st, const ImplementationCipher& c, uint8_t* full) {
  saferplus::modes::cmac_finish(c, s.keys, s.chain, full);
  saferplus::modes::wipe_state(st);
}

// The one-shot forms: the incremental steps on a state of their own, whose
// record needs no check.
void one_shot(const uint8_t* data, size_t len, const ImplementationCipher& c, uint8_t* full) {
  saferplus_cmac_state st;
  CmacState& s = *state_of<CmacState>(&st);
  start(s, c);
  saferplus::modes::cmac_update(c, s.chain, data, len);
  finish(s, &st, c, full);
}

}  // namespace

extern "C" int32_t saferplus_cmac_init(saferplus_cmac_state* st, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid()) return -1;
  start(*state_of<CmacState>(st), c);
  return 0;
}

extern "C" int32_t saferplus_cmac_update(saferplus_cmac_state* st, const uint8_t* data, size_t len,
                                         const uint8_t* ks) {
  CmacState& s = *state_of<CmacState>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!usable(s, c)) return -1;
  saferplus::modes::cmac_update(c, s.chain, data, len);
  return 0;
}

extern "C" int32_t saferplus_cmac_final(saferplus_cmac_state* st, uint8_t* tag, size_t tag_len,
                                        const uint8_t* ks) {
  CmacState& s = *state_of<CmacState>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!tag_length_ok(tag_len) || !usable(s, c)) return -1;
  uint8_t full[16];
  finish(s, st, c, full);
  saferplus::modes::hand_out_tag(tag, tag_len, full);
  return 0;
}

extern "C" int32_t saferplus_cmac_verify(saferplus_cmac_state* st, const uint8_t* tag,
                                         size_t tag_len, const uint8_t* ks) {
  CmacState& s = *state_of<CmacState>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!tag_length_ok(tag_len) || !usable(s, c)) return -1;
  uint8_t full[16];
  finish(s, st, c, full);
  const uint64_t ok = saferplus::modes::tag_matches(tag, tag_len, full);
  return saferplus::modes::result_from_mask(ok);
}

extern "C" void saferplus_cmac_wipe(saferplus_cmac_state* st) {
  saferplus::modes::wipe_state(st);
}

extern "C" int32_t saferplus_cmac(const uint8_t* data, size_t len, uint8_t* tag, size_t tag_len,
                                  const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !tag_length_ok(tag_len)) return -1;
  uint8_t full[16];
  one_shot(data, len, c, full);
  saferplus::modes::hand_out_tag(tag, tag_len, full);
  return 0;
}

extern "C" int32_t saferplus_cmac_check(const uint8_t* data, size_t len, const uint8_t* tag,
                                        size_t tag_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !tag_length_ok(tag_len)) return -1;
  uint8_t full[16];
  one_shot(data, len, c, full);
  const uint64_t ok = saferplus::modes::tag_matches(tag, tag_len, full);
  return saferplus::modes::result_from_mask(ok);
}
