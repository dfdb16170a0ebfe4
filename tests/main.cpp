// SPDX-License-Identifier: ISC
// The test suite's entry point. --implementation=NAME runs every test on
// that implementation of the cipher; where this CPU or build cannot run it,
// each test is reported as skipped (so ctest shows it skipped, not passed)
// and its body does not run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/implementation.h"
#include "implementation_under_test.h"

namespace {

const char* g_default_implementation = nullptr;

// A skip recorded as a test starts keeps its body from running.
class SkipEveryTest : public testing::EmptyTestEventListener {
 public:
  explicit SkipEveryTest(std::string name) : name_(std::move(name)) {}
  void OnTestStart(const testing::TestInfo&) override {
    GTEST_SKIP() << "implementation " << name_ << " is not available on this CPU or build";
  }

 private:
  std::string name_;
};

}  // namespace

namespace testing_support {
const char* default_implementation() {
  return g_default_implementation;
}
}  // namespace testing_support

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // What the library chooses by itself, before any choice made here.
  g_default_implementation = saferplus::core::active_implementation().name;
  const char* prefix = "--implementation=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) continue;
    const std::string name = argv[i] + std::strlen(prefix);
    if (!saferplus::core::use_implementation(name.c_str())) {
      testing::UnitTest::GetInstance()->listeners().Append(new SkipEveryTest(name));
    } else if (saferplus::core::active_implementation().name != name) {
      return 1;  // the library would not switch: nothing here would test it
    }
  }
  return RUN_ALL_TESTS();
}
