// Byte-sliced NEON rounds for independent blocks: register j holds state
// byte j of a whole batch (8 blocks in D registers on ARMv7, 16 in Q
// registers on AArch64). A PHT pair is then a register pair and the shuffle
// between levels only renames registers; a subkey byte enters by a
// load-and-duplicate; each table chunk is loaded once per round and applied
// to every register that uses it. Loads and stores of the blocks move them
// between the caller's order and the slices with lane-wise de-interleaving
// loads, so a partial batch touches only its own blocks.
#ifndef SAFERPLUS_CORE_NEON_SLICED_H
#define SAFERPLUS_CORE_NEON_SLICED_H

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "saferplus.h"

#define SAFERPLUS_NEON_INLINE inline __attribute__((always_inline))

namespace saferplus::core::neon::sliced {

#if defined(__aarch64__)
using V = uint8x16_t;
inline constexpr unsigned kLanes = 16;
inline constexpr unsigned kChunk = 64;
SAFERPLUS_NEON_INLINE V add(V a, V b) {
  return vaddq_u8(a, b);
}
SAFERPLUS_NEON_INLINE V sub(V a, V b) {
  return vsubq_u8(a, b);
}
SAFERPLUS_NEON_INLINE V eor(V a, V b) {
  return veorq_u8(a, b);
}
SAFERPLUS_NEON_INLINE V dup(const uint8_t* p) {
  return vld1q_dup_u8(p);
}
SAFERPLUS_NEON_INLINE V splat(uint8_t b) {
  return vdupq_n_u8(b);
}
using Chunk = uint8x16x4_t;
SAFERPLUS_NEON_INLINE Chunk load_chunk(const uint8_t* p) {
  return vld1q_u8_x4(p);
}
SAFERPLUS_NEON_INLINE V lookup(const Chunk& c, V i) {
  return vqtbl4q_u8(c, i);
}
SAFERPLUS_NEON_INLINE V lookup(V acc, const Chunk& c, V i) {
  return vqtbx4q_u8(acc, c, i);
}
#else
using V = uint8x8_t;
inline constexpr unsigned kLanes = 8;
inline constexpr unsigned kChunk = 32;
SAFERPLUS_NEON_INLINE V add(V a, V b) {
  return vadd_u8(a, b);
}
SAFERPLUS_NEON_INLINE V sub(V a, V b) {
  return vsub_u8(a, b);
}
SAFERPLUS_NEON_INLINE V eor(V a, V b) {
  return veor_u8(a, b);
}
SAFERPLUS_NEON_INLINE V dup(const uint8_t* p) {
  return vld1_dup_u8(p);
}
SAFERPLUS_NEON_INLINE V splat(uint8_t b) {
  return vdup_n_u8(b);
}
using Chunk = uint8x8x4_t;
SAFERPLUS_NEON_INLINE Chunk load_chunk(const uint8_t* p) {
  return vld4_u8(p);
}
SAFERPLUS_NEON_INLINE V lookup(const Chunk& c, V i) {
  return vtbl4_u8(c, i);
}
SAFERPLUS_NEON_INLINE V lookup(V acc, const Chunk& c, V i) {
  return vtbx4_u8(acc, c, i);
}
#endif

// Table t (e or l) in chunks as load_chunk reads them, 256 bytes each.
struct Tables {
  uint8_t e[256], l[256];
};

constexpr Tables make_tables() {
  uint8_t exp[256] = {}, log[256] = {};
  unsigned power = 1;
  for (unsigned i = 0; i < 256; ++i) {
    exp[i] = static_cast<uint8_t>(power & 0xFF);
    log[power & 0xFF] = static_cast<uint8_t>(i);
    power = power * 45 % 257;
  }
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
#if defined(__aarch64__)
    const unsigned at = i;
#else
    // vld4 gives row r of a chunk from every fourth byte.
    const unsigned at = (i & ~31u) | (4 * (i & 7)) | ((i >> 3) & 3);
#endif
    t.e[at] = exp[i];
    t.l[at] = log[i];
  }
  return t;
}

alignas(64) inline constexpr Tables kTables = make_tables();

template <typename T>
SAFERPLUS_NEON_INLINE const T* hidden(const T* p) {
  __asm__ __volatile__("" : "+r"(p));
  return p;
}

SAFERPLUS_NEON_INLINE V pinned(V v) {
  __asm__("" : "+w"(v));
  return v;
}

// XOR positions 0, 3, 4, 7, 8, 11, 12, 15; ADD positions the others.
inline constexpr uint8_t kXor[8] = {0, 3, 4, 7, 8, 11, 12, 15};
inline constexpr uint8_t kAdd[8] = {1, 2, 5, 6, 9, 10, 13, 14};

