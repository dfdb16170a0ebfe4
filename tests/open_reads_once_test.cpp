// SPDX-License-Identifier: ISC
// The one-shot EAX and GCM open read each byte of their input once. A
// writer that changes the ciphertext while open runs (another thread of a
// Java or Python host, a shared mapping) must not get its bytes decrypted
// and accepted: open gives 0 with the sealed plaintext, or -1 with zeros.
//
// The writer is made deterministic: the tag lies on a page that stays
// inaccessible until open first reads it, after all of the ciphertext has
// been hashed; the fault handler then changes a byte of the ciphertext, as
// the writer would, opens the page and lets the read go on. Code that reads
// the ciphertext a second time after the tag, to decrypt it, decrypts the
// changed byte and reports success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "saferplus.h"
#include "saferplus_modes.h"
#include "support.h"

namespace {

using support::Bytes;

// What the fault handler needs: the page it opens and the byte it changes.
std::uint8_t* volatile g_tag_page = nullptr;
std::size_t g_page_size = 0;
std::uint8_t* volatile g_changed = nullptr;
volatile sig_atomic_t g_faults = 0;
struct sigaction g_previous;

void on_fault(int, siginfo_t* info, void*) {
  auto* at = static_cast<std::uint8_t*>(info->si_addr);
  std::uint8_t* page = g_tag_page;
  if (page == nullptr || at < page || at >= page + g_page_size) {
    // Not ours: the access faults again, into the handler there was before
    // (a crash, normally).
    sigaction(SIGSEGV, &g_previous, nullptr);
    return;
  }
  const int saved = errno;
  *g_changed ^= 0x01;
  mprotect(page, g_page_size, PROT_READ);
  g_faults = g_faults + 1;
  errno = saved;
}

class OneShotOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    g_page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* p =
        mmap(nullptr, g_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    page_ = static_cast<std::uint8_t*>(p);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &action, &g_previous), 0);
  }
  void TearDown() override {
    g_tag_page = nullptr;
    sigaction(SIGSEGV, &g_previous, nullptr);
    munmap(page_, g_page_size);
  }

  // The tag at the start of the page, which is then made inaccessible; the
  // handler will change *changed.
  const std::uint8_t* arm(const std::uint8_t* tag, std::uint8_t* changed) {
    mprotect(page_, g_page_size, PROT_READ | PROT_WRITE);
    std::memcpy(page_, tag, 16);
    g_changed = changed;
    g_faults = 0;
    g_tag_page = page_;
    mprotect(page_, g_page_size, PROT_NONE);
    return page_;
  }

  std::uint8_t* page_ = nullptr;
};

TEST_F(OneShotOpen, AnInputChangedDuringTheCallIsNeverDecryptedAndAccepted) {
  struct Mode {
    const char* name;
    decltype(&saferplus_gcm_seal) seal;
    decltype(&saferplus_gcm_open) open;
  };
  const Mode modes[] = {{"eax", saferplus_eax_seal, saferplus_eax_open},
                        {"gcm", saferplus_gcm_seal, saferplus_gcm_open}};
  support::Random rng(17);
  const auto ks = support::schedule(rng.bytes(16));
  const Bytes nonce = rng.bytes(12), aad = rng.bytes(7);
  for (const Mode& m : modes) {
    // One piece, several, and a last piece that is partly a block.
    for (std::size_t len : {1u, 100u, 2048u, 5000u}) {
      const Bytes plain = rng.bytes(len);
      Bytes sealed(len);
      std::uint8_t tag[16];
      ASSERT_EQ(m.seal(nonce.data(), 12, aad.data(), aad.size(), plain.data(), sealed.data(), len,
                       tag, 16, ks.data()),
                0);
      for (std::size_t at : {std::size_t{0}, len / 2, len - 1}) {
        SCOPED_TRACE(std::string(m.name) + " length " + std::to_string(len) + " byte " +
                     std::to_string(at));
        Bytes in = sealed, out(len, 0xA5);
        const std::uint8_t* t = arm(tag, &in[at]);
        const int32_t r = m.open(nonce.data(), 12, aad.data(), aad.size(), in.data(), out.data(),
                                 len, t, 16, ks.data());
        EXPECT_EQ(g_faults, 1) << "the tag was not read once";
        EXPECT_NE(in, sealed) << "the writer did not run";
        if (r == 0) {
          EXPECT_EQ(out, plain) << "accepted, with bytes that the tag did not cover";
        } else {
          EXPECT_EQ(r, -1);
          EXPECT_EQ(out, Bytes(len, 0)) << "refused, but plaintext left in out";
        }
      }
    }
  }
}

}  // namespace
