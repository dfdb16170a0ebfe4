// SPDX-License-Identifier: ISC
// The implementation the library runs by default is the best one this CPU
// can run, with the CPU's features read here independently of the library's
// own detection; and the exported view of the choice tells the truth.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(SAFERPLUS_ARM_NEON)
#include <sys/auxv.h>
#endif

#include "core/implementation.h"
#include "implementation_under_test.h"
#include "saferplus_implementation.h"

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

// The exported view: every implementation named, the CPU's answer and the
// constant-time claims as the internal table has them, and choosing one
// really switches (and is refused for one this CPU cannot run).
TEST(ImplementationChoice, TheExportedViewNamesAndSwitches) {
  const std::uint32_t count = saferplus_implementation_count();
  std::size_t internal_count = 0;
  const auto* const* all = saferplus::core::implementations(&internal_count);
  ASSERT_EQ(count, internal_count);
  EXPECT_STREQ(saferplus_implementation_name(0), "portable");
  EXPECT_EQ(saferplus_implementation_flags(0), SAFERPLUS_IMPLEMENTATION_RUNS);
  EXPECT_EQ(saferplus_implementation_name(count), nullptr);
  EXPECT_EQ(saferplus_implementation_flags(count), 0u);
  EXPECT_EQ(saferplus_implementation_use(count), -1);

  const std::uint32_t before = saferplus_implementation_active();
  EXPECT_STREQ(saferplus_implementation_name(before),
               saferplus::core::active_implementation().name);
  for (std::uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(all[i]->name);
    EXPECT_STREQ(saferplus_implementation_name(i), all[i]->name);
    const std::uint32_t flags = saferplus_implementation_flags(i);
    const bool runs = (flags & SAFERPLUS_IMPLEMENTATION_RUNS) != 0;
    EXPECT_EQ(runs, saferplus::core::cpu_supports(*all[i]));
    EXPECT_EQ((flags & SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME) != 0, all[i]->constant_time);
    // Every constant-time implementation has single rounds of its own, so
    // ir and the Bluetooth functions are constant-time wherever blocks are.
    EXPECT_EQ((flags & SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME_ROUNDS) != 0, all[i]->constant_time);
    const std::uint32_t active_before = saferplus_implementation_active();
    EXPECT_EQ(saferplus_implementation_use(i), runs ? 0 : -1);
    EXPECT_EQ(saferplus_implementation_active(), runs ? i : active_before);
    EXPECT_EQ(&saferplus::core::active_implementation(), all[saferplus_implementation_active()]);
  }
  EXPECT_EQ(saferplus_implementation_use(before), 0);
}

}  // namespace
