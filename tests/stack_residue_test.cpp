// SPDX-License-Identifier: ISC
// Secrets left on the stack: after a call returns, the stack it ran on must
// hold no copy of its key, its subkeys or its secret intermediates.
//
// The harness paints a deep stretch of stack below its own frame, calls the
// function under test from beneath a padding frame (so that all of the
// callee's frame, saved registers included, lies inside the painted
// stretch), and then copies that stretch out from inside a frame deep
// enough to cover it. Any 8-byte window of a secret, in either byte order,
// found there is a copy the call failed to wipe. A function that leaves a
// copy on purpose shows that the scan sees the callee's stack at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ghash/ghash.h"
#include "saferplus.h"
#include "saferplus.hpp"
#include "saferplus_bluetooth.h"
#include "saferplus_implementation.h"
#include "saferplus_modes.h"
#include "support.h"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif
#ifndef VALGRIND_MAKE_MEM_DEFINED
#define VALGRIND_MAKE_MEM_DEFINED(addr, len) ((void)(addr), (void)(len))
#endif

// AddressSanitizer moves locals to a heap-allocated fake stack and poisons
// what lies between them; ThreadSanitizer calls into its runtime from every
// instrumented function, which saves the caller's registers (secrets
// included) on the stack below, where no wipe in this library can reach.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SAFERPLUS_NO_STACK_SCAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SAFERPLUS_NO_STACK_SCAN 1
#endif
#endif

