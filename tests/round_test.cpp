// SPDX-License-Identifier: ISC
// The round, its inverse and the linear layer, against fixed vectors and
// the plain model.
#include <gtest/gtest.h>

#include <cstring>

#include "core/implementation.h"
#include "core/linear_layer.h"
#include "core/round.h"
#include "reference_cipher.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;

// Copies the block into lanes, runs the core linear layer, and casts each lane back to a byte,
// which keeps only its low 8 bits.
Block apply_linear_layer(const Block& in) {
  saferplus::core::Lanes x{};
  for (unsigned i = 0; i < 16; ++i) x[i] = in[i];
  saferplus::core::linear_layer(x);
  Block out;
  for (unsigned i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(x[i]);
  return out;
}

TEST(LinearLayer, MapsTheKnownStates) {
  struct Case {
    Block in, out;
  };
  // `{1}` sets byte 0 to 1 and leaves the rest zero. The empty case checks that the layer maps
  // zero to zero. The all-ones case gives an alternating 55, 34 pattern.
  const Case cases[] = {
      {{1}, {2, 2, 1, 1, 16, 8, 2, 1, 4, 2, 4, 2, 1, 1, 4, 4}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {8, 4, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1, 4, 2}},
      {{}, {}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {55, 34, 55, 34, 55, 34, 55, 34, 55, 34, 55, 34, 55, 34, 55, 34}},
  };
  // The same vectors are checked against both the core code and the model, so the two cannot agree
  // on a wrong map.
  for (const auto& c : cases) {
    EXPECT_EQ(apply_linear_layer(c.in), c.out);
    EXPECT_EQ(model::linear_layer(c.in), c.out);
  }
}

// With a zero state and zero keys, only the substitution produces non-zero bytes. The expected
// value is therefore the linear layer applied to that known pattern, which isolates the
// substitution step.
TEST(Round, ZeroKeysSubstituteOneAtXorAndOneTwentyEightAtAddPositions) {
  std::uint8_t state[16] = {};
  const std::uint8_t keypair[32] = {};
  saferplus::core::r(state, keypair);
  const Block substituted = {1, 128, 128, 1, 1, 128, 128, 1, 1, 128, 128, 1, 1, 128, 128, 1};
  Block got;
  std::memcpy(got.data(), state, 16);
  EXPECT_EQ(got, apply_linear_layer(substituted));
}

// Random states and key pairs, plus the extremes: all-0xFF bytes make the
// ADD-position sum 510 and the inverse's raised difference 256 and 511.
TEST(Round, MatchesTheModelAndIsUndoneByIr) {
  support::Random rng(2024);
  std::vector<std::pair<Block, std::array<std::uint8_t, 32>>> cases;
  std::array<std::uint8_t, 32> ones;
  ones.fill(0xFF);
  Block full;
  full.fill(0xFF);
  cases.push_back({full, ones});
  cases.push_back({Block{}, ones});
  cases.push_back({full, {}});
  for (int i = 0; i < 5000; ++i) {
    std::array<std::uint8_t, 32> kp;
    const auto bytes = rng.bytes(32);
    std::memcpy(kp.data(), bytes.data(), 32);
    cases.push_back({rng.block(), kp});
  }
  // The 32-byte key pair is split into ka (bytes 0 to 15) and kb (bytes 16 to 31) because the
  // model takes them separately.
  for (const auto& [state, kp] : cases) {
    Block ka, kb;
    std::memcpy(ka.data(), kp.data(), 16);
    std::memcpy(kb.data(), kp.data() + 16, 16);

    Block s = state;
    saferplus::core::r(s.data(), kp.data());
    ASSERT_EQ(s, model::round(state, ka, kb));
    ir(s.data(), kp.data());
    ASSERT_EQ(s, state) << "ir must undo r";

    // Here s holds the original state again, since ir has just undone r. The inverse round
    // therefore starts from the same input as the model's inverse.
    ir(s.data(), kp.data());
    ASSERT_EQ(s, model::inverse_round(state, ka, kb));
    saferplus::core::r(s.data(), kp.data());
    ASSERT_EQ(s, state) << "r must undo ir";

    // The implementation's own round, which the Bluetooth functions run.
    saferplus::core::active_implementation().round(s.data(), kp.data());
    // s equals state again here, so the active implementation's round is compared on the same
    // input.
    ASSERT_EQ(s, model::round(state, ka, kb));
    saferplus::core::active_implementation().inverse_round(s.data(), kp.data());
    ASSERT_EQ(s, state);
  }
}

}  // namespace
