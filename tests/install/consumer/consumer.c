// SPDX-License-Identifier: ISC
/* Encrypts the 16-byte known answer of the SAFER+ submission with the
 * installed library; exit status 0 when the answer is right. */
#include <saferplus.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  static const uint8_t key[16] = {0x78, 0xae, 0x8d, 0xa8, 0x40, 0xf6, 0x12, 0x47,
                                  0x13, 0x6e, 0xc7, 0x5a, 0x68, 0xa7, 0x1c, 0xae};
  static const uint8_t in[16] = {0x45, 0xd7, 0x7c, 0x9a, 0x65, 0x2c, 0x7e, 0xaa,
                                 0xaf, 0x3b, 0x87, 0xbc, 0xfd, 0x79, 0x48, 0x25};
  static const uint8_t want[16] = {0x38, 0x8e, 0x5d, 0x6b, 0x3c, 0x64, 0xc7, 0x52,
                                   0x99, 0xb4, 0x94, 0xcb, 0x9f, 0x93, 0x32, 0x99};
  uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE], out[16];
  if (safer_init(key, 16, ks) != 1 || safer_ecbencode(in, out, ks) != 0) return 1;
  const int ok = memcmp(out, want, 16) == 0;
  printf("consumer: %s\n", ok ? "known answer ok" : "WRONG ANSWER");
  return ok ? 0 : 1;
}
