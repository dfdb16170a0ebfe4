// Block encryption and decryption with NEON, constant-time: the tables are
// looked up in registers (VTBL/VTBX on 32-byte chunks on ARMv7, TBL/TBX on
// 64-byte chunks on AArch64) from loads at fixed addresses, subkey bytes
// only ever enter vector registers, and no branch or address depends on the
// key, the data or anything in the record but its length byte.
//
// One block at a time (single calls, and the serial modes through them),
// the state is two 8-byte halves laid out as neon_layout.h describes.
// Independent blocks go through the byte-sliced code in neon_sliced.h.
//
// Everything here is inlined into the entry points, which take and return
// pointers only: with the soft-float calling convention, a vector passed
// between functions would travel through core registers.
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

#include "implementation.h"
#include "neon_layout.h"
#include "saferplus.h"

#define SAFERPLUS_NEON_INLINE inline __attribute__((always_inline))

namespace saferplus::core::neon {
namespace {

// A constant's address hidden from the optimiser at each use, so that it
// loads the constant where it is used instead of hoisting every load out of
// the loop and keeping more than the register file holds on the stack.
template <typename T>
SAFERPLUS_NEON_INLINE const T* opaque(const T* p) {
  __asm__ __volatile__("" : "+r"(p));
  return p;
}

struct Half2 {
  uint8x8_t lo, hi;
};

SAFERPLUS_NEON_INLINE Half2 load_shuffle(const uint8_t* s) {
  const uint8x16_t v = vld1q_u8(s);
  return {vget_low_u8(v), vget_high_u8(v)};
}

SAFERPLUS_NEON_INLINE Half2 shuffle(Half2 x, Half2 s) {
#if defined(__aarch64__)
  const uint8x16_t t = vcombine_u8(x.lo, x.hi);
  return {vqtbl1_u8(t, s.lo), vqtbl1_u8(t, s.hi)};
#else
  const uint8x8x2_t t = {{x.lo, x.hi}};
  return {vtbl2_u8(t, s.lo), vtbl2_u8(t, s.hi)};
#endif
}

// Subkey pair Ka, Kb at kp (32 bytes) in substitution order: the
// de-interleaving load gives byte classes 0, 1, 2, 3 (mod 4) of Ka and Kb,
// and a 32-bit transpose pairs the classes of each half.
struct KeyPair {
  uint8x8_t a_lo, a_hi, b_lo, b_hi;
};

SAFERPLUS_NEON_INLINE KeyPair load_pair(const uint8_t* kp) {
  const uint8x8x4_t k = vld4_u8(kp);
  const uint32x2x2_t t03 = vtrn_u32(vreinterpret_u32_u8(k.val[0]), vreinterpret_u32_u8(k.val[3]));
  const uint32x2x2_t t12 = vtrn_u32(vreinterpret_u32_u8(k.val[1]), vreinterpret_u32_u8(k.val[2]));
  return {vreinterpret_u8_u32(t03.val[0]), vreinterpret_u8_u32(t12.val[0]),
          vreinterpret_u8_u32(t03.val[1]), vreinterpret_u8_u32(t12.val[1])};
}

// The tables as the substitution reads them: chunk c of e, then chunk c of
// l, for c = 0, 1, ... (32-byte chunks on ARMv7, stored so that one four-way
// de-interleaving load gives the chunk's four 8-byte rows; 64-byte chunks
// on AArch64), so one pointer walks them in order. Computed here from their
// definition: e[i] = 45^i mod 257 (256 as 0), l its inverse.
struct ChunkedTables {
  uint8_t b[512];
};

constexpr ChunkedTables make_chunked_tables() {
  uint8_t exp[256] = {}, log[256] = {};
  unsigned power = 1;
  for (unsigned i = 0; i < 256; ++i) {
    exp[i] = static_cast<uint8_t>(power & 0xFF);
    log[power & 0xFF] = static_cast<uint8_t>(i);
    power = power * 45 % 257;
  }
  ChunkedTables t{};
  for (unsigned i = 0; i < 256; ++i) {
#if defined(__aarch64__)
    const unsigned at = 2 * (i & ~63u) | (i & 63);
    constexpr unsigned kChunk = 64;
#else
    const unsigned at = 2 * (i & ~31u) | (4 * (i & 7)) | ((i >> 3) & 3);
    constexpr unsigned kChunk = 32;
#endif
    t.b[at] = exp[i];
    t.b[at + kChunk] = log[i];
  }
  return t;
}

alignas(64) constexpr ChunkedTables kTables = make_chunked_tables();


// A vector the optimiser may not rewrite in terms of earlier values (it
// would rather keep many constants live than one chain of subtractions).
SAFERPLUS_NEON_INLINE uint8x16_t pinned(uint8x16_t v) {
  __asm__("" : "+w"(v));
  return v;
}

// The substitution: table A (e or l, whichever comes first in each pair of
// chunks) on the low half and B on the high half, or with kSwap the other
// way round, a chunk at a time. Each index is moved down by the chunk size
// between chunks, so exactly one chunk holds it and VTBX leaves the other
// chunks' results alone.
#if defined(__aarch64__)
template <bool kSwap>
SAFERPLUS_NEON_INLINE Half2 substitute(Half2 x) {
  const uint8_t* t = opaque(kTables.b);
  uint8x16_t idx = vcombine_u8(x.lo, x.hi);
  const uint8x16_t step = vdupq_n_u8(64);
  const uint8x8_t i_a = kSwap ? vget_high_u8(idx) : vget_low_u8(idx);
  const uint8x8_t i_b = kSwap ? vget_low_u8(idx) : vget_high_u8(idx);
  uint8x8_t a = vqtbl4_u8(vld1q_u8_x4(t), i_a), b = vqtbl4_u8(vld1q_u8_x4(t + 64), i_b);
  for (unsigned c = 1; c < 4; ++c) {
    t += 128;
    idx = pinned(vsubq_u8(idx, step));
    a = vqtbx4_u8(a, vld1q_u8_x4(t), kSwap ? vget_high_u8(idx) : vget_low_u8(idx));
    b = vqtbx4_u8(b, vld1q_u8_x4(t + 64), kSwap ? vget_low_u8(idx) : vget_high_u8(idx));
  }
  return kSwap ? Half2{b, a} : Half2{a, b};
}
#else
template <bool kSwap>
SAFERPLUS_NEON_INLINE Half2 substitute(Half2 x) {
  const uint8_t* t = opaque(kTables.b);
  uint8x16_t idx = vcombine_u8(x.lo, x.hi);
  const uint8x16_t step = vdupq_n_u8(32);
  uint8x8_t a = vtbl4_u8(vld4_u8(t), kSwap ? vget_high_u8(idx) : vget_low_u8(idx));
  uint8x8_t b = vtbl4_u8(vld4_u8(t + 32), kSwap ? vget_low_u8(idx) : vget_high_u8(idx));
#pragma GCC unroll 8
  for (unsigned c = 1; c < 8; ++c) {
    t += 64;
    idx = pinned(vsubq_u8(idx, step));
    a = vtbx4_u8(a, vld4_u8(t), kSwap ? vget_high_u8(idx) : vget_low_u8(idx));
    b = vtbx4_u8(b, vld4_u8(t + 32), kSwap ? vget_low_u8(idx) : vget_high_u8(idx));
  }
  return kSwap ? Half2{b, a} : Half2{a, b};
}
#endif

// (a, b) -> (2a + b, a + b) with the first bytes low, and its inverse
// (x, y) -> (x - y, 2y - x).
SAFERPLUS_NEON_INLINE Half2 pht(Half2 x) {
  const uint8x8_t hi = vadd_u8(x.hi, x.lo);
  return {vadd_u8(x.lo, hi), hi};
}

SAFERPLUS_NEON_INLINE Half2 ipht(Half2 x) {
  const uint8x8_t lo = vsub_u8(x.lo, x.hi);
  return {lo, vsub_u8(x.hi, lo)};
}

SAFERPLUS_NEON_INLINE Half2 round(Half2 x, const uint8_t* kp, const RoundShuffles& r) {
  const KeyPair k = load_pair(kp);
  const uint8_t* s = opaque(r.step[0].from);
  x = {veor_u8(x.lo, k.a_lo), vadd_u8(x.hi, k.a_hi)};
  x = substitute<false>(x);
  x = {vadd_u8(x.lo, k.b_lo), veor_u8(x.hi, k.b_hi)};
  x = pht(shuffle(x, load_shuffle(s + 0)));
  x = pht(shuffle(x, load_shuffle(s + 16)));
  x = pht(shuffle(x, load_shuffle(s + 32)));
  x = pht(shuffle(x, load_shuffle(s + 48)));
  return shuffle(x, load_shuffle(s + 64));
}

SAFERPLUS_NEON_INLINE Half2 inverse_round(Half2 x, const uint8_t* kp, const RoundShuffles& r) {
  const KeyPair k = load_pair(kp);
  const uint8_t* s = opaque(r.step[0].from);
  x = ipht(shuffle(x, load_shuffle(s + 0)));
  x = ipht(shuffle(x, load_shuffle(s + 16)));
  x = ipht(shuffle(x, load_shuffle(s + 32)));
  x = ipht(shuffle(x, load_shuffle(s + 48)));
  x = shuffle(x, load_shuffle(s + 64));
  x = {vsub_u8(x.lo, k.b_lo), veor_u8(x.hi, k.b_hi)};
  x = substitute<true>(x);
  return {veor_u8(x.lo, k.a_lo), vsub_u8(x.hi, k.a_hi)};
}

SAFERPLUS_NEON_INLINE Half2 load_block(const uint8_t* in, const Shuffle& s) {
  const uint8x16_t b = vld1q_u8(in);
  return shuffle({vget_low_u8(b), vget_high_u8(b)}, load_shuffle(s.from));
}

SAFERPLUS_NEON_INLINE void store_block(uint8_t* out, Half2 x) {
  x = shuffle(x, load_shuffle(kBlockOut.from));
  vst1q_u8(out, vcombine_u8(x.lo, x.hi));
}

#if defined(__aarch64__)
__attribute__((noinline)) void encode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  Half2 x = load_block(in, kBlockIn);
  for (unsigned i = 0; i < length / 2; ++i) x = round(x, ks + 32 * i, kForward);
  const Half2 kf = load_block(ks + 16 * length, kSubkeyIn);
  store_block(out, {veor_u8(x.lo, kf.lo), vadd_u8(x.hi, kf.hi)});
}

__attribute__((noinline)) void decode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  Half2 x = load_block(in, kBlockIn);
  const Half2 kf = load_block(ks + 16 * length, kSubkeyIn);
  x = {veor_u8(x.lo, kf.lo), vsub_u8(x.hi, kf.hi)};
  for (unsigned i = length / 2; i-- > 0;) x = inverse_round(x, ks + 32 * i, kInverse);
  store_block(out, x);
}
#else
// On ARMv7 the one-block rounds are written out in assembly: the compilers
// keep the five shuffles and the chunk addresses poorly in its 32 D
// registers. The registers:
//   d30-d31  the state between rounds (substitution order, low half XOR
//            positions), d0-d1 between levels
//   d16-d19  the subkey pair: vld4 gives byte classes 0..3 of Ka and Kb,
//            two 32-bit transposes make d16/d17 Ka's low/high half and
//            d19/d18 Kb's
//   d10-d11  the substitution's indices, d12-d13 the chunk size 32
//   d2-d5, d6-d9  a chunk of e and the same chunk of l
//   d20-d29  the round's five shuffles
struct AsmConstants {
  RoundShuffles round;
  Shuffle block_in, block_out, subkey_in;
};

