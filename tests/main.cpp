// The test suite's entry point. --implementation=NAME runs every test on
// that implementation of the cipher; a CPU that cannot run it skips them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/implementation.h"

namespace {

class ImplementationEnvironment : public testing::Environment {
 public:
  explicit ImplementationEnvironment(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    if (!saferplus::core::use_implementation(name_.c_str())) {
      GTEST_SKIP() << "implementation " << name_ << " not available on this CPU or build";
    }
    ASSERT_STREQ(saferplus::core::active_implementation().name, name_.c_str());
  }

 private:
  std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* prefix = "--implementation=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      testing::AddGlobalTestEnvironment(
          new ImplementationEnvironment(argv[i] + std::strlen(prefix)));
    }
  }
  return RUN_ALL_TESTS();
}
