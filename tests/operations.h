// Every data operation of the C interface behind one call shape, so that a
// test can run a property over all of them: (in, out, len, iv, ks). The
// block operations take len = 16 and ignore it; ECB ignores iv.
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
  bool stream;  // any length, iv updated; otherwise one 16-byte block
};

inline const Operation kAll[] = {
    {"ecbencode", [](auto in, auto out, auto, auto, auto ks) { return safer_ecbencode(in, out, ks); },
     false},
    {"ecbdecode", [](auto in, auto out, auto, auto, auto ks) { return safer_ecbdecode(in, out, ks); },
     false},
    {"cbcencode",
     [](auto in, auto out, auto, auto iv, auto ks) { return safer_cbcencode(in, out, iv, ks); },
     false},
    {"cbcdecode",
     [](auto in, auto out, auto, auto iv, auto ks) { return safer_cbcdecode(in, out, iv, ks); },
     false},
    {"cfbencode", safer_cfbencode, true},
    {"cfbdecode", safer_cfbdecode, true},
    {"ofbencode", safer_ofbencode, true},
    {"ofbdecode", safer_ofbdecode, true},
};

}  // namespace ops

#endif
