// SPDX-License-Identifier: ISC
/* A file that includes saferplus.h after the other headers still gets the
 * short names. */
#include "saferplus_bluetooth.h"
#include "saferplus_implementation.h"
#include "saferplus_modes.h"
/* (Another header's inclusion is not a reason to lose them.) */
#include "saferplus.h"

int saferplus_names_after_others(uint8_t* state, const uint8_t* keypair);
int saferplus_names_after_others(uint8_t* state, const uint8_t* keypair) {
  ir(state, keypair);
  return e[1] + l[45];
}
