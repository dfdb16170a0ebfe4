// Compiler hints shared by the core.
#ifndef SAFERPLUS_CORE_COMPILER_H
#define SAFERPLUS_CORE_COMPILER_H

// For the round and its parts: inlined into block encryption whatever the
// compiler's size heuristics say, so the state stays in registers and the
// shuffles stay renamings.
#define SAFERPLUS_ALWAYS_INLINE inline __attribute__((always_inline))

#endif
