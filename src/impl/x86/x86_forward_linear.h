// SPDX-License-Identifier: ISC
// The forward linear layer as the one-block encryption of the AVX2 and VBMI
// code computes it, for latency: the first PHT level (on the byte pairs
// 2k, 2k + 1) by PMADDUBSW, which multiplies each pair by two coefficients
// and adds the products into a 16-bit word, the low byte of which is the
// sum modulo 256 whatever the high byte; then every output byte as a sum of
// eight of those pair sums, each times 1, 2, 4 or 8 (the other three
// levels), gathered by byte shuffles from the scaled sums and added in a
// tree. State byte order as in the rounds on 512-bit registers of
// block_x86_vbmi.cpp (the shuffle P below).
#ifndef SAFERPLUS_CORE_X86_FORWARD_LINEAR_H
#define SAFERPLUS_CORE_X86_FORWARD_LINEAR_H

#include <stdint.h>

namespace saferplus::core {
namespace {

// The scaled pair sums: e1, e2, e4, e8 are 2a + b times 1, 2, 4, 8; o1, o2,
// o4 are a + b times 1, 2, 4; each PMADDUBSW's two coefficients.
enum ScaledSums : uint8_t { kE1, kE2, kE4, kE8, kO1, kO2, kO4, kScaledSums };

constexpr uint8_t kPairCoefficients[kScaledSums][2] = {{2, 1}, {4, 2}, {8, 4}, {16, 8},
                                                       {1, 1}, {2, 2}, {4, 4}};

// A gather: byte i of its result is byte pattern[i] of first (below 16) or
// of second (16 and up); each pattern byte is 2w, the low byte of word w.
struct Gather {
  ScaledSums first, second;  // the same twice: the gather reads one
  alignas(16) uint8_t pattern[16];
};

// Every output byte takes one term from each gather, in this order: e1; e2;
// e2 or e1; e8 or e4; o1; o1; o2; o4 or o1 (where a gather reads two sets,
// the even output bytes take the first, the odd ones the second). The
// patterns come from matching each output's eight terms of the last three
// PHT levels to these eight gathers; gathers_match below checks them
// against the levels.
constexpr Gather kGathers[8] = {
    {kE1, kE1, {0, 10, 12, 12, 14, 14, 8, 8, 10, 10, 6, 12, 2, 14, 4, 8}},
    {kE2, kE2, {10, 4, 6, 2, 10, 10, 12, 12, 14, 14, 12, 8, 14, 6, 8, 0}},
    {kE2, kE1, {4, 16, 2, 22, 4, 20, 2, 18, 0, 16, 8, 22, 6, 18, 0, 20}},
    {kE8, kE4, {14, 30, 8, 24, 0, 16, 6, 22, 4, 20, 2, 18, 10, 26, 12, 28}},
    {kO1, kO1, {6, 8, 14, 14, 12, 12, 14, 14, 12, 12, 10, 14, 4, 12, 6, 10}},
    {kO1, kO1, {2, 6, 0, 4, 8, 8, 10, 10, 8, 8, 4, 10, 0, 4, 2, 6}},
    {kO2, kO2, {8, 12, 4, 10, 2, 6, 0, 4, 6, 2, 14, 0, 12, 8, 10, 14}},
    {kO4, kO1, {12, 18, 10, 16, 6, 18, 4, 16, 2, 22, 0, 20, 8, 16, 14, 18}}};

// The scaled pair sums of v as PMADDUBSW gives them, the high bytes too.
constexpr void scaled_sums(const uint8_t (&v)[16], uint8_t (&sums)[kScaledSums][16]) {
  for (unsigned s = 0; s < kScaledSums; ++s) {
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned word = kPairCoefficients[s][0] * unsigned{v[2 * k]} +
                            kPairCoefficients[s][1] * unsigned{v[2 * k + 1]};
      sums[s][2 * k] = static_cast<uint8_t>(word);
      sums[s][2 * k + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
}

// Adds to out what one gather picks from sums (a pattern byte with its top
// bit set picks nothing, as PSHUFB zeroes it).
constexpr void add_gathered(const uint8_t (&sums)[kScaledSums][16], ScaledSums first,
                            ScaledSums second, const uint8_t (&pattern)[16], uint8_t (&out)[16]) {
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned p = pattern[i];
    if (p >= 0x80) continue;
    out[i] = static_cast<uint8_t>(out[i] + (p < 16 ? sums[first][p] : sums[second][p - 16]));
  }
}

// The layer as four PHT levels with the shuffle P before each but the first.
constexpr void leveled_linear(const uint8_t (&v)[16], uint8_t (&out)[16]) {
  constexpr uint8_t kP[16] = {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};
  uint8_t x[16] = {};
  for (unsigned i = 0; i < 16; ++i) x[i] = v[i];
  for (unsigned level = 0; level < 4; ++level) {
    uint8_t y[16] = {};
    for (unsigned i = 0; i < 16; ++i) y[i] = level == 0 ? x[i] : x[kP[i]];
    for (unsigned k = 0; k < 8; ++k) {
      x[2 * k] = static_cast<uint8_t>(2 * y[2 * k] + y[2 * k + 1]);
      x[2 * k + 1] = static_cast<uint8_t>(y[2 * k] + y[2 * k + 1]);
    }
  }
  for (unsigned i = 0; i < 16; ++i) out[i] = x[i];
}

// Whether layer(v, out) agrees with the levels. Both are linear, so
// agreeing for every byte position with a few values (one of them carrying
// into the high byte of every word) is agreeing everywhere.
template <class Layer>
constexpr bool agrees_with_levels(Layer layer) {
  constexpr uint8_t kValues[] = {1, 0x80, 0xFF};
  for (unsigned j = 0; j < 16; ++j) {
    for (uint8_t value : kValues) {
      uint8_t v[16] = {}, a[16] = {}, b[16] = {};
      v[j] = value;
      layer(v, a);
      leveled_linear(v, b);
      for (unsigned i = 0; i < 16; ++i) {
        if (a[i] != b[i]) return false;
      }
    }
  }
  return true;
}

constexpr bool gathers_match() {
  return agrees_with_levels([](const uint8_t(&v)[16], uint8_t(&out)[16]) {
    uint8_t sums[kScaledSums][16] = {};
    scaled_sums(v, sums);
    for (unsigned i = 0; i < 16; ++i) out[i] = 0;
    for (const Gather& g : kGathers) add_gathered(sums, g.first, g.second, g.pattern, out);
  });
}
static_assert(gathers_match(), "the gathers must add up to the linear layer");

}  // namespace
}  // namespace saferplus::core

#endif
