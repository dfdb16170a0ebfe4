// SPDX-License-Identifier: ISC
// Byte-sliced batches with AVX-512 VBMI: 64 blocks at a time, register j
// holding byte j of all of them (see sliced_cipher.h). The substitution is
// two VPERMI2B over the 256-byte table in four registers and a blend on the
// index's top bit; no address depends on key or data.
//
// Into and out of the sliced form, once per batch and in registers: each of
// the 16 input registers (four blocks) has its bytes permuted so that dword
// j holds byte j of its four blocks (with the blocks' byte order reversed on
// the way in), then a 16 x 16 transpose of dwords across the registers makes
// register j hold byte j of block k at byte k. The way out is the same
// transpose and the inverse permutation.
#include "block_x86_vbmi_sliced.h"

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "core/tables.h"
#include "impl/sliced/sliced_cipher.h"
#include "saferplus.h"

// This file is compiled for AVX-512 VBMI as a whole (the lambdas of the
// sliced rounds take no target attribute), and everything in it but the
// entry points has internal linkage: no copy of a shared inline function
// compiled for AVX-512 can stand in for another file's.
#if !defined(__AVX512VBMI__) || !defined(__AVX512BW__)
#error "compile this file with -mavx512f -mavx512bw -mavx512vbmi"
#endif

namespace saferplus::core {
namespace {

struct Table {
  __m512i r[4];
};

// __m512i itself carries an attribute that a template argument drops; the
// plain vector type of the same bytes converts to and from it freely.
using Reg512 = long long __attribute__((vector_size(64)));

struct Vbmi {
  using Reg = Reg512;
  struct Tables {
    Table e, l;
  };
  SAFERPLUS_ALWAYS_INLINE static Reg add(Reg a, Reg b) { return _mm512_add_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg sub(Reg a, Reg b) { return _mm512_sub_epi8(a, b); }
  SAFERPLUS_ALWAYS_INLINE static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
  SAFERPLUS_ALWAYS_INLINE static void barrier([[maybe_unused]] Reg& x) {
#if !SAFERPLUS_MSAN
    __asm__("" : "+v"(x));
#endif
  }
  SAFERPLUS_ALWAYS_INLINE static Reg broadcast(const uint8_t* p) {
    return _mm512_set1_epi8(static_cast<char>(*p));
  }
  SAFERPLUS_ALWAYS_INLINE static Reg lookup(Reg x, const Table& t) {
    const Reg lo = _mm512_permutex2var_epi8(t.r[0], x, t.r[1]);
    const Reg hi = _mm512_permutex2var_epi8(t.r[2], x, t.r[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
  }
};

using Cipher = sliced::Cipher<Vbmi>;
using State = sliced::State<Reg512>;

inline Table table(const uint8_t* t) {
  return {{_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
           _mm512_loadu_si512(t + 192)}};
}

inline Vbmi::Tables tables() {
  return {table(exp_table), table(log_table)};
}

// Index vectors, built at compile time.
struct Indices {
  uint8_t bytes[64];
};

// Slicing one register of four blocks: byte 4j + b takes byte 15 - j of
// block b. Unslicing is its inverse.
constexpr Indices make_slice() {
  Indices x{};
  for (unsigned j = 0; j < 16; ++j) {
    for (unsigned b = 0; b < 4; ++b) x.bytes[4 * j + b] = static_cast<uint8_t>(16 * b + 15 - j);
  }
  return x;
}
constexpr Indices make_unslice() {
  Indices x{};
  for (unsigned j = 0; j < 16; ++j) {
    for (unsigned b = 0; b < 4; ++b) x.bytes[16 * b + 15 - j] = static_cast<uint8_t>(4 * j + b);
  }
  return x;
}
constexpr Indices kSlice = make_slice(), kUnslice = make_unslice();

// Register j of a CFB-8 batch is the stream of ciphertext (the previous 16
// bytes, then the batch's own) read at offset 15 - j: byte k takes byte
// 63 - j + k of the 128 bytes formed by the carry register and the batch.
constexpr Indices make_window(unsigned j) {
  Indices x{};
  for (unsigned k = 0; k < 64; ++k) x.bytes[k] = static_cast<uint8_t>(63 - j + k);
  return x;
}
struct Windows {
  Indices j[16];
};
constexpr Windows make_windows() {
  Windows w{};
  for (unsigned j = 0; j < 16; ++j) w.j[j] = make_window(j);
  return w;
}
constexpr Windows kWindows = make_windows();
constexpr Indices make_iota() {
  Indices x{};
  for (unsigned k = 0; k < 64; ++k) x.bytes[k] = static_cast<uint8_t>(k);
  return x;
}
constexpr Indices kIota = make_iota();

inline __m512i indices(const Indices& x) {
  return _mm512_loadu_si512(x.bytes);
}

// The dword transpose, in four steps: step k swaps, within each 2k x 2k
// block of the 16 x 16 matrix of dwords, the top-right and bottom-left k x k
// blocks. Transposing twice gives the original back.
struct DwordIndices {
  uint32_t low[16], high[16];
};
constexpr DwordIndices make_step(unsigned k) {
  DwordIndices d{};
  for (unsigned c = 0; c < 16; ++c) {
    d.low[c] = (c & k) ? 16 + c - k : c;
    d.high[c] = (c & k) ? 16 + c : c + k;
  }
  return d;
}
constexpr DwordIndices kStep8 = make_step(8), kStep4 = make_step(4), kStep2 = make_step(2),
                       kStep1 = make_step(1);

template <unsigned K>
SAFERPLUS_ALWAYS_INLINE void transpose_step(State& x, const DwordIndices& d) {
  const __m512i low = _mm512_loadu_si512(d.low), high = _mm512_loadu_si512(d.high);
  sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(p)::value;
    if constexpr ((i & K) == 0) {
      const __m512i a = x[i], b = x[i + K];
      x[i] = _mm512_permutex2var_epi32(a, low, b);
      x[i + K] = _mm512_permutex2var_epi32(a, high, b);
    }
  });
}

SAFERPLUS_ALWAYS_INLINE void transpose(State& x) {
  transpose_step<8>(x, kStep8);
  transpose_step<4>(x, kStep4);
  transpose_step<2>(x, kStep2);
  transpose_step<1>(x, kStep1);
}

SAFERPLUS_ALWAYS_INLINE void slice(State& x, const uint8_t* in) {
  const __m512i p = indices(kSlice);
  sliced::each_position([&](auto j) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(j)::value;
    x[i] = _mm512_permutex2var_epi8(_mm512_loadu_si512(in + 64 * i), p, _mm512_setzero_si512());
  });
  transpose(x);
}

// Back to blocks, left in x (register i holds blocks 4i .. 4i + 3).
SAFERPLUS_ALWAYS_INLINE void unslice(State& x) {
  transpose(x);
  const __m512i p = indices(kUnslice);
  sliced::each_position([&](auto j) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(j)::value;
    x[i] = _mm512_permutex2var_epi8(x[i], p, x[i]);
  });
}

SAFERPLUS_ALWAYS_INLINE void store(uint8_t* out, const State& x) {
  sliced::each_position([&](auto j) SAFERPLUS_LAMBDA_INLINE {
    constexpr unsigned i = decltype(j)::value;
    _mm512_storeu_si512(out + 64 * i, x[i]);
  });
}

template <bool kEncode>
void crypt_batches(const uint8_t* in, uint8_t* out, size_t batches, const uint8_t* ks,
                   unsigned length) {
  const Vbmi::Tables t = tables();
  for (; batches > 0; --batches, in += kVbmiBatchBytes, out += kVbmiBatchBytes) {
    State x;
    slice(x, in);
    if constexpr (kEncode) {
      Cipher::encrypt(x, ks, length, t);
    } else {
      Cipher::decrypt(x, ks, length, t);
    }
    unslice(x);
    store(out, x);
  }
}

}  // namespace

