// The implementation the library runs by default is the best one this CPU
// can run, with the CPU's features read here independently of the library's
// own detection.
#include <gtest/gtest.h>

#include <string>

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
#endif
  return "portable";
}

TEST(ImplementationChoice, DefaultIsTheBestThisCpuCanRun) {
  EXPECT_EQ(testing_support::default_implementation(), best_for_this_cpu());
}

}  // namespace
