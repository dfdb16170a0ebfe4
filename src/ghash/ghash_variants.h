// SPDX-License-Identifier: ISC
// The GHASH variants behind ghash.h, each with its own key layout in
// GhashKey::bytes. Only the dispatch in ghash.cpp calls these.
#ifndef SAFERPLUS_MODES_GHASH_VARIANTS_H
#define SAFERPLUS_MODES_GHASH_VARIANTS_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::modes::ghash_impl {

// The helpers have internal linkage: the variants' files are compiled for
// different instruction sets, and no copy of one may stand in for another.
namespace {

// Zeroes n bytes (a multiple of 8) a word at a time, each store kept by an
// empty asm statement that claims to read memory. Unlike a memset of the
// key's size, the compilers cannot make it a call of memset, which the
// library does not link (freestanding Android builds have none).
inline void wipe_words(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t zero = 0;
    __builtin_memcpy(p + i, &zero, sizeof zero);
    __asm__ __volatile__("" : : "r"(p + i) : "memory");
  }
}

// Hides where the key is from the optimiser, once per batch: the powers of H
// are then loaded from the key where they are used, not hoisted out of the
// loop into registers that would spill them to the stack (key material the
// stack would keep after the call).
inline const uint8_t* opaque(const uint8_t* key) {
  __asm__("" : "+r"(key));
  return key;
}

// Copies n bytes (a multiple of 8) the same way: no call of memcpy.
inline void copy_words(uint8_t* dst, const void* src, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    uint64_t w;
    __builtin_memcpy(&w, static_cast<const uint8_t*>(src) + i, sizeof w);
    __builtin_memcpy(dst + i, &w, sizeof w);
    __asm__ __volatile__("" : : "r"(dst + i) : "memory");
  }
}

}  // namespace

void portable_key_init(uint8_t* key, const uint8_t h[16]);
void portable_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);

#if defined(__x86_64__)
void pclmul_key_init(uint8_t* key, const uint8_t h[16]);
void pclmul_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);
void vpclmul_key_init(uint8_t* key, const uint8_t h[16]);
void vpclmul_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);
#endif

#if defined(__ARM_NEON)
void neon_key_init(uint8_t* key, const uint8_t h[16]);
void neon_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);
#endif

#if defined(__aarch64__) || defined(__arm__)
void pmull_key_init(uint8_t* key, const uint8_t h[16]);
void pmull_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);
#endif

}  // namespace saferplus::modes::ghash_impl

#endif
