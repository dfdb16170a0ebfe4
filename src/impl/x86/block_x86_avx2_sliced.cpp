// SPDX-License-Identifier: ISC
// Byte-sliced batches with AVX2: 32 blocks at a time, register j holding
// byte j of all of them (see sliced_cipher.h).
//
// The substitution is a 256-entry lookup in registers, built from VPSHUFB,
// which looks up 16 bytes by each index's low nibble and gives zero where
// the index's top bit is set. Both tables fold in half:
//   e(x + 128) = 1 - e(x)      (45^128 = -1 mod 257)
//   l(1 - b) = l(b) + 128      (1 - b is -b mod 257 as a byte)
// so each lookup is one into a 128-entry half table (index 0..127) and a
// sign fix. A 128-entry table is eight rows of 16, and the row is chosen
// without a mask per row: the rows are stored telescoped (row k minus row
// k + 1, row 7 as it is), and row k's shuffle index is the index plus
// 0x70 - 16k, whose top bit is clear exactly when the index's row h is at
// most k. The eight shuffles then add up rows h .. 7 of the telescoped
// table, which is row h of the table itself. That is eight shuffles, seven
// adds for the indices and seven for the sum: with the sign fix and the
// subkeys about 30 operations per 32 bytes, against 64 for sixteen masked
// rows.
//
// Sixteen YMM registers cannot hold the 512-byte sliced state and the
// lookups' temporaries, so the compiler keeps part of the state on the
// stack (about a kilobyte of frame). That costs little: a round is about
// 525 vector operations for the three vector ports, and the reloads and
// spills go to the load and store ports beside them. The layouts that would
// keep the state in registers cost vector operations instead: 16 blocks per
// batch in 128-bit registers do half the bytes per operation, and 16 blocks
// with two byte positions per 256-bit register need a lane-crossing
// permutation per register at each shuffle of the linear layer. No address
// depends on key or data: the rows are read at fixed addresses, and subkey
// bytes from fixed places of the record and of a per-round copy (see
// RoundKeys).
//
// Into and out of the sliced form, once per batch and in registers: register
// i takes block i in its low lane and block 16 + i in its high one; four
// rounds of byte interleaves (VPUNPCKLBW/VPUNPCKHBW of registers i and
// i + 8) transpose the 16 x 16 bytes of both lanes at once.
#include "block_x86_avx2_sliced.h"

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "core/field_tables.h"
#include "impl/sliced/sliced_cipher.h"
#include "saferplus.h"
#include "support/wipe.h"

// Compiled for AVX2 as a whole (the lambdas of the sliced rounds take no
// target attribute); everything but the entry points has internal linkage.
#if !defined(__AVX2__)
#error "compile this file with -mavx2"
#endif