namespace {

using support::Bytes;

constexpr std::size_t kDepth = 8192;  // far more than any entry point uses
constexpr std::size_t kPad = 512;     // between the harness and the callee
constexpr std::uint8_t kPaint = 0x5A;

// The painted stretch, as addresses: it is dead stack between the calls.
volatile std::uintptr_t g_low = 0;

using Call = void (*)(const void*);
Call volatile g_call = nullptr;
const void* volatile g_context = nullptr;

// Makes the compiler keep an array it would otherwise drop as unused.
inline void keep(const volatile void* p) {
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

__attribute__((noinline)) void paint() {
  volatile std::uint8_t area[kDepth];
  for (std::size_t i = 0; i < kDepth; ++i) area[i] = kPaint;
  g_low = reinterpret_cast<std::uintptr_t>(&area[0]);
}

__attribute__((noinline)) void call_below_pad() {
  volatile std::uint8_t pad[kPad];
  keep(pad);
  g_call(g_context);
  keep(pad);
}

// The guard is deeper than the painted stretch, so the stretch lies inside
// this frame while it is copied and nothing else can write there.
__attribute__((noinline)) void copy_out(std::uint8_t* out) {
  volatile std::uint8_t guard[kDepth + 2 * kPad];
  keep(guard);
  const auto* from = reinterpret_cast<const volatile std::uint8_t*>(g_low);
  VALGRIND_MAKE_MEM_DEFINED(g_low, kDepth);  // dead stack to memcheck, still there
  for (std::size_t i = 0; i < kDepth; ++i) out[i] = from[i];
  keep(guard);
}

// What the call left in the stack it used.
__attribute__((noinline)) std::vector<std::uint8_t> residue(Call call, const void* context) {
  std::vector<std::uint8_t> out(kDepth);
  g_call = call;
  g_context = context;
  paint();
  call_below_pad();
  copy_out(out.data());
  return out;
}

struct Secret {
  std::string name;
  Bytes bytes;
};

// Where an 8-byte window of a secret, or of the secret reversed, appears
// in the stack, as "name at offset"; empty when none does.
std::string find_secret(const std::vector<std::uint8_t>& stack,
                        const std::vector<Secret>& secrets) {
  constexpr std::size_t kWindow = 8;
  for (const auto& secret : secrets) {
    Bytes reversed(secret.bytes.rbegin(), secret.bytes.rend());
    for (const Bytes* s : {&secret.bytes, static_cast<const Bytes*>(&reversed)}) {
      for (std::size_t w = 0; w + kWindow <= s->size(); ++w) {
        const auto hit =
            std::search(stack.begin(), stack.end(), s->begin() + static_cast<std::ptrdiff_t>(w),
                        s->begin() + static_cast<std::ptrdiff_t>(w + kWindow));
        if (hit != stack.end()) {
          return secret.name + (s == &reversed ? " (reversed)" : "") + " bytes " +
                 std::to_string(w) + ".." + std::to_string(w + kWindow - 1) + " at stack offset " +
                 std::to_string(hit - stack.begin());
        }
      }
    }
  }
  return "";
}

class StackResidue : public testing::Test {
 protected:
  void SetUp() override {
#if defined(SAFERPLUS_NO_STACK_SCAN)
    GTEST_SKIP() << "the sanitizer's runtime keeps locals and registers on stacks of its own";
#elif !defined(__OPTIMIZE__)
    // Unoptimised, every inline helper's temporaries get stack slots of
    // their own, which no wipe in the source reaches.
    GTEST_SKIP() << "an unoptimised build keeps every temporary on the stack";
#endif
  }

  // Calls call(context) and fails naming the first secret it left behind.
  void expect_clean(Call call, const void* context, const std::vector<Secret>& secrets) {
    call(context);  // once before, so that nothing runs for the first time in the scan
    const std::string found = find_secret(residue(call, context), secrets);
    EXPECT_EQ(found, "") << "left on the stack";
  }

  support::Random rng_{2024};
};

// A function that keeps a copy of its input on the stack and does not wipe it.
struct Leaky {
  Bytes secret;
};

__attribute__((noinline)) void leave_copy(const void* context) {
  const auto& leaky = *static_cast<const Leaky*>(context);
  volatile std::uint8_t copy[32];
  for (std::size_t i = 0; i < 32; ++i) copy[i] = leaky.secret[i];
  keep(copy);
}

TEST_F(StackResidue, TheScanFindsACopyLeftOnPurpose) {
  const Leaky leaky{rng_.bytes(32)};
  leave_copy(&leaky);
  EXPECT_NE(find_secret(residue(leave_copy, &leaky), {{"secret", leaky.secret}}), "");
  // Nothing but the callee put it there: a clean call leaves nothing.
  EXPECT_EQ(find_secret(residue([](const void*) {}, nullptr), {{"secret", leaky.secret}}), "");
}

// The record's subkeys, as the secrets a block operation must not copy out.
std::vector<Secret> subkeys(const support::Schedule& ks) {
  std::vector<Secret> out;
  const unsigned length = ks[SAFERPLUS_KEY_LENGTH_OFFSET];
  for (unsigned n = 0; n <= length; ++n) {
    out.push_back(
        {"subkey " + std::to_string(n + 1), Bytes(ks.begin() + 16 * n, ks.begin() + 16 * (n + 1))});
  }
  return out;
}

struct KeySetup {
  Bytes key;
  std::uint8_t* ks;
};

TEST_F(StackResidue, KeySetup) {
  for (int length : support::kKeyLengths) {
    SCOPED_TRACE(length);
    support::Schedule ks{};
    const KeySetup setup{rng_.bytes(static_cast<std::size_t>(length)), ks.data()};
    expect_clean(
        [](const void* c) {
          const auto& s = *static_cast<const KeySetup*>(c);
          safer_init(s.key.data(), static_cast<std::int32_t>(s.key.size()), s.ks);
        },
        &setup, {{"key", setup.key}});
  }
}

struct BlockCall {
  const std::uint8_t* in;
  std::uint8_t* out;
  const std::uint8_t* ks;
};

// One block each way on the implementation under test: no subkey, and
// neither the plaintext nor the last round's state, stays behind.
TEST_F(StackResidue, BlockOperations) {
  for (int length : support::kKeyLengths) {
    SCOPED_TRACE(length);
    const support::Schedule ks = support::schedule(rng_.bytes(static_cast<std::size_t>(length)));
    const support::Block plain = rng_.block();
    support::Block cipher{}, out{};
    safer_ecbencode(plain.data(), cipher.data(), ks.data());
    std::vector<Secret> secrets = subkeys(ks);
    secrets.push_back({"plaintext", Bytes(plain.begin(), plain.end())});

    const BlockCall encode{plain.data(), out.data(), ks.data()};
    const BlockCall decode{cipher.data(), out.data(), ks.data()};
    const Call encrypt = [](const void* c) {
      const auto& b = *static_cast<const BlockCall*>(c);
      safer_ecbencode(b.in, b.out, b.ks);
    };
    const Call decrypt = [](const void* c) {
      const auto& b = *static_cast<const BlockCall*>(c);
      safer_ecbdecode(b.in, b.out, b.ks);
    };
    {
      SCOPED_TRACE("encryption");
      expect_clean(encrypt, &encode, secrets);
    }
    {
      SCOPED_TRACE("decryption");
      expect_clean(decrypt, &decode, secrets);
    }
  }
}

// The one-call modes and the bulk CBC, CFB-8 and OFB-8 over short runs,
// both ways:
// no subkey, no plaintext, no block the cipher computed that is not output
// stays behind: CBC's P XOR IV (D(C) on the way back, which is the
// plaintext for a zero IV) and every keystream block of CFB-8 and OFB-8
// (only its first byte is used), nor OFB-8's run of keystream bytes.
struct ModeCall {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::uint8_t* iv;  // a copy for the call to change; start is the first
  const std::uint8_t* start;
  const std::uint8_t* ks;
};
constexpr std::uint32_t kStreamBytes = 21;

// The cipher of every register the 8-bit modes pass through, stream being
// the IV and then the bytes fed back.
std::vector<Secret> keystream_blocks(const Bytes& stream, const std::uint8_t* ks) {
  std::vector<Secret> out;
  for (std::size_t k = 0; k + 16 <= stream.size(); ++k) {
    Bytes reg(stream.begin() + static_cast<std::ptrdiff_t>(k),
              stream.begin() + static_cast<std::ptrdiff_t>(k + 16));
    Bytes block(16);
    safer_ecbencode(reg.data(), block.data(), ks);
    out.push_back({"keystream block " + std::to_string(k), block});
  }
  return out;
}

TEST_F(StackResidue, OneCallModesLeaveNoBlockBehind) {
  const support::Schedule ks = support::schedule(rng_.bytes(32));
  const Bytes plain = rng_.bytes(kStreamBytes);
  const support::Block iv = rng_.block();
  Bytes cipher(kStreamBytes), out(kStreamBytes);
  support::Block reg{};
  const ModeCall encode{plain.data(), out.data(), reg.data(), iv.data(), ks.data()};
  const ModeCall decode{cipher.data(), out.data(), reg.data(), iv.data(), ks.data()};

  std::vector<Secret> base = subkeys(ks);
  base.push_back({"plaintext", plain});

  // CBC over one block, one call and bulk: P XOR IV is what E sees and
  // what D gives.
  {
    Bytes chained(16);
    for (unsigned i = 0; i < 16; ++i) chained[i] = plain[i] ^ iv[i];
    std::vector<Secret> secrets = base;
    secrets.push_back({"P XOR IV", chained});
    safer_cbcencode(plain.data(), cipher.data(), iv.data(), ks.data());
    struct Run {
      const char* name;
      const ModeCall* with;
      Call call;
    };
    const Run runs[] = {
        {"cbc encryption", &encode,
         [](const void* c) {
           const auto& m = *static_cast<const ModeCall*>(c);
           safer_cbcencode(m.in, m.out, m.start, m.ks);
         }},
        {"cbc decryption", &decode,
         [](const void* c) {
           const auto& m = *static_cast<const ModeCall*>(c);
           safer_cbcdecode(m.in, m.out, m.start, m.ks);
         }},
        {"cbc bulk encryption", &encode,
         [](const void* c) {
           const auto& m = *static_cast<const ModeCall*>(c);
           for (unsigned i = 0; i < 16; ++i) m.iv[i] = m.start[i];
           saferplus_cbcencode_n(m.in, m.out, 1, m.iv, m.ks);
         }},
        {"cbc bulk decryption", &decode,
         [](const void* c) {
           const auto& m = *static_cast<const ModeCall*>(c);
           for (unsigned i = 0; i < 16; ++i) m.iv[i] = m.start[i];
           saferplus_cbcdecode_n(m.in, m.out, 1, m.iv, m.ks);
         }},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.name);
      expect_clean(run.call, run.with, secrets);
    }
  }

  // CFB-8 and OFB-8, one call and bulk: the register runs over the IV and
  // then the ciphertext (CFB-8) or the keystream bytes (OFB-8).
  using Stream = std::int32_t (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint8_t*,
                                  const std::uint8_t*);
  struct Case {
    const char* name;
    Stream encrypt, decrypt;
    bool feeds_ciphertext;
  };
  const Case cases[] = {
      {"cfb", safer_cfbencode, safer_cfbdecode, true},
      {"ofb", safer_ofbencode, safer_ofbdecode, false},
      {"cfb bulk", saferplus_cfbencode_n, saferplus_cfbdecode_n, true},
      {"ofb bulk", saferplus_ofbencode_n, saferplus_ofbencode_n, false},
  };
  // A call of a few bytes too, which CFB-8 decryption runs one block per
  // byte rather than in a batch.
  static Stream g_stream;
  static std::uint32_t g_length;
  for (const Case& c : cases) {
    for (const std::uint32_t length : {kStreamBytes, std::uint32_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
      g_length = length;
      reg = iv;
      c.encrypt(plain.data(), cipher.data(), length, reg.data(), ks.data());
      Bytes stream(iv.begin(), iv.end());
      for (std::uint32_t i = 0; i < length; ++i) {
        stream.push_back(c.feeds_ciphertext ? cipher[i]
                                            : static_cast<std::uint8_t>(cipher[i] ^ plain[i]));
      }
      std::vector<Secret> secrets = base;
      // gcc for 32-bit ARM spills the portable round's state to stack slots of
      // its own, out of reach of any wipe in the source: there the last
      // keystream block can remain (docs/c-api.md says so). The constant-time
      // implementations, and the portable code elsewhere, must leave none.
#if defined(__arm__)
      const bool spills_state =
          std::string(saferplus_implementation_name(saferplus_implementation_active())) ==
          "portable";
#else
      const bool spills_state = false;
#endif
      if (!spills_state) {
        for (auto& s : keystream_blocks(stream, ks.data())) secrets.push_back(s);
      }
      // OFB-8's register runs over keystream bytes, each the XOR of a
      // plaintext byte and its ciphertext byte.
      if (!c.feeds_ciphertext)
        secrets.push_back({"OFB-8 keystream", Bytes(stream.begin() + 16, stream.end())});
      const Call run = [](const void* p) {
        const auto& m = *static_cast<const ModeCall*>(p);
        for (unsigned i = 0; i < 16; ++i) m.iv[i] = m.start[i];
        g_stream(m.in, m.out, g_length, m.iv, m.ks);
      };
      g_stream = c.encrypt;
      {
        SCOPED_TRACE("encryption");
        expect_clean(run, &encode, secrets);
      }
      g_stream = c.decrypt;
      {
        SCOPED_TRACE("decryption");
        expect_clean(run, &decode, secrets);
      }
    }
  }
}

// The bulk functions over whole batches of every implementation (64
// blocks on vbmi, 8 or 16 on neon) and a remainder: no subkey stays
// behind. (Block data the vector code spills while it transposes a batch
// is data, not key material.)
struct BulkCall {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::uint8_t* iv;
  const std::uint8_t* ks;
};
constexpr std::uint32_t kBulkBlocks = 129;

TEST_F(StackResidue, BulkFunctionsLeaveNoSubkey) {
  const support::Schedule ks = support::schedule(rng_.bytes(16));
  const Bytes in = rng_.bytes(16 * kBulkBlocks);
  Bytes out(in.size());
  support::Block iv = rng_.block();
  const BulkCall call{in.data(), out.data(), iv.data(), ks.data()};
  const Call calls[] = {
      [](const void* c) {
        const auto& b = *static_cast<const BulkCall*>(c);
        saferplus_ecbencode_n(b.in, b.out, kBulkBlocks, b.ks);
      },
      [](const void* c) {
        const auto& b = *static_cast<const BulkCall*>(c);
        saferplus_ecbdecode_n(b.in, b.out, kBulkBlocks, b.ks);
      },
      [](const void* c) {
        const auto& b = *static_cast<const BulkCall*>(c);
        saferplus_cbcdecode_n(b.in, b.out, kBulkBlocks, b.iv, b.ks);
      },
      [](const void* c) {
        const auto& b = *static_cast<const BulkCall*>(c);
        saferplus_cfbdecode_n(b.in, b.out, 16 * kBulkBlocks, b.iv, b.ks);
      },
  };
  for (const Call f : calls) expect_clean(f, &call, subkeys(ks));
}

// The general modes over whole batches and a remainder: no subkey, and none
// of the secrets the modes derive (the keystream's first blocks, the CMAC
// and EAX subkeys, GCM's hash key H and tag mask), stays behind.
struct ModesCall {
  const std::uint8_t* in;
  std::uint8_t* out;
  const std::uint8_t* nonce;
  std::uint8_t* tag;
  const std::uint8_t* ks;
  saferplus_ctr_state* ctr;
};

Bytes encrypt_block(const Bytes& in, const std::uint8_t* ks) {
  Bytes out(16);
  safer_ecbencode(in.data(), out.data(), ks);
  return out;
}

Bytes plus(Bytes b, unsigned k, std::size_t counting_bytes) {
  while (k-- > 0) {
    for (std::size_t i = 16; i-- > 16 - counting_bytes && ++b[i] == 0;) {
    }
  }
  return b;
}

Bytes doubled(const Bytes& b) {
  Bytes r(16);
  for (unsigned i = 0; i < 16; ++i) {
    r[i] = static_cast<std::uint8_t>((b[i] << 1) | (i < 15 ? b[i + 1] >> 7 : 0));
  }
  if ((b[0] & 0x80) != 0) r[15] ^= 0x87;
  return r;
}

// The CTR call's first counter block: the nonce and four bytes that make
// the count carry out of the last word early.
const std::uint8_t kCounterTail[4] = {0xff, 0xff, 0xff, 0xc0};

Bytes nonce_counter(const Bytes& nonce) {
  Bytes c(nonce.begin(), nonce.begin() + 12);
  c.insert(c.end(), kCounterTail, kCounterTail + 4);
  return c;
}

const std::uint8_t* nonce_counter_ptr(const std::uint8_t* nonce) {
  static thread_local std::uint8_t block[16];
  for (unsigned i = 0; i < 12; ++i) block[i] = nonce[i];
  for (unsigned i = 0; i < 4; ++i) block[12 + i] = kCounterTail[i];
  return block;
}

TEST_F(StackResidue, GeneralModesLeaveNoKeyMaterial) {
  const support::Schedule ks = support::schedule(rng_.bytes(16));
  const Bytes in = rng_.bytes(16 * kBulkBlocks + 5), nonce = rng_.bytes(12);
  Bytes out(in.size()), tag(16);
  saferplus_ctr_state ctr;
  const ModesCall call{in.data(), out.data(), nonce.data(), tag.data(), ks.data(), &ctr};
  std::vector<Secret> secrets = subkeys(ks);
  const Bytes l = encrypt_block(Bytes(16, 0), ks.data());
  secrets.push_back({"E(0): CMAC's L, GCM's H", l});
  secrets.push_back({"CMAC K1", doubled(l)});
  secrets.push_back({"CMAC K2", doubled(doubled(l))});
  Bytes j0 = nonce;
  j0.insert(j0.end(), {0, 0, 0, 1});
  secrets.push_back({"GCM tag mask", encrypt_block(j0, ks.data())});
  for (unsigned k : {0u, 1u, 63u, 64u, 65u}) {
    secrets.push_back({"CTR keystream block " + std::to_string(k),
                       encrypt_block(plus(nonce_counter(nonce), k, 16), ks.data())});
    secrets.push_back(
        {"GCM keystream block " + std::to_string(k), encrypt_block(plus(j0, k + 1, 4), ks.data())});
  }
  const Call calls[] = {
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_ctr_init(m.ctr, nonce_counter_ptr(m.nonce));
        saferplus_ctr_crypt(m.ctr, m.in, m.out, 16 * kBulkBlocks + 5, m.ks);
      },
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_cmac(m.in, 16 * kBulkBlocks + 5, m.tag, 16, m.ks);
      },
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_gcm_seal(m.nonce, 12, m.in, 7, m.in, m.out, 16 * kBulkBlocks + 5, m.tag, 16,
                           m.ks);
      },
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_gcm_open(m.nonce, 12, m.in, 7, m.in, m.out, 16 * kBulkBlocks + 5, m.tag, 16,
                           m.ks);
      },
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_eax_seal(m.nonce, 12, m.in, 7, m.in, m.out, 16 * kBulkBlocks + 5, m.tag, 16,
                           m.ks);
      },
      [](const void* c) {
        const auto& m = *static_cast<const ModesCall*>(c);
        saferplus_eax_open(m.nonce, 12, m.in, 7, m.in, m.out, 16 * kBulkBlocks + 5, m.tag, 16,
                           m.ks);
      },
  };
  int index = 0;
  for (const Call f : calls) {
    SCOPED_TRACE(index++);
    expect_clean(f, &call, secrets);
  }
}

