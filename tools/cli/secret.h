// SPDX-License-Identifier: ISC
// Key material and data in the tool's memory, cleared in a way the
// optimiser must keep: wipe() for fixed buffers, and containers whose
// allocator clears every block it gives back (on destruction, on growth, on
// an exception's way out), so no copy outlives its use.
#ifndef SAFERPLUS_TOOLS_SECRET_H
#define SAFERPLUS_TOOLS_SECRET_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace cli {

// A memset before a free or a return is a dead store the compiler may drop.
// The empty asm statement takes the buffer's address and claims to read
// memory, so the stores have to happen.
inline void wipe(void* p, std::size_t n) {
  __builtin_memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of key, plaintext or keystream. Text (hex before parsing) is kept
// as bytes too: a std::string would keep a short one in its own storage,
// beyond the allocator's reach.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using SecretText = std::vector<char, WipingAllocator<char>>;

}  // namespace cli

#endif