namespace saferplus::core {
namespace {

using Reg256 = long long __attribute__((vector_size(32)));

// Eight telescoped rows of a 128-entry table, each in both lanes.
struct Rows {
  alignas(32) uint8_t r[8][32];
};

template <class F>
constexpr Rows telescoped(F f) {
  Rows rows{};
  for (unsigned k = 0; k < 8; ++k) {
    for (unsigned c = 0; c < 16; ++c) {
      const unsigned value = k == 7 ? f(16 * k + c) : f(16 * k + c) - f(16 * k + 16 + c);
      rows.r[k][c] = rows.r[k][16 + c] = static_cast<uint8_t>(value);
    }
  }
  return rows;
}

// e(t) - 1 for t < 128, and l(t + 1) for t < 128 (the arguments 1 .. 128).
constexpr FieldTables kField = make_field_tables();
constexpr Rows kExpRows = telescoped([](unsigned t) { return kField.exp[t] - 1u; });
constexpr Rows kLogRows = telescoped([](unsigned t) { return unsigned{kField.log[t + 1]}; });

SAFERPLUS_ALWAYS_INLINE __m256i splat(uint8_t b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

// Hides a value from the compiler's algebra and scheduling: each lookup is
// done where it stands, its sums in the order written, rather than
// reassociated or interleaved with the next one's, which keeps dozens of
// partial results alive at once and spills them.
SAFERPLUS_ALWAYS_INLINE void pin([[maybe_unused]] __m256i& x) {
#if !SAFERPLUS_MSAN
  __asm__("" : "+x"(x));
#endif
}

// Row k's shuffle index is t + 0x70 - 16k: these offsets, in memory.
constexpr Rows make_offsets() {
  Rows x{};
  for (unsigned k = 0; k < 8; ++k) {
    for (unsigned c = 0; c < 32; ++c) x.r[k][c] = static_cast<uint8_t>(0x70 - 16 * k);
  }
  return x;
}
constexpr Rows kOffsets = make_offsets();

// rows' table at t (0..127) for every byte. The addresses of the rows and
// offsets are hidden too, so that the compiler reads each where it is used
// (the offsets as operands of the adds) instead of hoisting all of them out
// of the rounds into registers it then has to spill.
SAFERPLUS_ALWAYS_INLINE __m256i half_lookup(__m256i t, const Rows& table) {
  const Rows* rows = &table;
  const Rows* offsets = &kOffsets;
  __asm__("" : "+r"(rows), "+r"(offsets));
  const auto term = [&](unsigned k) SAFERPLUS_LAMBDA_INLINE {
    const auto at = [](const Rows* x, unsigned i) SAFERPLUS_LAMBDA_INLINE {
      return _mm256_load_si256(reinterpret_cast<const __m256i*>(x->r[i]));
    };
    return _mm256_shuffle_epi8(at(rows, k), k == 7 ? t : _mm256_add_epi8(t, at(offsets, k)));
  };
  // One sum: consecutive lookups overlap anyway, and a second one would
  // hold one more register.
  __m256i sum = term(7);
  for (unsigned k = 7; k-- > 0;) {
    sum = _mm256_add_epi8(sum, term(k));
    pin(sum);
  }
  return sum;
}

// The inverse linear layer and the output transforms come from
// sliced_cipher.h; the rounds, with lookups of their own, and the forward
// linear layer are below.
struct Avx2 {
  using Reg = Reg256;
  struct Tables {};
  SAFERPLUS_ALWAYS_INLINE static Reg add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg sub(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  SAFERPLUS_ALWAYS_INLINE static void barrier(Reg& x) { pin(x); }
  SAFERPLUS_ALWAYS_INLINE static Reg broadcast(const uint8_t* p) {
    return _mm256_set1_epi8(static_cast<char>(*p));
  }
};

using Cipher = sliced::Cipher<Avx2>;
using State = sliced::State<Reg256>;

// e(y) - 1 for every byte: for y < 128 the half table at y, and for
// y >= 128 1 - e(y - 128) - 1 = -(e(y - 128) - 1) - 1, the half table's
// value at y - 128 with every bit flipped: XOR with y's sign mask.
SAFERPLUS_ALWAYS_INLINE __m256i exp_less_one(__m256i y) {
  const __m256i sign = _mm256_cmpgt_epi8(_mm256_setzero_si256(), y);
  return _mm256_xor_si256(half_lookup(_mm256_and_si256(y, splat(0x7F)), kExpRows), sign);
}

// l(u + 1) for every byte: for u < 128 the half table at u, and for
// u >= 128 l(-(u + 1)) + 128, where -(u + 1) = (255 - u) + 1 and 255 - u
// is u XOR its sign mask; adding 128 flips the top bit.
SAFERPLUS_ALWAYS_INLINE __m256i log_of_next(__m256i u) {
  const __m256i sign = _mm256_cmpgt_epi8(_mm256_setzero_si256(), u);
  const __m256i r = half_lookup(_mm256_xor_si256(u, sign), kLogRows);
  return _mm256_xor_si256(r, _mm256_and_si256(u, splat(0x80)));
}

// A round's key pair (Ka, then Kb) with each byte four times over, so that
// a subkey byte enters by VPBROADCASTD, a plain load, instead of
// VPBROADCASTB, which costs a shuffle too. The lookups' ones are folded in
// where they meet a subkey byte: Ka - 1 at the ADD positions (l(x + Ka) is
// log_of_next(x + (Ka - 1)), and in the inverse round e(x ^ Kb) - Ka is
// exp_less_one - (Ka - 1)), Kb + 1 at the XOR positions (e(x ^ Ka) + Kb is
// exp_less_one + (Kb + 1), and l(x - Kb) is log_of_next(x - (Kb + 1))).
// It is key material on the stack: the entry points wipe it.
struct RoundKeys {
  alignas(32) uint8_t bytes[4][32];
};

// Byte q of the pair (lane q / 16, position j = q % 16) lies in row j / 4
// of RoundKeys, at lane q / 16, dword j % 4.
struct Expansion {
  alignas(32) uint8_t spread[4][32];
  alignas(32) uint8_t bias[32];
};

constexpr Expansion make_expansion() {
  Expansion x{};
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned i = 0; i < 32; ++i) x.spread[r][i] = static_cast<uint8_t>(4 * r + (i % 16) / 4);
  }
  for (unsigned j = 0; j < 16; ++j) {
    const bool is_xor = (j % 4 == 0) || (j % 4 == 3);
    x.bias[j] = is_xor ? 0 : 0xFF;
    x.bias[16 + j] = is_xor ? 1 : 0;
  }
  return x;
}
constexpr Expansion kExpansion = make_expansion();

SAFERPLUS_ALWAYS_INLINE void expand(RoundKeys& k, const uint8_t* kp) {
  const auto at = [](const uint8_t* p) SAFERPLUS_LAMBDA_INLINE {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  };
  const __m256i pair = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kp)),
                                       at(kExpansion.bias));
  for (unsigned r = 0; r < 4; ++r) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(k.bytes[r]),
                       _mm256_shuffle_epi8(pair, at(kExpansion.spread[r])));
  }
  // Read back from memory below, not rebuilt in registers from pair.
