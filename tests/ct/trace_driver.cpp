// SPDX-License-Identifier: ISC
// Runs every operation of the library twice on the implementation named on
// the command line, with different keys, data and feedback registers of the
// same lengths, for tests/ct/check_trace.py to compare the two runs
// instruction by instruction under an emulator's trace (on x86-64, linked
// with native_tracer.c, for check_native_trace.py on the CPU itself).
//
// Each run of an operation is bracketed by calls of trace_mark(op, run) and
// trace_mark(-1, -1); the checker takes the marks from the trace (the
// arguments are in the first two argument registers at trace_mark's first
// instruction). Everything the runs touch lives at fixed addresses: the
// buffers are static, the driver is linked statically at a fixed address,
// and both runs of an operation are made from the same call site, so the
// stack pointer is the same too. Setting up a run (filling the buffers,
// expanding the key for the block operations) happens outside the marks.
//
// usage: trace_driver --implementation=NAME   (prints one line per operation:
//        its index and name)
//
// NAME "ghash" runs GHASH instead, on every variant this build and CPU have,
// over lengths that cover whole aggregated batches and a tail, with
// different H, hash value and data in each run; "ghash-table" runs the
// table-driven GHASH of the positive control.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

#include "../ghash_table_control.h"
#include "core/implementation.h"
#include "ghash/ghash.h"
#include "saferplus.h"
#include "saferplus_bluetooth.h"
#include "saferplus_modes.h"

extern "C" __attribute__((noinline)) void trace_mark(int op, int run) {
  __asm__ __volatile__("" : : "r"(op), "r"(run) : "memory");
}