// The C++ Key wipes its record when it goes, and a moved-from Key holds
// none of it either.
TEST_F(StackResidue, CppKeyOnTheStack) {
  const Bytes key = rng_.bytes(32);
  const support::Schedule ks = support::schedule(key);
  std::vector<Secret> secrets = subkeys(ks);
  secrets.push_back({"key", key});
  expect_clean(
      [](const void* c) {
        const saferplus::Key k(*static_cast<const Bytes*>(c));
        const saferplus::Key moved(std::move(*saferplus::Key::make(*static_cast<const Bytes*>(c))));
        (void)k;
        (void)moved;
      },
      &key, secrets);
}

struct Bluetooth {
  Bytes key, rand, address, cof, pin;
  mutable std::uint8_t out[16];
  mutable std::uint8_t sres[4], aco[12];
};

Bytes ar(const Bytes& key, const Bytes& in, bool prime) {
  Bytes out(16);
  (prime ? saferplus_bt_ar_prime : saferplus_bt_ar)(key.data(), in.data(), out.data());
  return out;
}

// A 16-byte Bluetooth key and the subkeys Ar and Ar' make from it (the
// library's key schedule of the key reversed).
std::vector<Secret> ar_key(const std::string& name, const Bytes& key) {
  const support::Schedule ks = support::schedule(Bytes(key.rbegin(), key.rend()));
  std::vector<Secret> out{{name, key}};
  for (unsigned n = 0; n < 17; ++n) {
    out.push_back({name + " subkey " + std::to_string(n + 1),
                   Bytes(ks.begin() + 16 * n, ks.begin() + 16 * (n + 1))});
  }
  return out;
}

