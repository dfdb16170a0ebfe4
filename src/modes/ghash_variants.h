// The GHASH variants behind ghash.h, each with its own key layout in
// GhashKey::bytes. Only the dispatch in ghash.cpp calls these.
#ifndef SAFERPLUS_MODES_GHASH_VARIANTS_H
#define SAFERPLUS_MODES_GHASH_VARIANTS_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::modes::ghash_impl {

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

#if defined(__aarch64__)
void pmull_key_init(uint8_t* key, const uint8_t h[16]);
void pmull_blocks(const uint8_t* key, uint8_t y[16], const uint8_t* data, size_t n);
#endif

}  // namespace saferplus::modes::ghash_impl

#endif
