// SPDX-License-Identifier: ISC
/* The modes, Bluetooth and implementation headers declare none of e, l and
 * ir, with no macro defined: the including file may use the names. */
#include "saferplus_bluetooth.h"
#include "saferplus_implementation.h"
#include "saferplus_modes.h"

const double e = 2.718281828459045;
static int l(int x) {
  return x + 1;
}
static const int ir = SAFERPLUS_CMAC_MAX_TAG;

int saferplus_names_other_headers(void);
int saferplus_names_other_headers(void) {
  return l(ir) + (int)e;
}
