// SPDX-License-Identifier: ISC
// Calls of one operation overlapping on several threads, all on one shared
// record, give exactly the serial results: nothing is kept in module storage.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

constexpr std::size_t kThreads = 4;
constexpr int kRounds = 300;

// Runs work(thread, round) on kThreads threads at once and compares every
// result with the same call made serially beforehand.
template <class Work>
void expect_same_as_serial(Work work) {
  std::vector<std::vector<Bytes>> serial(kThreads), parallel(kThreads);
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) serial[t].push_back(work(static_cast<int>(t), r));
  }
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) parallel[t].push_back(work(static_cast<int>(t), r));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(parallel, serial);
}

Bytes input_for(int t, int r, std::size_t n) {
  support::Random rng(static_cast<std::uint32_t>(t * 100000 + r));
  return rng.bytes(n);
}

class Concurrency : public testing::Test {
 protected:
  const support::Schedule ks = support::schedule(support::Random(1).bytes(24));
};

TEST_F(Concurrency, CbcEncodeAndDecode) {
  expect_same_as_serial([&](int t, int r) {
    const Bytes in = input_for(t, r, 32);
    Bytes out(32);
    safer_cbcencode(in.data(), out.data(), in.data() + 16, ks.data());
    safer_cbcdecode(out.data(), out.data() + 16, in.data() + 16, ks.data());
    return out;
  });
}

TEST_F(Concurrency, EcbAndKeySetup) {
  expect_same_as_serial([&](int t, int r) {
    const Bytes in = input_for(t, r, 48);
    support::Schedule own{};
    safer_init(in.data(), 32, own.data());
    Bytes out(32);
    safer_ecbencode(in.data() + 32, out.data(), own.data());
    safer_ecbdecode(out.data(), out.data() + 16, ks.data());
    return out;
  });
}

TEST_F(Concurrency, StreamModes) {
  expect_same_as_serial([&](int t, int r) {
    const Bytes in = input_for(t, r, 64);
    Block iv{};
    Bytes out(in.size() * 4);
    safer_cfbencode(in.data(), out.data(), 64, iv.data(), ks.data());
    safer_cfbdecode(in.data(), out.data() + 64, 64, iv.data(), ks.data());
    safer_ofbencode(in.data(), out.data() + 128, 64, iv.data(), ks.data());
    safer_ofbdecode(in.data(), out.data() + 192, 64, iv.data(), ks.data());
    return out;
  });
}

}  // namespace
