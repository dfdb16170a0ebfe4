// Zeroing the vector registers that code compiled for plain x86-64 may
// leave key material in (key setup works on subkeys in XMM registers).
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

}  // namespace saferplus::core

#endif
