// SPDX-License-Identifier: ISC
// The general modes' caller-owned states: each public struct (opaque words
// of fixed size, saferplus_modes.h) holds one of the internal structs of the
// mode code, with a tag word that marks it set up and for what, so that a
// state never set up, wiped or finished is refused instead of trusted.
#ifndef SAFERPLUS_MODES_MODE_STATE_H
#define SAFERPLUS_MODES_MODE_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "byte_ops.h"
#include "saferplus_modes.h"

namespace saferplus::modes {

// Values of the tag word: what a state is set up for now.
enum StateTag : uint32_t {
  kTagCtr = 0x43545231,          // "CTR1"
  kTagCfb128 = 0x43464231,       // "CFB1"
  kTagOfb128 = 0x4f464231,       // "OFB1"
  kTagCmac = 0x434d4143,         // "CMAC"
  kTagAeadStart = 0x41414430,    // nonce taken, AAD may follow
  kTagAeadEncrypt = 0x41414445,  // message being encrypted
  kTagAeadDecrypt = 0x41414444,  // message being decrypted
};

template <class Internal, class Public>
inline Internal* state_of(Public* p) {
  static_assert(sizeof(Internal) <= sizeof(Public), "the public state is too small");
  static_assert(alignof(Internal) <= alignof(Public), "the public state is less aligned");
  return reinterpret_cast<Internal*>(p);
}

template <class Public>
inline void wipe_state(Public* p) {
  wipe_bytes(p, sizeof *p);
}

// The tag lengths EAX and GCM take: the full 16 bytes, or cut to no fewer
// than SAFERPLUS_AEAD_MIN_TAG.
inline bool aead_tag_length_ok(size_t n) {
  return n >= SAFERPLUS_AEAD_MIN_TAG && n <= SAFERPLUS_AEAD_MAX_TAG;
}

// The end of a message with a tag (CMAC, EAX, GCM), once the mode has made
// its full tag: handed out cut to the caller's length, or compared with the
// caller's in time that depends on the length alone (all ones when they
// agree). Either way the full tag is wiped before the call returns.
inline void hand_out_tag(uint8_t* tag, size_t tag_len, uint8_t (&full)[16]) {
  copy_bytes(tag, full, tag_len);
  wipe_bytes(full, sizeof full);
}

inline uint64_t tag_matches(const uint8_t* tag, size_t tag_len, uint8_t (&full)[16]) {
  const uint64_t ok = equal_mask(full, tag, tag_len);
  wipe_bytes(full, sizeof full);
  return ok;
}

}  // namespace saferplus::modes

#endif
