// SPDX-License-Identifier: ISC
// Buffers placed against an inaccessible page, so that touching one byte too
// far (or too early) crashes the test instead of passing unnoticed.
#ifndef SAFERPLUS_TESTS_GUARDED_BUFFER_H
#define SAFERPLUS_TESTS_GUARDED_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

class GuardedBuffer {
 public:
  enum class Side { kEnd, kStart };

  // n bytes that end exactly where an inaccessible page begins (kEnd), or
  // begin exactly where one ends (kStart). With n = 0 the pointer is the
  // guard page itself (kEnd): reading any byte through it crashes.
  GuardedBuffer(std::size_t n, Side side) : size_(n) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t body = (n + page_ - 1) / page_ * page_ + (n == 0 ? page_ : 0);
    length_ = body + 2 * page_;
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_, page_, PROT_NONE) != 0) std::abort();
    if (mprotect(base_ + page_ + body, page_, PROT_NONE) != 0) std::abort();
    data_ = side == Side::kEnd ? base_ + page_ + body - n : base_ + page_;
  }
  ~GuardedBuffer() { munmap(base_, length_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

  void fill(const std::uint8_t* src) {
    if (size_ != 0) std::memcpy(data_, src, size_);
  }

  // After this, a write to the buffer crashes too.
  void make_read_only() {
    if (mprotect(base_ + page_, length_ - 2 * page_, PROT_READ) != 0) std::abort();
  }

 private:
  std::size_t size_, page_, length_;
  std::uint8_t* base_;
  std::uint8_t* data_;
};

#endif
