// SPDX-License-Identifier: ISC
/* Calls one operation of the library COUNT times, for counting instructions
 * per call: run it with COUNT = N and 3N under a counter, and the difference
 * divided by 2N is the cost of one call, start-up and exit cancelled out.
 *
 * usage: op_driver OPERATION KEY_LENGTH COUNT
 *   OPERATION: init ecbencode ecbdecode cbcencode cbcdecode cfbencode
 *              cfbdecode ofbencode (one data byte per call for the last
 *              three), or a bulk function, called once over COUNT blocks
 *              (ecbencode_n ecbdecode_n cbcencode_n cbcdecode_n) or COUNT
 *              bytes (cfbencode_n cfbdecode_n ofbencode_n), so that the same
 *              difference gives the cost per block or byte; or a Bluetooth
 *              function (ar arprime e1 e21 e22 e3; KEY_LENGTH is ignored,
 *              E22 takes a 4-digit PIN), each call's output its next input */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "saferplus.h"
#include "saferplus_bluetooth.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s OPERATION KEY_LENGTH COUNT\n", argv[0]);
    return 2;
  }
  const char* op = argv[1];
  const int32_t keylen = (int32_t)atoi(argv[2]);
  const long count = atol(argv[3]);
  uint8_t key[32], ks[SAFERPLUS_KEY_SCHEDULE_SIZE], block[16], iv[16];
  for (int i = 0; i < 32; ++i) key[i] = (uint8_t)(i * 7 + 1);
  memset(block, 0x5a, sizeof block);
  memset(iv, 0xa5, sizeof iv);
  if (safer_init(key, keylen, ks) != 1) return 2;

  if (strcmp(op, "init") == 0) {
    for (long i = 0; i < count; ++i) safer_init(key, keylen, ks);
  } else if (strcmp(op, "ecbencode") == 0) {
    for (long i = 0; i < count; ++i) safer_ecbencode(block, block, ks);
  } else if (strcmp(op, "ecbdecode") == 0) {
    for (long i = 0; i < count; ++i) safer_ecbdecode(block, block, ks);
  } else if (strcmp(op, "cbcencode") == 0) {
    for (long i = 0; i < count; ++i) safer_cbcencode(block, block, iv, ks);
  } else if (strcmp(op, "cbcdecode") == 0) {
    for (long i = 0; i < count; ++i) safer_cbcdecode(block, block, iv, ks);
  } else if (strcmp(op, "cfbencode") == 0) {
    for (long i = 0; i < count; ++i) safer_cfbencode(block, block, 1, iv, ks);
  } else if (strcmp(op, "cfbdecode") == 0) {
    for (long i = 0; i < count; ++i) safer_cfbdecode(block, block, 1, iv, ks);
  } else if (strcmp(op, "ofbencode") == 0) {
    for (long i = 0; i < count; ++i) safer_ofbencode(block, block, 1, iv, ks);
  } else if (strcmp(op, "ar") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_ar(key, block, block);
  } else if (strcmp(op, "arprime") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_ar_prime(key, block, block);
  } else if (strcmp(op, "e1") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_e1(key, block, iv, block, block + 4);
  } else if (strcmp(op, "e21") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_e21(block, iv, block);
  } else if (strcmp(op, "e22") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_e22(block, iv, 4, iv + 4, block);
  } else if (strcmp(op, "e3") == 0) {
    for (long i = 0; i < count; ++i) saferplus_bt_e3(key, block, iv, block);
  } else {
    static const struct {
      const char* name;
      int32_t (*blocks)(const uint8_t*, uint8_t*, uint32_t, const uint8_t*);
      int32_t (*chained)(const uint8_t*, uint8_t*, uint32_t, uint8_t*, const uint8_t*);
      int bytes;
    } bulk[] = {
        {"ecbencode_n", saferplus_ecbencode_n, NULL, 0},
        {"ecbdecode_n", saferplus_ecbdecode_n, NULL, 0},
        {"cbcencode_n", NULL, saferplus_cbcencode_n, 0},
        {"cbcdecode_n", NULL, saferplus_cbcdecode_n, 0},
        {"cfbencode_n", NULL, saferplus_cfbencode_n, 1},
        {"cfbdecode_n", NULL, saferplus_cfbdecode_n, 1},
        {"ofbencode_n", NULL, saferplus_ofbencode_n, 1},
    };
    size_t i = 0;
    while (i < sizeof bulk / sizeof bulk[0] && strcmp(op, bulk[i].name) != 0) ++i;
    if (i == sizeof bulk / sizeof bulk[0]) {
      fprintf(stderr, "unknown operation %s\n", op);
      return 2;
    }
    const size_t size = (size_t)count * (bulk[i].bytes ? 1 : 16);
    uint8_t* data = calloc(size + 16, 1);
    if (data == NULL) return 2;
    if (bulk[i].blocks) {
      bulk[i].blocks(data, data, (uint32_t)count, ks);
    } else {
      bulk[i].chained(data, data, (uint32_t)count, iv, ks);
    }
    block[0] ^= data[size - 1];
    free(data);
  }
  printf("%02x\n", block[0] ^ ks[0]); /* keep the results live */
  return 0;
}
