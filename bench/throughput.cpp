// SPDX-License-Identifier: ISC
// Throughput of every operation on every implementation this build and CPU
// have, in one run, so the implementations can be compared side by side.
// Names are Operation/implementation/key length; bytes/s is the figure to
// read. The Size/ family runs the bulk functions over independent blocks
// at message sizes from 16 bytes to 16 MiB (16-byte key), named
// Size/Operation/implementation/bytes, for bench/plot_throughput.py.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/implementation.h"
#include "saferplus.h"
#include "saferplus_modes.h"

namespace {

// Every fixed-size case passes this length to the library directly rather than the buffer's size,
// so they rely on the Fixture being built with its default size; 65536 bytes is 4096 blocks for
// the functions that count blocks.
constexpr std::int64_t kStream = 64 * 1024;

// Per-run state built inside each registered lambda, before the timed loop: a key schedule for the
// requested key length, a fixed IV, an input buffer of 0x5A bytes and an output buffer of the same
// length.
struct Fixture {
  explicit Fixture(int keylen, std::int64_t bytes = kStream)
      : data(static_cast<std::size_t>(bytes), 0x5A), out(static_cast<std::size_t>(bytes)) {
    std::uint8_t key[32];
    // All 32 key bytes are filled (1, 8, 15, ...), so key lengths of 16, 24 and 32 each read
    // initialized bytes.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    safer_init(key, keylen, ks);
    // The IV is 0, 1, ..., 15. The chained bodies hand this same array to every call by non-const
    // pointer, so each iteration starts from whatever the previous call left in it. The AEAD
    // bodies read its first 12 bytes as the nonce and all 16 as AAD.
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<std::uint8_t>(i);
  }
  std::uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
  std::uint8_t iv[16];
  std::vector<std::uint8_t> data, out;
};

using Body = void (*)(benchmark::State&, Fixture&);

// The benchmark argument is the key length, and it overwrites the fixture's schedule. Bytes
// processed counts key bytes, so a 24-byte key at a million setups per second reads as 24 MB/s.
void key_setup(benchmark::State& state, Fixture& f) {
  std::uint8_t key[32] = {1, 2, 3};
  const auto keylen = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    safer_init(key, keylen, f.ks);
    benchmark::DoNotOptimize(f.ks);
    // Changing the key each time keeps the loop from repeating an identical call whose result
    // could be reused.
    key[0]++;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * keylen);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, const std::uint8_t*)>
