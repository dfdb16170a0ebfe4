// SPDX-License-Identifier: ISC
// GHASH throughput per variant this build and CPU have: GhashBlocks/variant/
// bytes, one call over the given length with the key set up beforehand
// (bytes/s is the figure to read). Registered next to the cipher's cases in
// saferplus_bench; and the cost of choosing a variant.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ghash/ghash.h"

namespace {

using saferplus::modes::GhashKey;
using saferplus::modes::GhashVariant;

void ghash_blocks(benchmark::State& state, GhashVariant v) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data(bytes, 0x5A);
  std::uint8_t h[16], y[16] = {};
  for (int i = 0; i < 16; ++i) h[i] = static_cast<std::uint8_t>(i * 37 + 11);
  GhashKey key;
  saferplus::modes::ghash_key_init(key, h, v);
  for (auto _ : state) {
    saferplus::modes::ghash_blocks(key, y, data.data(), bytes / 16);
    benchmark::DoNotOptimize(y);
  }
  saferplus::modes::ghash_key_wipe(key);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void key_init(benchmark::State& state, GhashVariant v) {
  std::uint8_t h[16] = {1, 2, 3};
  GhashKey key;
  for (auto _ : state) {
    saferplus::modes::ghash_key_init(key, h, v);
    benchmark::DoNotOptimize(key);
    h[0]++;
  }
  saferplus::modes::ghash_key_wipe(key);
}

// The CPU asked which variant to use: CPUID, a trap to the hypervisor in a
// virtual machine.
void variant_for_cpu(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(saferplus::modes::ghash_variant_for_cpu());
  }
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("GhashVariantForCpu", variant_for_cpu);
  for (GhashVariant v : {GhashVariant::portable, GhashVariant::pclmul, GhashVariant::vpclmul,
                         GhashVariant::pmull, GhashVariant::neon}) {
    if (!saferplus::modes::ghash_variant_available(v)) continue;
    const std::string name = saferplus::modes::ghash_variant_name(v);
    benchmark::RegisterBenchmark(("GhashBlocks/" + name).c_str(),
                                 [v](benchmark::State& s) { ghash_blocks(s, v); })
        ->Arg(16)
        ->Arg(256)
        ->Arg(4096)
        ->Arg(65536);
    benchmark::RegisterBenchmark(("GhashKeyInit/" + name).c_str(),
                                 [v](benchmark::State& s) { key_init(s, v); });
  }
  return true;
}();

}  // namespace
