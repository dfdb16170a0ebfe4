// SPDX-License-Identifier: ISC
/* Prints the size and alignment of each mode state as the C compiler lays
 * it out, one "name size alignment" line each, for the Python package's
 * test of its own copy of those figures. */
#include <stdalign.h>
#include <stdio.h>

#include "saferplus_modes.h"

#define SHOW(name) \
  printf("%s %zu %zu\n", #name, sizeof(saferplus_##name##_state), alignof(saferplus_##name##_state))

int main(void) {
  SHOW(ctr);
  SHOW(cfb128);
  SHOW(ofb128);
  SHOW(cmac);
  SHOW(eax);
  SHOW(gcm);
  return 0;
}
