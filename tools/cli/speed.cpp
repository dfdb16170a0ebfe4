// SPDX-License-Identifier: ISC
#include "speed.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "error.h"
#include "implementations.h"
#include "saferplus.h"
#include "saferplus_modes.h"

namespace cli {
namespace {

// Seconds for the whole table, not for each cell; run_speed divides it among the cells.
constexpr double kDefaultSeconds = 3;
constexpr std::uint32_t kBulk = 4096;  // bytes per call of the bulk and CFB-8 rows

// The buffers every measured call works on.
struct Bench {
  // Only key_length's first bytes are used by safer_init. The key stays all zero.
  std::uint8_t key[32] = {};
  std::uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE] = {};
  std::uint8_t iv[16] = {};  // also the counter block and the nonce
  std::uint8_t tag[16] = {};
  // A zero-filled buffer of kBulk bytes. Every operation works on it in place, and the one-block
  // rows touch only its first 16 bytes.
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kBulk);
  int key_length = 16;
};

struct Operation {
  const char* name;
  // Used only to turn calls into MB/s in measure.
  std::uint32_t bytes;  // per call; 0: the key length
  void (*call)(Bench&);
};

// Every call writes its output over its input in b.data and reuses the same iv and tag buffers
// between calls.
const Operation kOperations[] = {
    {"key setup", 0, [](Bench& b) { safer_init(b.key, b.key_length, b.ks); }},
    {"block enc", 16, [](Bench& b) { safer_ecbencode(b.data.data(), b.data.data(), b.ks); }},
    {"block dec", 16, [](Bench& b) { safer_ecbdecode(b.data.data(), b.data.data(), b.ks); }},
    {"cbc enc", 16, [](Bench& b) { safer_cbcencode(b.data.data(), b.data.data(), b.iv, b.ks); }},
    {"cbc dec", 16, [](Bench& b) { safer_cbcdecode(b.data.data(), b.data.data(), b.iv, b.ks); }},
    {"cfb-8 enc", kBulk,
     [](Bench& b) { safer_cfbencode(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"cfb-8 dec", kBulk,
     [](Bench& b) { safer_cfbdecode(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"ofb-8", kBulk,
     [](Bench& b) { safer_ofbencode(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"bulk ecb enc", kBulk,
     [](Bench& b) { saferplus_ecbencode_n(b.data.data(), b.data.data(), kBulk / 16, b.ks); }},
    {"bulk ecb dec", kBulk,
     [](Bench& b) { saferplus_ecbdecode_n(b.data.data(), b.data.data(), kBulk / 16, b.ks); }},
    {"bulk cbc enc", kBulk,
     [](Bench& b) { saferplus_cbcencode_n(b.data.data(), b.data.data(), kBulk / 16, b.iv, b.ks); }},
    {"bulk cbc dec", kBulk,
     [](Bench& b) { saferplus_cbcdecode_n(b.data.data(), b.data.data(), kBulk / 16, b.iv, b.ks); }},
    {"bulk cfb-8 enc", kBulk,
     [](Bench& b) { saferplus_cfbencode_n(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"bulk cfb-8 dec", kBulk,
     [](Bench& b) { saferplus_cfbdecode_n(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"bulk ofb-8", kBulk,
     [](Bench& b) { saferplus_ofbencode_n(b.data.data(), b.data.data(), kBulk, b.iv, b.ks); }},
    {"ctr", kBulk,
     [](Bench& b) {
       // The stream state is set up inside the call, so each timed call also pays for init.
       saferplus_ctr_state st;
       saferplus_ctr_init(&st, b.iv);
       saferplus_ctr_crypt(&st, b.data.data(), b.data.data(), kBulk, b.ks);
     }},
    {"cfb-128 enc", kBulk,
     [](Bench& b) {
       saferplus_cfb128_state st;
       saferplus_cfb128_init(&st, b.iv);
       saferplus_cfb128_encrypt(&st, b.data.data(), b.data.data(), kBulk, b.ks);
     }},
    {"cfb-128 dec", kBulk,
     [](Bench& b) {
       saferplus_cfb128_state st;
       saferplus_cfb128_init(&st, b.iv);
       saferplus_cfb128_decrypt(&st, b.data.data(), b.data.data(), kBulk, b.ks);
     }},
    {"ofb-128", kBulk,
     [](Bench& b) {
       saferplus_ofb128_state st;
       saferplus_ofb128_init(&st, b.iv);
       saferplus_ofb128_crypt(&st, b.data.data(), b.data.data(), kBulk, b.ks);
     }},
    {"cmac", kBulk, [](Bench& b) { saferplus_cmac(b.data.data(), kBulk, b.tag, 16, b.ks); }},
    {"eax seal", kBulk,
     [](Bench& b) {
       // A 16-byte nonce taken from iv, no AAD, and a 16-byte tag.
       saferplus_eax_seal(b.iv, 16, nullptr, 0, b.data.data(), b.data.data(), kBulk, b.tag, 16,
                          b.ks);
     }},
    {"gcm seal", kBulk,
     [](Bench& b) {
       // A 12-byte nonce, the first 12 bytes of iv.
       saferplus_gcm_seal(b.iv, 12, nullptr, 0, b.data.data(), b.data.data(), kBulk, b.tag, 16,
                          b.ks);
     }},
};

constexpr int kKeyLengths[] = {16, 24, 32};

struct Result {
  double mb_per_s;
  double ns_per_call;
};

// Calls op for about `budget` seconds, in rounds that double until the
// time is spent (one call at least).
Result measure(const Operation& op, Bench& b, double budget) {
  using Clock = std::chrono::steady_clock;
  // Sets up the schedule for the current key length before timing, so the rows that read ks use a
  // key of that length.
  safer_init(b.key, b.key_length, b.ks);
  // This first call is not timed.
  op.call(b);  // warm up: tables, caches, the implementation choice
  std::uint64_t calls = 0;
  std::uint64_t round = 1;
  const auto start = Clock::now();
  double elapsed = 0;
  // Rounds run 1, 2, 4 and so on calls, and the clock is read only between rounds. After r rounds,
  // calls is 2^r − 1, and the time can overrun the budget by as much as the last round.
  do {
    for (std::uint64_t i = 0; i < round; ++i) op.call(b);
    calls += round;
    round *= 2;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < budget);
  const double bytes = op.bytes != 0 ? op.bytes : static_cast<double>(b.key_length);
  // For example, 4096-byte calls made 1,000,000 times in 2 s give 4096 × 1e6 / 2 / 1e6 = 2048 MB/s
  // and 2e9 / 1e6 = 2000 ns per call.
  return {bytes * static_cast<double>(calls) / elapsed / 1e6,
          elapsed * 1e9 / static_cast<double>(calls)};
}

double seconds_value(const Options& opts) {
  const auto text = opts.value("--seconds");
  if (!text) return kDefaultSeconds;
  const std::string s(*text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Rejects an empty value, trailing text such as "2s", zero, negative values, values above 3600
  // and NaN, because !(v > 0) is true for NaN. "1.5" is accepted.
  if (s.empty() || end != s.c_str() + s.size() || !(v > 0 && v <= 3600)) {
    throw usage_error("--seconds takes a number of seconds above 0, at most 3600, not " +
                      quoted_argument(s));
  }
  return v;
}

constexpr OptionSpec kOptions[] = {{"--seconds", 0, true}};

}  // namespace

int run_speed(std::span<char* const> args) {
  const Options opts = parse_options(args, kOptions);
  if (opts.help) {
    std::printf(
        "usage: saferplus speed [--seconds N]\n"
        "\n"
        "Measures every implementation this CPU can run, for each key length: key\n"
        "setup (safer_init), the one-call functions a host calls (one block each of\n"
        "safer_ecbencode, _ecbdecode, _cbcencode, _cbcdecode; safer_cfbencode,\n"
        "_cfbdecode and _ofbencode over %u bytes), the bulk functions next to them\n"
        "(saferplus_*_n over %u bytes per call), and the general modes over the same\n"
        "size: CTR, CFB-128, OFB-128, CMAC, and EAX and GCM sealing (a 16- and a\n"
        "12-byte nonce, no AAD). Prints MB/s (10^6 bytes a second)\n"
        "and nanoseconds per call; the implementation in use is marked with *.\n"
        "\n"
        "  --seconds N   the time for the whole table (default %g; fractions allowed)\n",
        kBulk, kBulk, kDefaultSeconds);
    return 0;
  }
  const double seconds = seconds_value(opts);
  const auto impls = runnable_implementations();
  const std::uint32_t active = saferplus_implementation_active();
  // The time is split evenly. With 3 s, 2 implementations, 22 operations and 3 key lengths, each
  // cell gets 3 / 132 ≈ 0.023 s. Each cell runs until it reaches at least that much, so the table
  // takes at least the time asked for.
  const double budget =
      seconds / static_cast<double>(impls.size() * std::size(kOperations) * std::size(kKeyLengths));

  std::printf("%-24s", "");
  for (int k : kKeyLengths) std::printf("  %10d-bit key", k * 8);
  std::printf("\n%-10s%-14s", "impl", "operation");
  for (std::size_t i = 0; i < std::size(kKeyLengths); ++i)
    std::printf("  %7s %8s", "MB/s", "ns/call");
  std::printf("\n");
  // A single Bench is shared by every cell. Its data is never reset, so each call works on
  // whatever the calls before it left.
  Bench b;
  for (const auto& impl : impls) {
    const UsingImplementation using_it(impl.index);
    // The star goes on the implementation the library reported as active before any
    // UsingImplementation was made.
    const std::string name = impl.name + (impl.index == active ? "*" : "");
    for (const Operation& op : kOperations) {
      std::printf("%-10s%-14s", name.c_str(), op.name);
      for (int k : kKeyLengths) {
        b.key_length = k;
        const Result r = measure(op, b, budget);
        std::printf("  %7.1f %8.0f", r.mb_per_s, r.ns_per_call);
      }
      std::printf("\n");
      // Flushed after each row, so rows appear as they are measured even when output is piped.
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace cli
