// SPDX-License-Identifier: ISC
// The cipher on byte-sliced state: register j holds byte j of as many
// blocks as a vector register has bytes. Every byte position then gets its
// own register, so the linear layer's pairs are pairs of registers and the
// shuffle P between its levels is only a renaming, done at compile time;
// each substitution is one in-register table lookup per register, and a
// subkey byte enters by broadcast.
//
// The vector policy V supplies the register type and its operations:
//   V::Reg                                  a register of bytes
//   V::add(a, b), V::sub(a, b), V::xor_(a, b)  byte-wise arithmetic mod 256
//   V::broadcast(p)                         the byte at p in every lane
//   V::barrier(x)                           an empty asm statement on x that
//                                           keeps the compiler's algebra out
//   V::lookup(x, t)                         t[x] for each byte, t one of the
//                                           policy's tables (e, l) held in
//                                           registers: no address depends
//                                           on x
//   typename V::Tables, with members e and l
// Nothing here touches memory but the subkey bytes, at fixed addresses.
#ifndef SAFERPLUS_CORE_SLICED_CIPHER_H
#define SAFERPLUS_CORE_SLICED_CIPHER_H

#include <stdint.h>

#include "saferplus.h"
#include "support/compiler.h"

namespace saferplus::core::sliced {

template <class Reg>
struct State {
  Reg v[16];
  constexpr Reg& operator[](unsigned i) { return v[i]; }
  constexpr const Reg& operator[](unsigned i) const { return v[i]; }
};

// Compile-time byte positions, so that every register index below is a
// constant and the whole state stays in registers.
template <unsigned J>
struct Position {
  static constexpr unsigned value = J;
  static constexpr bool is_xor = (J % 4 == 0) || (J % 4 == 3);
};

template <class F>
SAFERPLUS_ALWAYS_INLINE void each_position(F&& f) {
  f(Position<0>{}), f(Position<1>{}), f(Position<2>{}), f(Position<3>{});
  f(Position<4>{}), f(Position<5>{}), f(Position<6>{}), f(Position<7>{});
  f(Position<8>{}), f(Position<9>{}), f(Position<10>{}), f(Position<11>{});
  f(Position<12>{}), f(Position<13>{}), f(Position<14>{}), f(Position<15>{});
}

// One level of the linear layer works on the pairs (0,1), (2,3), ...,
// (14,15); between levels the state is shuffled by P (new[i] = old[P[i]]).
template <class S, class F>
SAFERPLUS_ALWAYS_INLINE void each_pair(S& x, F&& f) {
  f(x[0], x[1]), f(x[2], x[3]), f(x[4], x[5]), f(x[6], x[7]);
  f(x[8], x[9]), f(x[10], x[11]), f(x[12], x[13]), f(x[14], x[15]);
}

template <class S>
SAFERPLUS_ALWAYS_INLINE void shuffle(S& x) {
  x = {{x[8], x[11], x[12], x[15], x[2], x[1], x[6], x[5], x[10], x[9], x[14], x[13], x[0], x[7],
        x[4], x[3]}};
}

// The inverse of shuffle: old[P[i]] = new[i].
template <class S>
SAFERPLUS_ALWAYS_INLINE void unshuffle(S& x) {
  x = {{x[12], x[5], x[4], x[15], x[14], x[7], x[6], x[13], x[0], x[9], x[8], x[1], x[2], x[11],
        x[10], x[3]}};
}

template <class V>
struct Cipher {
  using Reg = typename V::Reg;
  using Tables = typename V::Tables;

  // (a, b) -> (2a + b, a + b) and back.
  SAFERPLUS_ALWAYS_INLINE static void pht(Reg& a, Reg& b) {
    b = V::add(b, a);
    a = V::add(a, b);
  }
  // Left alone, a compiler rewrites b - (a - b) as (b - a) + b, and then
  // whole levels (with the subkey subtractions before them) into sums it
  // must keep alive at once, which spills; the policy's barrier hides each
  // difference from that algebra.
  SAFERPLUS_ALWAYS_INLINE static void ipht(Reg& a, Reg& b) {
    a = V::sub(a, b);
    V::barrier(a);
    b = V::sub(b, a);
    V::barrier(b);
  }

