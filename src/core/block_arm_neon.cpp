// Block encryption and decryption with NEON, constant-time: the tables are
// looked up in registers (VTBL/VTBX on 32-byte chunks on ARMv7, TBL/TBX on
// 64-byte chunks on AArch64) from loads at fixed addresses, subkey bytes
// only ever enter vector registers, and no branch or address depends on the
// key, the data or anything in the record but its length byte.
//
// One block at a time (single calls, and the serial modes through them),
// the state is two 8-byte halves (neon_layout.h, neon_block_*.h).
// Independent blocks, and the CBC and CFB-8 decryption that has them, go
// through the byte-sliced code (neon_sliced_*.h).
//
// Everything is inlined into these entry points, which take pointers only:
// with the soft-float calling convention, a vector passed between functions
// would travel through core registers. They are kept out of line so that
// all of the constant-time code sits in functions of this namespace.
#include <stddef.h>
#include <stdint.h>

#include "implementation.h"
#if defined(__aarch64__)
#include "neon_block_aarch64.h"
#include "neon_sliced_aarch64.h"
#else
#include "neon_block_armv7.h"
#include "neon_sliced_armv7.h"
#endif

namespace saferplus::core::neon {

// key_setup_neon.cpp
void expand_key_neon(const uint8_t* key, unsigned length, uint8_t* ks);

namespace {

__attribute__((noinline)) void encode_neon(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  block::encode(in, out, ks);
}

__attribute__((noinline)) void decode_neon(const uint8_t* in, uint8_t* out, const uint8_t* ks) {
  block::decode(in, out, ks);
}

__attribute__((noinline)) void encode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks) {
  sliced::crypt_n<true>(in, out, n, ks);
}

__attribute__((noinline)) void decode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                             const uint8_t* ks) {
  sliced::crypt_n<false>(in, out, n, ks);
}

__attribute__((noinline)) void cbc_decode_n_neon(const uint8_t* in, uint8_t* out, size_t n,
                                                 uint8_t* iv, const uint8_t* ks) {
  sliced::cbc_decrypt_n(in, out, n, iv, ks);
}

__attribute__((noinline)) void cfb_decode_n_neon(const uint8_t* in, uint8_t* out, size_t len,
                                                 uint8_t* iv, const uint8_t* ks) {
  sliced::cfb_decrypt_n(in, out, len, iv, ks);
}

}  // namespace
}  // namespace saferplus::core::neon

namespace saferplus::core {

const Implementation kNeon = {"neon",
                              true,
                              neon::encode_neon,
                              neon::decode_neon,
                              neon::encode_n_neon,
                              neon::decode_n_neon,
                              neon::cbc_decode_n_neon,
                              neon::cfb_decode_n_neon,
                              neon::expand_key_neon};

}  // namespace saferplus::core
