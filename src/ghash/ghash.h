// SPDX-License-Identifier: ISC
// GHASH, the hash over GF(2^128) that GCM authenticates with, as an internal
// building block: the key is the hash subkey H (the block cipher's
// encryption of the zero block), and the hash is continued 16-byte block by
// block, y <- (y ^ X) * H, in GCM's bit order (bit 0 of the field element is
// the most significant bit of byte 0; the field polynomial is
// x^128 + x^7 + x^2 + x + 1).
//
// Variants, each constant-time (no branch or memory index depends on H, y or
// the data):
//   portable  table-free integer multiplies of operands with holes (every
//             fourth bit kept, so the carries of an integer multiply never
//             reach a bit that is kept): 64x64 on 64-bit machines, 32x32
//             into 64 bits on 32-bit ones; runs everywhere.
//   pclmul    x86-64 PCLMULQDQ, eight blocks per reduction.
//   vpclmul   x86-64 VPCLMULQDQ on 512-bit registers (AVX-512), sixteen
//             blocks per reduction.
//   pmull     ARMv8 PMULL (the crypto extension; VMULL.P64 in 32-bit code),
//             eight blocks per reduction, on AArch64 and in 32-bit ARM
//             builds for NEON (for the ARMv8 CPUs that run them); asked of
//             the kernel at run time (hardware capabilities from the
//             auxiliary vector).
//   neon      ARM NEON without PMULL (ARMv7-A, and AArch64 CPUs without the
//             crypto extension): 64-bit carry-less multiplies made of VMULL.P8
//             byte multiplies, eight blocks per reduction. Built where the
//             compiler targets NEON (as the cipher's neon implementation),
//             and then always available.
//
// No state outside the key but one cached answer: a caller (the GCM
// context) chooses a variant once, with ghash_variant_chosen(), and keeps the key it initialised
// with it. Only ghash_variant_chosen caches; the CPU is asked on every call of
// ghash_variant_for_cpu and ghash_variant_available, which on x86-64 is up
// to three CPUID instructions, each a trap to the hypervisor in a virtual
// machine (microseconds each, on the development machine about 7): ask once
// per context, not per message or call. ghash_key_init and ghash_blocks ask
// nothing, and share nothing between threads.
//
// Secrets: pclmul and vpclmul return with the vector registers they used
// zeroed (XMM0-15; all of ZMM0-31 and k0-k7), pmull and neon do not (as the
// cipher's neon code does not); none leaves H, a power of it or a product
// with it on the stack (portable and neon have the stack they ran on zeroed
// after them).
#ifndef SAFERPLUS_MODES_GHASH_H
#define SAFERPLUS_MODES_GHASH_H

#include <stddef.h>
#include <stdint.h>

namespace saferplus::modes {

enum class GhashVariant : uint8_t { portable, pclmul, vpclmul, pmull, neon };

// H and its precomputed powers, in the layout of the variant the key was
// initialised for (key material: wipe it with ghash_key_wipe).
struct GhashKey {
  alignas(16) uint8_t bytes[256];
  GhashVariant variant;
};

// True when this build has the variant and this CPU can run it.
bool ghash_variant_available(GhashVariant v);
// The fastest available variant.
GhashVariant ghash_variant_for_cpu();
// ghash_variant_for_cpu asked once per process and remembered: what GCM
// contexts use, so that a short message does not pay for CPUID.
GhashVariant ghash_variant_chosen();
// Sets up the key for variant v, which must be available (it is not checked,
// that would ask the CPU: a variant the CPU lacks faults on its first
// instruction; one this build lacks gives a portable key, and key.variant says so).
void ghash_key_init(GhashKey& key, const uint8_t h[16], GhashVariant v);
// For each 16-byte block X of data in turn, y <- (y ^ X) * H. nblocks may be
// 0; data need not be aligned; y may not overlap data.
void ghash_blocks(const GhashKey& key, uint8_t y[16], const uint8_t* data, size_t nblocks);
// Clears the key.
void ghash_key_wipe(GhashKey& key);

// The name of a variant ("portable", "pclmul", "vpclmul", "pmull", "neon").
const char* ghash_variant_name(GhashVariant v);

}  // namespace saferplus::modes

#endif