#if !SAFERPLUS_MSAN
  __asm__("" : "+m"(k));
#endif
}

SAFERPLUS_ALWAYS_INLINE __m256i key_byte(const RoundKeys& k, unsigned q) {
  int32_t v;
  __builtin_memcpy(&v, &k.bytes[(q % 16) / 4][16 * (q / 16) + 4 * (q % 4)], 4);
  return _mm256_set1_epi32(v);
}

// The linear layer of sliced_cipher.h with every sum pinned, as its
// inverse has its differences: left free, the compiler interleaves the
// levels and spills twice as much.
SAFERPLUS_ALWAYS_INLINE void linear_layer(State& x) {
  const auto pht = [](Reg256& a, Reg256& b) SAFERPLUS_LAMBDA_INLINE {
    b = _mm256_add_epi8(b, a);
    pin(b);
    a = _mm256_add_epi8(a, b);
    pin(a);
  };
  sliced::each_pair(x, pht);
  sliced::shuffle(x);
  sliced::each_pair(x, pht);
  sliced::shuffle(x);
  sliced::each_pair(x, pht);
  sliced::shuffle(x);
  sliced::each_pair(x, pht);
}

SAFERPLUS_ALWAYS_INLINE void round(State& x, const RoundKeys& k) {
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned j = decltype(p)::value;
    if constexpr (decltype(p)::is_xor) {
      x[j] = _mm256_add_epi8(exp_less_one(_mm256_xor_si256(x[j], key_byte(k, j))),
                             key_byte(k, 16 + j));
    } else {
      x[j] =
          _mm256_xor_si256(log_of_next(_mm256_add_epi8(x[j], key_byte(k, j))), key_byte(k, 16 + j));
    }
  });
  linear_layer(x);
}

SAFERPLUS_ALWAYS_INLINE void inverse_round(State& x, const RoundKeys& k) {
  Cipher::inverse_linear_layer(x);
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned j = decltype(p)::value;
    if constexpr (decltype(p)::is_xor) {
      x[j] =
          _mm256_xor_si256(log_of_next(_mm256_sub_epi8(x[j], key_byte(k, 16 + j))), key_byte(k, j));
    } else {
      x[j] = _mm256_sub_epi8(exp_less_one(_mm256_xor_si256(x[j], key_byte(k, 16 + j))),
                             key_byte(k, j));
    }
  });
}

// Whole-block encryption and decryption of the sliced state: 8, 12 or 16
// rounds as the key length says (a public value).
SAFERPLUS_ALWAYS_INLINE void encrypt(State& x, const uint8_t* ks, unsigned length, RoundKeys& k) {
  const unsigned rounds = length / 2;
  for (unsigned i = 0; i < rounds; ++i) {
    expand(k, ks + 32 * i);
    round(x, k);
  }
  Cipher::mix_in(x, ks + 32 * rounds);
}

