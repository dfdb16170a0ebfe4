// The block cipher comes in several implementations side by side, each
// named by its technique, behind this one interface. All of them give
// identical results; which one runs is chosen once, on first use, from what
// the CPU offers.
//
//   portable  plain C++, tables e and l indexed by key- and data-dependent
//             bytes (not constant-time); the round laid out straight and
//             decryption through the exported ir. Runs everywhere.
//   ssse3     x86-64: the state in one 128-bit register, the linear layer
//             as byte shuffles and adds; substitution by scalar lookups
//             (not constant-time).
//   vbmi      x86-64 with AVX-512 VBMI: as ssse3, with the substitution as
//             in-register 256-entry table lookups, so no memory access
//             depends on secret data; four blocks per 512-bit register.
//   neon      ARMv7-A and AArch64 with NEON: the tables looked up in
//             registers (VTBL/VTBX, TBL/TBX) a chunk at a time, subkeys kept
//             in vector registers, so neither an address nor a branch
//             depends on secret data. One block in two 8-byte halves;
//             independent blocks byte-sliced, 8 (ARMv7) or 16 (AArch64) at
//             a time. Built where the compiler targets NEON
//             (SAFERPLUS_ARM_NEON); chosen whenever it is built.
#ifndef SAFERPLUS_CORE_IMPLEMENTATION_H
#define SAFERPLUS_CORE_IMPLEMENTATION_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::core {

struct Implementation {
  const char* name;
  bool constant_time;  // no table index depends on key or data
  // One block; out may be in. The record is valid (checked by the caller).
  void (*encode)(const uint8_t* in, uint8_t* out, const uint8_t* ks);
  void (*decode)(const uint8_t* in, uint8_t* out, const uint8_t* ks);
  // n independent blocks, 16 bytes apart; out may be in.
  void (*encode_n)(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks);
  void (*decode_n)(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks);
  // Bulk CBC decryption of n blocks and CFB-8 decryption of len bytes, iv
  // updated; out may be in. The modes' batching over decode_n and encode_n
  // (cbc_decode_n_batched, cfb_decode_n_batched) where an implementation has
  // nothing better.
  void (*cbc_decode_n)(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks);
  void (*cfb_decode_n)(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks);
  // Key setup: the whole record from a key of length 16, 24 or 32, every
  // key byte read before the record is written (expand_key_portable where
  // an implementation has none of its own).
  void (*expand_key)(const uint8_t* key, unsigned length, uint8_t* ks);
};

extern const Implementation kPortable;

// Whether this build has more than one implementation to choose from.
#if defined(SAFERPLUS_X86_SIMD) || defined(SAFERPLUS_ARM_NEON)
#define SAFERPLUS_CHOOSES_IMPLEMENTATION 1
#endif

// How many independent blocks the bulk modes gather per call of encode_n or
// decode_n: a 512-bit register's worth where one may be in use, else one
// (the portable code takes blocks one at a time anyway, and a batch buffer
// would only cost stack; the NEON code batches CBC and CFB decryption in its
// own registers).
#if defined(SAFERPLUS_X86_SIMD)
inline constexpr unsigned kBatchBlocks = 4;
#else
inline constexpr unsigned kBatchBlocks = 1;
#endif
#if defined(SAFERPLUS_X86_SIMD)
extern const Implementation kSsse3;
extern const Implementation kVbmi;
#endif
#if defined(SAFERPLUS_ARM_NEON)
extern const Implementation kNeon;
#endif

// The shared routines that fill the optional slots above.
void cbc_decode_n_batched(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv,
                          const uint8_t* ks);
void cfb_decode_n_batched(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                          const uint8_t* ks);
void expand_key_portable(const uint8_t* key, unsigned length, uint8_t* ks);

// The portable one-block routines, which a build without the SIMD
// implementations calls directly.
void encode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks);
void decode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks);

// The implementation in use: the best one this CPU can run. A build with
// the portable implementation alone has nothing to choose.
#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
const Implementation& active_implementation();
#else
inline const Implementation& active_implementation() {
  return kPortable;
}
#endif

// For tests and benchmarks: runs `name` from now on, if this build has it and
// this CPU can run it; returns whether it could. Not exported.
bool use_implementation(const char* name);

// Every implementation of this build, best last; *count receives how many.
const Implementation* const* implementations(size_t* count);
bool cpu_supports(const Implementation& impl);

}  // namespace saferplus::core

#endif
