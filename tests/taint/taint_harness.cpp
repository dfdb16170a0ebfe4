// SPDX-License-Identifier: ISC
// Runs library operations with every secret input marked as undefined
// memory, so that a checker of undefined values reports any branch or
// memory address that depends on a secret: valgrind's memcheck in the
// ordinary build, MemorySanitizer where the harness is built with
// -fsanitize=memory (memcheck cannot run AVX-512 code).
//
// Secret: keys, subkeys (all of the record but its length byte), data, IVs,
// PINs, COF, addresses. Public: the record's length byte and every length.
// Outputs are marked defined again before anything else reads them.
//
// usage: taint_harness IMPLEMENTATION [OPERATION...]
//   With no operation, runs them all but the controls. Prints the operations it runs; exits
//   2 if this CPU cannot run IMPLEMENTATION, 3 for an unknown operation.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <span>
#include <string>

#include "../ghash_table_control.h"
#include "core/implementation.h"
#include "ghash/ghash.h"
#include "hex.h"
#include "padding.h"
#include "saferplus.h"
#include "saferplus.hpp"
#include "saferplus_bluetooth.h"
#include "saferplus_modes.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define SAFERPLUS_TAINT_MSAN 1
#endif
#endif

#if defined(SAFERPLUS_TAINT_MSAN)
#include <sanitizer/msan_interface.h>
#define SECRET(p, n) __msan_poison((p), (n))
#define PUBLIC(p, n) __msan_unpoison((p), (n))
#else
#include <valgrind/memcheck.h>
#define SECRET(p, n) VALGRIND_MAKE_MEM_UNDEFINED((p), (n))
#define PUBLIC(p, n) VALGRIND_MAKE_MEM_DEFINED((p), (n))
#endif

namespace {

constexpr size_t kMax = 16 * 133;  // two of the largest batches, and a remainder

struct Buffers {
  uint8_t key[32];
  uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
  uint8_t in[kMax];
  uint8_t out[kMax];
  uint8_t iv[16];
};

// Deterministic contents; the checker cares only that they are secret.
void fill(uint8_t* p, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + 37 * i);
}

// A record for a secret key of `length` bytes: everything secret but the
// length byte, which says how many rounds run.
void setup(Buffers& b, int32_t length) {
  fill(b.key, sizeof b.key, 1);
  fill(b.in, sizeof b.in, 2);
  fill(b.iv, sizeof b.iv, 3);
  SECRET(b.key, sizeof b.key);
  SECRET(b.in, sizeof b.in);
  SECRET(b.iv, sizeof b.iv);
  SECRET(b.ks, sizeof b.ks);
  safer_init(b.key, length, b.ks);
  PUBLIC(b.ks + SAFERPLUS_KEY_LENGTH_OFFSET, 1);
}

void published(Buffers& b) {
  PUBLIC(b.out, sizeof b.out);
  PUBLIC(b.iv, sizeof b.iv);
  PUBLIC(b.in, sizeof b.in);
}

// Lengths that cover one block, whole batches and remainders.
constexpr uint32_t kBlockCounts[] = {1, 3, 17, 64, 133};
constexpr uint32_t kByteCounts[] = {1, 5, 45, 64, 67, 133};

using Op = void (*)(Buffers&, int32_t key_length);

void op_init(Buffers& b, int32_t length) {
  setup(b, length);
}

void op_ecb(Buffers& b, int32_t length) {
  setup(b, length);
  safer_ecbencode(b.in, b.out, b.ks);
  safer_ecbdecode(b.in, b.out + 16, b.ks);
}

void op_cbc(Buffers& b, int32_t length) {
  setup(b, length);
  safer_cbcencode(b.in, b.out, b.iv, b.ks);
  safer_cbcdecode(b.in, b.out + 16, b.iv, b.ks);
}

void op_cfb_ofb(Buffers& b, int32_t length) {
  setup(b, length);
  safer_cfbencode(b.in, b.out, 5, b.iv, b.ks);
  safer_cfbdecode(b.in, b.out, 5, b.iv, b.ks);
  safer_ofbencode(b.in, b.out, 5, b.iv, b.ks);
  safer_ofbdecode(b.in, b.out, 5, b.iv, b.ks);
}

void op_ecb_n(Buffers& b, int32_t length) {
  setup(b, length);
  for (uint32_t n : kBlockCounts) {
    saferplus_ecbencode_n(b.in, b.out, n, b.ks);
    saferplus_ecbdecode_n(b.in, b.out, n, b.ks);
  }
}

void op_cbc_n(Buffers& b, int32_t length) {
  setup(b, length);
  for (uint32_t n : kBlockCounts) {
    saferplus_cbcencode_n(b.in, b.out, n, b.iv, b.ks);
    saferplus_cbcdecode_n(b.in, b.out, n, b.iv, b.ks);
  }
}

void op_stream_n(Buffers& b, int32_t length) {
  setup(b, length);
  for (uint32_t n : kByteCounts) {
    saferplus_cfbencode_n(b.in, b.out, n, b.iv, b.ks);
    saferplus_cfbdecode_n(b.in, b.out, n, b.iv, b.ks);
    saferplus_ofbencode_n(b.in, b.out, n, b.iv, b.ks);
  }
}

