// SPDX-License-Identifier: ISC
// The block cipher comes in several implementations side by side, each
// named by its technique, behind this one interface. All of them give
// identical results; which one runs is chosen once, on first use, from what
// the CPU offers (the best last in the list below).
//
//   portable  plain C++, tables e and l indexed by key- and data-dependent
//             bytes (not constant-time); the round laid out straight. Runs
//             everywhere.
//   ssse3     x86-64 with SSSE3: the state in one 128-bit register, the
//             linear layer as byte shuffles and adds, the substitution as
//             in-register 256-entry lookups (sixteen PSHUFB over the
//             tables' 16-byte rows per table), so no memory access or
//             branch depends on key or data (constant-time).
//   avx2      x86-64 with AVX2: the same on 256-bit registers; one block's
//             decryption in a 128-bit register with its e and l lookups
//             paired in the two lanes of a 256-bit one, its encryption laid
//             out for latency in both lanes (x86_forward_linear.h); CBC,
//             CFB-8 and OFB-8 encryption keep their register across a call;
//             bulk ECB, CBC and CFB-8 decryption byte-sliced, 32 blocks at a
//             time, with half-table lookups of eight telescoped rows
//             (block_x86_avx2_sliced.cpp; constant-time).
//   vbmi      x86-64 with AVX-512 VBMI and VL: the substitution as VPERMI2B
//             lookups from tables held in registers (constant-time); four
//             blocks per 512-bit register, one block laid out for latency in
//             a 128-bit one; CBC, CFB-8 and OFB-8 encryption keep tables
//             and register in registers across the blocks of a call; bulk ECB,
//             CBC and CFB-8 decryption byte-sliced, 64 blocks at a time
//             (block_x86_vbmi_sliced.cpp).
//   neon      ARMv7-A and AArch64 with NEON: the tables looked up in
//             registers (VTBL/VTBX, TBL/TBX) a chunk at a time, subkeys kept
//             in vector registers, so neither an address nor a branch
//             depends on secret data. One block laid out for the latency
//             of a round, the state as its XOR and ADD halves
//             (neon_one_block_*.h, written by tools/neon_one_block);
//             independent blocks byte-sliced, 8 (ARMv7) or 16 (AArch64) at
//             a time; key setup in vector registers too. Built where the
//             compiler targets NEON (SAFERPLUS_ARM_NEON); chosen whenever it
//             is built. ir and the Bluetooth functions run a round and an
//             inverse round of their own, constant-time too, the state
//             loaded and stored in the order of r and ir (neon_round_*.h).
//
// Every function that runs the cipher goes through the implementation in
// use: blocks, the modes, ir and the rounds of the Bluetooth functions. Key
// setup is common to all but neon (it looks up nothing secret: its only
// table, the bias bytes, is indexed by subkey number); the Bluetooth
// functions make their subkeys pair by pair with it (key_schedule.h) on
// every implementation.
//
// Registers: every call into ssse3, avx2 or vbmi returns with the vector
// registers it may have used zeroed (XMM0-15 on ssse3, YMM0-15 on avx2,
// ZMM0-31 and the mask registers k0-k7 on vbmi; zeroing idioms, which cost
// nothing measurable), and so do key setup and Ar/Ar' (XMM0-15, the
// registers their SSE2 code uses). Not cleared: general-purpose registers
// (pointers, lengths, and on portable key and data bytes), and block data
// (plaintext, ciphertext, IVs, not key material) that the modes' own code
// copies through vector registers after the implementation returns. Stack
// copies of secrets are wiped where they are made. The vector code keeps
// its state in registers; what the compilers spill from it are the public
// tables and, where the byte-sliced code transposes a batch (and, on avx2,
// between the lookups of a round), block data (never subkeys: a stack scan
// checks the bulk functions for them). The chained modes' code of avx2 and
// vbmi (CBC, CFB-8 and OFB-8 encryption) wipes the stack it ran on after
// each call, whatever the compiler spilled there.
#ifndef SAFERPLUS_CORE_IMPLEMENTATION_H
#define SAFERPLUS_CORE_IMPLEMENTATION_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::core {

struct Implementation {
  const char* name;
  // No table index or branch depends on key or data in the block, bulk and
  // key-setup slots, nor in the single-round slots where those are not the
  // portable rounds (every constant-time implementation has its own).
  bool constant_time;
  // Every slot that takes a record takes its key length with it: 16, 24
  // or 32, read from byte 528 and checked once by the caller
  // (record_length). The slots never read that byte themselves, so the
  // rounds they run and the subkeys they read are the ones the check
  // allowed, whatever the byte holds by then.
  //
  // One block; out may be in.
  void (*encode)(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);
  void (*decode)(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);
  // n independent blocks, 16 bytes apart; out may be in.
  void (*encode_n)(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks, unsigned length);
  void (*decode_n)(const uint8_t* in, uint8_t* out, size_t n, const uint8_t* ks, unsigned length);
  // One round and one inverse round in place on a 16-byte state (the state
  // byte order of r and ir) with the key pair at kp.
  void (*round)(uint8_t* state, const uint8_t* kp);
  void (*inverse_round)(uint8_t* state, const uint8_t* kp);
  // Optional (null where the modes' own batching serves): CBC decryption
  // of the first blocks of n and CFB-8 decryption of the first bytes of len,
  // in the implementation's own batches, iv updated as far as they go;
  // each returns how many it did, and the modes do the rest. out may be in.
  size_t (*cbc_decode_n)(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                         unsigned length) = nullptr;
  size_t (*cfb_decode_n)(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                         const uint8_t* ks, unsigned length) = nullptr;
  // Optional (null where the modes' own loop over encode serves): CFB-8
  // encryption and OFB-8 over len > 0 bytes, iv the feedback register,
  // updated in place; out may be in.
  void (*cfb_encode_stream)(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
                            const uint8_t* ks, unsigned length) = nullptr;
  void (*ofb_stream)(const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv, const uint8_t* ks,
                     unsigned length) = nullptr;
  // Optional (null for the common key setup, expand_key_portable): the
  // whole record from a key of length 16, 24 or 32, every key byte read
  // before the record is written.
  void (*expand_key)(const uint8_t* key, unsigned length, uint8_t* ks) = nullptr;
  // Optional (null where the modes' own loop over encode serves): CBC
  // encryption of n > 0 blocks chained from iv, which ends as the last
  // ciphertext block, with the chaining value kept in a register; out may
  // be in.
  void (*cbc_encode_n)(const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, const uint8_t* ks,
                       unsigned length) = nullptr;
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
extern const Implementation kAvx2;
extern const Implementation kVbmi;
#endif
#if defined(SAFERPLUS_ARM_NEON)
extern const Implementation kNeon;
#endif

// The common key setup, for every implementation without one of its own.
void expand_key_portable(const uint8_t* key, unsigned length, uint8_t* ks);

// The portable one-block routines, which a build without the SIMD
// implementations calls directly.
void encode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);
void decode_portable(const uint8_t* in, uint8_t* out, const uint8_t* ks, unsigned length);
void round_portable(uint8_t* state, const uint8_t* kp);
void inverse_round_portable(uint8_t* state, const uint8_t* kp);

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
