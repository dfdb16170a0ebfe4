// The inverse round ir, exported: the inverse linear layer, then the keyed
// substitution undone. Block decryption calls this very function.
#include <stdint.h>

#include "linear_layer.h"
#include "round.h"
#include "saferplus.h"

namespace saferplus::core {
namespace {

// Undoes sub_xor: subtract Kb, take the logarithm, XOR Ka. The difference
// raised by 256 (1..511) indexes the doubled l without a reduction.
inline unsigned unsub_xor(unsigned s, unsigned ka, unsigned kb) {
  return l[(s & 0xFF) + 256 - kb] ^ ka;
}

// Undoes sub_add: XOR Kb, exponentiate, subtract Ka.
inline unsigned unsub_add(unsigned s, unsigned ka, unsigned kb) {
  return e[(s & 0xFF) ^ kb] - ka;
}

}  // namespace
}  // namespace saferplus::core

extern "C" void ir(uint8_t* state, const uint8_t* keypair) {
  using namespace saferplus::core;
  const uint8_t* ka = keypair;
  const uint8_t* kb = keypair + 16;
  Lanes x = load_lanes(state);
  inverse_linear_layer(x);
  x = {unsub_xor(x[0], ka[0], kb[0]),    unsub_add(x[1], ka[1], kb[1]),
       unsub_add(x[2], ka[2], kb[2]),    unsub_xor(x[3], ka[3], kb[3]),
       unsub_xor(x[4], ka[4], kb[4]),    unsub_add(x[5], ka[5], kb[5]),
       unsub_add(x[6], ka[6], kb[6]),    unsub_xor(x[7], ka[7], kb[7]),
       unsub_xor(x[8], ka[8], kb[8]),    unsub_add(x[9], ka[9], kb[9]),
       unsub_add(x[10], ka[10], kb[10]), unsub_xor(x[11], ka[11], kb[11]),
       unsub_xor(x[12], ka[12], kb[12]), unsub_add(x[13], ka[13], kb[13]),
       unsub_add(x[14], ka[14], kb[14]), unsub_xor(x[15], ka[15], kb[15])};
  store_lanes(state, x);
}