// Decryption walks the key pairs down by pointer: with a round counter
// beside the record, clang spills a further 448 bytes of sliced state.
SAFERPLUS_ALWAYS_INLINE void decrypt(State& x, const uint8_t* ks, unsigned length, RoundKeys& k) {
  const uint8_t* kp = ks + 16 * length;  // the output subkey
  Cipher::mix_out(x, kp);
  do {
    kp -= 32;
    expand(k, kp);
    inverse_round(x, k);
  } while (kp != ks);
}

// The 16 x 16 byte transpose of both lanes: each round takes the element
// at (row r, byte c) of a lane to (the 8 bits of r and c, rotated left by
// one), so four rounds swap r and c.
SAFERPLUS_ALWAYS_INLINE void transpose(State& x) {
  for (unsigned round = 0; round < 4; ++round) {
    State y;
    sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned i = decltype(p)::value;
      if constexpr (i < 8) {
        y[2 * i] = _mm256_unpacklo_epi8(x[i], x[i + 8]);
        y[2 * i + 1] = _mm256_unpackhi_epi8(x[i], x[i + 8]);
      }
    });
    x = y;
  }
}

// Register j of the state is the caller's byte 15 - j (blocks enter the
// cipher in reverse byte order): a renaming.
SAFERPLUS_ALWAYS_INLINE void reverse(State& x) {
  x = {{x[15], x[14], x[13], x[12], x[11], x[10], x[9], x[8], x[7], x[6], x[5], x[4], x[3], x[2],
        x[1], x[0]}};
}

// Blocks i and 16 + i of the batch into register i, each only where it is
// one of the m blocks (every block, when kWhole); zero elsewhere.
template <bool kWhole>
SAFERPLUS_ALWAYS_INLINE __m256i load_pair(const uint8_t* in, unsigned i, size_t m) {
  const auto block = [&](unsigned k) SAFERPLUS_LAMBDA_INLINE {
    return kWhole || k < m ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k))
                           : _mm_setzero_si128();
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(block(i)), block(16 + i), 1);
}

template <bool kWhole>
SAFERPLUS_ALWAYS_INLINE void store_pair(uint8_t* out, unsigned i, size_t m, __m256i x) {
  if (kWhole || i < m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm256_castsi256_si128(x));
  }
  if (kWhole || 16 + i < m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (16 + i)),
                     _mm256_extracti128_si256(x, 1));
  }
}

template <bool kWhole>
SAFERPLUS_ALWAYS_INLINE void slice(State& x, const uint8_t* in, size_t m) {
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(p)::value;
    x[i] = load_pair<kWhole>(in, i, m);
  });
  transpose(x);
  reverse(x);
}

// Back to blocks, left in x (register i holds blocks i and 16 + i).
SAFERPLUS_ALWAYS_INLINE void unslice(State& x) {
  reverse(x);
  transpose(x);
}

template <bool kWhole>
SAFERPLUS_ALWAYS_INLINE void store(uint8_t* out, const State& x, size_t m) {
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(p)::value;
    store_pair<kWhole>(out, i, m, x[i]);
  });
}

// Each batch routine out of line: inlined side by side (whole and partial
// batches), their spill slots would add up in one frame.
template <bool kEncode, bool kWhole>
__attribute__((noinline)) void crypt_batch(const uint8_t* in, uint8_t* out, size_t m,
                                           const uint8_t* ks, unsigned length, RoundKeys& k) {
  State x;
  slice<kWhole>(x, in, m);
  if constexpr (kEncode) {
    encrypt(x, ks, length, k);
  } else {
    decrypt(x, ks, length, k);
  }
  unslice(x);
  store<kWhole>(out, x, m);
}

template <bool kEncode>
void crypt_batches(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks, unsigned length) {
  constexpr size_t kBytes = 16 * kAvx2BatchBlocks;
  RoundKeys k;
  for (; n >= kAvx2BatchBlocks; n -= kAvx2BatchBlocks, in += kBytes, out += kBytes) {
    crypt_batch<kEncode, true>(in, out, kAvx2BatchBlocks, ks, length, k);
  }
  if (n > 0) crypt_batch<kEncode, false>(in, out, n, ks, length, k);
  secure_wipe(&k, sizeof k);
}

// The record and its key length as one argument, so that a batch routine's
// arguments all travel in registers (a seventh would be pushed on the stack
// for every call).
struct Record {
  const uint8_t* ks;
  unsigned length;
};

