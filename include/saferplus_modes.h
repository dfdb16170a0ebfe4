/* SPDX-License-Identifier: ISC */
/*
 * saferplus_modes.h - the general block-cipher modes over SAFER+: counter
 * mode (CTR), 128-bit CFB and OFB, the CMAC message authentication code,
 * and authenticated encryption with associated data, EAX and GCM.
 *
 * These are the standard constructions for any 128-bit block cipher (NIST
 * SP 800-38A for CTR, CFB-128 and OFB-128, SP 800-38B for CMAC, SP 800-38D
 * for GCM, and EAX as defined by Bellare, Rogaway and Wagner), run over
 * SAFER+ in the byte order of saferplus.h: a block handed to the cipher is
 * the 16 bytes as they lie in memory.
 *
 * For new data, use EAX or GCM: CTR, CFB and OFB give secrecy only, and an
 * attacker may change their ciphertext undetected. Never use one nonce (or
 * one initial counter block) twice with the same key: with CTR, OFB, EAX
 * and GCM that reveals the XOR of the two plaintexts, and with GCM it also
 * gives away the authentication key.
 *
 * Conventions (those of the bulk functions of saferplus.h):
 *   - the key-schedule record (from safer_init) comes last;
 *   - every function returns 0, or -1 with nothing written (neither output
 *     nor state) for an invalid record, an invalid or finished state, or a
 *     length out of range; a tag that does not verify is also -1, and the
 *     one-shot decryptions then leave zeros in the output;
 *   - lengths are size_t; a length of 0 is valid and touches no data;
 *   - out may be in (in place) or must not overlap it at all;
 *   - no function allocates, and all are reentrant: a state carries one
 *     stream or message, and one state must not be used by two threads at
 *     once;
 *   - no buffer needs alignment except the states, which have the
 *     alignment of their types (the GCM state 16 bytes; a misaligned one is
 *     refused).
 *
 * States are small caller-owned structs of fixed size, opaque: set them up
 * with the init function, and call the wipe function when done (they hold
 * keystream, subkeys or the GCM hash key, which are secret; the mode
 * functions wipe their own stack copies). A state that was wiped, finished
 * or never set up (all zeros, say) is refused with -1. A CMAC, EAX or GCM
 * state takes only the record it was set up with: every call after init
 * checks the record against the subkeys or hash key the state holds, by
 * encrypting the zero block once more (GCM: and hashing one block), and
 * refuses another key's record. That check is the cost of one block per
 * call, which matters only for calls of a few bytes.
 *
 * Timing: as for the cipher itself (see saferplus.h); the mode code adds no
 * branch or memory access that depends on key, data or tags, but for the
 * answer whether a record is a state's own, which the call returns anyway.
 * Tags are compared in constant time.
 */
#ifndef SAFERPLUS_MODES_H
#define SAFERPLUS_MODES_H

#include <stddef.h>
#include <stdint.h>

/* The cipher's declarations, without its short names e, l and ir (see
 * saferplus.h): a file that wants those includes saferplus.h itself. */
#define SAFERPLUS_INTERNAL_NO_SHORT_NAMES
#include "saferplus.h"
#undef SAFERPLUS_INTERNAL_NO_SHORT_NAMES

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CTR, CFB-128 and OFB-128: streams in pieces of any length ---- */

/* CTR: the 16-byte counter block is encrypted to give each 16 bytes of
 * keystream, then incremented as one 128-bit big-endian integer over its
 * bytes as given (wrapping modulo 2^128). Encryption and decryption are the
 * same operation. A stream may be processed in pieces of any size: the
 * state keeps the unused rest of the last keystream block. */
typedef struct saferplus_ctr_state {
  uint64_t opaque[6];
} saferplus_ctr_state;

/* CFB-128 (full-block cipher feedback) and OFB-128 (full-block output
 * feedback), iv the 16-byte initialisation vector; in pieces of any size. */
typedef struct saferplus_cfb128_state {
  uint64_t opaque[4];
} saferplus_cfb128_state;
typedef struct saferplus_ofb128_state {
  uint64_t opaque[4];
} saferplus_ofb128_state;

/* Sets up st from the first counter block or the IV (16 bytes, only read).
 * Returns 0. */
