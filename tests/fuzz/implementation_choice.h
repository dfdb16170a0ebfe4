// SPDX-License-Identifier: ISC
// Lets a fuzz run pick the implementation of the cipher it exercises:
// SAFERPLUS_FUZZ_IMPLEMENTATION=portable|ssse3|avx2|vbmi (unset: the library's
// own choice). A name this build or CPU lacks stops the run with an error
// rather than fuzzing something else.
#ifndef SAFERPLUS_TESTS_FUZZ_IMPLEMENTATION_CHOICE_H
#define SAFERPLUS_TESTS_FUZZ_IMPLEMENTATION_CHOICE_H

#include <cstdio>
#include <cstdlib>

#include "core/implementation.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("SAFERPLUS_FUZZ_IMPLEMENTATION");
  if (name != nullptr && *name != '\0' && !saferplus::core::use_implementation(name)) {
    std::fprintf(stderr, "implementation %s is not available here\n", name);
    std::exit(2);
  }
  std::fprintf(stderr, "fuzzing implementation %s\n",
               saferplus::core::active_implementation().name);
  return 0;
}

#endif
