// SPDX-License-Identifier: ISC
// Choosing and calling a GHASH variant. The CPU is asked each time a caller
// asks which variants it can run (and only then: setting up a key asks
// nothing); the key records the variant it was made for, and the calls on
// it go straight there.
#include "ghash.h"

#include "ghash_variants.h"

#if defined(SAFERPLUS_GHASH_PCLMUL)
#include <cpuid.h>
#endif

#if defined(SAFERPLUS_GHASH_PMULL)
// From the C library where it has one (glibc, bionic), weak so that the
// library itself needs nothing from libc: where it is missing, the CPU is
// taken to have no PMULL.
extern "C" unsigned long getauxval(unsigned long type) __attribute__((weak));
#endif

namespace saferplus::modes {
namespace {

#if defined(SAFERPLUS_GHASH_PCLMUL)
unsigned long long xgetbv0() {
  unsigned lo, hi;
  __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// What the x86-64 variants need, in as few CPUID instructions as it takes
// (three: each one is a trap to the hypervisor in a virtual machine, some
// microseconds).
struct CpuFeatures {
  bool pclmul = false;   // PCLMULQDQ with SSSE3 (byte swaps by PSHUFB)
  bool vpclmul = false;  // VPCLMULQDQ with AVX-512 F, BW, VL and ZMM state saved
};

CpuFeatures detect(bool wide) {
  CpuFeatures f;
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);  // leaf 1 is there on every x86-64 CPU
  f.pclmul = (c & (1u << 1)) != 0 && (c & (1u << 9)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0;
  if (!wide || !f.pclmul || !osxsave || __get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx512f = (b & (1u << 16)) != 0, avx512bw = (b & (1u << 30)) != 0,
             avx512vl = (b & (1u << 31)) != 0, vpclmulqdq = (c & (1u << 10)) != 0;
  f.vpclmul = avx512f && avx512bw && avx512vl && vpclmulqdq && (xgetbv0() & 0xE6) == 0xE6;
  return f;
}
#endif

#if defined(SAFERPLUS_GHASH_PMULL)
bool cpu_has_pmull() {
#if defined(__aarch64__)
  constexpr unsigned long kAtHwcap = 16, kHwcapPmull = 1ul << 4;  // AT_HWCAP, HWCAP_PMULL
#else
  constexpr unsigned long kAtHwcap = 26, kHwcapPmull = 1ul << 1;  // AT_HWCAP2, HWCAP2_PMULL
#endif
  return getauxval != nullptr && (getauxval(kAtHwcap) & kHwcapPmull) != 0;
}
#endif

// The portable and NEON code keeps some products of H and the hash value in
// stack slots when it runs out of registers (the portable code on 32-bit
// ARM, the NEON code around its saved registers): after either returns,
// the stack it ran on is zeroed, by a frame of this size laid over it (more
// than either uses with gcc or clang). The carry-less multiply variants keep
// everything in registers.
constexpr size_t kStackClear = 512;

__attribute__((noinline)) void clear_stack_below() {
  alignas(16) uint8_t area[kStackClear];
  ghash_impl::wipe_words(area, sizeof area);
}

}  // namespace

bool ghash_variant_available(GhashVariant v) {
  switch (v) {
    case GhashVariant::portable:
      return true;
#if defined(SAFERPLUS_GHASH_PCLMUL)
    case GhashVariant::pclmul:
      return detect(false).pclmul;
    case GhashVariant::vpclmul:
      return detect(true).vpclmul;
#endif
#if defined(SAFERPLUS_GHASH_PMULL)
    case GhashVariant::pmull:
      return cpu_has_pmull();
#endif
#if defined(SAFERPLUS_GHASH_NEON)
    case GhashVariant::neon:
      return true;
#endif
    default:
      return false;
  }
}

GhashVariant ghash_variant_for_cpu() {
#if defined(SAFERPLUS_GHASH_PCLMUL)
  const CpuFeatures f = detect(true);
  if (f.vpclmul) return GhashVariant::vpclmul;
  if (f.pclmul) return GhashVariant::pclmul;
#endif
#if defined(SAFERPLUS_GHASH_PMULL)
  if (cpu_has_pmull()) return GhashVariant::pmull;
#endif
#if defined(SAFERPLUS_GHASH_NEON)
  return GhashVariant::neon;
#else
  return GhashVariant::portable;
#endif
}

// The CPU's answer cached, as the cipher's dispatch caches its own: the
// value 0 means not yet asked, otherwise the variant plus one. Every thread
// that gets there first writes the same value, so relaxed ordering suffices.
GhashVariant ghash_variant_chosen() {
  static uint8_t cached = 0;
  uint8_t v = __atomic_load_n(&cached, __ATOMIC_RELAXED);
  if (v == 0) {
    v = static_cast<uint8_t>(static_cast<uint8_t>(ghash_variant_for_cpu()) + 1);
    __atomic_store_n(&cached, v, __ATOMIC_RELAXED);
  }
  return static_cast<GhashVariant>(v - 1);
}

void ghash_key_init(GhashKey& key, const uint8_t h[16], GhashVariant v) {
  ghash_impl::wipe_words(key.bytes, sizeof key.bytes);
  key.variant = v;
  switch (v) {
#if defined(SAFERPLUS_GHASH_PCLMUL)
    case GhashVariant::pclmul:
      ghash_impl::pclmul_key_init(key.bytes, h);
      return;
    case GhashVariant::vpclmul:
      ghash_impl::vpclmul_key_init(key.bytes, h);
      return;
#endif
#if defined(SAFERPLUS_GHASH_PMULL)
    case GhashVariant::pmull:
      ghash_impl::pmull_key_init(key.bytes, h);
      return;
#endif
#if defined(SAFERPLUS_GHASH_NEON)
    case GhashVariant::neon:
      ghash_impl::neon_key_init(key.bytes, h);
      clear_stack_below();
      return;
#endif
    default:  // portable, or a variant this build does not have
      key.variant = GhashVariant::portable;
      ghash_impl::portable_key_init(key.bytes, h);
      clear_stack_below();
      return;
  }
}

void ghash_blocks(const GhashKey& key, uint8_t y[16], const uint8_t* data, size_t nblocks) {
  if (nblocks == 0) return;
  switch (key.variant) {
#if defined(SAFERPLUS_GHASH_PCLMUL)
    case GhashVariant::pclmul:
      ghash_impl::pclmul_blocks(key.bytes, y, data, nblocks);
      return;
    case GhashVariant::vpclmul:
      ghash_impl::vpclmul_blocks(key.bytes, y, data, nblocks);
      return;
#endif
#if defined(SAFERPLUS_GHASH_PMULL)
    case GhashVariant::pmull:
      ghash_impl::pmull_blocks(key.bytes, y, data, nblocks);
      return;
#endif
#if defined(SAFERPLUS_GHASH_NEON)
    case GhashVariant::neon:
      ghash_impl::neon_blocks(key.bytes, y, data, nblocks);
      clear_stack_below();
      return;
#endif
    default:
      ghash_impl::portable_blocks(key.bytes, y, data, nblocks);
      clear_stack_below();
      return;
  }
}

void ghash_key_wipe(GhashKey& key) {
  ghash_impl::wipe_words(key.bytes, sizeof key.bytes);
  key.variant = GhashVariant::portable;
}

const char* ghash_variant_name(GhashVariant v) {
  switch (v) {
    case GhashVariant::portable:
      return "portable";
    case GhashVariant::pclmul:
      return "pclmul";
    case GhashVariant::vpclmul:
      return "vpclmul";
    case GhashVariant::pmull:
      return "pmull";
    case GhashVariant::neon:
      return "neon";
  }
  return "unknown";
}

}  // namespace saferplus::modes