void encode_batches_vbmi(const uint8_t* in, uint8_t* out, size_t batches, const uint8_t* ks,
                         unsigned length) {
  crypt_batches<true>(in, out, batches, ks, length);
}

void decode_batches_vbmi(const uint8_t* in, uint8_t* out, size_t batches, const uint8_t* ks,
                         unsigned length) {
  crypt_batches<false>(in, out, batches, ks, length);
}

// CBC decryption of whole batches: each plaintext block is the decrypted
// block XOR the ciphertext block before it. Every ciphertext block a batch
// needs is read before any of its output is stored, and the batch's last
// one is carried to the next, so out may be in.
size_t cbc_decode_vbmi(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                       unsigned length) {
  const size_t batches = n / kVbmiBatchBlocks;
  if (batches == 0) return 0;
  const Vbmi::Tables t = tables();
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (size_t b = 0; b < batches; ++b, in += kVbmiBatchBytes, out += kVbmiBatchBytes) {
    State x;
    slice(x, in);
    Cipher::decrypt(x, ks, length, t);
    unslice(x);
    // Blocks 4i - 1 .. 4i + 2: for i = 0 the carried block, then 0 .. 2.
    x[0] = _mm512_xor_si512(
        x[0], _mm512_maskz_alignr_epi64(0xFF, _mm512_loadu_si512(in),
                                        _mm512_maskz_broadcast_i32x4(0xFFFF, previous), 6));
    sliced::each_position([&](auto j) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned i = decltype(j)::value;
      if constexpr (i > 0) x[i] = _mm512_xor_si512(x[i], _mm512_loadu_si512(in + 64 * i - 16));
    });
    previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kVbmiBatchBytes - 16));
    store(out, x);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), previous);
  return batches * kVbmiBatchBlocks;
}

// CFB-8 decryption, 64 bytes a batch, the last batch masked. The register
// for output byte k is the 16 ciphertext bytes before it, so the sliced
// state comes straight from the ciphertext: register j is the stream read
// at offset 15 - j (the block's byte order reversed), and the keystream for
// all 64 bytes comes out as register 15. The previous 16 bytes (the IV, at
// first) are carried in the top of a register.
size_t cfb_decode_vbmi(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks,
                       unsigned length) {
  if (len == 0) return 0;
  const Vbmi::Tables t = tables();
  __m512i carry =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)));
  __m512i c = carry;
  size_t m = 0;
  for (size_t left = len; left > 0; left -= m, in += m, out += m) {
    m = left < 64 ? left : 64;
    const __mmask64 bytes = m == 64 ? ~__mmask64{0} : (__mmask64{1} << m) - 1;
    carry = c;
    c = _mm512_maskz_loadu_epi8(bytes, in);
    State x;
    sliced::each_position([&](auto p) SAFERPLUS_LAMBDA_INLINE {
      constexpr unsigned j = decltype(p)::value;
      x[j] = _mm512_permutex2var_epi8(carry, indices(kWindows.j[j]), c);
    });
    Cipher::encrypt(x, ks, length, t);
    _mm512_mask_storeu_epi8(out, bytes, _mm512_xor_si512(c, x[15]));
  }
  {
    // The new register: the 16 stream bytes that end with the last one.
    const __m512i at = _mm512_add_epi8(indices(kIota), _mm512_set1_epi8(static_cast<char>(48 + m)));
    const __m512i r = _mm512_permutex2var_epi8(carry, at, c);
    _mm512_mask_storeu_epi8(iv, 0xFFFF, r);
  }
  return len;
}

}  // namespace saferplus::core
