// SPDX-License-Identifier: ISC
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
#include <vector>

#include "transform.h"

namespace cli {

struct ModeInfo {
  std::string_view name;   // as --mode takes it, in any case
  std::string_view alias;  // another name it takes, or ""
  Mode mode;
  bool blocks;   // whole 16-byte blocks, PKCS#7 padded unless --no-padding
  bool uses_iv;  // --iv required (else refused)
  bool sealed;   // authenticated: a sealed frame with a nonce (sealed_frame.h)
};

// cfb and ofb are the 8-bit feedback modes, also under the names that say
// so (cfb8, ofb8): OpenSSL's cfb and ofb are the full-block ones, cfb128
// and ofb128 here.
inline constexpr ModeInfo kModes[] = {
    {"ecb", "", Mode::kEcb, true, false, false},
    {"cbc", "", Mode::kCbc, true, true, false},
    {"cfb", "cfb8", Mode::kCfb, false, true, false},
    {"ofb", "ofb8", Mode::kOfb, false, true, false},
    {"ctr", "", Mode::kCtr, false, true, false},
    {"cfb128", "", Mode::kCfb128, false, true, false},
    {"ofb128", "", Mode::kOfb128, false, true, false},
    {"eax", "", Mode::kEax, false, false, true},
    {"gcm", "", Mode::kGcm, false, false, true},
};

inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// By its name or alias, in any case ("GCM", "Cfb8").
inline const ModeInfo* find_mode(std::string_view name) {
  for (const ModeInfo& m : kModes) {
    if (same_name(name, m.name) || same_name(name, m.alias)) return &m;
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
// Only the modes for which keep(mode) holds, with their aliases if asked.
template <class Keep>
std::string mode_names(std::string_view separator, std::string_view last, Keep keep,
                       bool aliases = false) {
  std::vector<std::string_view> names;
  for (const ModeInfo& m : kModes) {
    if (!keep(m)) continue;
    names.push_back(m.name);
    if (aliases && !m.alias.empty()) names.push_back(m.alias);
  }
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += i + 1 == names.size() ? last : separator;
    s += names[i];
  }
  return s;
}

inline std::string mode_names(std::string_view separator, std::string_view last) {
  return mode_names(separator, last, [](const ModeInfo&) { return true; });
}

}  // namespace cli

#endif
