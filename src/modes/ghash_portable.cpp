// Portable GHASH without tables. A carry-less 64x64 multiply is made of
// ordinary integer multiplies: each operand is split into four parts that
// keep every fourth bit (bits 0, 4, 8, ... in the first, 1, 5, 9, ... in the
// second, and so on). In the integer product of two such parts at most
// sixteen ones meet at a kept bit position, and the only position where
// sixteen meet is bit 64 and beyond, so below bit 64 no carry reaches the
// next kept bit, and masking the sums back to their own positions leaves the
// low half of the carry-less product. The high half is the low half of the
// product of the bit-reversed operands, reversed again. The 128x128 product
// is three such multiplies (Karatsuba), the reduction shifts and XORs.
//
// The field elements are held as two big-endian 64-bit words (y1 the first
// eight bytes); in GCM's reflected bit order x^0 is the top bit of y1, so
// the product of two of them is the 255-bit reflected product, one bit short
// of a whole 256-bit word.
#include <stddef.h>
#include <stdint.h>

#include "../core/unaligned.h"
#include "../core/wipe.h"
#include "ghash_variants.h"

namespace saferplus::modes::ghash_impl {
namespace {

inline uint64_t load_be64(const uint8_t* p) {
  return __builtin_bswap64(core::load64(p));
}
inline void store_be64(uint8_t* p, uint64_t w) {
  core::store64(p, __builtin_bswap64(w));
}

// The low 64 bits of the carry-less product of x and y.
inline uint64_t clmul_lo(uint64_t x, uint64_t y) {
  constexpr uint64_t m0 = 0x1111111111111111, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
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

}  // namespace

void portable_key_init(uint8_t* key, const uint8_t h[16]) {
  PortableKey k;
  k.h1 = load_be64(h);
  k.h0 = load_be64(h + 8);
  k.h2 = k.h1 ^ k.h0;
  k.h1r = reverse_bits(k.h1);
  k.h0r = reverse_bits(k.h0);
  k.h2r = k.h1r ^ k.h0r;
  __builtin_memcpy(key, &k, sizeof k);
  core::secure_wipe(&k, sizeof k);
}

void portable_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n) {
  PortableKey k;
  __builtin_memcpy(&k, key, sizeof k);
  uint64_t y1 = load_be64(y), y0 = load_be64(y + 8);
  for (size_t i = 0; i < n; ++i, data += 16) {
    y1 ^= load_be64(data);
    y0 ^= load_be64(data + 8);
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
    // The 255-bit product, v3 the most significant word, shifted up one bit
    // so that v3:v2 holds x^0..x^127 and v1:v0 x^128..x^255.
    uint64_t v0 = z0, v1 = z0h ^ z2, v2 = z1 ^ z2h, v3 = z1h;
    v3 = (v3 << 1) | (v2 >> 63);
    v2 = (v2 << 1) | (v1 >> 63);
    v1 = (v1 << 1) | (v0 >> 63);
    v0 <<= 1;
    // x^128 = x^7 + x^2 + x + 1: fold v0 into v2:v1, then v1 into v3:v2.
    v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
    v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
    v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
    v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
    y1 = v3;
    y0 = v2;
  }
  store_be64(y, y1);
  store_be64(y + 8, y0);
  core::secure_wipe(&k, sizeof k);
}

}  // namespace saferplus::modes::ghash_impl
