// SPDX-License-Identifier: ISC
// The record's length byte is read once, by the entry point that checks it;
// the implementation under test takes the key length as a parameter and
// never reads the byte itself. Otherwise a byte changed between the check
// and the rounds (a record another thread rewrites) would steer the rounds
// and the output subkey, up to 4 KiB past the record.
//
// Each slot runs on a record that ends at an inaccessible page with its
// length byte changed, and must give exactly what it gives on the intact
// record: a slot that read the byte would run other rounds (a valid
// length), or crash reading the output subkey past the record (0xFE).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/implementation.h"
#include "guarded_buffer.h"
#include "saferplus.h"
#include "support.h"

namespace {

using saferplus::core::active_implementation;
using saferplus::core::Implementation;
using support::Bytes;

// Blocks (or CFB-8 bytes) per call: whole byte-sliced batches of every
// implementation (64, 32, 16 and 8 blocks) and a remainder.
constexpr std::size_t kBlocks = 129;

struct Slot {
  const char* name;
  bool (*present)(const Implementation&);
  // Runs the slot from in to out, iv the feedback register where it has one.
  std::function<void(const Implementation&, const std::uint8_t* ks, unsigned length,
                     const std::uint8_t* in, std::uint8_t* out, std::uint8_t* iv)>
      run;
};

bool always(const Implementation&) {
  return true;
}

const Slot kSlots[] = {
    {"encode", always,
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out, std::uint8_t*) { impl.encode(in, out, ks, length); }},
    {"decode", always,
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out, std::uint8_t*) { impl.decode(in, out, ks, length); }},
    {"encode_n", always,
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out, std::uint8_t*) { impl.encode_n(in, out, kBlocks, ks, length); }},
    {"decode_n", always,
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out, std::uint8_t*) { impl.decode_n(in, out, kBlocks, ks, length); }},
    {"cbc_decode_n", [](const Implementation& impl) { return impl.cbc_decode_n != nullptr; },
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out,
        std::uint8_t* iv) { impl.cbc_decode_n(in, out, kBlocks, iv, ks, length); }},
    {"cfb_decode_n", [](const Implementation& impl) { return impl.cfb_decode_n != nullptr; },
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out,
        std::uint8_t* iv) { impl.cfb_decode_n(in, out, kBlocks, iv, ks, length); }},
    {"cfb_encode_stream",
     [](const Implementation& impl) { return impl.cfb_encode_stream != nullptr; },
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out,
        std::uint8_t* iv) { impl.cfb_encode_stream(in, out, kBlocks, iv, ks, length); }},
    {"ofb_stream", [](const Implementation& impl) { return impl.ofb_stream != nullptr; },
     [](const Implementation& impl, const std::uint8_t* ks, unsigned length, const std::uint8_t* in,
        std::uint8_t* out,
        std::uint8_t* iv) { impl.ofb_stream(in, out, kBlocks, iv, ks, length); }},
};

TEST(RecordLength, SlotsRunThePassedLengthWhateverTheByteHolds) {
  const Implementation& impl = active_implementation();
  support::Random rng(528);
  const Bytes in = rng.bytes(16 * kBlocks);
  const support::Block iv0 = rng.block();
  for (int length : support::kKeyLengths) {
    const support::Schedule intact = support::schedule(rng.bytes(static_cast<std::size_t>(length)));
    for (const unsigned stored : {0x00u, 0x01u, 0x10u, 0x18u, 0x20u, 0x21u, 0xFEu, 0xFFu}) {
      if (stored == static_cast<unsigned>(length)) continue;
      GuardedBuffer ks(SAFERPLUS_KEY_SCHEDULE_SIZE, GuardedBuffer::Side::kEnd);
      ks.fill(intact.data());
      ks.data()[SAFERPLUS_KEY_LENGTH_OFFSET] = static_cast<std::uint8_t>(stored);
      ks.make_read_only();
      for (const Slot& slot : kSlots) {
        if (!slot.present(impl)) continue;
        SCOPED_TRACE(std::string(slot.name) + ", key length " + std::to_string(length) +
                     ", byte 528 = " + std::to_string(stored));
        Bytes want(in.size()), got(in.size());
        support::Block want_iv = iv0, got_iv = iv0;
        slot.run(impl, intact.data(), static_cast<unsigned>(length), in.data(), want.data(),
                 want_iv.data());
        slot.run(impl, ks.data(), static_cast<unsigned>(length), in.data(), got.data(),
                 got_iv.data());
        EXPECT_TRUE(got == want) << "output differs";
        EXPECT_TRUE(got_iv == want_iv) << "feedback register differs";
      }
    }
  }
}

}  // namespace