struct State {
  V x[16];
};

// table[x[p]] for the kCount positions from pos, chunk by chunk.
template <unsigned kCount>
SAFERPLUS_NEON_INLINE void substitute(State& s, const uint8_t* pos, const uint8_t* table) {
  const uint8_t* t = hidden(table);
  const V step = splat(kChunk);
  V idx[kCount], out[kCount];
  const Chunk c0 = load_chunk(t);
  for (unsigned k = 0; k < kCount; ++k) {
    idx[k] = s.x[pos[k]];
    out[k] = lookup(c0, idx[k]);
  }
#pragma GCC unroll 8
  for (unsigned c = 1; c < 256 / kChunk; ++c) {
    const Chunk ch = load_chunk(t + kChunk * c);
    for (unsigned k = 0; k < kCount; ++k) {
      idx[k] = pinned(sub(idx[k], step));
      out[k] = lookup(out[k], ch, idx[k]);
    }
  }
  for (unsigned k = 0; k < kCount; ++k) s.x[pos[k]] = out[k];
}

// The eight positions of one table. ARMv7's 32 D registers hold the state
// and chunk with four lookups in flight but not eight.
SAFERPLUS_NEON_INLINE void substitute(State& s, const uint8_t (&pos)[8], const uint8_t* table) {
#if defined(__aarch64__)
  substitute<8>(s, pos, table);
#else
  substitute<4>(s, pos, table);
  substitute<4>(s, pos + 4, table);
#endif
}

SAFERPLUS_NEON_INLINE void pht(V& a, V& b) {
  b = add(b, a);
  a = add(a, b);
}

SAFERPLUS_NEON_INLINE void ipht(V& a, V& b) {
  a = sub(a, b);
  b = sub(b, a);
}

// The levels' pairs, as in the portable linear layer, and where each output
// byte comes from.
inline constexpr uint8_t kPairs[4][8][2] = {
    {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}},
    {{8, 11}, {12, 15}, {2, 1}, {6, 5}, {10, 9}, {14, 13}, {0, 7}, {4, 3}},
    {{10, 13}, {0, 3}, {12, 11}, {6, 1}, {14, 9}, {4, 7}, {8, 5}, {2, 15}},
    {{14, 7}, {8, 15}, {0, 13}, {6, 11}, {4, 9}, {2, 5}, {10, 1}, {12, 3}},
};
inline constexpr uint8_t kOutputFrom[16] = {14, 7, 8, 15, 0, 13, 6, 11, 4, 9, 2, 5, 10, 1, 12, 3};

// A subkey combined with the state, four bytes per load-and-duplicate:
// bytes 4i and 4i + 3 are XOR positions, 4i + 1 and 4i + 2 ADD positions.
enum class Mix { kXorAdd, kAddXor, kXorSub, kSubXor };

template <Mix kMix>
SAFERPLUS_NEON_INLINE void mix(State& s, const uint8_t* k) {
  for (unsigned i = 0; i < 4; ++i) {
#if defined(__aarch64__)
    const uint8x16x4_t d = vld4q_dup_u8(k + 4 * i);
#else
    const uint8x8x4_t d = vld4_dup_u8(k + 4 * i);
#endif
    for (unsigned r = 0; r < 4; ++r) {
      V& x = s.x[4 * i + r];
      const bool xor_position = r == 0 || r == 3;
      if constexpr (kMix == Mix::kXorAdd) {
        x = xor_position ? eor(x, d.val[r]) : add(x, d.val[r]);
      } else if constexpr (kMix == Mix::kAddXor) {
        x = xor_position ? add(x, d.val[r]) : eor(x, d.val[r]);
      } else if constexpr (kMix == Mix::kXorSub) {
        x = xor_position ? eor(x, d.val[r]) : sub(x, d.val[r]);
      } else {
        x = xor_position ? sub(x, d.val[r]) : eor(x, d.val[r]);
      }
    }
  }
}

SAFERPLUS_NEON_INLINE void round(State& s, const uint8_t* kp) {
  mix<Mix::kXorAdd>(s, kp);
  substitute(s, kXor, kTables.e);
  substitute(s, kAdd, kTables.l);
  mix<Mix::kAddXor>(s, kp + 16);
  for (unsigned level = 0; level < 4; ++level) {
    for (unsigned k = 0; k < 8; ++k) pht(s.x[kPairs[level][k][0]], s.x[kPairs[level][k][1]]);
  }
  State n;
  for (unsigned i = 0; i < 16; ++i) n.x[i] = s.x[kOutputFrom[i]];
  s = n;
}