std::vector<Secret> with(std::vector<Secret> a, const std::vector<Secret>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// K~, the offset key of E1 and E3's second step.
Bytes offset_key(const Bytes& k) {
  static constexpr std::uint8_t kOffset[8] = {233, 229, 223, 193, 179, 167, 149, 131};
  Bytes out(16);
  for (unsigned i = 0; i < 16; ++i) {
    const bool add = (i < 8) == (i % 2 == 0);
    out[i] = add ? static_cast<std::uint8_t>(k[i] + kOffset[i % 8])
                 : static_cast<std::uint8_t>(k[i] ^ kOffset[i % 8]);
  }
  return out;
}

// The secrets of H(K, RAND, X, L): the key, its offset key, Ar's output and
// the intermediate t that goes into Ar'.
std::vector<Secret> h_secrets(const Bytes& key, const Bytes& rand, const Bytes& x) {
  const Bytes first = ar(key, rand, false);
  Bytes t(16);
  for (unsigned i = 0; i < 16; ++i) {
    t[i] = static_cast<std::uint8_t>((first[i] ^ rand[i]) + x[i % x.size()]);
  }
  return with(with(ar_key("key", key), ar_key("offset key", offset_key(key))),
              {{"Ar output", first}, {"t", t}});
}

TEST_F(StackResidue, BluetoothFunctions) {
  Bluetooth bt{
      rng_.bytes(16), rng_.bytes(16), rng_.bytes(6), rng_.bytes(12), rng_.bytes(16), {}, {}, {}};
  auto bytes = [](const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); };

  {
    SCOPED_TRACE("Ar");
    const std::vector<Secret> secrets =
        with(ar_key("key", bt.key), {{"input", bt.rand}, {"output", ar(bt.key, bt.rand, false)}});
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_ar(b.key.data(), b.rand.data(), b.out);
        },
        &bt, secrets);
  }
  {
    SCOPED_TRACE("Ar'");
    const std::vector<Secret> secrets =
        with(ar_key("key", bt.key), {{"input", bt.rand}, {"output", ar(bt.key, bt.rand, true)}});
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_ar_prime(b.key.data(), b.rand.data(), b.out);
        },
        &bt, secrets);
  }
  {
    SCOPED_TRACE("E1");
    saferplus_bt_e1(bt.key.data(), bt.rand.data(), bt.address.data(), bt.sres, bt.aco);
    Bytes sres_aco = bytes(bt.sres, 4);
    sres_aco.insert(sres_aco.end(), bt.aco, bt.aco + 12);
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_e1(b.key.data(), b.rand.data(), b.address.data(), b.sres, b.aco);
        },
        &bt, with(h_secrets(bt.key, bt.rand, bt.address), {{"SRES and ACO", sres_aco}}));
  }
  {
    SCOPED_TRACE("E3");
    saferplus_bt_e3(bt.key.data(), bt.rand.data(), bt.cof.data(), bt.out);
    Bytes expanded_cof = bt.cof;
    expanded_cof.insert(expanded_cof.end(), bt.cof.begin(), bt.cof.begin() + 4);
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_e3(b.key.data(), b.rand.data(), b.cof.data(), b.out);
        },
        &bt,
        with(h_secrets(bt.key, bt.rand, bt.cof),
             {{"COF", expanded_cof}, {"Kc", bytes(bt.out, 16)}}));
  }
  {
    SCOPED_TRACE("E21");
    Bytes e21_key = bt.rand;  // Ar' runs under RAND with its last byte XOR 6
    e21_key[15] ^= 6;
    saferplus_bt_e21(bt.rand.data(), bt.address.data(), bt.out);
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_e21(b.rand.data(), b.address.data(), b.out);
        },
        &bt, with(ar_key("RAND", e21_key), {{"key", bytes(bt.out, 16)}}));
  }
  for (std::uint32_t pin_len : {16u, 5u}) {
    SCOPED_TRACE("E22, PIN of " + std::to_string(pin_len));
    bt.pin.resize(pin_len);
    saferplus_bt_e22(bt.rand.data(), bt.pin.data(), pin_len, bt.address.data(), bt.out);
    // PIN' is the PIN followed by as much of the address as fits in 16.
    Bytes pin_prime = bt.pin;
    const std::size_t from_address = std::min<std::size_t>(6, 16 - pin_len);
    pin_prime.insert(pin_prime.end(), bt.address.begin(),
                     bt.address.begin() + static_cast<std::ptrdiff_t>(from_address));
    Bytes expanded(16);
    for (std::size_t i = 0; i < 16; ++i) expanded[i] = pin_prime[i % pin_prime.size()];
    expect_clean(
        [](const void* c) {
          const auto& b = *static_cast<const Bluetooth*>(c);
          saferplus_bt_e22(b.rand.data(), b.pin.data(), static_cast<std::uint32_t>(b.pin.size()),
                           b.address.data(), b.out);
        },
        &bt,
        with(ar_key("E(PIN')", expanded), {{"PIN'", pin_prime}, {"Kinit", bytes(bt.out, 16)}}));
  }
}

