// SPDX-License-Identifier: ISC
// Compiler hints shared by the core.
#ifndef SAFERPLUS_CORE_COMPILER_H
#define SAFERPLUS_CORE_COMPILER_H

// For the round and its parts: inlined into block encryption whatever the
// compiler's size heuristics say, so the state stays in registers and the
// shuffles stay renamings.
#define SAFERPLUS_ALWAYS_INLINE inline __attribute__((always_inline))
// The same for a lambda, written after its parameter list.
#define SAFERPLUS_LAMBDA_INLINE __attribute__((always_inline))

// Under MemorySanitizer (the constant-time check's build), an asm statement
// with a secret operand is reported as a use of that secret, though an empty
// one does nothing with it: the code leaves its empty register barriers out
// there.
#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define SAFERPLUS_MSAN 1
#endif
#endif
#ifndef SAFERPLUS_MSAN
#define SAFERPLUS_MSAN 0
#endif

// Under ThreadSanitizer every wipe goes through the sanitizer's own memset,
// which leaves vector registers of its own behind it: code that clears the
// registers before a wipe clears them once more after it there.
#if defined(__SANITIZE_THREAD__)
#define SAFERPLUS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SAFERPLUS_TSAN 1
#endif
#endif
#ifndef SAFERPLUS_TSAN
#define SAFERPLUS_TSAN 0
#endif

#endif
