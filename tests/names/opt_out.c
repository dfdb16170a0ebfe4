// SPDX-License-Identifier: ISC
/* With SAFERPLUS_NO_SHORT_NAMES, the C headers leave e, l and ir to the
 * including file, which here defines all three for its own use. */
#define SAFERPLUS_NO_SHORT_NAMES
#include <math.h>

#include "saferplus.h"
#include "saferplus_bluetooth.h"
#include "saferplus_implementation.h"
#include "saferplus_modes.h"

const double e = 2.718281828459045;
static int l(int x) {
  return x + 1;
}
static const int ir = SAFERPLUS_BLOCK_SIZE;

int saferplus_names_opt_out(void);
int saferplus_names_opt_out(void) {
  return l(ir) + (int)e;
}