SAFERPLUS_NEON_INLINE void inverse_round(State& s, const uint8_t* kp) {
  State n;
  for (unsigned i = 0; i < 16; ++i) n.x[kOutputFrom[i]] = s.x[i];
  s = n;
  for (unsigned level = 4; level-- > 0;) {
    for (unsigned k = 0; k < 8; ++k) ipht(s.x[kPairs[level][k][0]], s.x[kPairs[level][k][1]]);
  }
  mix<Mix::kSubXor>(s, kp + 16);
  substitute(s, kXor, kTables.l);
  substitute(s, kAdd, kTables.e);
  mix<Mix::kXorSub>(s, kp);
}

template <bool kEncode>
SAFERPLUS_NEON_INLINE void crypt(State& s, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  const uint8_t* kf = ks + 16 * length;
  if constexpr (kEncode) {
    for (unsigned i = 0; i < length / 2; ++i) round(s, hidden(ks + 32 * i));
    mix<Mix::kXorAdd>(s, kf);
  } else {
    mix<Mix::kXorSub>(s, kf);
    for (unsigned i = length / 2; i-- > 0;) inverse_round(s, hidden(ks + 32 * i));
  }
}

// Block b of the batch (caller's bytes 0..15 = state bytes 15..0) into lane
// b of the slices, or back out: four 4-byte de-interleaving lane moves.
struct Quads {
#if defined(__aarch64__)
  uint8x16x4_t q[4];
#else
  uint8x8x4_t q[4];
#endif
};

template <unsigned kLane>
SAFERPLUS_NEON_INLINE void load_lane(Quads& g, const uint8_t* block) {
#if defined(__aarch64__)
  for (unsigned i = 0; i < 4; ++i) g.q[i] = vld4q_lane_u8(block + 4 * i, g.q[i], kLane);
#else
  for (unsigned i = 0; i < 4; ++i) g.q[i] = vld4_lane_u8(block + 4 * i, g.q[i], kLane);
#endif
}

template <unsigned kLane>
SAFERPLUS_NEON_INLINE void store_lane(const Quads& g, uint8_t* block) {
#if defined(__aarch64__)
  for (unsigned i = 0; i < 4; ++i) vst4q_lane_u8(block + 4 * i, g.q[i], kLane);
#else
  for (unsigned i = 0; i < 4; ++i) vst4_lane_u8(block + 4 * i, g.q[i], kLane);
#endif
}

// Caller's byte 4i + r is state byte 15 - 4i - r.
SAFERPLUS_NEON_INLINE State from_quads(const Quads& g) {
  State s;
  for (unsigned i = 0; i < 4; ++i) {
    for (unsigned r = 0; r < 4; ++r) s.x[15 - 4 * i - r] = g.q[i].val[r];
  }
  return s;
}

SAFERPLUS_NEON_INLINE Quads to_quads(const State& s) {
  Quads g;
  for (unsigned i = 0; i < 4; ++i) {
    for (unsigned r = 0; r < 4; ++r) g.q[i].val[r] = s.x[15 - 4 * i - r];
  }
  return g;
}

template <unsigned... kLane>
struct LaneList {};

// The first m blocks at p into lanes 0 .. m-1 (m <= kLanes); the other lanes
// keep what they hold.
template <unsigned kLane = 0>
SAFERPLUS_NEON_INLINE void load_blocks(Quads& g, const uint8_t* p, size_t m) {
  if constexpr (kLane < kLanes) {
    if (kLane < m) {
      load_lane<kLane>(g, p + 16 * kLane);
      load_blocks<kLane + 1>(g, p, m);
    }
  }
}

template <unsigned kLane = 0>
SAFERPLUS_NEON_INLINE void store_blocks(const Quads& g, uint8_t* p, size_t m) {
  if constexpr (kLane < kLanes) {
    if (kLane < m) {
      store_lane<kLane>(g, p + 16 * kLane);
      store_blocks<kLane + 1>(g, p, m);
    }
  }
}

SAFERPLUS_NEON_INLINE Quads zero_quads() {
  Quads g;
  const V z = splat(0);
  for (unsigned i = 0; i < 4; ++i) g.q[i] = {{z, z, z, z}};
  return g;
}

template <bool kEncode>
SAFERPLUS_NEON_INLINE void crypt_n(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  while (n > 0) {
    const size_t m = n < kLanes ? n : kLanes;
    Quads g = zero_quads();
    load_blocks(g, in, m);
    State s = from_quads(g);
    crypt<kEncode>(s, ks);
    store_blocks(to_quads(s), out, m);
    in += 16 * m;
    out += 16 * m;
    n -= m;
  }
}

}  // namespace saferplus::core::neon::sliced

#endif
