// SPDX-License-Identifier: ISC
// The exported view of the implementations: their names and properties,
// which one runs, and choosing another.
#include <stddef.h>
#include <stdint.h>

#include "implementation.h"
#include "saferplus_implementation.h"

namespace {

using saferplus::core::Implementation;

const Implementation* at(uint32_t index) {
  size_t count = 0;
  const Implementation* const* all = saferplus::core::implementations(&count);
  return index < count ? all[index] : nullptr;
}

}  // namespace

extern "C" uint32_t saferplus_implementation_count(void) {
  size_t count = 0;
  saferplus::core::implementations(&count);
  return static_cast<uint32_t>(count);
}

extern "C" const char* saferplus_implementation_name(uint32_t index) {
  const Implementation* impl = at(index);
  return impl != nullptr ? impl->name : nullptr;
}

extern "C" uint32_t saferplus_implementation_flags(uint32_t index) {
  const Implementation* impl = at(index);
  if (impl == nullptr) return 0;
  uint32_t flags = 0;
  if (saferplus::core::cpu_supports(*impl)) flags |= SAFERPLUS_IMPLEMENTATION_RUNS;
  if (impl->constant_time) {
    flags |= SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME;
    // Where the single-round slots are the portable round, ir and the
    // Bluetooth functions look up tables.
    if (impl->round != saferplus::core::round_portable)
      flags |= SAFERPLUS_IMPLEMENTATION_CONSTANT_TIME_ROUNDS;
  }
  return flags;
}

extern "C" uint32_t saferplus_implementation_active(void) {
  const Implementation* active = &saferplus::core::active_implementation();
  for (uint32_t i = 0; at(i) != nullptr; ++i) {
    if (at(i) == active) return i;
  }
  return 0;
}

extern "C" int32_t saferplus_implementation_use(uint32_t index) {
  const Implementation* impl = at(index);
  return impl != nullptr && saferplus::core::use_implementation(impl->name) ? 0 : -1;
}
