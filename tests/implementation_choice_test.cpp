// The implementation the library runs by default is the best one this CPU
// can run, with the CPU's features read here independently of the library's
// own detection.
#include <gtest/gtest.h>

#include <string>

#if defined(SAFERPLUS_ARM_NEON)
#include <sys/auxv.h>
#endif

#include "implementation_under_test.h"

namespace {

std::string best_for_this_cpu() {
#if defined(SAFERPLUS_X86_SIMD)
  __builtin_cpu_init();
  // The compiler's runtime counts a feature only where the OS saves its
  // registers too.
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512f")) {
    return "vbmi";
  }
  if (__builtin_cpu_supports("avx2")) return "avx2";
  if (__builtin_cpu_supports("ssse3")) return "ssse3";
#elif defined(SAFERPLUS_ARM_NEON)
  // The kernel's word for it: HWCAP_NEON on ARMv7, HWCAP_ASIMD on AArch64.
#if defined(__aarch64__)
  constexpr unsigned long kNeon = 1ul << 1;
#else
  constexpr unsigned long kNeon = 1ul << 12;
#endif
  if ((getauxval(AT_HWCAP) & kNeon) != 0) return "neon";
#endif
  return "portable";
}

TEST(ImplementationChoice, DefaultIsTheBestThisCpuCanRun) {
  EXPECT_EQ(testing_support::default_implementation(), best_for_this_cpu());
}

}  // namespace
