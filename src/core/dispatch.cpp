// SPDX-License-Identifier: ISC
// Choosing an implementation: the CPU is asked once, on first use, and the
// answer cached. This cache and GHASH's variant cache are the library's
// only mutable state; each is written with the same value by whichever
// thread gets there first, so a relaxed atomic is all the ordering it needs.
// No constructor runs at load and no compiler runtime CPU tables are
// involved.
#include "implementation.h"

#if defined(SAFERPLUS_X86_SIMD)
#include <cpuid.h>
#endif

namespace saferplus::core {
namespace {

#if defined(SAFERPLUS_X86_SIMD)
const Implementation* const kAll[] = {&kPortable, &kSsse3, &kAvx2, &kVbmi};

unsigned long long xgetbv0() {
  unsigned lo, hi;
  __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

struct CpuFeatures {
  bool ssse3 = false;
  bool avx2 = false;  // with the OS saving YMM state
  bool vbmi = false;  // with AVX-512 F, BW and VL, and the OS saving ZMM state
};

CpuFeatures detect() {
  CpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.ssse3 = (c & (1u << 9)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0;
  if (!osxsave || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  const bool avx512f = (b & (1u << 16)) != 0, avx512bw = (b & (1u << 30)) != 0,
             avx512vl = (b & (1u << 31)) != 0;
  const bool avx512vbmi = (c & (1u << 1)) != 0;
  const unsigned long long xcr0 = xgetbv0();
  // XMM and YMM state enabled.
  f.avx2 = f.ssse3 && avx && (b & (1u << 5)) != 0 && (xcr0 & 0x6) == 0x6;
  // XMM, YMM, opmask, ZMM0-15 upper halves and ZMM16-31 all enabled.
  const bool os_saves_zmm = (xcr0 & 0xE6) == 0xE6;
  f.vbmi = f.ssse3 && avx512f && avx512bw && avx512vl && avx512vbmi && os_saves_zmm;
  return f;
}
#elif defined(SAFERPLUS_ARM_NEON)
// NEON is part of every AArch64 CPU, and a build for ARMv7 that has this
// implementation was compiled for NEON throughout (the compiler may use it
// anywhere), so there is nothing to ask the CPU.
const Implementation* const kAll[] = {&kPortable, &kNeon};
#else
const Implementation* const kAll[] = {&kPortable};
#endif

constexpr size_t kCount = sizeof kAll / sizeof kAll[0];

#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
const Implementation* best_supported() {
  for (size_t i = kCount; i-- > 0;) {
    if (cpu_supports(*kAll[i])) return kAll[i];
  }
  return &kPortable;
}

const Implementation* g_active = nullptr;
#endif

bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

bool cpu_supports(const Implementation& impl) {
#if defined(SAFERPLUS_X86_SIMD)
  const CpuFeatures f = detect();
  if (&impl == &kSsse3) return f.ssse3;
  if (&impl == &kAvx2) return f.avx2;
  if (&impl == &kVbmi) return f.vbmi;
#endif
#if defined(SAFERPLUS_ARM_NEON)
  if (&impl == &kNeon) return true;
#endif
  return &impl == &kPortable;
}

#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
const Implementation& active_implementation() {
  const Implementation* impl = __atomic_load_n(&g_active, __ATOMIC_RELAXED);
  if (impl == nullptr) {
    // Published only if nothing is there yet: a use_implementation that got
    // in while the CPU was being asked keeps its choice.
    const Implementation* best = best_supported();
    impl = nullptr;
    if (__atomic_compare_exchange_n(&g_active, &impl, best, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED)) {
      impl = best;
    }
  }
  return *impl;
}
#endif

bool use_implementation(const char* name) {
  for (const Implementation* impl : kAll) {
    if (same_name(impl->name, name) && cpu_supports(*impl)) {
#if defined(SAFERPLUS_CHOOSES_IMPLEMENTATION)
      __atomic_store_n(&g_active, impl, __ATOMIC_RELAXED);
#endif
      return true;
    }
  }
  return false;
}

const Implementation* const* implementations(size_t* count) {
  *count = kCount;
  return kAll;
}

}  // namespace saferplus::core
