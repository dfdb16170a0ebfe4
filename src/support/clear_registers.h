// SPDX-License-Identifier: ISC
// Zeroing the vector registers key material may be left in: the XMM
// registers code compiled for plain x86-64 uses (key setup works on subkeys
// in XMM registers), and all of them after AVX-512 code.
#ifndef SAFERPLUS_CORE_CLEAR_REGISTERS_H
#define SAFERPLUS_CORE_CLEAR_REGISTERS_H

namespace saferplus::core {

// XMM0-15 zeroed on x86-64 (SSE2 is part of the architecture; the zeroing
// idioms cost no execution unit); nothing elsewhere.
inline void clear_sse_registers() {
#if defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

#if defined(__x86_64__)
// Every vector and mask register zeroed, for code compiled for AVX-512: a
// zeroing idiom on each XMM register clears the whole ZMM register (a
// write to the low lane clears the rest, and the idioms take no execution
// unit, unlike VZEROALL), and KXOR the mask registers.
__attribute__((target("avx512f,avx512bw"))) inline void clear_avx512_registers() {
  __asm__ __volatile__(
      "vpxord %%xmm0, %%xmm0, %%xmm0\n\tvpxord %%xmm1, %%xmm1, %%xmm1\n\t"
      "vpxord %%xmm2, %%xmm2, %%xmm2\n\tvpxord %%xmm3, %%xmm3, %%xmm3\n\t"
      "vpxord %%xmm4, %%xmm4, %%xmm4\n\tvpxord %%xmm5, %%xmm5, %%xmm5\n\t"
      "vpxord %%xmm6, %%xmm6, %%xmm6\n\tvpxord %%xmm7, %%xmm7, %%xmm7\n\t"
      "vpxord %%xmm8, %%xmm8, %%xmm8\n\tvpxord %%xmm9, %%xmm9, %%xmm9\n\t"
      "vpxord %%xmm10, %%xmm10, %%xmm10\n\tvpxord %%xmm11, %%xmm11, %%xmm11\n\t"
      "vpxord %%xmm12, %%xmm12, %%xmm12\n\tvpxord %%xmm13, %%xmm13, %%xmm13\n\t"
      "vpxord %%xmm14, %%xmm14, %%xmm14\n\tvpxord %%xmm15, %%xmm15, %%xmm15\n\t"
      "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
      "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
      "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
      "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
      "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
      "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
      "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
      "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31\n\t"
      "kxorq %%k0, %%k0, %%k0\n\tkxorq %%k1, %%k1, %%k1\n\tkxorq %%k2, %%k2, %%k2\n\t"
      "kxorq %%k3, %%k3, %%k3\n\tkxorq %%k4, %%k4, %%k4\n\tkxorq %%k5, %%k5, %%k5\n\t"
      "kxorq %%k6, %%k6, %%k6\n\tkxorq %%k7, %%k7, %%k7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
            "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
            "xmm29", "xmm30", "xmm31", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
}
#endif

}  // namespace saferplus::core

#endif
