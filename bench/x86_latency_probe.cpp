// SPDX-License-Identifier: ISC
// The latencies, in core clock cycles, of the instructions one block's
// encryption on avx2 and vbmi waits on, measured on the machine it runs
// on: each as a chain of itself (or of a pair, where an instruction's
// result cannot feed its own input), its cycles per link. Timed with the
// time-stamp counter and scaled by the core cycles per tick that a chain
// of dependent 64-bit adds (one cycle each) gives, as latency.cpp does.
// The last rows are the critical path of one vbmi encryption round alone,
// and of the whole round as the compiler lays it out: what the two differ
// by is the other instructions of the round competing for the same pipes.
// The clock is measured again after each row, as it moves with the load
// on the machine. Values are data-independent here, so registers start as they are.
#include <x86intrin.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kLoops = 20'000;

#define SAFERPLUS_REP10(x) x x x x x x x x x x
#define SAFERPLUS_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5"

double ticks_per_cycle() {
  double best = 1e9;
  for (int run = 0; run < 20; ++run) {
    std::uint64_t x = 0;
    const std::uint64_t t0 = __rdtsc();
    for (int i = 0; i < kLoops; ++i) __asm__ volatile(SAFERPLUS_REP10("add $1, %0\n\t") : "+r"(x));
    const double t = static_cast<double>(__rdtsc() - t0) / (10.0 * kLoops);
    if (t < best) best = t;
  }
  return best;
}

// Ticks per link of the chain `body` (ten links per loop, a link one
// instruction, a pair, or a whole round), the best of
// several runs.
template <class Body>
double ticks(Body body) {
  double best = 1e9;
  for (int run = 0; run < 15; ++run) {
    const std::uint64_t t0 = __rdtsc();
    body();
    const double t = static_cast<double>(__rdtsc() - t0) / (10.0 * kLoops);
    if (t < best) best = t;
  }
  return best;
}

#define SAFERPLUS_CHAIN(name, ins)                                                 \
  {                                                                                \
    const double t = ticks([]() SAFERPLUS_PROBE_TARGET {                           \
      SAFERPLUS_SET_MASK;                                                          \
      for (int i = 0; i < kLoops; ++i) __asm__ volatile(SAFERPLUS_REP10(ins)::     \
                                                            : SAFERPLUS_CLOBBERS); \
    });                                                                            \
    std::printf("  %-56s %5.1f\n", name, t / ticks_per_cycle());                   \
  }

#define SAFERPLUS_PROBE_TARGET __attribute__((target("avx2")))
#define SAFERPLUS_SET_MASK

SAFERPLUS_PROBE_TARGET void avx2_rows() {
  SAFERPLUS_CHAIN("vpaddb xmm", "vpaddb %%xmm1, %%xmm0, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpaddb ymm", "vpaddb %%ymm1, %%ymm0, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpxor xmm", "vpxor %%xmm1, %%xmm0, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpshufb xmm (state as the shuffled data)", "vpshufb %%xmm1, %%xmm0, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpshufb ymm (state as the index, table lookup)",
                  "vpshufb %%ymm0, %%ymm1, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpaddusb ymm (the row offsets)", "vpaddusb %%ymm1, %%ymm0, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpmaddubsw xmm", "vpmaddubsw %%xmm1, %%xmm0, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpmaddubsw ymm", "vpmaddubsw %%ymm1, %%ymm0, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpblendvb ymm", "vpblendvb %%ymm2, %%ymm1, %%ymm0, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vperm2i128 ymm (lane swap)", "vperm2i128 $1, %%ymm0, %%ymm0, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpermq ymm", "vpermq $0x4e, %%ymm0, %%ymm0\n\t");
}

#undef SAFERPLUS_PROBE_TARGET
#undef SAFERPLUS_SET_MASK
#define SAFERPLUS_PROBE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
// Every bit of k1 set, for the masked adds. The mask registers are left out
// of the clobbers, which GCC refuses in a lambda: nothing else in this file
// is compiled for AVX-512, so nothing else uses them.
#define SAFERPLUS_SET_MASK __asm__ volatile("kxnorq %k1, %k1, %k1")

SAFERPLUS_PROBE_TARGET void vbmi_rows() {
  SAFERPLUS_CHAIN("vpaddb zmm", "vpaddb %%zmm1, %%zmm0, %%zmm0\n\t");
  SAFERPLUS_CHAIN("vpaddb xmm under a byte mask", "vpaddb %%xmm1, %%xmm0, %%xmm0%{%%k1%}\n\t");
  SAFERPLUS_CHAIN("vpternlogq xmm", "vpternlogq $0xe4, %%xmm1, %%xmm2, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpermi2b zmm (index chain: the 128-byte lookup)",
                  "vpermi2b %%zmm2, %%zmm1, %%zmm0\n\t");
  SAFERPLUS_CHAIN("vpermi2b ymm", "vpermi2b %%ymm2, %%ymm1, %%ymm0\n\t");
  SAFERPLUS_CHAIN("vpermi2b xmm", "vpermi2b %%xmm2, %%xmm1, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpermb zmm", "vpermb %%zmm0, %%zmm2, %%zmm0\n\t");
  SAFERPLUS_CHAIN("vpermb xmm", "vpermb %%xmm0, %%xmm2, %%xmm0\n\t");
  SAFERPLUS_CHAIN(
      "vpermi2b zmm, then vpternlogq xmm on its low part",
      "vpermi2b %%zmm2, %%zmm1, %%zmm0\n\tvpternlogq $0xe4, %%xmm3, %%xmm4, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpmaddubsw xmm, then vpermi2b xmm (a two-source gather)",
                  "vpmaddubsw %%xmm1, %%xmm0, %%xmm0\n\tvpermi2b %%xmm3, %%xmm2, %%xmm0\n\t");
  SAFERPLUS_CHAIN("vpmovb2m, then vpblendmb under it",
                  "vpmovb2m %%xmm0, %%k2\n\tvpblendmb %%xmm1, %%xmm2, %%xmm0%{%%k2%}\n\t");
  // One round's critical path, as block_x86_vbmi.cpp's forward_round is
  // compiled: the first subkey's XOR part, the lookup of the upper half,
  // the select on the top bit, the second subkey's XOR into the l results
  // and its masked add into the e results, one multiply-add, a two-source
  // gather and three levels of adds.
  SAFERPLUS_CHAIN("one vbmi round's critical path alone",
                  "vpternlogq $0x78, %%xmm3, %%xmm4, %%xmm0\n\t"
                  "vpermi2b %%zmm2, %%zmm1, %%zmm0\n\t"
                  "vpternlogq $0xe4, %%xmm3, %%xmm4, %%xmm0\n\t"
                  "vpxor %%xmm3, %%xmm0, %%xmm0\n\t"
                  "vpaddb %%xmm1, %%xmm3, %%xmm0%{%%k1%}\n\t"
                  "vpmaddubsw %%xmm1, %%xmm0, %%xmm0\n\t"
                  "vpermi2b %%xmm3, %%xmm2, %%xmm0\n\t"
                  "vpaddb %%xmm1, %%xmm0, %%xmm0\n\t"
                  "vpaddb %%xmm1, %%xmm0, %%xmm0\n\t"
                  "vpaddb %%xmm1, %%xmm0, %%xmm0\n\t");
}

}  // namespace

int main() {
  std::printf("core cycles per link of a dependent chain (%.3f core cycles per TSC tick)\n",
              1 / ticks_per_cycle());
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    std::printf("avx2:\n");
    avx2_rows();
  }
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw")) {
    std::printf("vbmi:\n");
    vbmi_rows();
  }
  return 0;
}
