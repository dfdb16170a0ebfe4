// SPDX-License-Identifier: ISC
// Where the one-block NEON code keeps each of the sixteen state bytes, and
// the byte shuffles between those places, all worked out at compile time.
//
// The state lives in two 8-byte halves. For the substitution, the low half
// holds the XOR positions and the high half the ADD positions, so each table
// is looked up only for the bytes that use it; the order within each half is
// the one a four-way de-interleaving load gives a subkey pair (positions
// 0 4 8 12 3 7 11 15 | 1 5 9 13 2 6 10 14), so subkeys need no shuffle of
// their own. For each level of the linear layer, the low half holds the first
// byte of every pair and the high half the second, so a level is two
// additions. Between these, one table lookup per half moves every byte.
#ifndef SAFERPLUS_CORE_NEON_LAYOUT_H
#define SAFERPLUS_CORE_NEON_LAYOUT_H

#include <stdint.h>

namespace saferplus::core::neon {

// A placement: lane i (0..7 low half, 8..15 high half) holds state byte
// at[i]. State bytes are named as in the linear layer's levels, by where
// they stood when the round's substitution ended.
struct Placement {
  uint8_t at[16];
};

// A shuffle: lane i of the result is lane from[i] of the source.
struct Shuffle {
  uint8_t from[16];
};

// Positions at the substitution, in the subkey order above.
inline constexpr Placement kSubstitution = {{0, 4, 8, 12, 3, 7, 11, 15, 1, 5, 9, 13, 2, 6, 10, 14}};

// The pairs of the four levels, first bytes then second bytes.
inline constexpr Placement kLevel[4] = {
    {{0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    {{8, 12, 2, 6, 10, 14, 0, 4, 11, 15, 1, 5, 9, 13, 7, 3}},
    {{10, 0, 12, 6, 14, 4, 8, 2, 13, 3, 11, 1, 9, 7, 5, 15}},
    {{14, 8, 0, 6, 4, 2, 10, 12, 7, 15, 13, 11, 9, 5, 1, 3}},
};

// After the last level, the round's output byte i is the byte named
// kOutput[i]; the next round's substitution wants them in kSubstitution
// order.
inline constexpr uint8_t kOutput[16] = {14, 7, 8, 15, 0, 13, 6, 11, 4, 9, 2, 5, 10, 1, 12, 3};

constexpr Placement next_substitution() {
  Placement p{};
  for (unsigned i = 0; i < 16; ++i) p.at[i] = kOutput[kSubstitution.at[i]];
  return p;
}

constexpr unsigned lane_of(const Placement& p, unsigned byte) {
  for (unsigned i = 0; i < 16; ++i) {
    if (p.at[i] == byte) return i;
  }
  return 255;
}

// The shuffle that takes a state held in `from` to `to`.
constexpr Shuffle between(const Placement& from, const Placement& to) {
  Shuffle s{};
  for (unsigned i = 0; i < 16; ++i) s.from[i] = static_cast<uint8_t>(lane_of(from, to.at[i]));
  return s;
}

// The forward round's shuffles: substitution to level 1, level k to k+1,
// level 4 to the next substitution.
struct RoundShuffles {
  Shuffle step[5];
};

constexpr RoundShuffles forward_shuffles() {
  return {{between(kSubstitution, kLevel[0]), between(kLevel[0], kLevel[1]),
           between(kLevel[1], kLevel[2]), between(kLevel[2], kLevel[3]),
           between(kLevel[3], next_substitution())}};
}

// The inverse round's, the same steps backwards.
constexpr RoundShuffles inverse_shuffles() {
  return {{between(next_substitution(), kLevel[3]), between(kLevel[3], kLevel[2]),
           between(kLevel[2], kLevel[1]), between(kLevel[1], kLevel[0]),
           between(kLevel[0], kSubstitution)}};
}

// The caller's byte 15 - j is state byte j: loading a block puts it in
// substitution order, storing takes it back.
constexpr Shuffle block_in() {
  Shuffle s{};
  for (unsigned i = 0; i < 16; ++i) s.from[i] = static_cast<uint8_t>(15 - kSubstitution.at[i]);
  return s;
}

constexpr Shuffle block_out() {
  Shuffle s{};
  for (unsigned i = 0; i < 16; ++i)
    s.from[i] = static_cast<uint8_t>(lane_of(kSubstitution, 15 - i));
  return s;
}

// A subkey loaded whole (the output subkey, which has no pair) in
// substitution order.
constexpr Shuffle subkey_in() {
  Shuffle s{};
  for (unsigned i = 0; i < 16; ++i) s.from[i] = kSubstitution.at[i];
  return s;
}

// The single rounds r and ir, whose 16-byte state is in its own order:
// going into a forward round, state byte i is the one named i; coming out,
// byte i is the one named kOutput[i] (so that is where an inverse round
// starts). Each is loaded in one shuffle, four more take it through the
// levels, and the last puts it back in the caller's order: for the forward
// round, from level 4 straight to its output order; for the inverse, from
// its output order straight to level 4.
struct SingleRoundShuffles {
  Shuffle in;
  Shuffle step[4];
  Shuffle out;
};

inline constexpr Placement kStateIn = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

constexpr Placement state_out() {
  Placement p{};
  for (unsigned i = 0; i < 16; ++i) p.at[i] = kOutput[i];
  return p;
}
inline constexpr Placement kStateOut = state_out();

constexpr SingleRoundShuffles single_round_shuffles() {
  return {between(kStateIn, kSubstitution),
          {between(kSubstitution, kLevel[0]), between(kLevel[0], kLevel[1]),
           between(kLevel[1], kLevel[2]), between(kLevel[2], kLevel[3])},
          between(kLevel[3], kStateOut)};
}

constexpr SingleRoundShuffles single_inverse_round_shuffles() {
  return {between(kStateOut, kLevel[3]),
          {between(kLevel[3], kLevel[2]), between(kLevel[2], kLevel[1]),
           between(kLevel[1], kLevel[0]), between(kLevel[0], kSubstitution)},
          between(kSubstitution, kStateIn)};
}

inline constexpr RoundShuffles kForward = forward_shuffles();
inline constexpr RoundShuffles kInverse = inverse_shuffles();
inline constexpr Shuffle kBlockIn = block_in();
inline constexpr Shuffle kBlockOut = block_out();
inline constexpr Shuffle kSubkeyIn = subkey_in();
inline constexpr SingleRoundShuffles kSingleRound = single_round_shuffles();
inline constexpr SingleRoundShuffles kSingleInverseRound = single_inverse_round_shuffles();

}  // namespace saferplus::core::neon

#endif