void op_ir(Buffers& b, int32_t length) {
  setup(b, length);
  memcpy(b.out, b.in, 16);
  ir(b.out, b.ks + 32);
}

void op_bluetooth(Buffers& b, int32_t) {
  setup(b, 16);
  uint8_t* key = b.key;
  uint8_t* rand = b.in;
  uint8_t* address = b.in + 16;
  uint8_t* cof = b.in + 32;
  saferplus_bt_ar(key, rand, b.out);
  saferplus_bt_ar_prime(key, rand, b.out);
  saferplus_bt_e1(key, rand, address, b.out, b.out + 4);
  saferplus_bt_e21(rand, address, b.out);
  for (uint32_t pin_len = 1; pin_len <= 16; ++pin_len) {
    saferplus_bt_e22(rand, b.in + 64, pin_len, address, b.out);
  }
  saferplus_bt_e3(key, rand, cof, b.out);
}

void op_cpp(Buffers& b, int32_t length) {
  setup(b, length);
  const saferplus::Key key(std::span<const uint8_t>(b.key, static_cast<size_t>(length)));
  std::array<uint8_t, 16> block;
  memcpy(block.data(), b.in, 16);
  const auto c = key.encrypt(block);
  const auto p = key.decrypt(c);
  memcpy(b.out, p.data(), 16);
  saferplus::ecb_encrypt(key, std::span<const uint8_t>(b.in, 48), std::span<uint8_t>(b.out, 48));
  std::array<uint8_t, 16> iv;
  memcpy(iv.data(), b.iv, 16);
  saferplus::CbcEncryptor cbc(key, iv);
  cbc.update(std::span<const uint8_t>(b.in, 32), std::span<uint8_t>(b.out, 32));
  saferplus::CfbDecryptor cfb(key, iv);
  cfb.update(std::span<const uint8_t>(b.in, 7), std::span<uint8_t>(b.out, 7));
}

// The general modes: streams in two pieces, CMAC, and EAX and GCM one-shot
// (a good tag and a bad one) and incremental, 12-byte and other nonces. The
// results (tag good or not) are published.
void op_general_modes(Buffers& b, int32_t length) {
  setup(b, length);
  uint8_t tag[16];
  for (uint32_t n : kByteCounts) {
    saferplus_ctr_state ctr;
    saferplus_ctr_init(&ctr, b.iv);
    saferplus_ctr_crypt(&ctr, b.in, b.out, n / 2, b.ks);
    saferplus_ctr_crypt(&ctr, b.in + n / 2, b.out + n / 2, n - n / 2 + 16 * (n % 70), b.ks);
    saferplus_ctr_wipe(&ctr);
    saferplus_cfb128_state cfb;
    saferplus_cfb128_init(&cfb, b.iv);
    saferplus_cfb128_encrypt(&cfb, b.in, b.out, n, b.ks);
    saferplus_cfb128_decrypt(&cfb, b.in, b.out, 16 * (n % 70) + 3, b.ks);
    saferplus_cfb128_wipe(&cfb);
    saferplus_ofb128_state ofb;
    saferplus_ofb128_init(&ofb, b.iv);
    saferplus_ofb128_crypt(&ofb, b.in, b.out, n, b.ks);
    saferplus_ofb128_wipe(&ofb);
    saferplus_cmac(b.in, n, tag, 16, b.ks);
    int32_t r = saferplus_cmac_check(b.in, n, b.out, 16, b.ks);
    PUBLIC(&r, sizeof r);
  }
  using Seal = decltype(&saferplus_gcm_seal);
  using Open = decltype(&saferplus_gcm_open);
  const Seal seals[] = {saferplus_eax_seal, saferplus_gcm_seal};
  const Open opens[] = {saferplus_eax_open, saferplus_gcm_open};
  for (int mode = 0; mode < 2; ++mode) {
    for (size_t nonce_len : {size_t{12}, size_t{7}, size_t{20}}) {
      const uint8_t* nonce = b.in + 1000;
      const uint8_t* aad = b.in + 1100;
      seals[mode](nonce, nonce_len, aad, 21, b.in, b.out, 16 * 70 + 5, tag, 16, b.ks);
      int32_t good =
          opens[mode](nonce, nonce_len, aad, 21, b.out, b.out, 16 * 70 + 5, tag, 16, b.ks);
      int32_t bad = opens[mode](nonce, nonce_len, aad, 21, b.in, b.out, 37, tag, 12, b.ks);
      PUBLIC(&good, sizeof good);
      PUBLIC(&bad, sizeof bad);
    }
  }
  saferplus_eax_state eax;
  saferplus_eax_init(&eax, b.in + 1000, 16, b.ks);
  saferplus_eax_aad(&eax, b.in + 1100, 5, b.ks);
  saferplus_eax_decrypt(&eax, b.in, b.out, 33, b.ks);
  saferplus_eax_decrypt(&eax, b.in + 33, b.out + 33, 100, b.ks);
  int32_t r = saferplus_eax_verify(&eax, b.iv, 16, b.ks);
  PUBLIC(&r, sizeof r);
  saferplus_gcm_state gcm;
  saferplus_gcm_init(&gcm, b.in + 1000, 12, b.ks);
  saferplus_gcm_aad(&gcm, b.in + 1100, 5, b.ks);
  saferplus_gcm_encrypt(&gcm, b.in, b.out, 33, b.ks);
  saferplus_gcm_encrypt(&gcm, b.in + 33, b.out + 33, 1000, b.ks);
  saferplus_gcm_final(&gcm, tag, 16, b.ks);
  saferplus_gcm_init(&gcm, b.in + 1000, 12, b.ks);
  saferplus_gcm_decrypt(&gcm, b.in, b.out, 33, b.ks);
  r = saferplus_gcm_verify(&gcm, b.iv, 16, b.ks);
  PUBLIC(&r, sizeof r);
}

