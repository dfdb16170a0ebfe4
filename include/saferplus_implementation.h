/* SPDX-License-Identifier: ISC */
/*
 * saferplus_implementation.h - which implementation of the cipher runs.
 *
 * The library carries the cipher in several implementations (portable C++,
 * and where built, x86-64 SSSE3, AVX2 and AVX-512 VBMI, or ARM NEON). All
 * give identical results; by default every call runs the best one this CPU
 * can run, chosen on first use. These functions say which that is, and let
 * a tool, a test or a benchmark run another one.
 *
 * Implementations are numbered from 0 (portable, always present) to
 * saferplus_implementation_count() - 1, the best last.
 */
#ifndef SAFERPLUS_IMPLEMENTATION_H
#define SAFERPLUS_IMPLEMENTATION_H

#include <stdint.h>

/* The cipher's declarations, without its short names e, l and ir (see
 * saferplus.h): a file that wants those includes saferplus.h itself. */
#define SAFERPLUS_INTERNAL_NO_SHORT_NAMES
#include "saferplus.h"
#undef SAFERPLUS_INTERNAL_NO_SHORT_NAMES

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of an implementation. */
/* This CPU can run it. */
#define SAFERPLUS_IMPLEMENTATION_RUNS 1u
/* No table index and no branch depends on key or data in block
 * encryption and decryption, the modes and key setup. */
#define SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME 2u
/* The same holds for ir and the Bluetooth functions, which run the cipher
 * one round at a time. */
#define SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME_ROUNDS 4u

/* How many implementations this build has (at least 1). */
SAFERPLUS_API uint32_t saferplus_implementation_count(void);

/* The name of implementation `index` ("portable", "ssse3", "avx2", "vbmi",
 * "neon"), a constant string; NULL for an index past the last. */
SAFERPLUS_API const char* saferplus_implementation_name(uint32_t index);

/* The SAFERPLUS_IMPLEMENTATION_* flags of implementation `index`; 0 for an
 * index past the last. */
SAFERPLUS_API uint32_t saferplus_implementation_flags(uint32_t index);

/* The index of the implementation every call runs now. */
SAFERPLUS_API uint32_t saferplus_implementation_active(void);

/* Runs implementation `index` from now on, for every call in the process.
 * Returns 0; -1 with nothing changed for an index past the last or one this
 * CPU cannot run. Since every implementation gives the same results, calls
 * running on other threads meanwhile stay correct; only their speed and
 * timing behaviour change. Meant for tools, tests and benchmarks. */
SAFERPLUS_API int32_t saferplus_implementation_use(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif /* SAFERPLUS_IMPLEMENTATION_H */