SAFERPLUS_API int32_t saferplus_ctr_init(saferplus_ctr_state* st, const uint8_t counter[16]);
SAFERPLUS_API int32_t saferplus_cfb128_init(saferplus_cfb128_state* st, const uint8_t iv[16]);
SAFERPLUS_API int32_t saferplus_ofb128_init(saferplus_ofb128_state* st, const uint8_t iv[16]);

/* Processes len bytes of the stream from in to out and advances st. CTR and
 * OFB-128 encrypt and decrypt alike; CFB-128 has one function each way.
 * The independent blocks of CTR and of CFB-128 decryption are encrypted
 * several at a time where the CPU allows. */
SAFERPLUS_API int32_t saferplus_ctr_crypt(saferplus_ctr_state* st, const uint8_t* in, uint8_t* out,
                                          size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cfb128_encrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                               uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cfb128_decrypt(saferplus_cfb128_state* st, const uint8_t* in,
                                               uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_ofb128_crypt(saferplus_ofb128_state* st, const uint8_t* in,
                                             uint8_t* out, size_t len, const uint8_t* ks);

/* Zero the state: it is refused until set up again. */
SAFERPLUS_API void saferplus_ctr_wipe(saferplus_ctr_state* st);
SAFERPLUS_API void saferplus_cfb128_wipe(saferplus_cfb128_state* st);
SAFERPLUS_API void saferplus_ofb128_wipe(saferplus_ofb128_state* st);

/* ---- CMAC ---- */

/* CMAC (OMAC1): subkeys from the encrypted zero block by doubling in
 * GF(2^128) (reduction constant 0x87); tags of tag_len = 4..16 bytes, the
 * first tag_len bytes of the full tag. */
#define SAFERPLUS_CMAC_MIN_TAG 4
#define SAFERPLUS_CMAC_MAX_TAG 16

typedef struct saferplus_cmac_state {
  uint64_t opaque[12];
} saferplus_cmac_state;

/* Incremental: init, any number of updates (any lengths), then final (which
 * writes the tag) or verify (which compares it in constant time: 0 when it
 * matches, -1 when not). Both end the state: it is wiped and refused from
 * then on, until the next init. A tag_len out of 4..16 is -1 with nothing
 * written and the state kept.
 *
 * verify and saferplus_cmac_check compare the first tag_len bytes of the
 * tag, so tag_len must be the length the verifier fixes (16, or the shorter
 * length its protocol names), never the length of the tag received: passed
 * through from the sender, a 4-byte tag would be a 32-bit check. */
SAFERPLUS_API int32_t saferplus_cmac_init(saferplus_cmac_state* st, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cmac_update(saferplus_cmac_state* st, const uint8_t* data,
                                            size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cmac_final(saferplus_cmac_state* st, uint8_t* tag, size_t tag_len,
                                           const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cmac_verify(saferplus_cmac_state* st, const uint8_t* tag,
                                            size_t tag_len, const uint8_t* ks);
SAFERPLUS_API void saferplus_cmac_wipe(saferplus_cmac_state* st);

/* One-shot: the tag of len bytes at data; or 0 if tag (tag_len bytes, the
 * caller's fixed length, see above) is that tag, -1 if not. */
SAFERPLUS_API int32_t saferplus_cmac(const uint8_t* data, size_t len, uint8_t* tag, size_t tag_len,
                                     const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_cmac_check(const uint8_t* data, size_t len, const uint8_t* tag,
                                           size_t tag_len, const uint8_t* ks);

/* ---- Authenticated encryption: EAX and GCM ---- */

/* Both encrypt a message and authenticate it together with associated data
 * (AAD: authenticated, not encrypted) under a nonce, and give a tag of
 * tag_len bytes (the first tag_len bytes of the full 16-byte tag).
 *
 *   EAX: nonces of any length (0 included); tags of 1..16 bytes are valid
 *        EAX, this library takes 12..16 for both modes.
 *   GCM: nonces of 1 byte or more (12 bytes is the recommended length and
 *        the fast path; others are hashed to the initial counter); at most
 *        2^36 - 32 bytes of message per nonce; tags of 12..16 bytes.
 *
 * One-shot: seal writes len bytes of ciphertext to out and the tag to tag.
 * open reads each byte of in (the ciphertext) once, into a buffer of its
 * own, and both authenticates and decrypts that copy into out; then it
 * compares the tag over aad and the ciphertext with tag in constant time.
 * On a bad tag it returns -1 and out holds zeros (in place: where the
 * ciphertext was): no plaintext is ever released for a forged message, and
 * an input changed during the call (by another thread or process) is never
 * decrypted and accepted. What out holds before open returns is not
 * defined. out may be in; tag overlaps neither.
 */
#define SAFERPLUS_AEAD_MIN_TAG 12
#define SAFERPLUS_AEAD_MAX_TAG 16

SAFERPLUS_API int32_t saferplus_eax_seal(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                         size_t aad_len, const uint8_t* in, uint8_t* out,
                                         size_t len, uint8_t* tag, size_t tag_len,
                                         const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_open(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                         size_t aad_len, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* tag, size_t tag_len,
                                         const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_seal(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                         size_t aad_len, const uint8_t* in, uint8_t* out,
                                         size_t len, uint8_t* tag, size_t tag_len,
                                         const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_open(const uint8_t* nonce, size_t nonce_len, const uint8_t* aad,
                                         size_t aad_len, const uint8_t* in, uint8_t* out,
                                         size_t len, const uint8_t* tag, size_t tag_len,
                                         const uint8_t* ks);

/* Incremental: init with the nonce; then the AAD in any number of aad calls;
 * then the message in any number of encrypt calls or of decrypt calls (one
 * direction per state; AAD after the first message byte is refused); then
 * final (encryption: writes the tag) or verify (decryption: 0 if tag is the
 * right one, compared in constant time, -1 if not). final and verify end
 * the state (wiped, refused from then on); with a tag_len out of range they
 * return -1 and keep it. A state with AAD only (no message) may end either
 * way; an encrypt or decrypt call of no bytes leaves the state as it was,
 * direction open and AAD still taken.
 *
 * Incremental decryption writes plaintext before the tag is known: do not
 * use, show, store or act on any of it until verify has returned 0, and
 * discard all of it when verify returns -1. Where that cannot be assured,
 * use the one-shot open. */
typedef struct saferplus_eax_state {
  uint64_t opaque[24];
} saferplus_eax_state;

#if defined(__cplusplus) && __cplusplus >= 201103L
#define SAFERPLUS_ALIGN16 alignas(16)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SAFERPLUS_ALIGN16 _Alignas(16)
#else
#define SAFERPLUS_ALIGN16 __attribute__((aligned(16)))
#endif

typedef struct saferplus_gcm_state {
  SAFERPLUS_ALIGN16 uint64_t opaque[56];
} saferplus_gcm_state;

SAFERPLUS_API int32_t saferplus_eax_init(saferplus_eax_state* st, const uint8_t* nonce,
                                         size_t nonce_len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_aad(saferplus_eax_state* st, const uint8_t* aad, size_t len,
                                        const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_encrypt(saferplus_eax_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_decrypt(saferplus_eax_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_final(saferplus_eax_state* st, uint8_t* tag, size_t tag_len,
                                          const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_eax_verify(saferplus_eax_state* st, const uint8_t* tag,
                                           size_t tag_len, const uint8_t* ks);
SAFERPLUS_API void saferplus_eax_wipe(saferplus_eax_state* st);

SAFERPLUS_API int32_t saferplus_gcm_init(saferplus_gcm_state* st, const uint8_t* nonce,
                                         size_t nonce_len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_aad(saferplus_gcm_state* st, const uint8_t* aad, size_t len,
                                        const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_encrypt(saferplus_gcm_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_decrypt(saferplus_gcm_state* st, const uint8_t* in,
                                            uint8_t* out, size_t len, const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_final(saferplus_gcm_state* st, uint8_t* tag, size_t tag_len,
                                          const uint8_t* ks);
SAFERPLUS_API int32_t saferplus_gcm_verify(saferplus_gcm_state* st, const uint8_t* tag,
                                           size_t tag_len, const uint8_t* ks);
SAFERPLUS_API void saferplus_gcm_wipe(saferplus_gcm_state* st);

#ifdef __cplusplus
}
#endif

#endif /* SAFERPLUS_MODES_H */