  SAFERPLUS_ALWAYS_INLINE static void linear_layer(State<Reg>& x) {
    each_pair(x, pht);
    shuffle(x);
    each_pair(x, pht);
    shuffle(x);
    each_pair(x, pht);
    shuffle(x);
    each_pair(x, pht);
  }

  SAFERPLUS_ALWAYS_INLINE static void inverse_linear_layer(State<Reg>& x) {
    each_pair(x, ipht);
    unshuffle(x);
    each_pair(x, ipht);
    unshuffle(x);
    each_pair(x, ipht);
    unshuffle(x);
    each_pair(x, ipht);
  }

  // The forward round with the key pair at kp (Ka, then Kb).
  SAFERPLUS_ALWAYS_INLINE static void round(State<Reg>& x, const uint8_t* kp, const Tables& t) {
    each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned j = decltype(p)::value;
      const Reg ka = V::broadcast(kp + j), kb = V::broadcast(kp + 16 + j);
      if constexpr (decltype(p)::is_xor) {
        x[j] = V::add(V::lookup(V::xor_(x[j], ka), t.e), kb);
      } else {
        x[j] = V::xor_(V::lookup(V::add(x[j], ka), t.l), kb);
      }
    });
    linear_layer(x);
  }

  SAFERPLUS_ALWAYS_INLINE static void inverse_round(State<Reg>& x, const uint8_t* kp,
                                                    const Tables& t) {
    inverse_linear_layer(x);
    each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned j = decltype(p)::value;
      const Reg ka = V::broadcast(kp + j), kb = V::broadcast(kp + 16 + j);
      if constexpr (decltype(p)::is_xor) {
        x[j] = V::xor_(V::lookup(V::sub(x[j], kb), t.l), ka);
      } else {
        x[j] = V::sub(V::lookup(V::xor_(x[j], kb), t.e), ka);
      }
    });
  }

  // The output transform with subkey k, and its inverse.
  SAFERPLUS_ALWAYS_INLINE static void mix_in(State<Reg>& x, const uint8_t* k) {
    each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned j = decltype(p)::value;
      if constexpr (decltype(p)::is_xor) {
        x[j] = V::xor_(x[j], V::broadcast(k + j));
      } else {
        x[j] = V::add(x[j], V::broadcast(k + j));
      }
    });
  }
  SAFERPLUS_ALWAYS_INLINE static void mix_out(State<Reg>& x, const uint8_t* k) {
    each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned j = decltype(p)::value;
      if constexpr (decltype(p)::is_xor) {
        x[j] = V::xor_(x[j], V::broadcast(k + j));
      } else {
        x[j] = V::sub(x[j], V::broadcast(k + j));
      }
    });
  }

  // Whole-block encryption and decryption of the sliced state: 8, 12 or 16
  // rounds as the key length says (a public value).
  SAFERPLUS_ALWAYS_INLINE static void encrypt(State<Reg>& x, const uint8_t* ks, unsigned length,
                                              const Tables& t) {
    const unsigned rounds = length / 2;
    for (unsigned i = 0; i < rounds; ++i) round(x, ks + 32 * i, t);
    mix_in(x, ks + 32 * rounds);
  }

  SAFERPLUS_ALWAYS_INLINE static void decrypt(State<Reg>& x, const uint8_t* ks, unsigned length,
                                              const Tables& t) {
    const unsigned rounds = length / 2;
    mix_out(x, ks + 32 * rounds);
    for (unsigned i = rounds; i-- > 0;) inverse_round(x, ks + 32 * i, t);
  }
};

}  // namespace saferplus::core::sliced

#endif