namespace {

// Called through a pointer the compiler cannot see through, so that every
// mark reaches trace_mark itself rather than a specialised copy.
void (*volatile g_mark)(int, int) = trace_mark;

// Bulk lengths that cover whole batches of the widest layout (16 blocks or
// bytes) and a remainder, and a few whole batches alone (for bench/mca.sh,
// which estimates cycles from this driver's traces); kept small: every
// instruction is logged.
constexpr uint32_t kBlocks = 19;
constexpr uint32_t kStreamBytes = 37;
constexpr uint32_t kWholeBatches = 32;
constexpr uint32_t kSerialBytes = 5;
#if defined(__x86_64__)
// A whole batch of the AVX-512 byte-sliced code (64 blocks, or bytes in
// CFB-8) and a remainder, for the check on the CPU itself
// (check_native_trace.py).
constexpr uint32_t kWideBlocks = 64 + 3;
#else
constexpr uint32_t kWideBlocks = 0;
#endif
constexpr uint32_t kBufferBlocks = kWideBlocks > kWholeBatches ? kWideBlocks : kWholeBatches;

uint8_t g_key[32];
uint8_t g_ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
uint8_t g_in[16 * kBufferBlocks];
uint8_t g_out[16 * kBufferBlocks];
uint8_t g_iv[16];

uint32_t g_random;

uint8_t next_byte() {  // xorshift32
  g_random ^= g_random << 13;
  g_random ^= g_random >> 17;
  g_random ^= g_random << 5;
  return static_cast<uint8_t>(g_random >> 24);
}

void fill(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = next_byte();
}

enum class Op {
  kInit,
  kEncode,
  kDecode,
  kCbcEncode,
  kCbcDecode,
  kEcbEncodeN,
  kEcbDecodeN,
  kCbcEncodeN,
  kCbcDecodeN,
  kCfbEncodeN,
  kCfbDecodeN,
  kOfbEncodeN,
  kCfbEncode,
  kCfbDecode,
  kOfbEncode,
  kCtr,
  kCfb128Encrypt,
  kCfb128Decrypt,
  kOfb128,
  kCmac,
  kEaxSeal,
  kGcmSeal,
  kGcmSealLongNonce,
};

struct Case {
  const char* name;
  Op op;
  int32_t key_length;
  uint32_t length = 0;  // of the bulk and stream calls: blocks or bytes
  // Run on vbmi alone: the others run these lengths as more of the batches
  // the shorter cases trace already.
  bool vbmi_only = false;
};

constexpr Case kCases[] = {
    {"init/16", Op::kInit, 16},
    {"init/24", Op::kInit, 24},
    {"init/32", Op::kInit, 32},
    {"ecbencode/16", Op::kEncode, 16},
    {"ecbdecode/16", Op::kDecode, 16},
    {"ecbencode/24", Op::kEncode, 24},
    {"ecbdecode/24", Op::kDecode, 24},
    {"ecbencode/32", Op::kEncode, 32},
    {"ecbdecode/32", Op::kDecode, 32},
    {"cbcencode", Op::kCbcEncode, 16},
    {"cbcdecode", Op::kCbcDecode, 16},
    {"ecbencode_n", Op::kEcbEncodeN, 16, kBlocks},
    {"ecbdecode_n", Op::kEcbDecodeN, 16, kBlocks},
    {"cbcencode_n", Op::kCbcEncodeN, 16, kBlocks},
    {"cbcdecode_n", Op::kCbcDecodeN, 16, kBlocks},
    {"cfbencode_n", Op::kCfbEncodeN, 16, kStreamBytes},
    {"cfbdecode_n", Op::kCfbDecodeN, 16, kStreamBytes},
    {"ofbencode_n", Op::kOfbEncodeN, 16, kStreamBytes},
    {"cfbencode", Op::kCfbEncode, 16, kSerialBytes},
    {"cfbdecode", Op::kCfbDecode, 16, kSerialBytes},
    {"ofbencode", Op::kOfbEncode, 16, kSerialBytes},
    {"ecbencode_n/32", Op::kEcbEncodeN, 16, kWholeBatches},
    {"ecbdecode_n/32", Op::kEcbDecodeN, 16, kWholeBatches},
    {"cfbdecode_n/32", Op::kCfbDecodeN, 16, kWholeBatches},
    {"cfbdecode/32", Op::kCfbDecode, 16, kWholeBatches},
    {"ctr", Op::kCtr, 16, 16 * kBlocks + 5},
    {"cfb128_encrypt", Op::kCfb128Encrypt, 16, 16 * 3 + 5},
    {"cfb128_decrypt", Op::kCfb128Decrypt, 16, 16 * kBlocks + 5},
    {"ofb128", Op::kOfb128, 16, 16 * 3 + 5},
    {"cmac", Op::kCmac, 16, 16 * 3 + 5},
    {"eax_seal", Op::kEaxSeal, 16, 16 * kBlocks + 5},
    {"gcm_seal", Op::kGcmSeal, 16, 16 * kBlocks + 5},
    {"gcm_seal/nonce20", Op::kGcmSealLongNonce, 16, 37},
#if defined(__x86_64__)
    {"ecbencode_n/67", Op::kEcbEncodeN, 16, kWideBlocks, true},
    {"ecbdecode_n/67", Op::kEcbDecodeN, 16, kWideBlocks, true},
    {"cbcdecode_n/67", Op::kCbcDecodeN, 16, kWideBlocks, true},
    {"cfbdecode_n/67", Op::kCfbDecodeN, 16, kWideBlocks, true},
#endif
};

// The general modes: states at fixed addresses too; the nonce and AAD are
// parts of the secret input. Verifying a tag is in the block of cases
// further down.
saferplus_ctr_state g_ctr;
saferplus_cfb128_state g_cfb128;
saferplus_ofb128_state g_ofb128;
uint8_t g_tag[16];

// Streams in two pieces, the first ending inside a block.
template <class State>
int32_t two_pieces(int32_t (*fn)(State*, const uint8_t*, uint8_t*, size_t, const uint8_t*),
                   State* st, uint32_t length) {
  const uint32_t first = 7;
  if (fn(st, g_in, g_out, first, g_ks) != 0) return -1;
  return fn(st, g_in + first, g_out + first, length - first, g_ks);
}

__attribute__((noinline)) int32_t run(const Case& c) {
  switch (c.op) {
    case Op::kInit:
      return safer_init(g_key, c.key_length, g_ks) == 1 ? 0 : -1;
    case Op::kEncode:
      return safer_ecbencode(g_in, g_out, g_ks);
    case Op::kDecode:
      return safer_ecbdecode(g_in, g_out, g_ks);
    case Op::kCbcEncode:
      return safer_cbcencode(g_in, g_out, g_iv, g_ks);
    case Op::kCbcDecode:
      return safer_cbcdecode(g_in, g_out, g_iv, g_ks);
    case Op::kEcbEncodeN:
      return saferplus_ecbencode_n(g_in, g_out, c.length, g_ks);
    case Op::kEcbDecodeN:
      return saferplus_ecbdecode_n(g_in, g_out, c.length, g_ks);
    case Op::kCbcEncodeN:
      return saferplus_cbcencode_n(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCbcDecodeN:
      return saferplus_cbcdecode_n(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCfbEncodeN:
      return saferplus_cfbencode_n(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCfbDecodeN:
      return saferplus_cfbdecode_n(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kOfbEncodeN:
      return saferplus_ofbencode_n(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCfbEncode:
      return safer_cfbencode(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCfbDecode:
      return safer_cfbdecode(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kOfbEncode:
      return safer_ofbencode(g_in, g_out, c.length, g_iv, g_ks);
    case Op::kCtr:
      saferplus_ctr_init(&g_ctr, g_iv);
      return two_pieces(saferplus_ctr_crypt, &g_ctr, c.length);
    case Op::kCfb128Encrypt:
      saferplus_cfb128_init(&g_cfb128, g_iv);
      return two_pieces(saferplus_cfb128_encrypt, &g_cfb128, c.length);
    case Op::kCfb128Decrypt:
      saferplus_cfb128_init(&g_cfb128, g_iv);
      return two_pieces(saferplus_cfb128_decrypt, &g_cfb128, c.length);
    case Op::kOfb128:
      saferplus_ofb128_init(&g_ofb128, g_iv);
      return two_pieces(saferplus_ofb128_crypt, &g_ofb128, c.length);
    case Op::kCmac:
      return saferplus_cmac(g_in, c.length, g_tag, 16, g_ks);
    case Op::kEaxSeal:
      return saferplus_eax_seal(g_in + 400, 16, g_in + 420, 9, g_in, g_out, c.length, g_tag, 16,
                                g_ks);
    case Op::kGcmSeal:
      return saferplus_gcm_seal(g_in + 400, 12, g_in + 420, 9, g_in, g_out, c.length, g_tag, 16,
                                g_ks);
    case Op::kGcmSealLongNonce:
      return saferplus_gcm_seal(g_in + 400, 20, g_in + 420, 9, g_in, g_out, c.length, g_tag, 16,
                                g_ks);
  }
  return -1;
}

// ir and the Bluetooth functions, which run the cipher a round at a time
// through the implementation's single-round slots, in a block of cases of
// their own: every input is secret (ir's state and key pair; the keys,
// RAND, addresses, PIN and COF), the lengths public. E22 with a short PIN,
// which the address fills out, and with a whole one.
enum class RoundOp {
  kIr,
  kAr,
  kArPrime,
  kE1,
  kE21,
  kE22,
  kE3,
  kArN,
  kArPrimeN,
  kE1N,
  kE21N,
  kE22N
};

struct RoundCase {
  const char* name;
  RoundOp op;
  uint32_t pin_length = 0;
};

constexpr RoundCase kRoundCases[] = {
    {"rounds/ir", RoundOp::kIr},
    {"rounds/bt_ar", RoundOp::kAr},
    {"rounds/bt_ar_prime", RoundOp::kArPrime},
    {"rounds/bt_e1", RoundOp::kE1},
    {"rounds/bt_e21", RoundOp::kE21},
    {"rounds/bt_e22/4", RoundOp::kE22, 4},
    {"rounds/bt_e22/16", RoundOp::kE22, 16},
    {"rounds/bt_e3", RoundOp::kE3},
    // The batched functions over two lanes, each with its own key.
    {"rounds/bt_ar_n", RoundOp::kArN},
    {"rounds/bt_ar_prime_n", RoundOp::kArPrimeN},
    {"rounds/bt_e1_n", RoundOp::kE1N},
    {"rounds/bt_e21_n", RoundOp::kE21N},
    {"rounds/bt_e22_n", RoundOp::kE22N},
};

// The two lanes' PIN lengths: a short PIN and a whole one.
constexpr uint32_t kLanePinLengths[2] = {4, 16};

__attribute__((noinline)) int32_t run_rounds(const RoundCase& c) {
  switch (c.op) {
    case RoundOp::kIr:
      ir(g_in, g_key);  // the key pair: all 32 bytes of g_key
      return 0;
    case RoundOp::kAr:
      return saferplus_bt_ar(g_key, g_in, g_out);
    case RoundOp::kArPrime:
      return saferplus_bt_ar_prime(g_key, g_in, g_out);
    case RoundOp::kE1:
      return saferplus_bt_e1(g_key, g_in, g_iv, g_out, g_out + 4);
    case RoundOp::kE21:
      return saferplus_bt_e21(g_in, g_iv, g_out);
    case RoundOp::kE22:
      return saferplus_bt_e22(g_in, g_key, c.pin_length, g_iv, g_out);
    case RoundOp::kE3:
      return saferplus_bt_e3(g_key, g_in, g_iv, g_out);
    case RoundOp::kArN:
      return saferplus_bt_ar_n(g_key, g_in, g_out, 2);
    case RoundOp::kArPrimeN:
      return saferplus_bt_ar_prime_n(g_key, g_in, g_out, 2);
    case RoundOp::kE1N:
      return saferplus_bt_e1_n(g_key, g_in, g_iv, g_out, g_out + 8, 2);
    case RoundOp::kE21N:
      return saferplus_bt_e21_n(g_in, g_iv, g_out, 2);
    case RoundOp::kE22N:
      return saferplus_bt_e22_n(g_in, g_key, kLanePinLengths, g_iv, g_out, 2);
  }
  return -1;
}

// Tags verified, and the other exports the cases above leave out, in a block
// of cases of their own. Every verifying call refuses in both runs: one
// run's tag differs from the right one in its first byte, the other's in its
// last byte alone, so that a comparison which stops at the first byte that
// differs (or takes longer the more of them match) gives runs of different
// lengths. The right tag is made outside the marks, by the one-shot call;
// the incremental calls take the AAD and the message in two pieces each, the
// first ending inside a block.
enum class TagOp {
  kEaxOpen,
  kGcmOpen,
  kEaxStateSeal,
  kEaxStateOpen,
  kGcmStateSeal,
  kGcmStateOpen,
  kCmacState,
  kCmacStateVerify,
  kCmacCheck,
  kOfbDecode,
  kStreamWipes,
};

struct TagCase {
  const char* name;
  TagOp op;
  uint32_t length;  // of the message
  size_t tag_length;
};

// The one-shot calls over whole batches and a tail; the incremental ones,
// whose pieces run the same code, over a few blocks.
constexpr uint32_t kAeadBytes = 16 * kBlocks + 5;
constexpr uint32_t kStateBytes = 16 * 3 + 5;

constexpr TagCase kTagCases[] = {
    {"tags/eax_open", TagOp::kEaxOpen, kAeadBytes, 16},
    {"tags/gcm_open", TagOp::kGcmOpen, kAeadBytes, 16},
    {"tags/eax_state_seal", TagOp::kEaxStateSeal, kStateBytes, 16},
    {"tags/eax_state_open", TagOp::kEaxStateOpen, kStateBytes, 16},
    {"tags/gcm_state_seal", TagOp::kGcmStateSeal, kStateBytes, 16},
    {"tags/gcm_state_open", TagOp::kGcmStateOpen, kStateBytes, 16},
    {"tags/gcm_state_open/12", TagOp::kGcmStateOpen, 37, 12},
    {"tags/cmac_state", TagOp::kCmacState, 16 * 3 + 5, 16},
    {"tags/cmac_state_verify", TagOp::kCmacStateVerify, 16 * 3 + 5, 16},
    {"tags/cmac_check", TagOp::kCmacCheck, 16 * 3 + 5, 16},
    {"tags/cmac_check/8", TagOp::kCmacCheck, 16 * 3 + 5, 8},
    {"ofbdecode", TagOp::kOfbDecode, kSerialBytes, 0},
    {"stream_wipes", TagOp::kStreamWipes, 16 + 5, 0},
};

uint8_t g_sealed[sizeof g_in];
uint8_t g_wrong_tag[16];
saferplus_eax_state g_eax;
saferplus_gcm_state g_gcm;
saferplus_cmac_state g_cmac;

const uint8_t* const g_nonce = g_in + 400;
const uint8_t* const g_aad = g_in + 420;
constexpr size_t kAadBytes = 21;
constexpr size_t kAadFirst = 5;
constexpr uint32_t kFirst = 7;  // of the message, in the incremental calls

// Outside the marks: the right tag (and ciphertext) for this run's secrets,
// then the wrong tag, differing from it in byte 0 in run 0, in its last byte
// alone in run 1; the states of stream_wipes set up and used.
int32_t prepare_tag(const TagCase& c, int run) {
  uint8_t right[16];
  int32_t made = 0;
  switch (c.op) {
    case TagOp::kEaxOpen:
    case TagOp::kEaxStateOpen:
      made = saferplus_eax_seal(g_nonce, 16, g_aad, kAadBytes, g_in, g_sealed, c.length, right,
                                c.tag_length, g_ks);
      break;
    case TagOp::kGcmOpen:
    case TagOp::kGcmStateOpen:
      made = saferplus_gcm_seal(g_nonce, 12, g_aad, kAadBytes, g_in, g_sealed, c.length, right,
                                c.tag_length, g_ks);
      break;
    case TagOp::kCmacStateVerify:
    case TagOp::kCmacCheck:
      made = saferplus_cmac(g_in, c.length, right, c.tag_length, g_ks);
      break;
    case TagOp::kStreamWipes:
      saferplus_ctr_init(&g_ctr, g_iv);
      saferplus_cfb128_init(&g_cfb128, g_iv);
      saferplus_ofb128_init(&g_ofb128, g_iv);
      return saferplus_ctr_crypt(&g_ctr, g_in, g_out, c.length, g_ks) |
             saferplus_cfb128_encrypt(&g_cfb128, g_in, g_out, c.length, g_ks) |
             saferplus_ofb128_crypt(&g_ofb128, g_in, g_out, c.length, g_ks);
    default:
      return 0;
  }
  memcpy(g_wrong_tag, right, c.tag_length);
  g_wrong_tag[run == 0 ? 0 : c.tag_length - 1] ^= 0x01;
  return made;
}

// 0 where the call did what it should: a wrong tag refused.
int32_t refused(int32_t result) {
  return result == -1 ? 0 : -1;
}

__attribute__((noinline)) int32_t run_tag(const TagCase& c) {
  const uint32_t rest = c.length - kFirst;
  switch (c.op) {
    case TagOp::kEaxOpen:
      return refused(saferplus_eax_open(g_nonce, 16, g_aad, kAadBytes, g_sealed, g_out, c.length,
                                        g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kGcmOpen:
      return refused(saferplus_gcm_open(g_nonce, 12, g_aad, kAadBytes, g_sealed, g_out, c.length,
                                        g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kEaxStateSeal:
      if (saferplus_eax_init(&g_eax, g_nonce, 16, g_ks) != 0 ||
          saferplus_eax_aad(&g_eax, g_aad, kAadFirst, g_ks) != 0 ||
          saferplus_eax_aad(&g_eax, g_aad + kAadFirst, kAadBytes - kAadFirst, g_ks) != 0 ||
          saferplus_eax_encrypt(&g_eax, g_in, g_out, kFirst, g_ks) != 0 ||
          saferplus_eax_encrypt(&g_eax, g_in + kFirst, g_out + kFirst, rest, g_ks) != 0 ||
          saferplus_eax_final(&g_eax, g_tag, c.tag_length, g_ks) != 0)
        return -1;
      saferplus_eax_wipe(&g_eax);
      return 0;
    case TagOp::kEaxStateOpen:
      if (saferplus_eax_init(&g_eax, g_nonce, 16, g_ks) != 0 ||
          saferplus_eax_aad(&g_eax, g_aad, kAadFirst, g_ks) != 0 ||
          saferplus_eax_aad(&g_eax, g_aad + kAadFirst, kAadBytes - kAadFirst, g_ks) != 0 ||
          saferplus_eax_decrypt(&g_eax, g_sealed, g_out, kFirst, g_ks) != 0 ||
          saferplus_eax_decrypt(&g_eax, g_sealed + kFirst, g_out + kFirst, rest, g_ks) != 0)
        return -1;
      return refused(saferplus_eax_verify(&g_eax, g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kGcmStateSeal:
      if (saferplus_gcm_init(&g_gcm, g_nonce, 12, g_ks) != 0 ||
          saferplus_gcm_aad(&g_gcm, g_aad, kAadFirst, g_ks) != 0 ||
          saferplus_gcm_aad(&g_gcm, g_aad + kAadFirst, kAadBytes - kAadFirst, g_ks) != 0 ||
          saferplus_gcm_encrypt(&g_gcm, g_in, g_out, kFirst, g_ks) != 0 ||
          saferplus_gcm_encrypt(&g_gcm, g_in + kFirst, g_out + kFirst, rest, g_ks) != 0 ||
          saferplus_gcm_final(&g_gcm, g_tag, c.tag_length, g_ks) != 0)
        return -1;
      saferplus_gcm_wipe(&g_gcm);
      return 0;
    case TagOp::kGcmStateOpen:
      if (saferplus_gcm_init(&g_gcm, g_nonce, 12, g_ks) != 0 ||
          saferplus_gcm_aad(&g_gcm, g_aad, kAadFirst, g_ks) != 0 ||
          saferplus_gcm_aad(&g_gcm, g_aad + kAadFirst, kAadBytes - kAadFirst, g_ks) != 0 ||
          saferplus_gcm_decrypt(&g_gcm, g_sealed, g_out, kFirst, g_ks) != 0 ||
          saferplus_gcm_decrypt(&g_gcm, g_sealed + kFirst, g_out + kFirst, rest, g_ks) != 0)
        return -1;
      return refused(saferplus_gcm_verify(&g_gcm, g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kCmacState:
      if (saferplus_cmac_init(&g_cmac, g_ks) != 0 ||
          saferplus_cmac_update(&g_cmac, g_in, kFirst, g_ks) != 0 ||
          saferplus_cmac_update(&g_cmac, g_in + kFirst, rest, g_ks) != 0 ||
          saferplus_cmac_final(&g_cmac, g_tag, c.tag_length, g_ks) != 0)
        return -1;
      saferplus_cmac_wipe(&g_cmac);
      return 0;
    case TagOp::kCmacStateVerify:
      if (saferplus_cmac_init(&g_cmac, g_ks) != 0 ||
          saferplus_cmac_update(&g_cmac, g_in, kFirst, g_ks) != 0 ||
          saferplus_cmac_update(&g_cmac, g_in + kFirst, rest, g_ks) != 0)
        return -1;
      return refused(saferplus_cmac_verify(&g_cmac, g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kCmacCheck:
      return refused(saferplus_cmac_check(g_in, c.length, g_wrong_tag, c.tag_length, g_ks));
    case TagOp::kOfbDecode:
      return safer_ofbdecode(g_in, g_out, c.length, g_iv, g_ks);
    case TagOp::kStreamWipes:
      saferplus_ctr_wipe(&g_ctr);
      saferplus_cfb128_wipe(&g_cfb128);
      saferplus_ofb128_wipe(&g_ofb128);
      return 0;
  }
  return -1;
}

// GHASH: the key set up inside the marks too (it is made from H).
struct GhashCase {
  const char* name;
  saferplus::modes::GhashVariant variant;
  bool table;
  size_t blocks;
};

constexpr GhashCase kGhashCases[] = {
    {"ghash/portable/3", saferplus::modes::GhashVariant::portable, false, 3},
    {"ghash/pmull/19", saferplus::modes::GhashVariant::pmull, false, 19},
    {"ghash/neon/19", saferplus::modes::GhashVariant::neon, false, 19},
    {"ghash/pclmul/19", saferplus::modes::GhashVariant::pclmul, false, 19},
    {"ghash/vpclmul/19", saferplus::modes::GhashVariant::vpclmul, false, 19},
};
constexpr GhashCase kGhashTableCases[] = {
    {"ghash-table/3", saferplus::modes::GhashVariant::portable, true, 3},
};

__attribute__((noinline)) void run_ghash(const GhashCase& c) {
  if (c.table) {
    ghash_table_control::ghash(g_key, g_iv, g_in, c.blocks);
    return;
  }
  saferplus::modes::GhashKey key;
  saferplus::modes::ghash_key_init(key, g_key, c.variant);
  saferplus::modes::ghash_blocks(key, g_iv, g_in, c.blocks);
  saferplus::modes::ghash_key_wipe(key);
}

// The GHASH variants the run says this core has (SAFERPLUS_EXPECT_GHASH, as
// "pmull" or "pmull,neon"): one of them missing fails the run, rather than
// quietly leaving its code out of the trace.
bool expected_ghash_variants_there() {
  const char* list = getenv("SAFERPLUS_EXPECT_GHASH");
  bool there = true;
  for (const char* p = list; p != nullptr && *p != '\0';) {
    const char* comma = strchr(p, ',');
    const size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
    bool known = false;
    for (const GhashCase& c : kGhashCases) {
      const char* name = saferplus::modes::ghash_variant_name(c.variant);
      if (strlen(name) != n || strncmp(name, p, n) != 0) continue;
      known = true;
      if (!saferplus::modes::ghash_variant_available(c.variant)) {
        printf("GHASH variant %s expected on this core (SAFERPLUS_EXPECT_GHASH) but not there\n",
               name);
        there = false;
      }
    }
    if (!known && n > 0) {
      printf("SAFERPLUS_EXPECT_GHASH names %.*s, which this driver does not trace\n",
             static_cast<int>(n), p);
      there = false;
    }
    p += comma != nullptr ? n + 1 : n;
  }
  return there;
}

template <size_t N>
int trace_ghash(const GhashCase (&cases)[N]) {
  int op = 0;
  for (const GhashCase& c : cases) {
    if (!c.table && !saferplus::modes::ghash_variant_available(c.variant)) continue;
    printf("%d %s\n", op, c.name);
    for (int r = 0; r < 2; ++r) {
      g_random = 0x9E3779B9u * static_cast<uint32_t>(2 * op + r + 1);
      fill(g_key, sizeof g_key);
      fill(g_in, sizeof g_in);
      fill(g_iv, sizeof g_iv);
      g_mark(op, r);
      run_ghash(c);
      g_mark(-1, -1);
    }
    ++op;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* prefix = "--implementation=";
  if (argc != 2 || strncmp(argv[1], prefix, strlen(prefix)) != 0) {
    fprintf(stderr, "usage: %s --implementation=NAME\n", argv[0]);
    return 2;
  }
  const char* name = argv[1] + strlen(prefix);
  // The library asks for the CPU's capabilities through a weak reference to
  // getauxval, which alone does not bring it into this static link.
  if (getauxval(AT_HWCAP) == 0xFFFFFFFF) fprintf(stderr, "\n");
  if (strcmp(name, "ghash") == 0)
    return expected_ghash_variants_there() ? trace_ghash(kGhashCases) : 1;
  if (strcmp(name, "ghash-table") == 0) return trace_ghash(kGhashTableCases);
  if (!saferplus::core::use_implementation(name)) {
    fprintf(stderr, "implementation %s not available\n", name);
    return 2;
  }
  // GCM's first context asks the CPU and caches the answer; ask before
  // tracing, so both runs of an operation take the cached path.
  saferplus::modes::ghash_variant_chosen();
  int op = 0;
  for (const Case& c : kCases) {
    if (c.vbmi_only && strcmp(name, "vbmi") != 0) continue;
    printf("%d %s\n", op, c.name);
    for (int r = 0; r < 2; ++r) {
      // Secrets of the same lengths, different in each run.
      g_random = 0x9E3779B9u * static_cast<uint32_t>(2 * op + r + 1);
      fill(g_key, sizeof g_key);
      fill(g_in, sizeof g_in);
      fill(g_iv, sizeof g_iv);
      memset(g_out, 0, sizeof g_out);
      if (c.op != Op::kInit && safer_init(g_key, c.key_length, g_ks) != 1) return 1;
      g_mark(op, r);
      const int32_t result = run(c);
      g_mark(-1, -1);
      if (result != 0) {
        fprintf(stderr, "%s failed\n", c.name);
        return 1;
      }
    }
    ++op;
  }
  // ir and the Bluetooth functions, numbered on from the cases above.
  for (const RoundCase& c : kRoundCases) {
    printf("%d %s\n", op, c.name);
    for (int r = 0; r < 2; ++r) {
      g_random = 0x9E3779B9u * static_cast<uint32_t>(2 * op + r + 1);
      fill(g_key, sizeof g_key);
      fill(g_in, sizeof g_in);
      fill(g_iv, sizeof g_iv);
      memset(g_out, 0, sizeof g_out);
      g_mark(op, r);
      const int32_t result = run_rounds(c);
      g_mark(-1, -1);
      if (result != 0) {
        fprintf(stderr, "%s failed\n", c.name);
        return 1;
      }
    }
    ++op;
  }
  // Tags verified and the remaining exports, numbered on from the cases
  // above; not on the table-driven portable code, whose lookups (what its
  // positive control must find) the cases above show in every mode already.
  for (const TagCase& c : kTagCases) {
    if (strcmp(name, "portable") == 0) break;
    printf("%d %s\n", op, c.name);
    for (int r = 0; r < 2; ++r) {
      g_random = 0x9E3779B9u * static_cast<uint32_t>(2 * op + r + 1);
      fill(g_key, sizeof g_key);
      fill(g_in, sizeof g_in);
      fill(g_iv, sizeof g_iv);
      memset(g_out, 0, sizeof g_out);
      if (safer_init(g_key, 16, g_ks) != 1 || prepare_tag(c, r) != 0) return 1;
      g_mark(op, r);
      const int32_t result = run_tag(c);
      g_mark(-1, -1);
      if (result != 0) {
        fprintf(stderr, "%s failed\n", c.name);
        return 1;
      }
    }
    ++op;
  }
  return 0;
}