void one_block(benchmark::State& state, Fixture& f) {
  std::uint8_t block[16] = {};
  for (auto _ : state) {
    Fn(block, block, f.ks);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, const std::uint8_t*,
                        const std::uint8_t*)>
void one_cbc_block(benchmark::State& state, Fixture& f) {
  std::uint8_t block[16] = {};
  for (auto _ : state) {
    Fn(block, block, f.iv, f.ks);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void stream(benchmark::State& state, Fixture& f) {
  for (auto _ : state) {
    Fn(f.data.data(), f.out.data(), static_cast<uint32_t>(kStream), f.iv, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, const std::uint8_t*)>
void bulk_ecb(benchmark::State& state, Fixture& f) {
  for (auto _ : state) {
    Fn(f.data.data(), f.out.data(), static_cast<uint32_t>(kStream / 16), f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void bulk_cbc(benchmark::State& state, Fixture& f) {
  for (auto _ : state) {
    Fn(f.data.data(), f.out.data(), static_cast<uint32_t>(kStream / 16), f.iv, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

// The general modes over 64 KiB: the streams from a fresh state each time,
// CMAC one-shot, EAX and GCM one-shot sealing and opening (12-byte nonce, 16
// bytes of AAD, 16-byte tag).
void ctr(benchmark::State& state, Fixture& f) {
  for (auto _ : state) {
    // The state is created and initialized inside the loop, so every iteration starts from the
    // same counter, and the init is part of the timed cost.
    saferplus_ctr_state st;
    saferplus_ctr_init(&st, f.iv);
    saferplus_ctr_crypt(&st, f.data.data(), f.out.data(), kStream, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

template <int32_t (*Fn)(saferplus_cfb128_state*, const std::uint8_t*, std::uint8_t*, std::size_t,
                        const std::uint8_t*)>
void cfb128(benchmark::State& state, Fixture& f) {
  for (auto _ : state) {
    // As with CTR, a fresh state from the fixture's IV on each iteration.
    saferplus_cfb128_state st;
    saferplus_cfb128_init(&st, f.iv);
    Fn(&st, f.data.data(), f.out.data(), kStream, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

void cmac(benchmark::State& state, Fixture& f) {
  std::uint8_t tag[16];
  for (auto _ : state) {
    // One-shot MAC over the whole buffer with a 16-byte tag.
    saferplus_cmac(f.data.data(), kStream, tag, 16, f.ks);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

// The template parameter has the type of the GCM seal function, so any seal plugged in (EAX here)
// must share its signature: nonce, nonce length 12, AAD, AAD length 16, input, output, length, tag
// and tag length 16, schedule.
template <decltype(&saferplus_gcm_seal) Seal>
void aead_seal(benchmark::State& state, Fixture& f) {
  std::uint8_t tag[16];
  for (auto _ : state) {
    Seal(f.iv, 12, f.iv, 16, f.data.data(), f.out.data(), kStream, tag, 16, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

template <decltype(&saferplus_gcm_seal) Seal, decltype(&saferplus_gcm_open) Open>
void aead_open(benchmark::State& state, Fixture& f) {
  std::uint8_t tag[16];
  // Sealing once before the loop leaves a valid ciphertext in out and its tag. The loop then opens
  // out into a separate buffer, so neither data nor out changes between iterations.
  Seal(f.iv, 12, f.iv, 16, f.data.data(), f.out.data(), kStream, tag, 16, f.ks);
  std::vector<std::uint8_t> plain(f.data.size());
  for (auto _ : state) {
    // A nonzero return marks the run as failed instead of reporting a rate for refused input.
    if (Open(f.iv, 12, f.iv, 16, f.out.data(), plain.data(), kStream, tag, 16, f.ks) != 0) {
      state.SkipWithError("tag refused");
    }
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * kStream);
}

struct Case {
  const char* name;
  Body body;
  // When set, the case runs with key lengths 16, 24 and 32. Otherwise it runs with 16 only. The
  // value reaches Fixture as the key length.
  bool all_key_lengths;
};

const Case kCases[] = {
    {"KeySetup", key_setup, true},
    {"EcbEncode", one_block<safer_ecbencode>, true},
    {"EcbDecode", one_block<safer_ecbdecode>, true},
    {"CbcEncode", one_cbc_block<safer_cbcencode>, false},
    {"CbcDecode", one_cbc_block<safer_cbcdecode>, false},
    {"Cfb8Encode/64KiB", stream<safer_cfbencode>, false},
    {"Cfb8Decode/64KiB", stream<safer_cfbdecode>, false},
    {"Ofb8/64KiB", stream<safer_ofbencode>, false},
    {"EcbEncodeN/64KiB", bulk_ecb<saferplus_ecbencode_n>, false},
    {"EcbDecodeN/64KiB", bulk_ecb<saferplus_ecbdecode_n>, false},
    {"CbcEncodeN/64KiB", bulk_cbc<saferplus_cbcencode_n>, false},
    {"CbcDecodeN/64KiB", bulk_cbc<saferplus_cbcdecode_n>, false},
    {"Cfb8EncodeN/64KiB", stream<saferplus_cfbencode_n>, false},
    {"Cfb8DecodeN/64KiB", stream<saferplus_cfbdecode_n>, false},
    {"Ofb8N/64KiB", stream<saferplus_ofbencode_n>, false},
    {"Ctr/64KiB", ctr, false},
    {"Cfb128Encrypt/64KiB", cfb128<saferplus_cfb128_encrypt>, false},
    {"Cfb128Decrypt/64KiB", cfb128<saferplus_cfb128_decrypt>, false},
    {"Cmac/64KiB", cmac, false},
    {"EaxSeal/64KiB", aead_seal<saferplus_eax_seal>, false},
    {"EaxOpen/64KiB", aead_open<saferplus_eax_seal, saferplus_eax_open>, false},
    {"GcmSeal/64KiB", aead_seal<saferplus_gcm_seal>, false},
    {"GcmOpen/64KiB", aead_open<saferplus_gcm_seal, saferplus_gcm_open>, false},
};

// The message size is the benchmark's argument.
template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, const std::uint8_t*)>
void sized_ecb(benchmark::State& state, Fixture& f) {
  // The buffer size is the benchmark's argument (see main), e.g. 16 MiB gives 1,048,576 blocks per
  // call.
  const auto bytes = static_cast<std::int64_t>(f.data.size());
  for (auto _ : state) {
    Fn(f.data.data(), f.out.data(), static_cast<uint32_t>(bytes / 16), f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void sized_with_register(benchmark::State& state, Fixture& f, std::int64_t units) {
  const auto bytes = static_cast<std::int64_t>(f.data.size());
  for (auto _ : state) {
    Fn(f.data.data(), f.out.data(), static_cast<uint32_t>(units), f.iv, f.ks);
    benchmark::DoNotOptimize(f.out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void sized_cbc(benchmark::State& state, Fixture& f) {
  // CBC decryption counts blocks: buffer size / 16.
  sized_with_register<Fn>(state, f, static_cast<std::int64_t>(f.data.size()) / 16);
}

template <int32_t (*Fn)(const std::uint8_t*, std::uint8_t*, uint32_t, std::uint8_t*,
                        const std::uint8_t*)>
void sized_stream(benchmark::State& state, Fixture& f) {
  // CFB-8 decryption counts bytes: the whole buffer size.
  sized_with_register<Fn>(state, f, static_cast<std::int64_t>(f.data.size()));
}

// The bulk operations whose blocks are independent, where batching pays;
// the serial ones (CBC and CFB-8 encryption, OFB-8) cost one block
// encryption per block or byte at any size.
const Case kSizedCases[] = {
    {"Size/EcbEncodeN", sized_ecb<saferplus_ecbencode_n>, false},
    {"Size/EcbDecodeN", sized_ecb<saferplus_ecbdecode_n>, false},
    {"Size/CbcDecodeN", sized_cbc<saferplus_cbcdecode_n>, false},
    {"Size/Cfb8DecodeN", sized_stream<saferplus_cfbdecode_n>, false},
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  const auto* impls = saferplus::core::implementations(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* impl = impls[i];
    // Only implementations the running CPU supports are registered, so the names list exactly what
    // this machine can run.
    if (!saferplus::core::cpu_supports(*impl)) continue;
    for (const Case& c : kCases) {
      const std::string name = std::string(c.name) + "/" + impl->name;
      auto* b = benchmark::RegisterBenchmark(name.c_str(), [impl, c](benchmark::State& state) {
        // The implementation is selected before the fixture is built, so both the key setup and
        // the timed calls run with it.
        saferplus::core::use_implementation(impl->name);
        // For these cases the benchmark's argument is the key length.
        Fixture f(static_cast<int>(state.range(0)));
        c.body(state, f);
      });
      if (c.all_key_lengths) {
        b->Arg(16)->Arg(24)->Arg(32);
      } else {
        b->Arg(16);
      }
    }
    for (const Case& c : kSizedCases) {
      const std::string name = std::string(c.name) + "/" + impl->name;
      auto* b = benchmark::RegisterBenchmark(name.c_str(), [impl, c](benchmark::State& state) {
        saferplus::core::use_implementation(impl->name);
        // Here the key is fixed at 16 bytes and the argument is the buffer length in bytes.
        Fixture f(16, state.range(0));
        c.body(state, f);
      });
      // Multiplier 2 from 16 to 16 << 20 gives every power of two from 16 bytes to 16 MiB, 21
      // sizes.
      b->RangeMultiplier(2)->Range(16, std::int64_t{16} << 20);
    }
  }
  // Flags such as filters are parsed after registration, so they apply to every name registered
  // above.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
