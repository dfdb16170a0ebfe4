/* SPDX-License-Identifier: ISC */
/*
 * saferplus.h - the SAFER+ block cipher and its ECB, CBC, CFB-8 and OFB-8 modes.
 *
 * SAFER+ works on 16-byte blocks with 16-, 24- or 32-byte keys (8, 12 or 16
 * rounds). Every function here is a plain C function over caller-owned byte
 * buffers: the library allocates nothing, keeps nothing between calls, reads
 * no environment and writes no log.
 *
 * Byte order
 *   Keys and blocks cross this interface in the byte order of the published
 *   SAFER+ submission test vectors: the cipher starts from the LAST byte of a
 *   key or block, and output blocks are reversed again on the way out. With
 *   that order, for example (hex):
 *     key 78ae8da840f61247136ec75a68a71cae
 *     in  45d77c9a652c7eaaaf3b87bcfd794825
 *     out 388e5d6b3c64c75299b494cb9f933299
 *   Libraries and protocols that use the opposite order (Bluetooth among
 *   them) list the all-zero key and block as giving
 *   158ffe43352085e8a5ec7a88e1ff2ba8; here the same computation reads
 *   a82bffe1887aeca5e885203543fe8f15, each value byte-reversed.
 *
 * Key-schedule record
 *   529 bytes owned by the caller: 33 subkeys of 16 bytes (subkey n at byte
 *   16*(n-1)), then the key length in bytes at offset 528. It holds no
 *   pointers, so it may be copied or stored as plain bytes. It is key
 *   material: wipe it when done.
 *
 * Results
 *   safer_init returns 1 for a supported key length; every other operation
 *   returns 0. An unsupported key length or a record whose length byte is not
 *   16, 24 or 32 is refused (0 from safer_init, -1 from the others) with
 *   nothing written, so a separate output buffer never receives plaintext
 *   passed through as if it were encrypted. In place (out == in), though,
 *   "nothing written" means the buffer still holds its plaintext: a caller
 *   that encrypts in place must check the result before it treats the
 *   buffer as ciphertext.
 *
 * Threads
 *   Every operation is reentrant: working blocks live in the call's own
 *   locals, never in module-level storage, so any calls may overlap on any
 *   threads, calls of the same operation and calls sharing one record
 *   included. A record must not be used while safer_init is filling it, and
 *   one feedback register (iv) carries one stream.
 *
 * Overlap
 *   An output buffer is either exactly its input buffer (in place) or does
 *   not overlap it at all; a partial overlap (out = in + 1, in + 16, ...) is
 *   not supported. The feedback register iv overlaps neither data buffer,
 *   except that one-block CBC allows out == iv. The key may lie inside the
 *   record's own buffer.
 *
 * Alignment: none is required of any buffer.
 * Timing: constant-time on x86-64 with SSSE3 or better and on ARM with NEON
 * (blocks, modes, key setup, ir and the Bluetooth functions); the portable
 * implementation's table lookups depend on key and data (see docs/design.md).
 */
#ifndef SAFERPLUS_H
#define SAFERPLUS_H

#include <stdint.h>

#if defined(SAFERPLUS_STATIC_DEFINE)
#define SAFERPLUS_API
#elif defined(_WIN32)
#if defined(SAFERPLUS_BUILDING)
#define SAFERPLUS_API __declspec(dllexport)
#else
#define SAFERPLUS_API __declspec(dllimport)
#endif
#else
#define SAFERPLUS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes in bytes. */
#define SAFERPLUS_BLOCK_SIZE 16
#define SAFERPLUS_KEY_SIZE_128 16
#define SAFERPLUS_KEY_SIZE_192 24
#define SAFERPLUS_KEY_SIZE_256 32
#define SAFERPLUS_KEY_SCHEDULE_SIZE 529
/* Offset of the key-length byte inside the record. */
#define SAFERPLUS_KEY_LENGTH_OFFSET 528

/* The key-schedule record as a type, for callers that want one. Any
 * 529-byte buffer will do: the functions take plain byte pointers. */
typedef struct safer_key_schedule {
  uint8_t bytes[SAFERPLUS_KEY_SCHEDULE_SIZE];
} safer_key_schedule;

/* Expands a key of keylen bytes (16, 24 or 32) into the record ks.
 *
 * Writes subkeys 1 .. keylen+1 and byte 528; the rest of the record (bytes
 * 272..527 for a 16-byte key, 400..527 for a 24-byte key) keeps its old
 * content. The key may lie inside ks: it is read in full before ks is
 * written. The working copy of the key is wiped before return.
 *
 * Returns 1. Any other keylen (0, negative, 20, 33, ...) returns 0, reads no
 * key byte and writes nothing. */
SAFERPLUS_API int32_t safer_init(const uint8_t* key, int32_t keylen, uint8_t* ks);

/* Encrypts (encode) or decrypts (decode) one 16-byte block.
 * out may be in. Returns 0; -1 for an invalid record, out untouched. */
