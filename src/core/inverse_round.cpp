// SPDX-License-Identifier: ISC
// The inverse round: the inverse linear layer, then the keyed substitution
// undone. This is the portable implementation's, which its block
// decryption calls; the exported ir runs the inverse round of the
// implementation in use.
#include "inverse_round.h"

#include <stdint.h>

#include "implementation.h"
#include "linear_layer.h"
#include "round.h"
#include "saferplus.h"
#include "support/compiler.h"
#include "support/wipe.h"
#include "tables.h"

namespace saferplus::core {
namespace {

// Undoes sub_xor: subtract Kb, take the logarithm, XOR Ka.
inline Lane unsub_xor(Lane s, uint8_t ka, uint8_t kb) {
  return static_cast<Lane>(log_table[static_cast<uint8_t>(s - kb)] ^ ka);
}

// Undoes sub_add: XOR Kb, exponentiate, subtract Ka.
inline Lane unsub_add(Lane s, uint8_t ka, uint8_t kb) {
  return static_cast<Lane>(exp_table[static_cast<uint8_t>(s ^ kb)] - ka);
}

// Makes the compiler finish the stores to p before going on and reload
// whatever it needs afterwards.
inline void keep_in_memory(Lane* p) {
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace

// The inverse linear layer falls apart into independent halves: levels 1 and
// 2 mix only within {0,1,2,3,8,9,10,11} and within {4,5,6,7,12,13,14,15};
// levels 3 and 4 only within the eight bytes that end up at positions 0..7
// and within those that end up at 8..15. So each half is worked through
// with at most eight values live, and the state passes between the two
// pairs of levels through a local block. The empty asm statement keeps the
// compiler from folding that block back into registers, which would bring
// all sixteen values to life at once and spill them on register-poor
// targets.
//
// That block holds the state half way through the round. The portable
// implementation's inverse round (which the exported ir runs on it) wipes
// it; block decryption needs that only in its last round, since each
// round's block lands where the one before it was, and runs the others
// through a copy of the code that keeps it.
template <bool kWipe>
SAFERPLUS_ALWAYS_INLINE void inverse_round_body(uint8_t* state, const uint8_t* keypair) {
  const uint8_t* ka = keypair;
  const uint8_t* kb = keypair + 16;
  Lane mid[16];
  {
    Lane v0 = state[0], v1 = state[1], v2 = state[2], v3 = state[3];
    Lane v8 = state[8], v9 = state[9], v10 = state[10], v11 = state[11];
    ipht(v0, v1);
    ipht(v2, v3);
    ipht(v8, v9);
    ipht(v10, v11);
    ipht(v0, v9);
    ipht(v8, v1);
    ipht(v2, v11);
    ipht(v10, v3);
    mid[0] = v0, mid[1] = v1;
    mid[2] = v2, mid[3] = v3;
    mid[8] = v8, mid[9] = v9;
    mid[10] = v10, mid[11] = v11;
  }
  keep_in_memory(mid);
  {
    Lane v4 = state[4], v5 = state[5], v6 = state[6], v7 = state[7];
    Lane v12 = state[12], v13 = state[13], v14 = state[14], v15 = state[15];
    ipht(v4, v5);
    ipht(v6, v7);
    ipht(v12, v13);
    ipht(v14, v15);
    ipht(v12, v5);
    ipht(v4, v15);
    ipht(v14, v7);
    ipht(v6, v13);
    mid[4] = v4, mid[5] = v5;
    mid[6] = v6, mid[7] = v7;
    mid[12] = v12, mid[13] = v13;
    mid[14] = v14, mid[15] = v15;
  }
  keep_in_memory(mid);
  {
    Lane v1 = mid[1], v4 = mid[4], v6 = mid[6], v8 = mid[8];
    Lane v10 = mid[10], v11 = mid[11], v13 = mid[13], v15 = mid[15];
    ipht(v10, v13);
    ipht(v6, v11);
    ipht(v4, v1);
    ipht(v8, v15);
    ipht(v4, v13);
    ipht(v10, v15);
    ipht(v8, v11);
    ipht(v6, v1);
    state[0] = static_cast<uint8_t>(unsub_xor(v4, ka[0], kb[0]));
    state[1] = static_cast<uint8_t>(unsub_add(v13, ka[1], kb[1]));
    state[2] = static_cast<uint8_t>(unsub_add(v10, ka[2], kb[2]));
    state[3] = static_cast<uint8_t>(unsub_xor(v15, ka[3], kb[3]));
    state[4] = static_cast<uint8_t>(unsub_xor(v8, ka[4], kb[4]));
    state[5] = static_cast<uint8_t>(unsub_add(v11, ka[5], kb[5]));
    state[6] = static_cast<uint8_t>(unsub_add(v6, ka[6], kb[6]));
    state[7] = static_cast<uint8_t>(unsub_xor(v1, ka[7], kb[7]));
  }
  {
    Lane v0 = mid[0], v2 = mid[2], v3 = mid[3], v5 = mid[5];
    Lane v7 = mid[7], v9 = mid[9], v12 = mid[12], v14 = mid[14];
    ipht(v2, v7);
    ipht(v14, v3);
    ipht(v12, v9);
    ipht(v0, v5);
    ipht(v2, v9);
    ipht(v12, v7);
    ipht(v14, v5);
    ipht(v0, v3);
    state[8] = static_cast<uint8_t>(unsub_xor(v2, ka[8], kb[8]));
    state[9] = static_cast<uint8_t>(unsub_add(v9, ka[9], kb[9]));
    state[10] = static_cast<uint8_t>(unsub_add(v12, ka[10], kb[10]));
    state[11] = static_cast<uint8_t>(unsub_xor(v7, ka[11], kb[11]));
    state[12] = static_cast<uint8_t>(unsub_xor(v14, ka[12], kb[12]));
    state[13] = static_cast<uint8_t>(unsub_add(v5, ka[13], kb[13]));
    state[14] = static_cast<uint8_t>(unsub_add(v0, ka[14], kb[14]));
    state[15] = static_cast<uint8_t>(unsub_xor(v3, ka[15], kb[15]));
  }
  if constexpr (kWipe) {
    // mid's address went to the asm statements above, so an asm statement
    // that claims to read memory keeps these stores as secure_wipe's does;
    // without the address as an operand the compiler need not hold it in a
    // register all through the round, which would cost a stack slot.
    __builtin_memset(mid, 0, sizeof mid);
    __asm__ __volatile__("" : : : "memory");
  }
}

void inverse_round(uint8_t* state, const uint8_t* keypair) {
  inverse_round_body<false>(state, keypair);
}

void inverse_round_portable(uint8_t* state, const uint8_t* keypair) {
  inverse_round_body<true>(state, keypair);
}

}  // namespace saferplus::core

extern "C" void ir(uint8_t* state, const uint8_t* keypair) {
#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
  saferplus::core::active_implementation().inverse_round(state, keypair);
#else
  saferplus::core::inverse_round_portable(state, keypair);
#endif
}
