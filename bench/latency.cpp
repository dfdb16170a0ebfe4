// SPDX-License-Identifier: ISC
// Cycles per block of a dependent chain, where each block waits for the one
// before it (CBC encryption, CFB-8 encryption, OFB-8), and what one call
// of the exported functions adds to it. Registered next to the throughput
// cases in saferplus_bench, for every implementation this build and CPU
// have, 16-byte key:
//
//   Latency/Chain/Cfb8EncodeN, Ofb8N   per byte of 4 KiB in one call (one
//                                      block encryption each, inside the
//                                      implementation's stream)
//   Latency/Chain/CbcEncodeN           per block of 4 KiB in one call
//   Latency/OneCall/Cfb8Encode         per call of safer_cfbencode on one
//                                      byte, each call's register the last
//   Latency/OneCall/CbcEncode, EcbEncode  per call, each call's input the
//                                      last one's output
//   Latency/Overhead/CheckAndDispatch  safer_cfbencode on no bytes: the
//                                      record check and the implementation
//                                      looked up, no cipher
//   Latency/Overhead/EncodeSlot        the implementation's one-block
//                                      encryption called directly, chained:
//                                      one block with the table and constant
//                                      loads and the register clearing of a
//                                      call, without the check and dispatch
//   Latency/Overhead/ClearRegisters    the AVX-512 register clearing alone
//                                      (vbmi)
//
// The counter "cycles" is core clock cycles per unit, for machines where no
// cycle counter can be read (perf reports "cycles <not supported>" in many
// virtual machines): CPU time per unit in ticks of the time-stamp counter
// ("tsc", its rate measured against the steady clock when the program
// starts and printed in the context), times the core cycles per tick,
// measured after each benchmark by timing a chain of dependent 64-bit adds
// (one cycle each) with the counter; "core_mhz" is the clock that gives.
// On other architectures only the times are reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/implementation.h"
#include "saferplus.h"
#include "support/clear_registers.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

#if defined(__x86_64__)
// Core clock cycles per tick of the time-stamp counter: the best of several
// runs of a chain of dependent adds (one cycle each) timed by the counter.
double core_cycles_per_tick() {
  constexpr int kLoops = 50'000;  // 20 adds each
  double best = 0;
  for (int run = 0; run < 20; ++run) {
    std::uint64_t x = 1;
    const std::uint64_t t0 = __rdtsc();
    for (int i = 0; i < kLoops; ++i) {
      __asm__ __volatile__(
          "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
          "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
          "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
          "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0"
          : "+r"(x));
    }
    const double ratio = 20.0 * kLoops / static_cast<double>(__rdtsc() - t0);
    if (ratio > best) best = ratio;
  }
  return best;
}

// Ticks of the time-stamp counter per second, against the steady clock.
double tsc_hz() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const std::uint64_t t0 = __rdtsc();
  while (std::chrono::duration<double>(Clock::now() - start).count() < 0.2) {
  }
  const std::uint64_t t1 = __rdtsc();
  return static_cast<double>(t1 - t0) / std::chrono::duration<double>(Clock::now() - start).count();
}

const double kTscHz = tsc_hz();
#endif

// Per-unit counters for `units` units in every iteration. The core clock
// is measured again after each benchmark's loop, as near as can be to it.
void per_unit(benchmark::State& state, double units) {
  using benchmark::Counter;
  const double total = static_cast<double>(state.iterations()) * units;
#if defined(__x86_64__)
  const double core_hz = kTscHz * core_cycles_per_tick();
  state.counters["cycles"] = Counter(total / core_hz, Counter::kIsRate | Counter::kInvert);
  state.counters["tsc"] = Counter(total / kTscHz, Counter::kIsRate | Counter::kInvert);
  state.counters["core_mhz"] = core_hz / 1e6;
#endif
  state.counters["ns"] = Counter(total / 1e9, Counter::kIsRate | Counter::kInvert);
}

struct Keyed {
  Keyed() {
    std::uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    safer_init(key, 16, ks);
  }
  std::uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
};

