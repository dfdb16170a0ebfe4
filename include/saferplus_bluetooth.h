/* SPDX-License-Identifier: ISC */
/*
 * saferplus_bluetooth.h - the Bluetooth BR/EDR security functions built on
 * SAFER+: Ar, Ar', E1 (authentication), E21 and E22 (unit/combination and
 * initialisation keys) and E3 (encryption key).
 *
 * Byte order: every value here is a byte string in the order in which the
 * Bluetooth Core sample data lists it, the first listed byte at index 0.
 * That is the opposite of the byte order of saferplus.h:
 * saferplus_bt_ar(K, X) equals reversing K and X, encrypting with the
 * 16-byte key through safer_ecbencode, and reversing the result. So the
 * all-zero key and input give 158ffe43352085e8a5ec7a88e1ff2ba8 here.
 *
 * Every function returns 0 (E22 -1 for a PIN length it refuses) and writes
 * its outputs only at the end, so an output may be one of the inputs. Key
 * material and secret intermediates the computation keeps on the stack (key
 * registers, subkeys, offset keys, copies of the inputs, E1's and E3's
 * intermediate value, E3's ACO) are wiped before return. All are reentrant.
 */
#ifndef SAFERPLUS_BLUETOOTH_H
#define SAFERPLUS_BLUETOOTH_H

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

/* Ar: SAFER+ with the 16-byte key (8 rounds and the output transform). */
SAFERPLUS_API int32_t saferplus_bt_ar(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);

/* Ar': the same, but just before the third round the state is combined with
 * the input itself (XOR at positions 0, 3, 4, 7, 8, 11, 12, 15, addition
 * modulo 256 at the others). */
SAFERPLUS_API int32_t saferplus_bt_ar_prime(const uint8_t key[16], const uint8_t in[16],
                                            uint8_t out[16]);

/* E1, authentication: from the link key, the challenge RAND and the
 * claimant's BD_ADDR, the 4-byte SRES and the 12-byte ACO. */
SAFERPLUS_API int32_t saferplus_bt_e1(const uint8_t key[16], const uint8_t rand[16],
                                      const uint8_t address[6], uint8_t sres[4], uint8_t aco[12]);

/* E21, unit and combination keys: from RAND and BD_ADDR. */
SAFERPLUS_API int32_t saferplus_bt_e21(const uint8_t rand[16], const uint8_t address[6],
                                       uint8_t key_out[16]);

/* E22, the initialisation key: from RAND, a PIN of pin_len bytes (1 to 16)
 * and BD_ADDR. Any other pin_len returns -1, reads nothing and writes
 * nothing. */
SAFERPLUS_API int32_t saferplus_bt_e22(const uint8_t rand[16], const uint8_t* pin, uint32_t pin_len,
                                       const uint8_t address[6], uint8_t key_out[16]);

/* E3, the encryption key Kc: from the link key, EN_RAND and the 12-byte COF
 * (the ACO, or the master's address twice for a broadcast key). */
SAFERPLUS_API int32_t saferplus_bt_e3(const uint8_t key[16], const uint8_t rand[16],
                                      const uint8_t cof[12], uint8_t kc_out[16]);

/*
 * Ar, Ar', E1, E21 and E22 over n independent inputs in one call, each lane with
 * its own key: for audits and test suites that evaluate many keys, PINs or
 * challenges at a time. Every array holds its n values one after another,
 * each of the size the one-at-a-time function takes (key, rand, in, out and
 * key_out 16 bytes a lane, address 6, sres 4, aco 12, pin 16 of which the
 * lane's first pin_len[i] are read). Lane i's results equal the
 * one-at-a-time function's on lane i's inputs, whatever n.
 *
 * n = 0 does nothing and returns 0. An output array may be the very array
 * of an input of the same size (lane i's result over lane i's input); no
 * other overlap is allowed. Every function returns 0, except that
 * saferplus_bt_e22_n returns -1, having read no PIN and written nothing,
 * when any pin_len[i] is outside 1 to 16. Secrets left on the stack are
 * wiped as in the one-at-a-time functions. All are reentrant.
 */
SAFERPLUS_API int32_t saferplus_bt_ar_n(const uint8_t* key, const uint8_t* in, uint8_t* out,
                                        size_t n);
SAFERPLUS_API int32_t saferplus_bt_ar_prime_n(const uint8_t* key, const uint8_t* in, uint8_t* out,
                                              size_t n);
SAFERPLUS_API int32_t saferplus_bt_e1_n(const uint8_t* key, const uint8_t* rand,
                                        const uint8_t* address, uint8_t* sres, uint8_t* aco,
                                        size_t n);
SAFERPLUS_API int32_t saferplus_bt_e21_n(const uint8_t* rand, const uint8_t* address,
                                         uint8_t* key_out, size_t n);
SAFERPLUS_API int32_t saferplus_bt_e22_n(const uint8_t* rand, const uint8_t* pin,
                                         const uint32_t* pin_len, const uint8_t* address,
                                         uint8_t* key_out, size_t n);

#ifdef __cplusplus
}
#endif

#endif /* SAFERPLUS_BLUETOOTH_H */
