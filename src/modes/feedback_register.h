// SPDX-License-Identifier: ISC
// The 16-byte feedback register of the 8-bit modes: each data byte moves it
// left by one byte and appends one byte at the end.
#ifndef SAFERPLUS_MODES_FEEDBACK_REGISTER_H
#define SAFERPLUS_MODES_FEEDBACK_REGISTER_H

#include <stdint.h>

namespace saferplus::modes {

inline void shift_in(uint8_t* reg, uint8_t byte) {
  for (unsigned i = 0; i < 15; ++i) reg[i] = reg[i + 1];
  reg[15] = byte;
}

// The register for a run of bytes: a 32-byte window whose current 16 bytes
// start at `at`. Appending a byte writes it after them and moves on by one;
// only when the window is used up are its last 16 bytes moved to the front,
// so a byte costs one store instead of a 15-byte shift.
struct SlidingRegister {
  uint8_t window[32];
  unsigned at;

  void load(const uint8_t* iv) {
    for (unsigned i = 0; i < 16; ++i) window[i] = iv[i];
    at = 0;
  }
  const uint8_t* current() const { return window + at; }
  void append(uint8_t byte) {
    window[at + 16] = byte;
    if (++at == 16) {
      for (unsigned i = 0; i < 16; ++i) window[i] = window[16 + i];
      at = 0;
    }
  }
  void store(uint8_t* iv) const {
    for (unsigned i = 0; i < 16; ++i) iv[i] = window[at + i];
  }
};

}  // namespace saferplus::modes

#endif
