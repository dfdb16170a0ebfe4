// SPDX-License-Identifier: ISC
// The EAX entry points (eax_mode.h), over the implementation in use.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "byte_ops.h"
#include "core/implementation.h"
#include "core/record.h"
#include "eax_mode.h"
#include "mode_state.h"
#include "saferplus_modes.h"

using saferplus::modes::cipher_for;
using saferplus::modes::EaxState;
using saferplus::modes::ImplementationCipher;
using saferplus::modes::state_of;
using saferplus::modes::wipe_bytes;
namespace m = saferplus::modes;

namespace {

struct State {
  EaxState eax;
  uint32_t tag;
};

// Whether the parts of a state that steer memory accesses are in range.
bool sound(const State& s) {
  return s.eax.header.buffered <= 16 && s.eax.message.buffered <= 16 && s.eax.ctr.available <= 16;
}

bool in_phase(const State& s, uint32_t a, uint32_t b) {
  return (s.tag == a || s.tag == b) && sound(s);
}

// Every entry point reads the record's length once (cipher_for) and runs
// all of its blocks with that cipher.
//
// The record is the one the state was set up with: another key's would
// carry on the message under neither key (its keystream from this state's
// counter block), so it is refused, at the cost of one block per call.
bool same_key(const State& s, const ImplementationCipher& c) {
  return m::cmac_keys_match(c, s.eax.keys);
}

}  // namespace

extern "C" int32_t saferplus_eax_init(saferplus_eax_state* st, const uint8_t* nonce,
                                      size_t nonce_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid()) return -1;
  State& s = *state_of<State>(st);
  m::eax_start(c, s.eax, nonce, nonce_len);
  s.tag = m::kTagAeadStart;
  return 0;
}

extern "C" int32_t saferplus_eax_aad(saferplus_eax_state* st, const uint8_t* aad, size_t len,
                                     const uint8_t* ks) {
  State& s = *state_of<State>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(s, m::kTagAeadStart, m::kTagAeadStart) || !same_key(s, c)) {
    return -1;
  }
  m::eax_aad(c, s.eax, aad, len);
  return 0;
}

extern "C" int32_t saferplus_eax_encrypt(saferplus_eax_state* st, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* ks) {
  State& s = *state_of<State>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(s, m::kTagAeadStart, m::kTagAeadEncrypt) || !same_key(s, c)) {
    return -1;
  }
  if (len == 0) return 0;  // no message byte yet: AAD may still follow
  s.tag = m::kTagAeadEncrypt;
  m::eax_encrypt(c, s.eax, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_eax_decrypt(saferplus_eax_state* st, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* ks) {
  State& s = *state_of<State>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(s, m::kTagAeadStart, m::kTagAeadDecrypt) || !same_key(s, c)) {
    return -1;
  }
  if (len == 0) return 0;  // no message byte yet: AAD may still follow
  s.tag = m::kTagAeadDecrypt;
  m::eax_decrypt(c, s.eax, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_eax_final(saferplus_eax_state* st, uint8_t* tag, size_t tag_len,
                                       const uint8_t* ks) {
  State& s = *state_of<State>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len) ||
      !in_phase(s, m::kTagAeadStart, m::kTagAeadEncrypt) || !same_key(s, c)) {
    return -1;
  }
  uint8_t full[16];
  m::eax_tag(c, s.eax, full);
  m::hand_out_tag(tag, tag_len, full);
  m::wipe_state(st);
  return 0;
}

extern "C" int32_t saferplus_eax_verify(saferplus_eax_state* st, const uint8_t* tag, size_t tag_len,
                                        const uint8_t* ks) {
  State& s = *state_of<State>(st);
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len) ||
      !in_phase(s, m::kTagAeadStart, m::kTagAeadDecrypt) || !same_key(s, c)) {
    return -1;
  }
  uint8_t full[16];
  m::eax_tag(c, s.eax, full);
  const uint64_t ok = m::tag_matches(tag, tag_len, full);
  m::wipe_state(st);
  return m::result_from_mask(ok);
}

extern "C" void saferplus_eax_wipe(saferplus_eax_state* st) {
  m::wipe_state(st);
}

extern "C" int32_t saferplus_eax_seal(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                      size_t aad_len, const uint8_t* in, uint8_t* out, size_t len,
                                      uint8_t* tag, size_t tag_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len)) return -1;
  EaxState s;
  m::eax_start(c, s, nonce, nonce_len);
  m::eax_aad(c, s, aad, aad_len);
  m::eax_encrypt(c, s, in, out, len);
  uint8_t full[16];
  m::eax_tag(c, s, full);
  m::hand_out_tag(tag, tag_len, full);
  wipe_bytes(&s, sizeof s);
  return 0;
}

extern "C" int32_t saferplus_eax_open(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                      size_t aad_len, const uint8_t* in, uint8_t* out, size_t len,
                                      const uint8_t* tag, size_t tag_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len)) return -1;
  EaxState s;
  m::eax_start(c, s, nonce, nonce_len);
  const uint64_t ok = m::eax_open(c, s, aad, aad_len, in, out, len, tag, tag_len);
  wipe_bytes(&s, sizeof s);
  return m::result_from_mask(ok);
}
