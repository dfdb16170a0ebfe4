// SPDX-License-Identifier: ISC
// What the test suite knows about the choice of implementation.
#ifndef SAFERPLUS_TESTS_IMPLEMENTATION_UNDER_TEST_H
#define SAFERPLUS_TESTS_IMPLEMENTATION_UNDER_TEST_H

namespace testing_support {

// The name of the implementation the library chose by itself, on first use,
// before the suite asked for any other.
const char* default_implementation();

}  // namespace testing_support

#endif
