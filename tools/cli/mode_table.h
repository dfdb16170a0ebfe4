// The modes `saferplus encrypt|decrypt` offers, by the name --mode takes.
// A new mode is a row here, a Mode value, and its Transform in
// transform.cpp; the usage text, the checks of --iv and --no-padding and
// the self-test list follow from the row.
#ifndef SAFERPLUS_TOOLS_MODE_TABLE_H
#define SAFERPLUS_TOOLS_MODE_TABLE_H

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "transform.h"

namespace cli {

struct ModeInfo {
  std::string_view name;  // as --mode takes it
  Mode mode;
  bool blocks;   // whole 16-byte blocks, PKCS#7 padded unless --no-padding
  bool uses_iv;  // --iv required (else refused)
  bool sealed;   // authenticated: a sealed frame with a nonce (sealed_frame.h)
};

inline constexpr ModeInfo kModes[] = {
    {"ecb", Mode::kEcb, true, false, false},       {"cbc", Mode::kCbc, true, true, false},
    {"cfb", Mode::kCfb, false, true, false},       {"ofb", Mode::kOfb, false, true, false},
    {"ctr", Mode::kCtr, false, true, false},       {"cfb128", Mode::kCfb128, false, true, false},
    {"ofb128", Mode::kOfb128, false, true, false}, {"eax", Mode::kEax, false, false, true},
    {"gcm", Mode::kGcm, false, false, true},
};

inline const ModeInfo* find_mode(std::string_view name) {
  for (const ModeInfo& m : kModes) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

inline const ModeInfo& mode_info(Mode mode) {
  for (const ModeInfo& m : kModes) {
    if (m.mode == mode) return m;
  }
  return kModes[0];
}

// The names in table order: mode_names("|", "|") gives "ecb|cbc|...|gcm",
// mode_names(", ", " or ") "ecb, cbc, ... or gcm".
inline std::string mode_names(std::string_view separator, std::string_view last) {
  std::string s;
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    if (i > 0) s += i + 1 == std::size(kModes) ? last : separator;
    s += kModes[i].name;
  }
  return s;
}

}  // namespace cli

#endif
