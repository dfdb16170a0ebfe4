// SPDX-License-Identifier: ISC
/* Sets up a key and encrypts and decrypts one sample message in each of the
 * four modes, printing every step in hex. */
#include <stdio.h>
#include <string.h>

#include "saferplus.h"

static void print_hex(const char* label, const uint8_t* p, size_t n) {
  printf("  %-10s ", label);
  for (size_t i = 0; i < n; ++i) printf("%02x", p[i]);
  printf("\n");
}

/* The key schedule is key material. A memset just before it goes out of
 * use is a dead store the compiler may drop; stores through a volatile
 * pointer it must keep. */
static void wipe(void* p, size_t n) {
  volatile uint8_t* v = (volatile uint8_t*)p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

int main(void) {
  /* The 16-byte test key of the SAFER+ submission. */
  static const uint8_t key[16] = {0x78, 0xae, 0x8d, 0xa8, 0x40, 0xf6, 0x12, 0x47,
                                  0x13, 0x6e, 0xc7, 0x5a, 0x68, 0xa7, 0x1c, 0xae};
  static const uint8_t iv0[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  static const char message[] = "SAFER+ in all four modes: 48 bytes, three blocks";
  enum { kLength = sizeof message - 1, kBlocks = kLength / 16 };
  /* ECB and CBC take whole blocks: the message is three, all of it used in
   * every mode, as it says. */
  _Static_assert(sizeof message - 1 == 48, "the message is 48 bytes long, as it says");
  uint8_t ks[SAFERPLUS_KEY_SCHEDULE_SIZE];
  uint8_t cipher[kLength], plain[kLength], iv[16];
  int ok = 1;

  if (safer_init(key, 16, ks) != 1) return 1;
  printf("message:   \"%s\" (%d bytes)\n", message, (int)kLength);
  print_hex("key", key, 16);
  print_hex("iv", iv0, 16);

  printf("ECB\n");
  for (int b = 0; b < kBlocks; ++b) {
    safer_ecbencode((const uint8_t*)message + 16 * b, cipher + 16 * b, ks);
    safer_ecbdecode(cipher + 16 * b, plain + 16 * b, ks);
  }
  print_hex("cipher", cipher, kLength);
  ok &= memcmp(plain, message, kLength) == 0;

  printf("CBC\n");
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* chain = b == 0 ? iv0 : cipher + 16 * (b - 1);
    safer_cbcencode((const uint8_t*)message + 16 * b, cipher + 16 * b, chain, ks);
  }
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* chain = b == 0 ? iv0 : cipher + 16 * (b - 1);
    safer_cbcdecode(cipher + 16 * b, plain + 16 * b, chain, ks);
  }
  print_hex("cipher", cipher, kLength);
  ok &= memcmp(plain, message, kLength) == 0;

  printf("CFB-8\n");
  memcpy(iv, iv0, 16);
  safer_cfbencode((const uint8_t*)message, cipher, kLength, iv, ks);
  memcpy(iv, iv0, 16);
  safer_cfbdecode(cipher, plain, kLength, iv, ks);
  print_hex("cipher", cipher, kLength);
  ok &= memcmp(plain, message, kLength) == 0;

  printf("OFB-8\n");
  memcpy(iv, iv0, 16);
  safer_ofbencode((const uint8_t*)message, cipher, kLength, iv, ks);
  memcpy(iv, iv0, 16);
  safer_ofbdecode(cipher, plain, kLength, iv, ks);
  print_hex("cipher", cipher, kLength);
  ok &= memcmp(plain, message, kLength) == 0;

  wipe(ks, sizeof ks);
  printf("%s\n", ok ? "all four modes decrypt back to the message" : "MISMATCH");
  return ok ? 0 : 1;
}