// CBC decryption of one batch of m blocks: each decrypted block XORed with
// the ciphertext block before it (the first with *previous, which then
// becomes the batch's last ciphertext block). Every ciphertext block is read
// before any output is stored, so out may be in.
template <bool kWhole>
__attribute__((noinline)) void cbc_batch(const uint8_t* in, uint8_t* out, size_t m,
                                         __m128i* previous, const Record& record, RoundKeys& k) {
  State x;
  slice<kWhole>(x, in, m);
  decrypt(x, record.ks, record.length, k);
  unslice(x);
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(p)::value;
    // Blocks i - 1 and 15 + i; for i = 0 the carried block and block 15.
    __m128i low;
    if constexpr (i == 0) {
      low = *previous;
    } else {
      low = kWhole || i < m ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i - 1)))
                            : _mm_setzero_si128();
    }
    const __m128i high = kWhole || 16 + i < m
                             ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (15 + i)))
                             : _mm_setzero_si128();
    x[i] = _mm256_xor_si256(x[i], _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
  });
  *previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (m - 1)));
  store<kWhole>(out, x, m);
}

// The CFB-8 keystream for the 32 bytes of ciphertext c, the 32 before them
// in previous. Keystream byte k comes from the register made of the 16
// ciphertext bytes before it, so state byte j of all 32 is the stream read
// at offset 15 - j before the batch: previous:c shifted, and no transpose.
// The keystream (the caller's byte 0, state byte 15) comes out as one
// register.
SAFERPLUS_ALWAYS_INLINE __m256i cfb_keystream(__m256i previous, __m256i c, const uint8_t* ks,
                                              unsigned length, RoundKeys& k) {
  // The last 16 bytes of previous and the first 16 of c.
  const __m256i middle = _mm256_permute2x128_si256(previous, c, 0x21);
  State x;
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned j = decltype(p)::value;
    x[j] = _mm256_alignr_epi8(c, middle, 15 - j);
  });
  encrypt(x, ks, length, k);
  return x[15];
}

}  // namespace

void encode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                         unsigned length) {
  crypt_batches<true>(in, out, n, ks, length);
}

void decode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks,
                         unsigned length) {
  crypt_batches<false>(in, out, n, ks, length);
}

size_t cbc_decode_avx2(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                       unsigned length) {
  constexpr size_t kBytes = 16 * kAvx2BatchBlocks;
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  const Record record{ks, length};
  RoundKeys k;
  size_t left = n;
  for (; left >= kAvx2BatchBlocks; left -= kAvx2BatchBlocks, in += kBytes, out += kBytes) {
    cbc_batch<true>(in, out, kAvx2BatchBlocks, &previous, record, k);
  }
  if (left > 0) cbc_batch<false>(in, out, left, &previous, record, k);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), previous);
  secure_wipe(&k, sizeof k);
  return n;
}

// CFB-8 decryption, 32 bytes a batch. Whole batches read their ciphertext
// straight from in, before the plaintext is stored over it (out may be in);
// the last, partial one goes through a scratch window on the stack holding
// the 32 stream bytes before it and its own, wiped afterwards. One loop for
// both, so the rounds are inlined once.
size_t cfb_decode_avx2(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks,
                       unsigned length) {
  // The 16 stream bytes before in[0] are the register: in the high lane.
  __m256i previous =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  __m128i next = _mm256_extracti128_si256(previous, 1);
  RoundKeys k;
  uint8_t window[64] = {};
  for (size_t left = len, m = 0; left > 0; left -= m, in += m, out += m) {
    m = left < 32 ? left : 32;
    __m256i c;
    if (m == 32) {
      c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      next = _mm256_extracti128_si256(c, 1);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(window), previous);
      // Byte by byte; the empty asm keeps the compiler from making this a
      // call to memcpy, which the library does not link.
      for (size_t i = 0; i < m; ++i) {
        window[32 + i] = in[i];
        __asm__("" : "+r"(i));
      }
      c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
      // The new register: the 16 stream bytes that end with the last one.
      next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 + m));
    }
    const __m256i plain = _mm256_xor_si256(c, cfb_keystream(previous, c, ks, length, k));
    if (m == 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), plain);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + 32), plain);
      for (size_t i = 0; i < m; ++i) {
        out[i] = window[32 + i];
        __asm__("" : "+r"(i));
      }
    }
    previous = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), next);
  secure_wipe(window, sizeof window);
  secure_wipe(&k, sizeof k);
  return len;
}

}  // namespace saferplus::core