constexpr std::uint32_t kChainBytes = 4096;

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void stream_chain(benchmark::State& state) {
  Keyed k;
  std::vector<std::uint8_t> data(kChainBytes, 0x5A);
  std::uint8_t iv[16] = {};
  for (auto _ : state) {
    Fn(data.data(), data.data(), kChainBytes, iv, k.ks);
    benchmark::DoNotOptimize(data.data());
  }
  per_unit(state, kChainBytes);
}

void cbc_chain(benchmark::State& state) {
  Keyed k;
  std::vector<std::uint8_t> data(kChainBytes, 0x5A);
  std::uint8_t iv[16] = {};
  for (auto _ : state) {
    saferplus_cbcencode_n(data.data(), data.data(), kChainBytes / 16, iv, k.ks);
    benchmark::DoNotOptimize(data.data());
  }
  per_unit(state, kChainBytes / 16);
}

constexpr int kCalls = 256;

void one_call_cfb(benchmark::State& state) {
  Keyed k;
  std::uint8_t iv[16] = {}, byte = 0x5A;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) safer_cfbencode(&byte, &byte, 1, iv, k.ks);
    benchmark::DoNotOptimize(byte);
  }
  per_unit(state, kCalls);
}

void one_call_cbc(benchmark::State& state) {
  Keyed k;
  std::uint8_t block[16] = {}, iv[16] = {};
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) safer_cbcencode(block, iv, iv, k.ks);
    benchmark::DoNotOptimize(iv);
  }
  per_unit(state, kCalls);
}

void one_call_ecb(benchmark::State& state) {
  Keyed k;
  std::uint8_t block[16] = {};
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) safer_ecbencode(block, block, k.ks);
    benchmark::DoNotOptimize(block);
  }
  per_unit(state, kCalls);
}

void check_and_dispatch(benchmark::State& state) {
  Keyed k;
  std::uint8_t iv[16] = {}, byte = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) safer_cfbencode(&byte, &byte, 0, iv, k.ks);
    benchmark::DoNotOptimize(iv);
  }
  per_unit(state, kCalls);
}

void encode_slot(benchmark::State& state, const saferplus::core::Implementation* impl) {
  Keyed k;
  std::uint8_t block[16] = {};
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) impl->encode(block, block, k.ks, 16);
    benchmark::DoNotOptimize(block);
  }
  per_unit(state, kCalls);
}

#if defined(SAFERPLUS_X86_SIMD)
__attribute__((target("avx512f,avx512bw"), noinline)) void clear_once() {
  saferplus::core::clear_avx512_registers();
}

void clear_registers(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) clear_once();
  }
  per_unit(state, kCalls);
}
#endif

struct Case {
  const char* name;
  void (*body)(benchmark::State&);
};

const Case kCases[] = {
    {"Chain/Cfb8EncodeN", stream_chain<saferplus_cfbencode_n>},
    {"Chain/Ofb8N", stream_chain<saferplus_ofbencode_n>},
    {"Chain/CbcEncodeN", cbc_chain},
    {"OneCall/Cfb8Encode", one_call_cfb},
    {"OneCall/CbcEncode", one_call_cbc},
    {"OneCall/EcbEncode", one_call_ecb},
    {"Overhead/CheckAndDispatch", check_and_dispatch},
};

const bool kRegistered = [] {
#if defined(__x86_64__)
  benchmark::AddCustomContext("tsc_mhz", std::to_string(kTscHz / 1e6));
#endif
  std::size_t count = 0;
  const auto* impls = saferplus::core::implementations(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* impl = impls[i];
    if (!saferplus::core::cpu_supports(*impl)) continue;
    const std::string suffix = std::string("/") + impl->name;
    for (const Case& c : kCases) {
      benchmark::RegisterBenchmark(("Latency/" + std::string(c.name) + suffix).c_str(),
                                   [impl, c](benchmark::State& state) {
                                     saferplus::core::use_implementation(impl->name);
                                     c.body(state);
                                   });
    }
    benchmark::RegisterBenchmark(("Latency/Overhead/EncodeSlot" + suffix).c_str(),
                                 [impl](benchmark::State& state) { encode_slot(state, impl); });
#if defined(SAFERPLUS_X86_SIMD)
    if (std::string(impl->name) == "vbmi") {
      benchmark::RegisterBenchmark("Latency/Overhead/ClearRegisters/vbmi", clear_registers);
    }
#endif
  }
  return true;
}();

}  // namespace
