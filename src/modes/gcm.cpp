// SPDX-License-Identifier: ISC
// The GCM entry points (gcm_mode.h), over the implementation in use and the
// fastest GHASH this CPU has.
#include <stddef.h>
#include <stdint.h>

#include "block_cipher.h"
#include "byte_ops.h"
#include "core/implementation.h"
#include "core/record.h"
#include "gcm_mode.h"
#include "ghash/ghash.h"
#include "mode_state.h"
#include "saferplus_modes.h"

using saferplus::modes::cipher_for;
using saferplus::modes::GcmState;
using saferplus::modes::ImplementationCipher;
using saferplus::modes::state_of;
namespace m = saferplus::modes;

namespace {

struct State {
  GcmState gcm;
  uint32_t tag;
};

bool nonce_length_ok(size_t n) {
  return n >= 1 && static_cast<uint64_t>(n) <= m::kGcmMaxAad;
}

// A caller's state is used only when it is aligned and the parts that steer
// memory accesses or the GHASH code are in range.
bool in_phase(const saferplus_gcm_state* st, uint32_t a, uint32_t b) {
  if (reinterpret_cast<uintptr_t>(st) % alignof(State) != 0) return false;
  const State& s = *state_of<const State>(st);
  // The variant is one this process chose (cached) or the portable code, so
  // a state that names one the CPU lacks is refused without asking the CPU
  // again on every call.
  const m::GhashVariant v = s.gcm.hash_key.variant;
  return (s.tag == a || s.tag == b) && s.gcm.partial_len < 16 && s.gcm.ctr.available <= 16 &&
         (v == m::ghash_variant_chosen() || v == m::GhashVariant::portable);
}

// Every entry point reads the record's length once (cipher_for) and runs
// all of its blocks with that cipher.
//
// The record is the one the state was set up with: another key's would
// carry on the message under neither key (its keystream from this state's
// counter block), so it is refused, at the cost of one block and one GHASH
// block per call.
bool same_key(const saferplus_gcm_state* st, const ImplementationCipher& c) {
  return m::gcm_key_matches(c, state_of<const State>(st)->gcm);
}

// Whether len more message bytes stay within the limit.
bool message_fits(uint64_t so_far, size_t len) {
  return static_cast<uint64_t>(len) <= m::kGcmMaxMessage - so_far;
}

}  // namespace

extern "C" int32_t saferplus_gcm_init(saferplus_gcm_state* st, const uint8_t* nonce,
                                      size_t nonce_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !nonce_length_ok(nonce_len) ||
      reinterpret_cast<uintptr_t>(st) % alignof(State) != 0) {
    return -1;
  }
  State& s = *state_of<State>(st);
  m::gcm_start(c, s.gcm, m::ghash_variant_chosen(), nonce, nonce_len);
  s.tag = m::kTagAeadStart;
  return 0;
}

extern "C" int32_t saferplus_gcm_aad(saferplus_gcm_state* st, const uint8_t* aad, size_t len,
                                     const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(st, m::kTagAeadStart, m::kTagAeadStart)) return -1;
  State& s = *state_of<State>(st);
  if (static_cast<uint64_t>(len) > m::kGcmMaxAad - s.gcm.aad_len || !same_key(st, c)) return -1;
  m::gcm_aad(s.gcm, aad, len);
  return 0;
}

extern "C" int32_t saferplus_gcm_encrypt(saferplus_gcm_state* st, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(st, m::kTagAeadStart, m::kTagAeadEncrypt)) return -1;
  State& s = *state_of<State>(st);
  if (!message_fits(s.gcm.message_len, len) || !same_key(st, c)) return -1;
  if (len == 0) return 0;  // no message byte yet: AAD may still follow
  s.tag = m::kTagAeadEncrypt;
  m::gcm_encrypt(c, s.gcm, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_gcm_decrypt(saferplus_gcm_state* st, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !in_phase(st, m::kTagAeadStart, m::kTagAeadDecrypt)) return -1;
  State& s = *state_of<State>(st);
  if (!message_fits(s.gcm.message_len, len) || !same_key(st, c)) return -1;
  if (len == 0) return 0;  // no message byte yet: AAD may still follow
  s.tag = m::kTagAeadDecrypt;
  m::gcm_decrypt(c, s.gcm, in, out, len);
  return 0;
}

extern "C" int32_t saferplus_gcm_final(saferplus_gcm_state* st, uint8_t* tag, size_t tag_len,
                                       const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len) ||
      !in_phase(st, m::kTagAeadStart, m::kTagAeadEncrypt) || !same_key(st, c)) {
    return -1;
  }
  State& s = *state_of<State>(st);
  uint8_t full[16];
  m::gcm_tag(s.gcm, full);
  m::hand_out_tag(tag, tag_len, full);
  m::gcm_wipe(s.gcm);
  m::wipe_state(st);
  return 0;
}

extern "C" int32_t saferplus_gcm_verify(saferplus_gcm_state* st, const uint8_t* tag, size_t tag_len,
                                        const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!c.valid() || !m::aead_tag_length_ok(tag_len) ||
      !in_phase(st, m::kTagAeadStart, m::kTagAeadDecrypt) || !same_key(st, c)) {
    return -1;
  }
  State& s = *state_of<State>(st);
  uint8_t full[16];
  m::gcm_tag(s.gcm, full);
  const uint64_t ok = m::tag_matches(tag, tag_len, full);
  m::gcm_wipe(s.gcm);
  m::wipe_state(st);
  return m::result_from_mask(ok);
}

extern "C" void saferplus_gcm_wipe(saferplus_gcm_state* st) {
  m::wipe_state(st);
}

namespace {

bool one_shot_ok(size_t nonce_len, size_t aad_len, size_t len, size_t tag_len,
                 const ImplementationCipher& c) {
  return c.valid() && m::aead_tag_length_ok(tag_len) && nonce_length_ok(nonce_len) &&
         static_cast<uint64_t>(aad_len) <= m::kGcmMaxAad && message_fits(0, len);
}

}  // namespace

extern "C" int32_t saferplus_gcm_seal(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                      size_t aad_len, const uint8_t* in, uint8_t* out, size_t len,
                                      uint8_t* tag, size_t tag_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!one_shot_ok(nonce_len, aad_len, len, tag_len, c)) return -1;
  GcmState s;
  m::gcm_start(c, s, m::ghash_variant_chosen(), nonce, nonce_len);
  m::gcm_aad(s, aad, aad_len);
  m::gcm_encrypt(c, s, in, out, len);
  uint8_t full[16];
  m::gcm_tag(s, full);
  m::hand_out_tag(tag, tag_len, full);
  m::gcm_wipe(s);
  return 0;
}

extern "C" int32_t saferplus_gcm_open(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                      size_t aad_len, const uint8_t* in, uint8_t* out, size_t len,
                                      const uint8_t* tag, size_t tag_len, const uint8_t* ks) {
  const ImplementationCipher c = cipher_for(ks);
  if (!one_shot_ok(nonce_len, aad_len, len, tag_len, c)) return -1;
  GcmState s;
  m::gcm_start(c, s, m::ghash_variant_chosen(), nonce, nonce_len);
  const uint64_t ok = m::gcm_open(c, s, aad, aad_len, in, out, len, tag, tag_len);
  m::gcm_wipe(s);
  return m::result_from_mask(ok);
}