// GHASH on every variant: neither key setup nor hashing leaves H, a
// precomputed power of it or the variant's key words on the stack (the hash
// value is the caller's, and the data public).
struct GhashCall {
  saferplus::modes::GhashVariant variant;
  Bytes h;
  Bytes data;
  saferplus::modes::GhashKey* key;
};

TEST_F(StackResidue, Ghash) {
  using saferplus::modes::GhashVariant;
  for (GhashVariant v : {GhashVariant::portable, GhashVariant::pclmul, GhashVariant::vpclmul,
                         GhashVariant::pmull, GhashVariant::neon}) {
    if (!saferplus::modes::ghash_variant_available(v)) continue;
    SCOPED_TRACE(saferplus::modes::ghash_variant_name(v));
    saferplus::modes::GhashKey key;
    const GhashCall call{v, rng_.bytes(16), rng_.bytes(16 * 41), &key};
    saferplus::modes::ghash_key_init(key, call.h.data(), v);
    // The key's words, in 16-byte pieces (the zero tail of a smaller layout
    // left out).
    std::vector<Secret> secrets{{"H", call.h}};
    for (std::size_t i = 0; i < sizeof key.bytes; i += 16) {
      const Bytes piece(key.bytes + i, key.bytes + i + 16);
      if (std::count(piece.begin(), piece.end(), 0) < 4) {
        secrets.push_back({"key bytes " + std::to_string(i), piece});
      }
    }
    expect_clean(
        [](const void* c) {
          const auto& g = *static_cast<const GhashCall*>(c);
          saferplus::modes::ghash_key_init(*g.key, g.h.data(), g.variant);
        },
        &call, secrets);
    expect_clean(
        [](const void* c) {
          const auto& g = *static_cast<const GhashCall*>(c);
          std::uint8_t y[16] = {};
          saferplus::modes::ghash_blocks(*g.key, y, g.data.data(), g.data.size() / 16);
        },
        &call, secrets);
    saferplus::modes::ghash_key_wipe(key);
  }
}

}  // namespace
