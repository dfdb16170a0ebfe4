// SPDX-License-Identifier: ISC
// Every bulk function against the one-call functions and against the plain
// model, on random lengths cut at random points into calls, in place and
// not: whatever batch sizes and tails an implementation has, the output
// and the register after each piece must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "reference_cipher.h"
#include "saferplus.h"
#include "support.h"

namespace {

using support::Block;
using support::Bytes;

// A bulk call with one shape for all: `count` is blocks for the block
// modes and bytes for the 8-bit ones; ECB ignores iv.
using BulkFn = int32_t (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                           std::uint8_t* iv, const std::uint8_t* ks);

struct BulkCase {
  const char* name;
  BulkFn bulk;
  unsigned unit;  // bytes per count
  // The same stream through the one-call functions, and through the model.
  Bytes (*one_call)(const std::uint8_t* ks, Block& iv, const Bytes& in);
  Bytes (*model)(const Bytes& key, Block& iv, const Bytes& in);
};

Block block_at(const Bytes& b, std::size_t i) {
  Block x;
  std::memcpy(x.data(), b.data() + 16 * i, 16);
  return x;
}

void put_block(Bytes& b, std::size_t i, const Block& x) {
  std::memcpy(b.data() + 16 * i, x.data(), 16);
}

Block xor_blocks(const Block& a, const Block& b) {
  Block x;
  for (unsigned i = 0; i < 16; ++i) x[i] = a[i] ^ b[i];
  return x;
}

template <bool kEncode>
Bytes ecb_one_call(const std::uint8_t* ks, Block&, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 16; ++i) {
    (kEncode ? safer_ecbencode : safer_ecbdecode)(in.data() + 16 * i, out.data() + 16 * i, ks);
  }
  return out;
}

template <bool kEncode>
Bytes ecb_model(const Bytes& key, Block&, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 16; ++i) {
    put_block(
        out, i,
        kEncode ? model::encrypt(key, block_at(in, i)) : model::decrypt(key, block_at(in, i)));
  }
  return out;
}

template <bool kEncode>
Bytes cbc_one_call(const std::uint8_t* ks, Block& iv, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 16; ++i) {
    (kEncode ? safer_cbcencode : safer_cbcdecode)(in.data() + 16 * i, out.data() + 16 * i,
                                                  iv.data(), ks);
    iv = block_at(kEncode ? out : in, i);
  }
  return out;
}

template <bool kEncode>
Bytes cbc_model(const Bytes& key, Block& iv, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 16; ++i) {
    const Block x = block_at(in, i);
    if (kEncode) {
      iv = model::encrypt(key, xor_blocks(x, iv));
      put_block(out, i, iv);
    } else {
      put_block(out, i, xor_blocks(model::decrypt(key, x), iv));
      iv = x;
    }
  }
  return out;
}

template <int32_t (*kFn)(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint8_t*,
                         const std::uint8_t*)>
Bytes stream_one_call(const std::uint8_t* ks, Block& iv, const Bytes& in) {
  Bytes out(in.size());
  kFn(in.data(), out.data(), static_cast<std::uint32_t>(in.size()), iv.data(), ks);
  return out;
}

template <Bytes (*kFn)(const Bytes&, model::Block&, const Bytes&)>
Bytes stream_model(const Bytes& key, Block& iv, const Bytes& in) {
  return kFn(key, iv, in);
}

int32_t ecbencode_n(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::uint8_t*,
                    const std::uint8_t* ks) {
  return saferplus_ecbencode_n(in, out, n, ks);
}

int32_t ecbdecode_n(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::uint8_t*,
                    const std::uint8_t* ks) {
  return saferplus_ecbdecode_n(in, out, n, ks);
}

const BulkCase kCases[] = {
    {"ecbencode_n", ecbencode_n, 16, ecb_one_call<true>, ecb_model<true>},
    {"ecbdecode_n", ecbdecode_n, 16, ecb_one_call<false>, ecb_model<false>},
    {"cbcencode_n", saferplus_cbcencode_n, 16, cbc_one_call<true>, cbc_model<true>},
    {"cbcdecode_n", saferplus_cbcdecode_n, 16, cbc_one_call<false>, cbc_model<false>},
    {"cfbencode_n", saferplus_cfbencode_n, 1, stream_one_call<safer_cfbencode>,
     stream_model<model::cfb_encrypt>},
    {"cfbdecode_n", saferplus_cfbdecode_n, 1, stream_one_call<safer_cfbdecode>,
     stream_model<model::cfb_decrypt>},
    {"ofbencode_n", saferplus_ofbencode_n, 1, stream_one_call<safer_ofbencode>,
     stream_model<model::ofb>},
};

class BulkRandom : public testing::TestWithParam<std::tuple<BulkCase, int>> {};

INSTANTIATE_TEST_SUITE_P(AllFunctions, BulkRandom,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::ValuesIn(support::kKeyLengths)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::to_string(std::get<1>(param_info.param));
                         });

TEST_P(BulkRandom, PiecesEqualOneCallFunctionsAndTheModel) {
  const BulkCase& c = std::get<0>(GetParam());
  const int key_length = std::get<1>(GetParam());
  support::Random rng{static_cast<std::uint32_t>(key_length) * 131 + c.unit};
  const Bytes key = rng.bytes(static_cast<std::size_t>(key_length));
  const support::Schedule ks = support::schedule(key);
  // Up to 40 blocks for the block modes (several batches of 8 and 16 and
  // every tail), up to 300 bytes for the 8-bit modes.
  const std::uint32_t max_count = c.unit == 16 ? 40 : 300;
  for (int trial = 0; trial < 12; ++trial) {
    const std::uint32_t count = rng.below(max_count + 1);
    const Bytes in = rng.bytes(std::size_t{count} * c.unit);
    const Block iv0 = rng.block();
    const bool in_place = rng.below(2) == 1;

    Block iv_one = iv0, iv_model = iv0;
    const Bytes one_call = c.one_call(ks.data(), iv_one, in);
    const Bytes modelled = c.model(key, iv_model, in);
    ASSERT_EQ(one_call, modelled) << c.name << ": the one-call functions and the model disagree";

    Block iv = iv0;
    Bytes out = in_place ? in : Bytes(in.size());
    const std::uint8_t* src = in_place ? out.data() : in.data();
    std::string cuts;
    for (std::uint32_t at = 0; at < count;) {
      const std::uint32_t piece = std::min(count - at, rng.below(count + 1));
      cuts += std::to_string(piece) + " ";
      ASSERT_EQ(c.bulk(src + std::size_t{at} * c.unit, out.data() + std::size_t{at} * c.unit, piece,
                       iv.data(), ks.data()),
                0);
      at += piece;
    }
    EXPECT_EQ(out, one_call) << c.name << ", " << count << " in pieces " << cuts
                             << (in_place ? "in place" : "");
    if (c.bulk != ecbencode_n && c.bulk != ecbdecode_n) {
      EXPECT_EQ(iv, iv_one) << c.name << ", " << count << " in pieces " << cuts;
    }
  }
}

}  // namespace
