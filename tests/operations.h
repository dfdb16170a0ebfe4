// SPDX-License-Identifier: ISC
// Every data operation of the C interface behind one call shape, so that a
// test can run a property over all of them: (in, out, len, iv, ks). The
// one-block operations take len = 16 and ignore it, the bulk block
// operations take len / 16 blocks; ECB ignores iv.
#ifndef SAFERPLUS_TESTS_OPERATIONS_H
#define SAFERPLUS_TESTS_OPERATIONS_H

#include <cstdint>

#include "saferplus.h"

namespace ops {

using Call = int32_t (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t len,
                         std::uint8_t* iv, const std::uint8_t* ks);

struct Operation {
  const char* name;
  Call call;
  bool stream;      // any length; otherwise 16 bytes (one block)
  bool updates_iv;  // the register is written as well as read
};

inline const Operation kAll[] = {
    {"ecbencode",
     [](auto in, auto out, auto, auto, auto ks) { return safer_ecbencode(in, out, ks); }, false,
     false},
    {"ecbdecode",
     [](auto in, auto out, auto, auto, auto ks) { return safer_ecbdecode(in, out, ks); }, false,
     false},
    {"cbcencode",
     [](auto in, auto out, auto, auto iv, auto ks) { return safer_cbcencode(in, out, iv, ks); },
     false, false},
    {"cbcdecode",
     [](auto in, auto out, auto, auto iv, auto ks) { return safer_cbcdecode(in, out, iv, ks); },
     false, false},
    {"cfbencode", safer_cfbencode, true, true},
    {"cfbdecode", safer_cfbdecode, true, true},
    {"ofbencode", safer_ofbencode, true, true},
    {"ofbdecode", safer_ofbdecode, true, true},
    {"ecbencode_n",
     [](auto in, auto out, auto len, auto, auto ks) {
       return saferplus_ecbencode_n(in, out, len / 16, ks);
     },
     false, false},
    {"ecbdecode_n",
     [](auto in, auto out, auto len, auto, auto ks) {
       return saferplus_ecbdecode_n(in, out, len / 16, ks);
     },
     false, false},
    {"cbcencode_n",
     [](auto in, auto out, auto len, auto iv, auto ks) {
       return saferplus_cbcencode_n(in, out, len / 16, iv, ks);
     },
     false, true},
    {"cbcdecode_n",
     [](auto in, auto out, auto len, auto iv, auto ks) {
       return saferplus_cbcdecode_n(in, out, len / 16, iv, ks);
     },
     false, true},
    {"cfbencode_n", saferplus_cfbencode_n, true, true},
    {"cfbdecode_n", saferplus_cfbdecode_n, true, true},
    {"ofbencode_n", saferplus_ofbencode_n, true, true},
};

}  // namespace ops

#endif
