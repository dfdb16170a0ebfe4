// Byte-sliced batches with AVX2: 32 blocks at a time, register j holding
// byte j of all of them (see sliced_cipher.h).
//
// The substitution is a 256-entry lookup in registers, built from VPSHUFB,
// which looks up 16 bytes by each index's low nibble and gives zero where
// the index's top bit is set. Both tables fold in half:
//   e(x + 128) = 1 - e(x)      (45^128 = -1 mod 257)
//   l(1 - b) = l(b) + 128      (1 - b is -b mod 257 as a byte)
// so each lookup is one into a 128-entry half table t (index 0..127) and a
// sign fix. A 128-entry table is eight rows of 16, and the row is chosen
// without a mask per row: the rows are stored telescoped (row k minus row
// k + 1), and row k's shuffle index is the index plus 0x70 - 16k, whose top
// bit is clear exactly when the index's row number is at most k. Adding up
// the eight shuffles leaves the index's own row. That is eight shuffles,
// seven adds for the indices and seven for the sum, about 26 operations per
// 32 bytes, against 64 for sixteen masked rows.
//
// Sixteen YMM registers cannot hold the 512-byte sliced state and the
// lookups' temporaries, so the compiler keeps part of the state on the
// stack (about a kilobyte of frame). That costs little: a round is about
// 575 vector operations for the three vector ports, and the reloads and
// spills go to the load and store ports beside them. The layouts that would
// keep the state in registers cost vector operations instead: 16 blocks per
// batch in 128-bit registers do half the bytes per operation, and 16 blocks
// with two byte positions per 256-bit register need a lane-crossing
// permutation per register at each shuffle of the linear layer. No address
// depends on key or data: the rows are read at fixed addresses, subkey
// bytes by broadcast from fixed places.
//
// Into and out of the sliced form, once per batch and in registers: register
// i takes block i in its low lane and block 16 + i in its high one; four
// rounds of byte interleaves (VPUNPCKLBW/VPUNPCKHBW of registers i and
// i + 8) transpose the 16 x 16 bytes of both lanes at once.
#include "block_x86_avx2_sliced.h"

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "field_tables.h"
#include "saferplus.h"
#include "sliced_cipher.h"
#include "wipe.h"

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
  // Two sums, so the adds do not form one long chain.
  __m256i a = term(7), b = term(6);
  const auto add = [&](unsigned k) SAFERPLUS_LAMBDA_INLINE {
    a = _mm256_add_epi8(a, term(k));
    b = _mm256_add_epi8(b, term(k - 1));
    pin(a);
    pin(b);
  };
  add(5);
  add(3);
  add(1);
  return _mm256_add_epi8(a, b);
}

