// SPDX-License-Identifier: ISC
// GHASH, every variant this build and CPU have: the published values of the
// AES-GCM test cases 1-6 (H, the hash input A || C with
// their zero padding and bit lengths, and the hash), the same for a model
// written bit by bit, and every variant against that model and against each
// other on random lengths cut at random points into calls, from unaligned
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ghash/ghash.h"
#include "ghash_model.h"
#include "support.h"

namespace {

using saferplus::modes::GhashKey;
using saferplus::modes::GhashVariant;
using support::Bytes;

constexpr GhashVariant kVariants[] = {GhashVariant::portable, GhashVariant::pclmul,
                                      GhashVariant::vpclmul, GhashVariant::pmull,
                                      GhashVariant::neon};

std::vector<GhashVariant> available_variants() {
  std::vector<GhashVariant> out;
  for (GhashVariant v : kVariants) {
    if (saferplus::modes::ghash_variant_available(v)) out.push_back(v);
  }
  return out;
}

Bytes from_hex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

model::Block128 block_from_hex(const std::string& s) {
  const Bytes b = from_hex(s);
  model::Block128 out{};
  std::memcpy(out.data(), b.data(), 16);
  return out;
}

// GCM's hash input: A and C each padded with zeros to whole blocks, then
// their lengths in bits as two 64-bit big-endian integers.
Bytes hash_input(const Bytes& a, const Bytes& c) {
  Bytes in = a;
  in.resize((in.size() + 15) / 16 * 16);
  in.insert(in.end(), c.begin(), c.end());
  in.resize((in.size() + 15) / 16 * 16);
  for (std::uint64_t bits : {std::uint64_t{a.size()} * 8, std::uint64_t{c.size()} * 8}) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      in.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  return in;
}

model::Block128 run(GhashVariant v, const model::Block128& h, model::Block128 y,
                    const std::uint8_t* data, std::size_t nblocks) {
  GhashKey key;
  saferplus::modes::ghash_key_init(key, h.data(), v);
  EXPECT_EQ(key.variant, v);
  saferplus::modes::ghash_blocks(key, y.data(), data, nblocks);
  saferplus::modes::ghash_key_wipe(key);
  return y;
}

struct PublishedCase {
  const char* name;
  const char* h;
  const char* a;
  const char* c;
  const char* ghash;
};

// The published AES-GCM test cases 1-6: H = AES_K(0^128), A, C
// and GHASH(H, A, C).
const PublishedCase kPublished[] = {
    {"case1", "66e94bd4ef8a2c3b884cfa59ca342b2e", "", "", "00000000000000000000000000000000"},
    {"case2", "66e94bd4ef8a2c3b884cfa59ca342b2e", "", "0388dace60b6a392f328c2b971b2fe78",
     "f38cbb1ad69223dcc3457ae5b6b0f885"},
    {"case3", "b83b533708bf535d0aa6e52980d53b78", "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "7f1b32b81b820d02614f8895ac1d4eac"},
    {"case4", "b83b533708bf535d0aa6e52980d53b78", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
     "698e57f70e6ecc7fd9463b7260a9ae5f"},
    {"case5", "b83b533708bf535d0aa6e52980d53b78", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
     "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
     "df586bb4c249b92cb6922877e444d37b"},
    {"case6", "b83b533708bf535d0aa6e52980d53b78", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
     "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
     "1c5afe9760d3932f3c9a878aac3dc3de"},
};

TEST(Ghash, PublishedValues) {
  for (const PublishedCase& tc : kPublished) {
    SCOPED_TRACE(tc.name);
    const model::Block128 h = block_from_hex(tc.h), want = block_from_hex(tc.ghash);
    const Bytes in = hash_input(from_hex(tc.a), from_hex(tc.c));
    EXPECT_EQ(model::ghash(h, model::Block128{}, in), want) << "model";
    for (GhashVariant v : available_variants()) {
      SCOPED_TRACE(saferplus::modes::ghash_variant_name(v));
      EXPECT_EQ(run(v, h, model::Block128{}, in.data(), in.size() / 16), want);
    }
  }
}

// The product itself at the field's edges: 1 (bit 0 set) is the identity,
// and x^127 * x = x^128 reduces to x^7 + x^2 + x + 1 (0xE1 in byte 0).
TEST(Ghash, FieldEdges) {
  model::Block128 one{}, x{}, x127{}, reduced{};
  one[0] = 0x80;
  x[0] = 0x40;
  x127[15] = 0x01;
  reduced[0] = 0xE1;
  const model::Block128 some = block_from_hex("0123456789abcdeffedcba9876543210");
  EXPECT_EQ(model::gf128_multiply(some, one), some);
  EXPECT_EQ(model::gf128_multiply(x127, x), reduced);
  for (GhashVariant v : available_variants()) {
    SCOPED_TRACE(saferplus::modes::ghash_variant_name(v));
    EXPECT_EQ(run(v, one, model::Block128{}, some.data(), 1), some);
    EXPECT_EQ(run(v, x, model::Block128{}, x127.data(), 1), reduced);
    // All ones in H and data: every partial product and carry at once.
    model::Block128 ones;
    ones.fill(0xFF);
    const Bytes data(16 * 17, 0xFF);
    EXPECT_EQ(run(v, ones, ones, data.data(), 17), model::ghash(ones, ones, data));
  }
}

// Random H, start value and data of every length up to a few aggregation
// widths, hashed in random pieces from an odd address: each variant equals
// the model, whatever its batch sizes and tails.
TEST(Ghash, RandomAgainstModel) {
  support::Random rng(0x6a5);
  for (int trial = 0; trial < 120; ++trial) {
    const std::size_t nblocks = trial < 40 ? static_cast<std::size_t>(trial) : rng.below(200);
    const model::Block128 h = rng.block(), y0 = rng.block();
    const Bytes data = rng.bytes(16 * nblocks);
    const model::Block128 want = model::ghash(h, y0, data);
    Bytes shifted(1);
    shifted.insert(shifted.end(), data.begin(), data.end());
    for (GhashVariant v : available_variants()) {
      SCOPED_TRACE(std::string(saferplus::modes::ghash_variant_name(v)) +
                   " blocks=" + std::to_string(nblocks));
      EXPECT_EQ(run(v, h, y0, data.data(), nblocks), want);
      GhashKey key;
      saferplus::modes::ghash_key_init(key, h.data(), v);
      model::Block128 y = y0;
      for (std::size_t done = 0; done < nblocks;) {
        const std::size_t piece = std::min<std::size_t>(nblocks - done, 1 + rng.below(20));
        saferplus::modes::ghash_blocks(key, y.data(), shifted.data() + 1 + 16 * done, piece);
        done += piece;
      }
      saferplus::modes::ghash_key_wipe(key);
      EXPECT_EQ(y, want) << "in pieces";
    }
  }
}

TEST(Ghash, ChoiceAndWipe) {
  const GhashVariant best = saferplus::modes::ghash_variant_for_cpu();
  EXPECT_TRUE(saferplus::modes::ghash_variant_available(best));
  EXPECT_TRUE(saferplus::modes::ghash_variant_available(GhashVariant::portable));
  // The best is the fastest there is: any variant beats portable.
  if (available_variants().size() > 1) {
    EXPECT_NE(best, GhashVariant::portable);
  }
#if !defined(__x86_64__)
  EXPECT_FALSE(saferplus::modes::ghash_variant_available(GhashVariant::pclmul));
  EXPECT_FALSE(saferplus::modes::ghash_variant_available(GhashVariant::vpclmul));
#endif
#if !defined(__aarch64__) && !defined(__arm__)
  EXPECT_FALSE(saferplus::modes::ghash_variant_available(GhashVariant::pmull));
#endif
#if !defined(__ARM_NEON)
  EXPECT_FALSE(saferplus::modes::ghash_variant_available(GhashVariant::neon));
#endif
  // A variant this build cannot have gives a portable key that says so.
#if defined(__x86_64__)
  const GhashVariant not_built = GhashVariant::pmull;
#else
  const GhashVariant not_built = GhashVariant::pclmul;
#endif
  {
    GhashKey key;
    const model::Block128 h = block_from_hex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    const model::Block128 c = block_from_hex("0388dace60b6a392f328c2b971b2fe78");
    saferplus::modes::ghash_key_init(key, h.data(), not_built);
    EXPECT_EQ(key.variant, GhashVariant::portable);
    model::Block128 y{};
    saferplus::modes::ghash_blocks(key, y.data(), c.data(), 1);
    EXPECT_EQ(y, model::gf128_multiply(c, h));
  }
  for (GhashVariant v : available_variants()) {
    GhashKey key;
    model::Block128 h;
    h.fill(0xA5);
    saferplus::modes::ghash_key_init(key, h.data(), v);
    saferplus::modes::ghash_key_wipe(key);
    for (std::uint8_t b : key.bytes) ASSERT_EQ(b, 0);
  }
}

// The variants the emulated or real core running the tests is known to have,
// where the run names them (SAFERPLUS_EXPECT_GHASH=pmull in the test presets
// of cores with PMULL): a variant that stopped being found would otherwise
// only show as one variant fewer in every other test here.
TEST(Ghash, ExpectedVariantsAreThere) {
  const char* expected = std::getenv("SAFERPLUS_EXPECT_GHASH");
  if (expected == nullptr) GTEST_SKIP() << "SAFERPLUS_EXPECT_GHASH names no variant";
  std::string list = expected;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    bool known = false;
    for (GhashVariant v : kVariants) {
      if (name != saferplus::modes::ghash_variant_name(v)) continue;
      known = true;
      EXPECT_TRUE(saferplus::modes::ghash_variant_available(v))
          << name << " expected on this core but not found";
    }
    EXPECT_TRUE(known) << "no GHASH variant is called " << name;
  }
}

}  // namespace
