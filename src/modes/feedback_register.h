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

}  // namespace saferplus::modes

#endif
