// SPDX-License-Identifier: ISC
// The general modes with any key, counter or IV, nonce, AAD, tag length and
// message, processed in pieces at fuzzer-chosen split points, in place or
// not, against the plain model's modes. Sealed messages must open to the
// message again, and open must refuse a changed one with zeros in its
// output. Buffers have their exact sizes, so the sanitizer sees any
// access past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "implementation_choice.h"
#include "reference_modes.h"
#include "saferplus.h"
#include "saferplus_modes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborts on any failed condition so that the fuzzer records the input as a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

// Feeds message to fn in pieces while st carries across the calls. Each split takes up to its size
// from what remains, a final call takes the rest, and every call must return 0. The result matches
// the one-shot model only if the mode keeps its position between pieces.
template <class State, class Fn>
Bytes stream(Fn fn, State& st, const Bytes& message, const std::vector<std::size_t>& splits,
             bool in_place, const std::uint8_t* ks) {
  Bytes src = message, own(message.size());
  std::uint8_t* out = in_place ? src.data() : own.data();
  std::size_t pos = 0;
  for (std::size_t piece : splits) {
    // Splits larger than what remains are clamped. For example, splits {5, 100} over 20 bytes give
    // pieces of 5 and 15 bytes, and then a final call of 0 bytes.
    piece = std::min(piece, message.size() - pos);
    check(fn(&st, src.data() + pos, out + pos, piece, ks) == 0);
    pos += piece;
  }
  check(fn(&st, src.data() + pos, out + pos, message.size() - pos, ks) == 0);
  // In place, src holds the output; otherwise own does.
  return in_place ? src : own;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // 0 is CTR, 1 and 2 are CFB-128 encrypt and decrypt, 3 is OFB-128, 4 is CMAC, 5 is EAX, and 6
  // and 7 are both GCM.
  const unsigned op = in.ConsumeIntegralInRange<unsigned>(0, 7);
  const bool in_place = in.ConsumeBool();
  static constexpr std::size_t kKeyLengths[] = {16, 24, 32};
  const std::size_t key_length = in.PickValueInArray(kKeyLengths);
  const Bytes key = in.ConsumeBytes<std::uint8_t>(key_length);
  model::Block16 iv{};
  in.ConsumeData(iv.data(), 16);
  const Bytes nonce = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 40));
  const Bytes aad = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 80));
  // Tag lengths run from 12 to 16 bytes and are used for CMAC, EAX and GCM.
  const std::size_t tag_len = in.ConsumeIntegralInRange<std::size_t>(12, 16);
  // tamper picks the byte to change by a modulo, and 1 + tamper / 256 % 255 gives a mask in
  // 1..255, so the chosen byte always changes. For example, tamper 0x0302 gives a mask of 1 + 3 =
  // 4.
  const std::size_t tamper = in.ConsumeIntegral<std::uint16_t>();
  std::vector<std::size_t> splits;
  for (unsigned i = in.ConsumeIntegralInRange<unsigned>(0, 6); i > 0; --i) {
    splits.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 1100));
  }
  // A short key ends the run without any check, after the other fields have been drawn.
  if (key.size() != key_length) return 0;
  const Bytes message = in.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t n = message.size();
  Bytes ks(SAFERPLUS_KEY_SCHEDULE_SIZE);
  check(safer_init(key.data(), static_cast<int32_t>(key_length), ks.data()) == 1);
  // The model works from the raw key bytes, independent of the schedule safer_init built in ks.
  const auto fn = model::saferplus_block(key);

  switch (op) {
    case 0: {
      saferplus_ctr_state st;
      saferplus_ctr_init(&st, iv.data());
      check(stream(saferplus_ctr_crypt, st, message, splits, in_place, ks.data()) ==
            model::ctr(fn, iv, message));
      return 0;
    }
    case 1:
    case 2: {
      saferplus_cfb128_state st;
      saferplus_cfb128_init(&st, iv.data());
      check(op == 1 ? stream(saferplus_cfb128_encrypt, st, message, splits, in_place, ks.data()) ==
                          model::cfb128_encrypt(fn, iv, message)
                    : stream(saferplus_cfb128_decrypt, st, message, splits, in_place, ks.data()) ==
                          model::cfb128_decrypt(fn, iv, message));
      return 0;
    }
    case 3: {
      saferplus_ofb128_state st;
      saferplus_ofb128_init(&st, iv.data());
      check(stream(saferplus_ofb128_crypt, st, message, splits, in_place, ks.data()) ==
            model::ofb128(fn, iv, message));
      return 0;
    }
    case 4: {
      // CMAC takes no IV; the tag is computed over the message in pieces and only its first
      // tag_len bytes are compared.
      const model::Block16 expected = model::cmac(fn, message);
      saferplus_cmac_state st;
      check(saferplus_cmac_init(&st, ks.data()) == 0);
      std::size_t pos = 0;
      for (std::size_t piece : splits) {
        piece = std::min(piece, n - pos);
        check(saferplus_cmac_update(&st, message.data() + pos, piece, ks.data()) == 0);
        pos += piece;
      }
      check(saferplus_cmac_update(&st, message.data() + pos, n - pos, ks.data()) == 0);
      Bytes tag(tag_len);
      check(saferplus_cmac_final(&st, tag.data(), tag_len, ks.data()) == 0);
      check(std::memcmp(tag.data(), expected.data(), tag_len) == 0);
      // One tag byte is changed by a nonzero mask, and the one-shot check must then return -1.
      tag[tamper % tag_len] ^= static_cast<std::uint8_t>(1 + tamper / 256 % 255);
      check(saferplus_cmac_check(message.data(), n, tag.data(), tag_len, ks.data()) == -1);
      return 0;
    }
    default: {
      const bool gcm = op >= 6;
      // GCM runs are skipped when the nonce is empty, while EAX runs with any nonce length,
      // including 0.
      if (gcm && nonce.empty()) return 0;
      const model::Sealed expected =
          gcm ? model::gcm(fn, nonce, aad, message) : model::eax(fn, nonce, aad, message);
      // Incremental encryption, AAD in two pieces.
      Bytes c(n), tag(tag_len);
      // The first AAD call gets the first split clamped to the AAD size and the second gets the
      // rest. Either call may be empty.
      const std::size_t acut = splits.empty() ? 0 : std::min(splits[0], aad.size());
      if (gcm) {
        saferplus_gcm_state st;
        check(saferplus_gcm_init(&st, nonce.data(), nonce.size(), ks.data()) == 0);
        check(saferplus_gcm_aad(&st, aad.data(), acut, ks.data()) == 0);
        check(saferplus_gcm_aad(&st, aad.data() + acut, aad.size() - acut, ks.data()) == 0);
        c = stream(saferplus_gcm_encrypt, st, message, splits, in_place, ks.data());
        check(saferplus_gcm_final(&st, tag.data(), tag_len, ks.data()) == 0);
      } else {
        saferplus_eax_state st;
        check(saferplus_eax_init(&st, nonce.data(), nonce.size(), ks.data()) == 0);
        check(saferplus_eax_aad(&st, aad.data(), acut, ks.data()) == 0);
        check(saferplus_eax_aad(&st, aad.data() + acut, aad.size() - acut, ks.data()) == 0);
        c = stream(saferplus_eax_encrypt, st, message, splits, in_place, ks.data());
        check(saferplus_eax_final(&st, tag.data(), tag_len, ks.data()) == 0);
      }
      check(c == expected.ciphertext);
      check(std::memcmp(tag.data(), expected.tag.data(), tag_len) == 0);
      // The one-shot seal below must reproduce the incremental ciphertext and tag exactly, and
      // open must recover the message.
      const auto open = gcm ? saferplus_gcm_open : saferplus_eax_open;
      const auto seal = gcm ? saferplus_gcm_seal : saferplus_eax_seal;
      Bytes c1(n), t1(tag_len);
      check(seal(nonce.data(), nonce.size(), aad.data(), aad.size(), message.data(), c1.data(), n,
                 t1.data(), tag_len, ks.data()) == 0);
      check(c1 == c && t1 == tag);
      Bytes p = c, separate(n);
      // Open writes the plaintext over p, the ciphertext copy, when in place, and into separate
      // otherwise.
      std::uint8_t* into = in_place ? p.data() : separate.data();
      check(open(nonce.data(), nonce.size(), aad.data(), aad.size(), p.data(), into, n, tag.data(),
                 tag_len, ks.data()) == 0);
      check((in_place ? p : separate) == message);
      // One changed byte of ciphertext, AAD or tag: refused, output zeroed.
      Bytes c2 = c, a2 = aad, t2 = tag;
      // where indexes ciphertext, AAD and tag laid end to end. With n = 10, an AAD of 5 bytes and
      // a 16-byte tag, where 12 changes a2[2] and where 20 changes t2[5].
      const std::size_t where = tamper % (n + aad.size() + tag_len);
      const auto flip = static_cast<std::uint8_t>(1 + tamper / 256 % 255);
      if (where < n) {
        c2[where] ^= flip;
      } else if (where < n + aad.size()) {
        a2[where - n] ^= flip;
      } else {
        t2[where - n - aad.size()] ^= flip;
      }
      Bytes out(n, 0xEE);
      std::uint8_t* dst = in_place ? c2.data() : out.data();
      check(open(nonce.data(), nonce.size(), a2.data(), a2.size(), c2.data(), dst, n, t2.data(),
                 tag_len, ks.data()) == -1);
      // A refused open must leave every output byte zero, in place or not. The 0xEE fill shows
      // that the zeros were written by open.
      check((in_place ? c2 : out) == Bytes(n, 0));
      return 0;
    }
  }
}