inline constexpr AsmConstants kEncodeConstants = {kForward, kBlockIn, kBlockOut, kSubkeyIn};
inline constexpr AsmConstants kDecodeConstants = {kInverse, kBlockIn, kBlockOut, kSubkeyIn};

#define SAFERPLUS_NEON_CHUNK(first)                   \
  "vld4.8 {d2-d5}, [%[t]]!\n\t"                       \
  "vld4.8 {d6-d9}, [%[t]]!\n\t" first                 \
  " d30, {d2-d5}, d10\n\t" first " d31, {d6-d9}, d11\n\t"
#define SAFERPLUS_NEON_CHUNK_SWAPPED(first)           \
  "vld4.8 {d2-d5}, [%[t]]!\n\t"                       \
  "vld4.8 {d6-d9}, [%[t]]!\n\t" first                 \
  " d30, {d6-d9}, d10\n\t" first " d31, {d2-d5}, d11\n\t"
#define SAFERPLUS_NEON_NEXT_CHUNK "vsub.i8 q5, q5, q6\n\t"
#define SAFERPLUS_NEON_SUBSTITUTION(chunk)                                              \
  chunk("vtbl.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK    \
      chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK \
      chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK \
      chunk("vtbx.8") SAFERPLUS_NEON_NEXT_CHUNK chunk("vtbx.8")
#define SAFERPLUS_NEON_KEY_PAIR \
  "vtrn.32 d16, d19\n\t"        \
  "vtrn.32 d17, d18\n\t"
#define SAFERPLUS_NEON_CLOBBERS                                                                  \
  "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d16", \
      "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", \
      "d30", "d31", "cc", "memory"

__attribute__((noinline)) void encode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  const uint8_t* kp = ks;
  const uint8_t* kf = ks + 16 * length;
  const uint8_t* c = kEncodeConstants.round.step[0].from;
  const uint8_t* t;
  unsigned rounds = length / 2;
  __asm__ __volatile__(
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vld1.8 {d28-d29}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[in]]\n\t"
      "vld1.8 {d2-d3}, [%[c]]!\n\t"
      "vmov.i8 q6, #32\n\t"
      "vtbl.8 d30, {d0-d1}, d2\n\t"
      "vtbl.8 d31, {d0-d1}, d3\n\t"
      "1:\n\t"
      "vld4.8 {d16-d19}, [%[kp]]!\n\t" SAFERPLUS_NEON_KEY_PAIR
      "veor d10, d30, d16\n\t"
      "vadd.i8 d11, d31, d17\n\t"
      "mov %[t], %[tables]\n\t" SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_CHUNK)
      "vadd.i8 d0, d30, d19\n\t"
      "veor d1, d31, d18\n\t"
      "vtbl.8 d30, {d0-d1}, d20\n\t"
      "vtbl.8 d31, {d0-d1}, d21\n\t"
      "vadd.i8 d31, d31, d30\n\t"
      "vadd.i8 d30, d30, d31\n\t"
      "vtbl.8 d0, {d30-d31}, d22\n\t"
      "vtbl.8 d1, {d30-d31}, d23\n\t"
      "vadd.i8 d1, d1, d0\n\t"
      "vadd.i8 d0, d0, d1\n\t"
      "vtbl.8 d30, {d0-d1}, d24\n\t"
      "vtbl.8 d31, {d0-d1}, d25\n\t"
      "vadd.i8 d31, d31, d30\n\t"
      "vadd.i8 d30, d30, d31\n\t"
      "vtbl.8 d0, {d30-d31}, d26\n\t"
      "vtbl.8 d1, {d30-d31}, d27\n\t"
      "vadd.i8 d1, d1, d0\n\t"
      "vadd.i8 d0, d0, d1\n\t"
      "vtbl.8 d30, {d0-d1}, d28\n\t"
      "vtbl.8 d31, {d0-d1}, d29\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "bne 1b\n\t"
      // The output transform, then back to the caller's byte order.
      "vld1.8 {d0-d1}, [%[kf]]\n\t"
      "vld1.8 {d20-d23}, [%[c]]\n\t"
      "vtbl.8 d2, {d0-d1}, d22\n\t"
      "vtbl.8 d3, {d0-d1}, d23\n\t"
      "veor d30, d30, d2\n\t"
      "vadd.i8 d31, d31, d3\n\t"
      "vtbl.8 d0, {d30-d31}, d20\n\t"
      "vtbl.8 d1, {d30-d31}, d21\n\t"
      "vst1.8 {d0-d1}, [%[out]]\n\t"
      : [kp] "+r"(kp), [c] "+r"(c), [rounds] "+r"(rounds), [t] "=&r"(t)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(kf), [tables] "r"(kTables.b)
      : SAFERPLUS_NEON_CLOBBERS);
}

