// SPDX-License-Identifier: ISC
// Block encryption and decryption with AVX2: the code of
// x86_shuffle_rounds.h on 256-bit registers, each 128-bit lane one block's
// state, so independent blocks go two to a register; a single block's
// decryption (one call, or the last of an odd count) runs in a 128-bit
// register, with its two table lookups paired in the two lanes of a 256-bit
// one, and a single block's encryption, which the chained modes wait on, is
// laid out for latency below. As with
// SSSE3, the substitution is an in-register lookup and nothing that
// touches memory or branches depends on key or data. Bulk ECB, CBC and
// CFB-8 decryption run byte-sliced batches of 32 blocks
// (block_x86_avx2_sliced.cpp), all but remainders too small to pay for a
// batch.
#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "block_x86_avx2_sliced.h"
#include "core/field_tables.h"
#include "core/implementation.h"
#include "saferplus.h"
#include "support/compiler.h"
#include "support/wipe.h"
#include "x86_forward_linear.h"

#define SAFERPLUS_SHUFFLE_TARGET __attribute__((target("avx2")))
#include "x86_shuffle_rounds.h"

namespace saferplus::core {
namespace {

// Two blocks in a 256-bit register; constants and subkeys in both lanes.
struct Ymm {
  using V = __m256i;
  SAFERPLUS_SHUFFLE static V zero() { return _mm256_setzero_si256(); }
  SAFERPLUS_SHUFFLE static V splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  SAFERPLUS_SHUFFLE static V row(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  SAFERPLUS_SHUFFLE static V shuffle(V table, V idx) { return _mm256_shuffle_epi8(table, idx); }
  SAFERPLUS_SHUFFLE static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  SAFERPLUS_SHUFFLE static V adds(V a, V b) { return _mm256_adds_epu8(a, b); }
  SAFERPLUS_SHUFFLE static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_or(V a, V b) { return _mm256_or_si256(a, b); }
  SAFERPLUS_SHUFFLE static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
};

// The rows of e and l side by side (e's in the low lane and l's in the high
// one, or the other way round), made at compile time from the tables'
// definition, so that one block's two lookups run as one in a 256-bit
// register.
struct PairedRows {
  alignas(32) uint8_t el[16][32];
  alignas(32) uint8_t le[16][32];
};

constexpr PairedRows make_paired_rows() {
  const FieldTables field = make_field_tables();
  const auto& exp = field.exp;
  const auto& log = field.log;
  PairedRows rows{};
  for (unsigned k = 0; k < 16; ++k) {
    for (unsigned j = 0; j < 16; ++j) {
      rows.el[k][j] = rows.le[k][16 + j] = exp[16 * k + j];
      rows.le[k][j] = rows.el[k][16 + j] = log[16 * k + j];
    }
  }
  return rows;
}

constexpr PairedRows kPairedRows = make_paired_rows();
static_assert(kPairedRows.el[0][1] == 45 && kPairedRows.el[8][0] == 0 &&
              kPairedRows.el[0][16 + 1] == 0 && kPairedRows.le[0][0] == 128);

// One block in a 128-bit register, whose lookups run in a 256-bit one: the
// index in both lanes, each row shuffle looking up e in one lane and l in
// the other, so the sixteen rows cost sixteen shuffles rather than 32.
struct XmmPaired : Xmm {
  SAFERPLUS_SHUFFLE static __m128i paired_lookup(__m128i idx, const uint8_t* tx, const uint8_t*,
                                                 __m128i x_positions) {
    const uint8_t* rows = tx == exp_table ? &kPairedRows.el[0][0] : &kPairedRows.le[0][0];
    __asm__("" : "+r"(rows));
    const __m256i bias = _mm256_set1_epi8(0x70), step = _mm256_set1_epi8(0x20);
    const __m256i i = _mm256_broadcastsi128_si256(idx);
    __m256i cur[2] = {i, _mm256_sub_epi8(i, _mm256_set1_epi8(0x10))};
    __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
    for (unsigned k = 0; k < 16; ++k) {
      const __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + 32 * k));
      acc[k & 1] =
          _mm256_or_si256(acc[k & 1], _mm256_shuffle_epi8(row, _mm256_adds_epu8(cur[k & 1], bias)));
      cur[k & 1] = _mm256_sub_epi8(cur[k & 1], step);
      __asm__("" : "+x"(acc[k & 1]), "+x"(cur[k & 1]));
    }
    const __m256i r = _mm256_or_si256(acc[0], acc[1]);
    const __m128i x = _mm256_castsi256_si128(r), a = _mm256_extracti128_si256(r, 1);
    return _mm_or_si128(_mm_and_si128(x, x_positions), _mm_andnot_si128(x_positions, a));
  }
};

// Every YMM register zeroed, so no state or subkey outlives the call in one:
// a VEX zeroing idiom on each XMM register clears the whole YMM register,
// and the idioms take no execution unit (unlike VZEROALL).
SAFERPLUS_SHUFFLE void clear_vector_registers() {
  __asm__ __volatile__(
      "vpxor %%xmm0, %%xmm0, %%xmm0\n\tvpxor %%xmm1, %%xmm1, %%xmm1\n\t"
      "vpxor %%xmm2, %%xmm2, %%xmm2\n\tvpxor %%xmm3, %%xmm3, %%xmm3\n\t"
      "vpxor %%xmm4, %%xmm4, %%xmm4\n\tvpxor %%xmm5, %%xmm5, %%xmm5\n\t"
      "vpxor %%xmm6, %%xmm6, %%xmm6\n\tvpxor %%xmm7, %%xmm7, %%xmm7\n\t"
      "vpxor %%xmm8, %%xmm8, %%xmm8\n\tvpxor %%xmm9, %%xmm9, %%xmm9\n\t"
      "vpxor %%xmm10, %%xmm10, %%xmm10\n\tvpxor %%xmm11, %%xmm11, %%xmm11\n\t"
      "vpxor %%xmm12, %%xmm12, %%xmm12\n\tvpxor %%xmm13, %%xmm13, %%xmm13\n\t"
      "vpxor %%xmm14, %%xmm14, %%xmm14\n\tvpxor %%xmm15, %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

// Encryption of one block laid out for latency, for the chained modes (CBC,
// CFB-8, OFB-8), which wait for each block before the next: the state in
// both lanes of a 256-bit register, the e lookups in the low lane and the
// l lookups in the high one.
//   The substitution: a 256-entry table is sixteen rows of 16, stored
// telescoped in two halves (row k minus row k + 1, rows 7 and 15 as they
// are), so that row k's shuffle (VPSHUFB, zero where its index's top bit is
// set) answers every byte whose row is k or below within its half, and the
// sum of the sixteen shuffles is the table at each byte: row k of the low
// half is indexed by the index plus 0x70 - 16k (with unsigned saturation,
// so the top bit is set from row k + 1 on, and for the whole high half),
// row k of the high half the same way by the index with its top bit
// flipped. The low lane's index is the state XORed with the first subkey
// (the XOR positions take e), the high lane's the state itself (the ADD
// positions take l, the first subkey's ADD part added at the end of the
// previous round). Sixteen shuffles in parallel and a tree of adds, rather
// than a chain of them.
//   The second subkey: XORed into the l results (high lane), added to the
// e results (low lane).
//   The linear layer: as in x86_forward_linear.h, with the two lanes'
// contributions kept apart until the end. Each lane's PMADDUBSW
// coefficients are zero at the other lane's positions, so a lane's pair sum
// is its own byte's share of the pair's; the same gathers in both lanes
// (one-source only: a gather of kGathers that reads two sets of sums is two
// here, one for its even output bytes and one for its odd ones), a tree of
// adds with the next subkey's ADD part in the low lane, and one swap of the
// lanes added to the sum gives the state in both lanes again.
struct ForwardRows {
  alignas(32) uint8_t rows[16][32];                   // low lane e, high lane l
  alignas(32) uint8_t offsets[8][32];                 // 0x70 - 16k
  alignas(32) uint8_t coefficients[kScaledSums][32];  // low lane: e positions
  uint8_t sums[11];                                   // the scaled sums each gather reads
  alignas(16) uint8_t patterns[11][16];               // 0x80: none
};

constexpr bool is_xor_position(unsigned i) {
  return i % 4 == 0 || i % 4 == 3;
}

constexpr ForwardRows make_forward_rows() {
  const FieldTables field = make_field_tables();
  ForwardRows f{};
  for (unsigned k = 0; k < 16; ++k) {
    const bool last = k == 7 || k == 15;
    for (unsigned j = 0; j < 16; ++j) {
      f.rows[k][j] =
          static_cast<uint8_t>(field.exp[16 * k + j] - (last ? 0 : field.exp[16 * (k + 1) + j]));
      f.rows[k][16 + j] =
          static_cast<uint8_t>(field.log[16 * k + j] - (last ? 0 : field.log[16 * (k + 1) + j]));
    }
  }
  for (unsigned k = 0; k < 8; ++k) {
    for (unsigned j = 0; j < 32; ++j) f.offsets[k][j] = static_cast<uint8_t>(0x70 - 16 * k);
  }
  for (unsigned s = 0; s < kScaledSums; ++s) {
    for (unsigned j = 0; j < 16; ++j) {
      const uint8_t c = kPairCoefficients[s][j % 2];
      f.coefficients[s][j] = is_xor_position(j) ? c : 0;
      f.coefficients[s][16 + j] = is_xor_position(j) ? 0 : c;
    }
  }
  unsigned n = 0;
  for (const Gather& g : kGathers) {
    if (g.first == g.second) {
      f.sums[n] = g.first;
      for (unsigned i = 0; i < 16; ++i) f.patterns[n][i] = g.pattern[i];
      ++n;
      continue;
    }
    f.sums[n] = g.first;
    f.sums[n + 1] = g.second;
    for (unsigned i = 0; i < 16; ++i) {
      const bool first = g.pattern[i] < 16;
      f.patterns[n][i] = first ? g.pattern[i] : 0x80;
      f.patterns[n + 1][i] = first ? 0x80 : static_cast<uint8_t>(g.pattern[i] - 16);
    }
    n += 2;
  }
  return f;
}

alignas(32) constexpr ForwardRows kForwardRows = make_forward_rows();

// The split gathers add up to the linear layer when each lane sees only its
// own positions' bytes.
constexpr bool split_gathers_match() {
  return agrees_with_levels([](const uint8_t(&v)[16], uint8_t(&out)[16]) {
    for (unsigned i = 0; i < 16; ++i) out[i] = 0;
    for (unsigned lane = 0; lane < 2; ++lane) {
      uint8_t share[16] = {}, sums[kScaledSums][16] = {};
      for (unsigned i = 0; i < 16; ++i) share[i] = is_xor_position(i) == (lane == 0) ? v[i] : 0;
      scaled_sums(share, sums);
      for (unsigned m = 0; m < 11; ++m) {
        const auto s = static_cast<ScaledSums>(kForwardRows.sums[m]);
        add_gathered(sums, s, s, kForwardRows.patterns[m], out);
      }
    }
  });
}
static_assert(split_gathers_match(), "the split gathers must add up to the linear layer");

// The gather that is the nth to read a set of scaled sums, and how many do.
constexpr unsigned gather_of(ScaledSums s, unsigned nth) {
  for (unsigned m = 0; m < 11; ++m) {
    if (kForwardRows.sums[m] == s && nth-- == 0) return m;
  }
  return 11;
}

constexpr unsigned gathers_reading(ScaledSums s) {
  unsigned n = 0;
  for (unsigned m = 0; m < 11; ++m) n += kForwardRows.sums[m] == s;
  return n;
}

constexpr unsigned kForwardE1[2] = {gather_of(kE1, 0), gather_of(kE1, 1)};
constexpr unsigned kForwardE2[2] = {gather_of(kE2, 0), gather_of(kE2, 1)};
constexpr unsigned kForwardE4 = gather_of(kE4, 0), kForwardE8 = gather_of(kE8, 0);
constexpr unsigned kForwardO1[2] = {gather_of(kO1, 0), gather_of(kO1, 1)};
constexpr unsigned kForwardO1Third = gather_of(kO1, 2);
constexpr unsigned kForwardO2 = gather_of(kO2, 0), kForwardO4 = gather_of(kO4, 0);
// The round below sums exactly these.
static_assert(gathers_reading(kE1) == 2 && gathers_reading(kE2) == 2 && gathers_reading(kE4) == 1 &&
              gathers_reading(kE8) == 1 && gathers_reading(kO1) == 3 && gathers_reading(kO2) == 1 &&
              gathers_reading(kO4) == 1);

// Keeps the compiler to the order written: each value pinned is computed
// where it stands, rather than interleaved with the next ones, which would
// keep more partial results alive than sixteen registers hold.
SAFERPLUS_SHUFFLE void pin([[maybe_unused]] __m256i& x) {
#if !SAFERPLUS_MSAN
  __asm__("" : "+x"(x));
#endif
}

// Where the rows, offsets and patterns are read, as instruction operands:
// the address hidden from the compiler, so that it reads each where it is
// used instead of hoisting them all into registers it would then spill.
SAFERPLUS_SHUFFLE const ForwardRows& forward_rows() {
  const ForwardRows* f = &kForwardRows;
  __asm__("" : "+r"(f));
  return *f;
}

SAFERPLUS_SHUFFLE __m256i load32(const uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

SAFERPLUS_SHUFFLE __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A vector in the low lane, zero in the high one.
SAFERPLUS_SHUFFLE __m256i low_lane(__m128i k) {
  return _mm256_zextsi128_si256(k);
}

// The round on ty, the state (the first subkey's ADD part added) in both
// lanes; kp the round's subkey pair, next_add the next subkey's ADD part.
SAFERPLUS_SHUFFLE __m256i forward_round_y(__m256i ty, const uint8_t* kp, __m128i next_add) {
  const ForwardRows& f = forward_rows();
  const __m128i xor_positions = Xmm::row(kXorPositions);
  const __m128i kb = load16(kp + 16);
  const __m256i ka_xor = low_lane(_mm_and_si128(load16(kp), xor_positions));
  const __m256i idx = _mm256_xor_si256(ty, ka_xor);
  const __m256i idx_high = _mm256_xor_si256(ty, _mm256_xor_si256(ka_xor, _mm256_set1_epi8(-128)));
  // The sixteen shuffles in parallel, summed in a tree of four levels, a
  // quarter at a time (pinned, so that the compiler does not compute all
  // sixteen first and spill them).
  const auto row = [&](unsigned k) SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_LAMBDA_INLINE {
    const __m256i base = k < 8 ? idx : idx_high;
    const __m256i sel = k % 8 == 7 ? base : _mm256_adds_epu8(base, load32(f.offsets[k % 8]));
    return _mm256_shuffle_epi8(load32(f.rows[k]), sel);
  };
  const auto quad = [&](unsigned k) SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_LAMBDA_INLINE {
    __m256i q = _mm256_add_epi8(_mm256_add_epi8(row(k), row(k + 1)),
                                _mm256_add_epi8(row(k + 2), row(k + 3)));
    pin(q);
    return q;
  };
  const __m256i sum =
      _mm256_add_epi8(_mm256_add_epi8(quad(0), quad(4)), _mm256_add_epi8(quad(8), quad(12)));
  // kb XORed into the l lane, added to the e lane.
  const __m256i v = _mm256_add_epi8(
      _mm256_xor_si256(sum, _mm256_inserti128_si256(_mm256_setzero_si256(), kb, 1)), low_lane(kb));
  // The gathers of each set of scaled sums right after it, in pairs, and
  // the pairs in a tree with next_add: four levels.
  const auto sums_of = [&](ScaledSums s) SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_LAMBDA_INLINE {
    return _mm256_maddubs_epi16(v, load32(f.coefficients[s]));
  };
  const auto gather = [&](__m256i sums,
                          unsigned m) SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_LAMBDA_INLINE {
    return _mm256_shuffle_epi8(sums, _mm256_broadcastsi128_si256(Xmm::row(f.patterns[m])));
  };
  const auto pair = [&](ScaledSums s, unsigned m, unsigned n)
                        SAFERPLUS_SHUFFLE_TARGET SAFERPLUS_LAMBDA_INLINE {
                          const __m256i sums = sums_of(s);
                          __m256i p = _mm256_add_epi8(gather(sums, m), gather(sums, n));
                          pin(p);
                          return p;
                        };
  const __m256i o1 = sums_of(kO1);
  __m256i o1_third = gather(o1, kForwardO1Third);
  pin(o1_third);
  const __m256i e_half = _mm256_add_epi8(
      _mm256_add_epi8(pair(kE1, kForwardE1[0], kForwardE1[1]),
                      pair(kE2, kForwardE2[0], kForwardE2[1])),
      _mm256_add_epi8(gather(sums_of(kE4), kForwardE4), gather(sums_of(kE8), kForwardE8)));
  const __m256i o_half = _mm256_add_epi8(
      _mm256_add_epi8(_mm256_add_epi8(gather(o1, kForwardO1[0]), gather(o1, kForwardO1[1])),
                      _mm256_add_epi8(o1_third, gather(sums_of(kO2), kForwardO2))),
      _mm256_add_epi8(gather(sums_of(kO4), kForwardO4), low_lane(next_add)));
  const __m256i total = _mm256_add_epi8(e_half, o_half);
  return _mm256_add_epi8(total, _mm256_permute2x128_si256(total, total, 1));
}

// The whole encryption on the state in both lanes (lengths 16, 24, 32: at
// least eight rounds). The output subkey is read as the last round starts
// and held only through it, not through all of them, where a compiler
// short of registers would spill it to the stack.
SAFERPLUS_SHUFFLE __m256i forward_rounds_y(__m256i ty, const uint8_t* ks, unsigned length) {
  const __m128i xor_positions = Xmm::row(kXorPositions);
  const unsigned rounds = length / 2;
  ty =
      _mm256_add_epi8(ty, _mm256_broadcastsi128_si256(_mm_andnot_si128(xor_positions, load16(ks))));
  for (unsigned i = 0; i + 1 < rounds; ++i) {
    ty =
        forward_round_y(ty, ks + 32 * i, _mm_andnot_si128(xor_positions, load16(ks + 32 * i + 32)));
  }
  const uint8_t* kf_at = ks + 16 * length;
#if !SAFERPLUS_MSAN  // which would take ty, a secret, as used by the statement
  __asm__("" : "+r"(kf_at) : "x"(ty));
#endif
  const __m128i kf = load16(kf_at);
  ty = forward_round_y(ty, ks + 32 * (rounds - 1), _mm_andnot_si128(xor_positions, kf));
  return _mm256_xor_si256(ty, _mm256_broadcastsi128_si256(_mm_and_si128(xor_positions, kf)));
}

// A block in the caller's byte order to the state in both lanes, and back.
SAFERPLUS_SHUFFLE __m256i state_y(__m128i block) {
  return _mm256_broadcastsi128_si256(Xmm::shuffle(block, Xmm::row(kReverse)));
}

SAFERPLUS_SHUFFLE __m128i block_of(__m256i ty) {
  return Xmm::shuffle(_mm256_castsi256_si128(ty), Xmm::row(kReverse));
}

template <bool kEncode>
SAFERPLUS_SHUFFLE void crypt_blocks(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                    unsigned length) {
  for (; n >= 2; n -= 2, in += 32, out += 32) {
    const __m256i x =
        crypt<Ymm, kEncode>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), ks, length);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
  }
  if (n != 0) {
    __m128i x;
    if constexpr (kEncode) {
      x = block_of(forward_rounds_y(state_y(Xmm::row(in)), ks, length));
    } else {
      x = crypt<XmmPaired, kEncode>(Xmm::row(in), ks, length);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  }
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void encode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                          unsigned length) {
  crypt_blocks<true>(in, out, 1, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_avx2(const uint8_t* in, uint8_t* out, const uint8_t* ks,
                                          unsigned length) {
  crypt_blocks<false>(in, out, 1, ks, length);
}

// Independent blocks byte-sliced, 32 to a batch. A batch costs the same
// however few of its blocks (or CFB-8 bytes) are there, so a remainder of
// fewer than kSlicedFrom goes two blocks to a register instead (for CBC and
// CFB-8 decryption, through the modes' own batches over encode_n and
// decode_n).
constexpr size_t kSlicedFrom = 8;

constexpr size_t sliced_part(size_t n) {
  const size_t rest = n % kAvx2BatchBlocks;
  return rest < kSlicedFrom ? n - rest : n;
}

template <bool kEncode>
SAFERPLUS_SHUFFLE_TARGET void crypt_n(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                                      unsigned length) {
  const size_t sliced = sliced_part(n);
  if (sliced > 0) {
    if constexpr (kEncode) {
      encode_batches_avx2(in, out, sliced, ks, length);
    } else {
      decode_batches_avx2(in, out, sliced, ks, length);
    }
  }
  crypt_blocks<kEncode>(in + 16 * sliced, out + 16 * sliced, n - sliced, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void encode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks, unsigned length) {
  crypt_n<true>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET void decode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                            const uint8_t* ks, unsigned length) {
  crypt_n<false>(in, out, n, ks, length);
}

SAFERPLUS_SHUFFLE_TARGET size_t cbc_decode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                                  uint8_t* iv, const uint8_t* ks, unsigned length) {
  const size_t sliced = sliced_part(n);
  if (sliced == 0) return 0;
  cbc_decode_avx2(in, out, sliced, iv, ks, length);
  clear_vector_registers();
  return sliced;
}

SAFERPLUS_SHUFFLE_TARGET size_t cfb_decode_n_avx2(const uint8_t* in, uint8_t* out, size_t len,
                                                  uint8_t* iv, const uint8_t* ks, unsigned length) {
  const size_t sliced = sliced_part(len);
  if (sliced == 0) return 0;
  cfb_decode_avx2(in, out, sliced, iv, ks, length);
  clear_vector_registers();
  return sliced;
}

// CFB-8 encryption (kCipherFeedback) or OFB-8 over len > 0 bytes, the
// feedback register in both lanes of a register across the call, in state
// byte order (the keystream byte is state byte 15, and the byte fed back
// enters at state byte 0 as the rest move up: one shift in each lane).
// Out of line, so that its caller can wipe the stack it ran on.
template <bool kCipherFeedback>
__attribute__((noinline)) SAFERPLUS_SHUFFLE_TARGET void stream_avx2(const uint8_t* in, uint8_t* out,
                                                                    size_t len, uint8_t* iv,
                                                                    const uint8_t* ks,
                                                                    unsigned length) {
  __m256i reg = state_y(load16(iv));
  for (size_t i = 0; i < len; ++i) {
    const __m256i keystream = forward_rounds_y(reg, ks, length);
    // The data byte in every byte of the register, straight from memory
    // (VPBROADCASTB), never through a core register: only byte 15 of the
    // sum is used.
    const __m256i sum = _mm256_xor_si256(keystream, _mm256_set1_epi8(static_cast<char>(in[i])));
    out[i] = static_cast<uint8_t>(_mm_extract_epi8(_mm256_castsi256_si128(sum), 15));
    reg = _mm256_alignr_epi8(reg, kCipherFeedback ? sum : keystream, 15);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), block_of(reg));
  clear_vector_registers();
}

// The stack a routine of the chained modes just returned from, wiped. The
// compilers keep what they cannot hold in registers through the rounds in
// stack slots the source cannot reach, and what they keep there differs
// from one to the other (among it the register of OFB-8, keystream bytes):
// a function called next from the same place lays its frame over the
// routine's, so zeroing this frame zeroes whatever the routine left. The
// sizes cover the routines' frames with either compiler (the streams' at
// most 152 bytes, the CBC chain's 120, with clang 14).
__attribute__((noinline)) SAFERPLUS_SHUFFLE_TARGET void wipe_after_stream() {
  alignas(16) uint8_t frame[384];
  secure_wipe(frame, sizeof frame);
  if constexpr (SAFERPLUS_TSAN) clear_vector_registers();
}

__attribute__((noinline)) SAFERPLUS_SHUFFLE_TARGET void wipe_after_chain() {
  alignas(16) uint8_t frame[320];
  secure_wipe(frame, sizeof frame);
  if constexpr (SAFERPLUS_TSAN) clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void cfb_encode_stream_avx2(const uint8_t* in, uint8_t* out, size_t len,
                                                     uint8_t* iv, const uint8_t* ks,
                                                     unsigned length) {
  stream_avx2<true>(in, out, len, iv, ks, length);
  wipe_after_stream();
}

SAFERPLUS_SHUFFLE_TARGET void ofb_stream_avx2(const uint8_t* in, uint8_t* out, size_t len,
                                              uint8_t* iv, const uint8_t* ks, unsigned length) {
  stream_avx2<false>(in, out, len, iv, ks, length);
  wipe_after_stream();
}

// CBC encryption of n > 0 blocks, the chaining value in both lanes of a
// register across the call.
__attribute__((noinline)) SAFERPLUS_SHUFFLE_TARGET void cbc_chain(const uint8_t* in, uint8_t* out,
                                                                  size_t n, uint8_t* iv,
                                                                  const uint8_t* ks,
                                                                  unsigned length) {
  __m256i chain = state_y(load16(iv));
  for (size_t i = 0; i < n; ++i, in += 16, out += 16) {
    chain = forward_rounds_y(_mm256_xor_si256(state_y(load16(in)), chain), ks, length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block_of(chain));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), block_of(chain));
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void cbc_encode_n_avx2(const uint8_t* in, uint8_t* out, size_t n,
                                                uint8_t* iv, const uint8_t* ks, unsigned length) {
  cbc_chain(in, out, n, iv, ks, length);
  wipe_after_chain();
}

SAFERPLUS_SHUFFLE_TARGET void round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), round<XmmPaired>(Xmm::row(state), kp));
  clear_vector_registers();
}

SAFERPLUS_SHUFFLE_TARGET void inverse_round_avx2(uint8_t* state, const uint8_t* kp) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   inverse_round<XmmPaired>(Xmm::row(state), kp));
  clear_vector_registers();
}

}  // namespace

const Implementation kAvx2 = {.name = "avx2",
                              .constant_time = true,
                              .encode = encode_avx2,
                              .decode = decode_avx2,
                              .encode_n = encode_n_avx2,
                              .decode_n = decode_n_avx2,
                              .round = round_avx2,
                              .inverse_round = inverse_round_avx2,
                              .cbc_decode_n = cbc_decode_n_avx2,
                              .cfb_decode_n = cfb_decode_n_avx2,
                              .cfb_encode_stream = cfb_encode_stream_avx2,
                              .ofb_stream = ofb_stream_avx2,
                              .cbc_encode_n = cbc_encode_n_avx2};

}  // namespace saferplus::core
