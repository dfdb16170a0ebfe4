// SPDX-License-Identifier: ISC
/* A program linked with the static library that has globals of its own
 * named e and l, as the library's exported tables are named: the linker
 * binds those names to the program's objects, and the library must still
 * encrypt right, block cipher and Bluetooth functions alike. Built with
 * HOST_DEFINES_E_ONLY, it has only an e of its own and reads the library's
 * l, which must then be the library's table.
 *
 * It declares the functions it calls itself: saferplus.h declares e and l
 * with other types. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

double e = 2.718281828459045;
#if defined(HOST_DEFINES_E_ONLY)
extern const uint8_t l[512];
#else
long l = 42;
#endif

int32_t safer_init(const uint8_t* key, int32_t keylen, uint8_t* ks);
int32_t safer_ecbencode(const uint8_t* in, uint8_t* out, const uint8_t* ks);
int32_t safer_ecbdecode(const uint8_t* in, uint8_t* out, const uint8_t* ks);
void ir(uint8_t* state, const uint8_t* keypair);
int32_t saferplus_bt_e1(const uint8_t key[16], const uint8_t rand[16], const uint8_t address[6],
                        uint8_t sres[4], uint8_t aco[12]);

static int failed;

static void hex(const char* text, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    sscanf(text + 2 * i, "%2x", &v);
    out[i] = (uint8_t)v;
  }
}

static void expect(const char* what, const uint8_t* got, const char* want_hex, size_t n) {
  uint8_t want[16];
  hex(want_hex, want, n);
  if (memcmp(got, want, n) != 0) {
    printf("FAIL %s:", what);
    for (size_t i = 0; i < n; ++i) printf(" %02x", got[i]);
    printf("\n");
    failed = 1;
  }
}

int main(void) {
  /* The published 128-bit submission vector, both ways. */
  uint8_t key[16], block[16], out[16], back[16], ks[529];
  hex("78ae8da840f61247136ec75a68a71cae", key, 16);
  hex("45d77c9a652c7eaaaf3b87bcfd794825", block, 16);
  safer_init(key, 16, ks);
  safer_ecbencode(block, out, ks);
  expect("ecb encode", out, "388e5d6b3c64c75299b494cb9f933299", 16);
  safer_ecbdecode(out, back, ks);
  expect("ecb decode", back, "45d77c9a652c7eaaaf3b87bcfd794825", 16);

  /* The exported inverse round (tests/data/ir.txt). */
  uint8_t pair[32], state[16];
  hex("000102030405060708090a0b0c0d0e0ffffefdfcfbfaf9f8f7f6f5f4f3f2f1f0", pair, 32);
  hex("00112233445566778899aabbccddeeff", state, 16);
  ir(state, pair);
  expect("ir", state, "5c9ea0beab12a39b5b95d71efdbbd03d", 16);

  /* E1 from the Bluetooth sample data (rounds through the round slot). */
  uint8_t bt_key[16], rand[16], address[6], sres[4], aco[12];
  hex("159dd9f43fc3d328efba0cd8a861fa57", bt_key, 16);
  hex("bc3f30689647c8d7c5a03ca80a91eceb", rand, 16);
  hex("7ca89b233c2d", address, 6);
  saferplus_bt_e1(bt_key, rand, address, sres, aco);
  expect("e1 sres", sres, "8d5205c5", 4);
  expect("e1 aco", aco, "3ed75df4abd9af638d144e94", 12);

#if defined(HOST_DEFINES_E_ONLY)
  if (l[0] != 128 || l[1] != 0 || l[45] != 1 || l[256 + 45] != 1) {
    printf("FAIL the library's l\n");
    failed = 1;
  }
#else
  if (l != 42) {
    printf("FAIL the program's l changed\n");
    failed = 1;
  }
#endif
  if (e != 2.718281828459045) {
    printf("FAIL the program's e changed\n");
    failed = 1;
  }
  if (!failed) printf("static tables host: all passed\n");
  return failed;
}