__attribute__((noinline)) void decode(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  const uint8_t* kp = ks + 16 * length - 32;
  const uint8_t* kf = ks + 16 * length;
  const uint8_t* c = kDecodeConstants.round.step[0].from;
  const uint8_t* t;
  unsigned rounds = length / 2;
  const int back = -32;
  __asm__ __volatile__(
      "vld1.8 {d20-d23}, [%[c]]!\n\t"
      "vld1.8 {d24-d27}, [%[c]]!\n\t"
      "vld1.8 {d28-d29}, [%[c]]!\n\t"
      "vld1.8 {d0-d1}, [%[in]]\n\t"
      "vld1.8 {d2-d5}, [%[c]]!\n\t"  // block in, block out (for later)
      "vtbl.8 d30, {d0-d1}, d2\n\t"
      "vtbl.8 d31, {d0-d1}, d3\n\t"
      "vld1.8 {d0-d1}, [%[kf]]\n\t"
      "vld1.8 {d6-d7}, [%[c]]\n\t"
      "vtbl.8 d2, {d0-d1}, d6\n\t"
      "vtbl.8 d3, {d0-d1}, d7\n\t"
      "vmov.i8 q6, #32\n\t"
      "vmov d14, d4\n\t"
      "vmov d15, d5\n\t"
      "veor d30, d30, d2\n\t"
      "vsub.i8 d31, d31, d3\n\t"
      "1:\n\t"
      "vld4.8 {d16-d19}, [%[kp]], %[back]\n\t" SAFERPLUS_NEON_KEY_PAIR
      "vtbl.8 d0, {d30-d31}, d20\n\t"
      "vtbl.8 d1, {d30-d31}, d21\n\t"
      "vsub.i8 d0, d0, d1\n\t"
      "vsub.i8 d1, d1, d0\n\t"
      "vtbl.8 d30, {d0-d1}, d22\n\t"
      "vtbl.8 d31, {d0-d1}, d23\n\t"
      "vsub.i8 d30, d30, d31\n\t"
      "vsub.i8 d31, d31, d30\n\t"
      "vtbl.8 d0, {d30-d31}, d24\n\t"
      "vtbl.8 d1, {d30-d31}, d25\n\t"
      "vsub.i8 d0, d0, d1\n\t"
      "vsub.i8 d1, d1, d0\n\t"
      "vtbl.8 d30, {d0-d1}, d26\n\t"
      "vtbl.8 d31, {d0-d1}, d27\n\t"
      "vsub.i8 d30, d30, d31\n\t"
      "vsub.i8 d31, d31, d30\n\t"
      "vtbl.8 d0, {d30-d31}, d28\n\t"
      "vtbl.8 d1, {d30-d31}, d29\n\t"
      "vsub.i8 d10, d0, d19\n\t"
      "veor d11, d1, d18\n\t"
      "mov %[t], %[tables]\n\t" SAFERPLUS_NEON_SUBSTITUTION(SAFERPLUS_NEON_CHUNK_SWAPPED)
      "veor d30, d30, d16\n\t"
      "vsub.i8 d31, d31, d17\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "bne 1b\n\t"
      "vtbl.8 d0, {d30-d31}, d14\n\t"
      "vtbl.8 d1, {d30-d31}, d15\n\t"
      "vst1.8 {d0-d1}, [%[out]]\n\t"
      : [kp] "+r"(kp), [c] "+r"(c), [rounds] "+r"(rounds), [t] "=&r"(t)
      : [in] "r"(in), [out] "r"(out), [kf] "r"(kf), [tables] "r"(kTables.b), [back] "r"(back)
      : SAFERPLUS_NEON_CLOBBERS, "d14", "d15");
}
#endif

__attribute__((noinline)) void encode_n(const uint8_t* in, uint8_t* out, size_t n,
                                        const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) encode(in + 16 * i, out + 16 * i, ks);
}

__attribute__((noinline)) void decode_n(const uint8_t* in, uint8_t* out, size_t n,
                                        const uint8_t* ks) {
  for (size_t i = 0; i < n; ++i) decode(in + 16 * i, out + 16 * i, ks);
}

}  // namespace
}  // namespace saferplus::core::neon

namespace saferplus::core {

const Implementation kNeon = {"neon", true, neon::encode, neon::decode, neon::encode_n,
                              neon::decode_n, nullptr, nullptr};

}  // namespace saferplus::core