struct Avx2 {
  using Reg = Reg256;
  struct Exp {};
  struct Log {};
  struct Tables {
    Exp e;
    Log l;
  };
  SAFERPLUS_ALWAYS_INLINE static Reg add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg sub(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  SAFERPLUS_ALWAYS_INLINE static void barrier([[maybe_unused]] Reg& x) {
#if !SAFERPLUS_MSAN
    __asm__("" : "+x"(x));
#endif
  }
  SAFERPLUS_ALWAYS_INLINE static Reg broadcast(const uint8_t* p) {
    return _mm256_set1_epi8(static_cast<char>(*p));
  }
  // e(x) = x < 128 ? (e(x) - 1) + 1 : 1 - e(x - 128), that is
  // ((e(t) - 1) XOR m) + 1 with t the low seven bits and m the sign mask.
  SAFERPLUS_ALWAYS_INLINE static Reg lookup(Reg x, Exp) {
    const __m256i sign = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
    const __m256i q = half_lookup(_mm256_and_si256(x, splat(0x7F)), kExpRows);
    return _mm256_add_epi8(_mm256_xor_si256(q, sign), splat(1));
  }
  // With u = b - 1: l(b) = l(u + 1) for u < 128, else l(-b) + 128, where
  // -b = 1 - b = (255 - u) + 1; 255 - u is u XOR its sign mask.
  SAFERPLUS_ALWAYS_INLINE static Reg lookup(Reg b, Log) {
    const __m256i u = _mm256_sub_epi8(b, splat(1));
    const __m256i sign = _mm256_cmpgt_epi8(_mm256_setzero_si256(), u);
    const __m256i r = half_lookup(_mm256_xor_si256(u, sign), kLogRows);
    return _mm256_xor_si256(r, _mm256_and_si256(u, splat(0x80)));
  }
};

using Cipher = sliced::Cipher<Avx2>;
using State = sliced::State<Reg256>;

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

template <bool kEncode, bool kWhole>
SAFERPLUS_ALWAYS_INLINE void crypt_batch(const uint8_t* in, uint8_t* out, size_t m,
                                         const uint8_t* ks) {
  State x;
  slice<kWhole>(x, in, m);
  if constexpr (kEncode) {
    Cipher::encrypt(x, ks, {});
  } else {
    Cipher::decrypt(x, ks, {});
  }
  unslice(x);
  store<kWhole>(out, x, m);
}

template <bool kEncode>
void crypt_batches(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  constexpr size_t kBytes = 16 * kAvx2BatchBlocks;
  for (; n >= kAvx2BatchBlocks; n -= kAvx2BatchBlocks, in += kBytes, out += kBytes) {
    crypt_batch<kEncode, true>(in, out, kAvx2BatchBlocks, ks);
  }
  if (n > 0) crypt_batch<kEncode, false>(in, out, n, ks);
}

// CBC decryption of one batch of m blocks: each decrypted block XORed with
// the ciphertext block before it (the first with *previous, which then
// becomes the batch's last ciphertext block). Every ciphertext block is read
// before any output is stored, so out may be in.
template <bool kWhole>
SAFERPLUS_ALWAYS_INLINE void cbc_batch(const uint8_t* in, uint8_t* out, size_t m, __m128i* previous,
                                       const uint8_t* ks) {
  State x;
  slice<kWhole>(x, in, m);
  Cipher::decrypt(x, ks, {});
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
SAFERPLUS_ALWAYS_INLINE __m256i cfb_keystream(__m256i previous, __m256i c, const uint8_t* ks) {
  // The last 16 bytes of previous and the first 16 of c.
  const __m256i middle = _mm256_permute2x128_si256(previous, c, 0x21);
  State x;
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned j = decltype(p)::value;
    x[j] = _mm256_alignr_epi8(c, middle, 15 - j);
  });
  Cipher::encrypt(x, ks, {});
  return x[15];
}

}  // namespace

void encode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  crypt_batches<true>(in, out, n, ks);
}

void decode_batches_avx2(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks) {
  crypt_batches<false>(in, out, n, ks);
}

size_t cbc_decode_avx2(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks) {
  constexpr size_t kBytes = 16 * kAvx2BatchBlocks;
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t left = n;
  for (; left >= kAvx2BatchBlocks; left -= kAvx2BatchBlocks, in += kBytes, out += kBytes) {
    cbc_batch<true>(in, out, kAvx2BatchBlocks, &previous, ks);
  }
  if (left > 0) cbc_batch<false>(in, out, left, &previous, ks);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), previous);
  return n;
}

// CFB-8 decryption, 32 bytes a batch. Whole batches read their ciphertext
// straight from in, before the plaintext is stored over it (out may be in);
// the last, partial one goes through a scratch window on the stack holding
// the 32 stream bytes before it and its own, wiped afterwards.
size_t cfb_decode_avx2(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                       const uint8_t* ks) {
  // The 16 stream bytes before in[0] are the register: in the high lane.
  __m256i previous =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  size_t left = len;
  for (; left >= 32; left -= 32, in += 32, out += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_xor_si256(c, cfb_keystream(previous, c, ks)));
    previous = c;
  }
  __m128i next = _mm256_extracti128_si256(previous, 1);
  if (left > 0) {
    alignas(32) uint8_t window[64] = {};
    _mm256_store_si256(reinterpret_cast<__m256i*>(window), previous);
    // Byte by byte; the empty asm keeps the compiler from making this a
    // call to memcpy, which the library does not link.
    for (size_t k = 0; k < left; ++k) {
      window[32 + k] = in[k];
      __asm__("" : "+r"(k));
    }
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(window + 32));
    // The new register: the 16 stream bytes that end with the last one.
    next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 + left));
    _mm256_store_si256(reinterpret_cast<__m256i*>(window + 32),
                       _mm256_xor_si256(c, cfb_keystream(previous, c, ks)));
    for (size_t k = 0; k < left; ++k) {
      out[k] = window[32 + k];
      __asm__("" : "+r"(k));
    }
    secure_wipe(window, sizeof window);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), next);
  return len;
}

}  // namespace saferplus::core