SAFERPLUS_API int32_t safer_ecbencode(const uint8_t* in, uint8_t* out, const uint8_t* ks);
SAFERPLUS_API int32_t safer_ecbdecode(const uint8_t* in, uint8_t* out, const uint8_t* ks);

/* One CBC block: encode gives out = E(in XOR iv), decode gives
 * out = D(in) XOR iv. The iv is only read; chaining is the caller's: pass the
 * previous ciphertext block as the next iv. out may be in or iv (a caller
 * decrypting in place saves the ciphertext first: it is the next iv).
 * Returns 0; -1 for an invalid record, out untouched. */
SAFERPLUS_API int32_t safer_cbcencode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                      const uint8_t* ks);
SAFERPLUS_API int32_t safer_cbcdecode(const uint8_t* in, uint8_t* out, const uint8_t* iv,
                                      const uint8_t* ks);

/* 8-bit CFB and OFB over len bytes. iv is the 16-byte feedback register,
 * updated in place, so a stream may be processed in pieces of any size. For
 * each byte the register is encrypted; byte 0 of the result is the keystream
 * byte; the register moves left by one byte and takes the ciphertext byte
 * (CFB) or the keystream byte (OFB) at its end. safer_ofbencode and
 * safer_ofbdecode are the same operation.
 *
 * out may be in (see Overlap); neither overlaps iv. len = 0 reads and
 * writes nothing, iv included.
 * Returns 0; -1 for an invalid record, with out and iv untouched. */
SAFERPLUS_API int32_t safer_cfbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                      const uint8_t* ks);
SAFERPLUS_API int32_t safer_cfbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                      const uint8_t* ks);
SAFERPLUS_API int32_t safer_ofbencode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                      const uint8_t* ks);
SAFERPLUS_API int32_t safer_ofbdecode(const uint8_t* in, uint8_t* out, uint32_t len, uint8_t* iv,
                                      const uint8_t* ks);

/* Bulk extensions: the same operations over many blocks or bytes in one
 * call, with the same conventions (record last; 0, or -1 for an invalid
 * record with nothing written). out may be in in all of them (see Overlap).
 * A count of 0 reads and writes nothing, iv included.
 *
 * saferplus_ecbencode_n / _ecbdecode_n: nblocks independent blocks.
 * saferplus_cbcencode_n / _cbcdecode_n: CBC chained over nblocks from iv;
 *   iv is updated in place to the last ciphertext block, so a message can
 *   be processed in pieces (iv overlaps neither in nor out).
 * saferplus_cfbencode_n / _cfbdecode_n / _ofbencode_n: the same results and
 *   final register as safer_cfbencode, safer_cfbdecode and safer_ofbencode.
 *
 * Independent blocks (ECB both ways, CBC and CFB-8 decryption) are
 * processed several at a time where the CPU allows. */
SAFERPLUS_API int32_t saferplus_ecbencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                            const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_ecbdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                            const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cbcencode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                            uint8_t* iv, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cbcdecode_n(const uint8_t* in, uint8_t* out, uint32_t nblocks,
                                            uint8_t* iv, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cfbencode_n(const uint8_t* in, uint8_t* out, uint32_t len,
                                            uint8_t* iv, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cfbdecode_n(const uint8_t* in, uint8_t* out, uint32_t len,
                                            uint8_t* iv, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_ofbencode_n(const uint8_t* in, uint8_t* out, uint32_t len,
                                            uint8_t* iv, const uint8_t* ks);

#ifdef __cplusplus
}
#endif

#endif /* SAFERPLUS_H */

/* The short names e, l and ir, outside the guard above: saferplus.hpp and
 * the other saferplus_*.h headers include this one without them, so that
 * only a file that includes saferplus.h itself gets them, in whatever order
 * it includes the others. Define SAFERPLUS_NO_SHORT_NAMES before including
 * saferplus.h to leave them out there too (the library still exports them;
 * declare them yourself where you need them). */
#if !defined(SAFERPLUS_NO_SHORT_NAMES) && !defined(SAFERPLUS_INTERNAL_NO_SHORT_NAMES) && \
    !defined(SAFERPLUS_H_SHORT_NAMES)
#define SAFERPLUS_H_SHORT_NAMES

#ifdef __cplusplus
extern "C" {
#endif

/* e[i] = 45^i mod 257 for i = 0..255, with 256 (at i = 128) stored as 0.
 * Constant data, valid from load on. */
SAFERPLUS_API extern const uint8_t e[256];

/* l[x] = the i with e[i] = x, for x = 0..255, repeated at 256..511 so that a
 * sum of two bytes or a difference raised by 256 indexes it directly.
 * Constant data, valid from load on. */
SAFERPLUS_API extern const uint8_t l[512];

/* The inverse round on a 16-byte state in the cipher's internal byte order,
 * with the 32-byte key pair at keypair (the round's two subkeys, as stored
 * in the record). Undoes one forward round exactly. */
SAFERPLUS_API void ir(uint8_t* state, const uint8_t* keypair);

#ifdef __cplusplus
}
#endif

#endif /* SAFERPLUS_H_SHORT_NAMES */