// GHASH on every variant this build and CPU have (whatever the cipher's
// implementation): H, the hash value and the data secret, over lengths that
// cover whole aggregated batches and tails.
void op_ghash(Buffers& b, int32_t) {
  using saferplus::modes::GhashVariant;
  for (GhashVariant v : {GhashVariant::portable, GhashVariant::pclmul, GhashVariant::vpclmul,
                         GhashVariant::pmull, GhashVariant::neon}) {
    if (!saferplus::modes::ghash_variant_available(v)) continue;
    fill(b.in, sizeof b.in, 4);
    fill(b.iv, sizeof b.iv, 5);
    SECRET(b.in, sizeof b.in);
    SECRET(b.iv, sizeof b.iv);
    saferplus::modes::GhashKey key;
    saferplus::modes::ghash_key_init(key, b.in, v);
    for (size_t n : {size_t{1}, size_t{3}, size_t{8}, size_t{17}, size_t{40}, size_t{133}}) {
      saferplus::modes::ghash_blocks(key, b.iv, b.in, n);
    }
    saferplus::modes::ghash_key_wipe(key);
  }
}

// The positive control for GHASH: the table-driven version, which the
// checkers must report.
void op_ghash_table(Buffers& b, int32_t) {
  fill(b.in, sizeof b.in, 4);
  fill(b.iv, sizeof b.iv, 5);
  SECRET(b.in, sizeof b.in);
  SECRET(b.iv, sizeof b.iv);
  ghash_table_control::ghash(b.in, b.iv, b.in + 16, 3);
}

// The tool's own handling of secrets: the padding check on a decrypted last
// block (valid and not) and hex keys in and out.
void op_tool(Buffers& b, int32_t) {
  for (int pad : {1, 5, 16, 0, 17, 200}) {
    uint8_t block[16];
    memset(block, pad, sizeof block);
    block[3] = 0x41;
    SECRET(block, sizeof block);
    size_t length = cli::padding_length(block);
    PUBLIC(&length, sizeof length);
  }
  char text[64];
  memcpy(text, "00112233445566778899aabbccddeeffAABBCCDDEEFF0123456789abcdefx0Zz", 64);
  SECRET(text, sizeof text);
  int bad = cli::decode_hex(text, 32, b.out);
  PUBLIC(&bad, sizeof bad);
  const std::string hex = cli::to_hex(std::span<const uint8_t>(b.key, 32));
  PUBLIC(hex.data(), hex.size());
}

struct Operation {
  const char* name;
  Op run;
  bool every_key_length;
  bool control_only = false;  // run only when named, never with "all"
};

constexpr Operation kOperations[] = {
    {"init", op_init, true},
    {"ecb", op_ecb, true},
    {"cbc", op_cbc, true},
    {"cfb-ofb", op_cfb_ofb, false},
    {"ecb_n", op_ecb_n, true},
    {"cbc_n", op_cbc_n, false},
    {"stream_n", op_stream_n, false},
    {"ir", op_ir, false},
    {"bluetooth", op_bluetooth, false},
    {"cpp", op_cpp, false},
    {"tool", op_tool, false},
    {"general-modes", op_general_modes, false},
    {"ghash", op_ghash, false},
    {"ghash-table", op_ghash_table, false, true},
};

void run(const Operation& op) {
  static Buffers b;
  printf("%s\n", op.name);
  fflush(stdout);
  for (int32_t length : {16, 24, 32}) {
    op.run(b, length);
    published(b);
    if (!op.every_key_length) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s IMPLEMENTATION [OPERATION...]\n", argv[0]);
    return 3;
  }
  if (!saferplus::core::use_implementation(argv[1])) {
    printf("%s: not available on this CPU or build\n", argv[1]);
    return 2;
  }
  if (argc == 2) {
    for (const auto& op : kOperations) {
      if (!op.control_only) run(op);
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    const Operation* found = nullptr;
    for (const auto& op : kOperations) {
      if (strcmp(op.name, argv[i]) == 0) found = &op;
    }
    if (found == nullptr) {
      fprintf(stderr, "unknown operation %s\n", argv[i]);
      return 3;
    }
    run(*found);
  }
  return 0;
}
