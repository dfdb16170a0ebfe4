// SPDX-License-Identifier: ISC
// After a call into a SIMD implementation, and after key setup and Ar, the
// vector registers hold nothing: each call runs from inline assembly that
// dumps the registers the moment it returns, before compiled code can
// touch them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/implementation.h"
#include "ghash/ghash.h"
#include "saferplus.h"
#include "saferplus_bluetooth.h"
#include "support.h"

#if defined(SAFERPLUS_X86_SIMD)
namespace {

using saferplus::core::active_implementation;

struct Context {
  void (*body)(Context&);
  std::uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
  std::uint8_t key[32], in[64], out[64], iv[16], state[16];
};

void run(void* p) {
  auto& c = *static_cast<Context*>(p);
  c.body(c);
}

// The vector registers right after the call: XMM0-15 always, YMM0-15
// (width 1) or ZMM0-31 (width 2) in full where the CPU has them. The red
// zone below the stack pointer is stepped over before the call, which keeps
// the stack aligned as well. Every caller-saved register is clobbered, so
// the operands live in callee-saved ones.
struct Dump {
  alignas(64) std::uint8_t xmm[16][16];
  alignas(64) std::uint8_t wide[32][64];
};

Dump call_and_dump(Context& c, int width) {
  Dump d{};
  void* ctx = &c;
  void (*fn)(void*) = run;
  const long w = width;
  __asm__ __volatile__(
      "sub $128, %%rsp\n\t"
      "call *%[fn]\n\t"
      "add $128, %%rsp\n\t"
      ".irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
      "movdqu %%xmm\\n, \\n*16(%[x])\n\t"
      ".endr\n\t"
      "cmp $1, %[w]\n\t"
      "jb 2f\n\t"
      "ja 1f\n\t"
      ".irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
      "vmovdqu %%ymm\\n, \\n*64(%[z])\n\t"
      ".endr\n\t"
      "jmp 2f\n\t"
      "1:\n\t"
      ".irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,"
      "30,31\n\t"
      "vmovdqu64 %%zmm\\n, \\n*64(%[z])\n\t"
      ".endr\n\t"
      "2:"
      : "+D"(ctx)
      : [fn] "r"(fn), [x] "r"(d.xmm), [z] "r"(d.wide), [w] "r"(w)
      : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3",
        "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
        "xmm15", "memory", "cc");
  return d;
}

bool all_zero(const Dump& d) {
  for (const auto& r : d.xmm) {
    for (auto b : r) {
      if (b != 0) return false;
    }
  }
  for (const auto& r : d.wide) {
    for (auto b : r) {
      if (b != 0) return false;
    }
  }
  return true;
}

int width_of_active() {
  const std::string name = active_implementation().name;
  return name == "vbmi" ? 2 : name == "avx2" ? 1 : 0;
}

class RegisterClearing : public testing::Test {
 protected:
  void SetUp() override {
    support::Random rng(7);
    const auto key = rng.bytes(32);
    std::memcpy(c.key, key.data(), 32);
    const auto data = rng.bytes(64);
    std::memcpy(c.in, data.data(), 64);
    std::memcpy(c.iv, data.data(), 16);
    std::memcpy(c.state, data.data() + 16, 16);
  }
  void expect_cleared(const char* what, void (*body)(Context&), int width) {
    c.body = body;
    EXPECT_TRUE(all_zero(call_and_dump(c, width))) << what;
  }
  Context c{};
};

// Key setup and the Bluetooth code around the rounds are plain x86-64 code:
// SSE writes leave the upper lanes as they were, so only XMM0-15 count.
TEST_F(RegisterClearing, KeySetupAndArLeaveNothingInVectorRegisters) {
  for (int length : support::kKeyLengths) {
    c.in[0] = static_cast<std::uint8_t>(length);
    expect_cleared(
        "safer_init", [](Context& x) { safer_init(x.key, x.in[0], x.ks); }, 0);
  }
  expect_cleared(
      "Ar", [](Context& x) { saferplus_bt_ar(x.key, x.in, x.out); }, 0);
  expect_cleared(
      "Ar'", [](Context& x) { saferplus_bt_ar_prime(x.key, x.in, x.out); }, 0);
}

TEST_F(RegisterClearing, EveryCallIntoAConstantTimeImplementationClearsTheRegistersItUsed) {
  if (!active_implementation().constant_time) GTEST_SKIP() << "table-driven: nothing to clear";
  const int width = width_of_active();
  for (int length : support::kKeyLengths) {
    safer_init(c.key, length, c.ks);
    expect_cleared(
        "encode", [](Context& x) { active_implementation().encode(x.in, x.out, x.ks, x.ks[528]); },
        width);
    expect_cleared(
        "decode", [](Context& x) { active_implementation().decode(x.in, x.out, x.ks, x.ks[528]); },
        width);
    expect_cleared(
        "encode_n",
        [](Context& x) { active_implementation().encode_n(x.in, x.out, 4, x.ks, x.ks[528]); },
        width);
    expect_cleared(
        "decode_n",
        [](Context& x) { active_implementation().decode_n(x.in, x.out, 3, x.ks, x.ks[528]); },
        width);
    expect_cleared(
        "round", [](Context& x) { active_implementation().round(x.state, x.ks); }, width);
    expect_cleared(
        "inverse_round", [](Context& x) { active_implementation().inverse_round(x.state, x.ks); },
        width);
    if (active_implementation().cfb_encode_stream != nullptr) {
      expect_cleared(
          "cfb stream",
          [](Context& x) {
            active_implementation().cfb_encode_stream(x.in, x.out, 33, x.iv, x.ks, x.ks[528]);
          },
          width);
    }
    if (active_implementation().ofb_stream != nullptr) {
      expect_cleared(
          "ofb stream",
          [](Context& x) {
            active_implementation().ofb_stream(x.in, x.out, 33, x.iv, x.ks, x.ks[528]);
          },
          width);
    }
  }
}

// The GHASH variants with carry-less multiply hold powers of H in vector
// registers and clear them before they return: XMM0-15 for PCLMULQDQ (SSE
// code), all of ZMM0-31 for VPCLMULQDQ.
saferplus::modes::GhashKey g_ghash_key;
saferplus::modes::GhashVariant g_ghash_variant;
std::uint8_t g_ghash_data[16 * 19];  // whole batches of 8 and 16, and tails

TEST_F(RegisterClearing, GhashCarrylessVariantsLeaveNothingInVectorRegisters) {
  using saferplus::modes::GhashVariant;
  for (auto [variant, width] : {std::pair{GhashVariant::pclmul, 0}, {GhashVariant::vpclmul, 2}}) {
    if (!saferplus::modes::ghash_variant_available(variant)) continue;
    SCOPED_TRACE(saferplus::modes::ghash_variant_name(variant));
    g_ghash_variant = variant;
    expect_cleared(
        "ghash_key_init",
        [](Context& x) { saferplus::modes::ghash_key_init(g_ghash_key, x.key, g_ghash_variant); },
        width);
    expect_cleared(
        "ghash_blocks",
        [](Context& x) { saferplus::modes::ghash_blocks(g_ghash_key, x.state, x.in, 4); }, width);
    std::memcpy(g_ghash_data, c.in, sizeof c.in);
    expect_cleared(
        "ghash_blocks, batches and a tail",
        [](Context& x) { saferplus::modes::ghash_blocks(g_ghash_key, x.state, g_ghash_data, 19); },
        width);
  }
  saferplus::modes::ghash_key_wipe(g_ghash_key);
}

}  // namespace
#endif
