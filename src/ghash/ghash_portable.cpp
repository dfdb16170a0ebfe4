// SPDX-License-Identifier: ISC
// Portable GHASH without tables. A carry-less 64x64 multiply is made of
// ordinary integer multiplies: each operand is split into four parts that
// keep every fourth bit (bits 0, 4, 8, ... in the first, 1, 5, 9, ... in the
// second, and so on). In the integer product of two such parts at most
// sixteen ones meet at a kept bit position, and the only position where
// sixteen meet is bit 64 and beyond, so below bit 64 no carry reaches the
// next kept bit, and masking the sums back to their own positions leaves the
// low half of the carry-less product. The high half is the low half of the
// product of the bit-reversed operands, reversed again. The 128x128 product
// is three 64x64 ones (Karatsuba), the reduction shifts and XORs. 32-bit
// machines multiply 32-bit parts instead (below).
//
// The field elements are held as two big-endian 64-bit words (y1 the first
// eight bytes); in GCM's reflected bit order x^0 is the top bit of y1, so
// the product of two of them is the 255-bit reflected product, one bit short
// of a whole 256-bit word.
#include <stddef.h>
#include <stdint.h>

#include "ghash_variants.h"
#include "support/compiler.h"
#include "support/unaligned.h"

namespace saferplus::modes::ghash_impl {
namespace {

// A word of the key at a byte offset (the key is bytes; its words are read
// as such, never through a pointer of another type).
template <typename T>
inline T word(const uint8_t* key, size_t offset) {
  T w;
  __builtin_memcpy(&w, key + offset, sizeof w);
  return w;
}

inline uint64_t load_be64(const uint8_t* p) {
  return __builtin_bswap64(core::load64(p));
}
inline void store_be64(uint8_t* p, uint64_t w) {
  core::store64(p, __builtin_bswap64(w));
}

// An empty asm statement that claims to change v: the multiplies are kept
// apart, each between the barriers on its input and its output, where the
// compilers would otherwise split all the operands of a block into parts at
// once and spill them (the key's parts among them, key material the stack
// would keep). Under MemorySanitizer (the
// constant-time check) it is left out: there it would count as a use of a
// secret.
template <typename T>
SAFERPLUS_ALWAYS_INLINE void keep_in_register(T& v) {
#if !SAFERPLUS_MSAN
  __asm__ __volatile__("" : "+r"(v));
#else
  (void)v;
#endif
}

// x^128 = x^7 + x^2 + x + 1 applied to the 255-bit product v3:v2:v1:v0
// (v3 the most significant word): shifted up one bit so that v3:v2 holds
// x^0..x^127 and v1:v0 x^128..x^255, then v0 folded into v2:v1 and v1 into
// v3:v2. The result is y1:y0.
inline void reduce(uint64_t v3, uint64_t v2, uint64_t v1, uint64_t v0, uint64_t& y1, uint64_t& y0) {
  v3 = (v3 << 1) | (v2 >> 63);
  v2 = (v2 << 1) | (v1 >> 63);
  v1 = (v1 << 1) | (v0 >> 63);
  v0 <<= 1;
  v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
  v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
  v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
  v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
  y1 = v3;
  y0 = v2;
}

#if UINTPTR_MAX > 0xFFFFFFFF
// On 64-bit machines: 64x64 multiplies, six per block (the three Karatsuba
// products, low halves from the operands and high halves from the
// bit-reversed operands).

// The low 64 bits of the carry-less product of x and y.
inline uint64_t clmul_lo(uint64_t x, uint64_t y) {
  keep_in_register(x);
  constexpr uint64_t m0 = 0x1111111111111111, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  uint64_t z = (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
  keep_in_register(z);
  return z;
}

inline uint64_t reverse_bits(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555) | ((x & 0x5555555555555555) << 1);
  x = ((x >> 2) & 0x3333333333333333) | ((x & 0x3333333333333333) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0F) | ((x & 0x0F0F0F0F0F0F0F0F) << 4);
  return __builtin_bswap64(x);
}

// Key layout: six words, H's halves, their XOR, and the same bit-reversed.
struct PortableKey {
  uint64_t h1, h0, h2, h1r, h0r, h2r;
};

void make_key(PortableKey& k, uint64_t h1, uint64_t h0) {
  k.h1 = h1;
  k.h0 = h0;
  k.h2 = h1 ^ h0;
  k.h1r = reverse_bits(h1);
  k.h0r = reverse_bits(h0);
  k.h2r = k.h1r ^ k.h0r;
}

inline void multiply(const uint8_t* key, uint64_t& y1, uint64_t& y0) {
  const PortableKey k = {word<uint64_t>(key, offsetof(PortableKey, h1)),
                         word<uint64_t>(key, offsetof(PortableKey, h0)),
                         word<uint64_t>(key, offsetof(PortableKey, h2)),
                         word<uint64_t>(key, offsetof(PortableKey, h1r)),
                         word<uint64_t>(key, offsetof(PortableKey, h0r)),
                         word<uint64_t>(key, offsetof(PortableKey, h2r))};
  const uint64_t y1r = reverse_bits(y1), y0r = reverse_bits(y0);
  const uint64_t y2 = y0 ^ y1, y2r = y0r ^ y1r;
  // Low and (reversed) high halves of the three 128-bit products.
  const uint64_t z0 = clmul_lo(y0, k.h0), z1 = clmul_lo(y1, k.h1);
  uint64_t z2 = clmul_lo(y2, k.h2);
  uint64_t z0h = clmul_lo(y0r, k.h0r), z1h = clmul_lo(y1r, k.h1r);
  uint64_t z2h = clmul_lo(y2r, k.h2r);
  z2 ^= z0 ^ z1;
  z2h ^= z0h ^ z1h;
  z0h = reverse_bits(z0h) >> 1;
  z1h = reverse_bits(z1h) >> 1;
  z2h = reverse_bits(z2h) >> 1;
  reduce(z1h, z1 ^ z2h, z0h ^ z2, z0, y1, y0);
}
#else
// On 32-bit machines (ARMv7 first of all): 32x32 multiplies into 64 bits,
// which give the whole carry-less 64-bit product of their parts (at most
// eight ones meet at a kept bit), nine per block: Karatsuba twice, over the
// 64-bit halves and their 32-bit halves.

// A 32-bit word of the key in four parts, each keeping every fourth bit.
struct KeyWord {
  uint32_t part[4];
};

constexpr uint32_t kHoles = 0x11111111;

KeyWord key_word(uint32_t w) {
  return {{w & kHoles, w & (kHoles << 1), w & (kHoles << 2), w & (kHoles << 3)}};
}

// The carry-less 64-bit product of x and the key word y. The key holds y's
// parts ready, so that only x's need registers.
inline uint64_t clmul32(uint32_t x, const uint8_t* key, size_t offset) {
  keep_in_register(x);
  constexpr uint64_t w0 = 0x1111111111111111, w1 = w0 << 1, w2 = w0 << 2, w3 = w0 << 3;
  const uint64_t x0 = x & kHoles, x1 = x & (kHoles << 1), x2 = x & (kHoles << 2),
                 x3 = x & (kHoles << 3);
  const uint64_t y0 = word<uint32_t>(key, offset), y1 = word<uint32_t>(key, offset + 4),
                 y2 = word<uint32_t>(key, offset + 8), y3 = word<uint32_t>(key, offset + 12);
  const uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  const uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  const uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  const uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  uint64_t z = (z0 & w0) | (z1 & w1) | (z2 & w2) | (z3 & w3);
  keep_in_register(z);
  return z;
}

// A 64-bit operand of the key: its halves and their XOR.
struct KeyHalves {
  KeyWord hi, lo, mid;
};

// Key layout: H's 64-bit halves h1 and h0 and their XOR h2, each as halves,
// each of those in parts (36 words).
struct PortableKey {
  KeyHalves h1, h0, h2;
};

KeyHalves halves(uint64_t w) {
  const auto hi = static_cast<uint32_t>(w >> 32), lo = static_cast<uint32_t>(w);
  return {key_word(hi), key_word(lo), key_word(hi ^ lo)};
}

void make_key(PortableKey& k, uint64_t h1, uint64_t h0) {
  k.h1 = halves(h1);
  k.h0 = halves(h0);
  k.h2 = halves(h1 ^ h0);
}

// The carry-less 128-bit product of a and the key's halves at offset, hi:lo.
inline void clmul64(uint64_t a, const uint8_t* key, size_t offset, uint64_t& hi, uint64_t& lo) {
  const auto a1 = static_cast<uint32_t>(a >> 32), a0 = static_cast<uint32_t>(a);
  const uint64_t l = clmul32(a0, key, offset + offsetof(KeyHalves, lo));
  const uint64_t h = clmul32(a1, key, offset + offsetof(KeyHalves, hi));
  const uint64_t m = clmul32(a0 ^ a1, key, offset + offsetof(KeyHalves, mid)) ^ l ^ h;
  lo = l ^ (m << 32);
  hi = h ^ (m >> 32);
}

inline void multiply(const uint8_t* key, uint64_t& y1, uint64_t& y0) {
  uint64_t p0h, p0l, p1h, p1l, p2h, p2l;
  clmul64(y0, key, offsetof(PortableKey, h0), p0h, p0l);
  clmul64(y1, key, offsetof(PortableKey, h1), p1h, p1l);
  clmul64(y0 ^ y1, key, offsetof(PortableKey, h2), p2h, p2l);
  p2h ^= p0h ^ p1h;
  p2l ^= p0l ^ p1l;
  reduce(p1h, p1l ^ p2h, p0h ^ p2l, p0l, y1, y0);
}
#endif

}  // namespace

void portable_key_init(uint8_t* key, const uint8_t h[16]) {
  PortableKey k;
  make_key(k, load_be64(h), load_be64(h + 8));
  static_assert(sizeof k % 8 == 0);
  copy_words(key, &k, sizeof k);
  wipe_words(reinterpret_cast<uint8_t*>(&k), sizeof k);
}

void portable_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
  uint64_t y1 = load_be64(y), y0 = load_be64(y + 8);
  for (size_t i = 0; i < n; ++i, data += 16) {
    y1 ^= load_be64(data);
    y0 ^= load_be64(data + 8);
    multiply(opaque(key), y1, y0);
  }
  store_be64(y, y1);
  store_be64(y + 8, y0);
}

}  // namespace saferplus::modes::ghash_impl
