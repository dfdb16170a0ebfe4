// SPDX-License-Identifier: ISC
// The general modes through their C functions on the implementation under
// test: the known answers derived from the model, random messages in random
// pieces against the model, tags that must fail, and every refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "kat.h"
#include "reference_modes.h"
#include "saferplus.h"
#include "saferplus_modes.h"
#include "support.h"

namespace {

using model::Block16;
using support::Bytes;

// Copies the first 16 bytes of b, so b must hold at least 16 bytes. Every caller passes an IV,
// counter or tag of that size.
Block16 to_block(const Bytes& b) {
  Block16 r{};
  std::copy(b.begin(), b.begin() + 16, r.begin());
  return r;
}

// The four stream functions behind one shape: set up from a 16-byte block,
// then process pieces.
struct StreamOp {
  const char* name;
  // Computes the expected output from the block function, the IV and the whole input in one call,
  // with no pieces.
  std::function<Bytes(const model::BlockFunction&, const Block16&, const Bytes&)> model;
  // Runs in through the library in the pieces given by cuts (in place when
  // in_place), returning the output.
  std::function<int32_t(const Block16&, const std::uint8_t*, std::uint8_t*, std::size_t,
                        const std::vector<std::size_t>&, const std::uint8_t*)>
      run;
};

// Sets up State from the IV, then calls Crypt once per usable cut and once more for the rest. For
// example, len 40 with cuts {1,16,17,40} gives pieces of 1, 15, 1 and 23 bytes. The cut at 40 is
// skipped because it is not below len. A failure partway returns -1 without calling Wipe.
template <class State, int32_t (*Init)(State*, const std::uint8_t*),
          int32_t (*Crypt)(State*, const std::uint8_t*, std::uint8_t*, std::size_t,
                           const std::uint8_t*),
          void (*Wipe)(State*)>
int32_t run_stream(const Block16& iv, const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                   const std::vector<std::size_t>& cuts, const std::uint8_t* ks) {
  State st;
  Init(&st, iv.data());
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    // Cuts that are not strictly increasing or that reach len are ignored. This lets one cut list
    // serve messages of any length.
    if (cut <= at || cut >= len) continue;
    if (Crypt(&st, in + at, out + at, cut - at, ks) != 0) return -1;
    at = cut;
  }
  // The final call is made even when it covers zero bytes, so an empty message still passes
  // through Crypt once.
  const int32_t r = Crypt(&st, in + at, out + at, len - at, ks);
  Wipe(&st);
  return r;
}

// The KAT test matches these names by their first three letters, and it treats "cfb128_decrypt" as
// the one entry that runs Out to In.
const StreamOp kStreamOps[] = {
    {"ctr", model::ctr,
     run_stream<saferplus_ctr_state, saferplus_ctr_init, saferplus_ctr_crypt, saferplus_ctr_wipe>},
    {"cfb128_encrypt", model::cfb128_encrypt,
     run_stream<saferplus_cfb128_state, saferplus_cfb128_init, saferplus_cfb128_encrypt,
                saferplus_cfb128_wipe>},
    {"cfb128_decrypt", model::cfb128_decrypt,
     run_stream<saferplus_cfb128_state, saferplus_cfb128_init, saferplus_cfb128_decrypt,
                saferplus_cfb128_wipe>},
    {"ofb128", model::ofb128,
     run_stream<saferplus_ofb128_state, saferplus_ofb128_init, saferplus_ofb128_crypt,
                saferplus_ofb128_wipe>},
};

// CMAC and the two AEADs, in pieces or in one call.
Bytes cmac_pieces(const Bytes& msg, const std::vector<std::size_t>& cuts, std::size_t tag_len,
                  const std::uint8_t* ks) {
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. A failed
  // call is recorded, but a tag is still returned for comparison.
  saferplus_cmac_state st;
  EXPECT_EQ(saferplus_cmac_init(&st, ks), 0);
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    if (cut <= at || cut >= msg.size()) continue;
    EXPECT_EQ(saferplus_cmac_update(&st, msg.data() + at, cut - at, ks), 0);
    at = cut;
  }
  EXPECT_EQ(saferplus_cmac_update(&st, msg.data() + at, msg.size() - at, ks), 0);
  Bytes tag(tag_len);
  EXPECT_EQ(saferplus_cmac_final(&st, tag.data(), tag_len, ks), 0);
  return tag;
}

// Bundles one AEAD's model with its one-shot and incremental library entry points, so each test
// can loop over both modes.
struct Aead {
  const char* name;
  // Returns the ciphertext and the full tag, which the tests compare with the library's seal and
  // with the incremental path.
  model::Sealed (*model)(const model::BlockFunction&, const Bytes&, const Bytes&, const Bytes&);
  // Typed after the GCM functions, so the EAX one-shot functions stored here must have the same
  // signature.
  decltype(&saferplus_gcm_seal) seal;
  decltype(&saferplus_gcm_open) open;
  // Incremental encryption or decryption: AAD and message each cut at the
  // given points; the tag written (encryption) or verified (decryption).
  std::function<int32_t(bool decrypt, const Bytes& nonce, const Bytes& aad, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t len, std::uint8_t* tag, std::size_t tag_len,
                        const std::vector<std::size_t>& cuts, const std::uint8_t* ks)>
      pieces;
};

// Feeds all the AAD before any message data, splitting both at the same cuts, each filtered
// against its own length. Any refusal before the tag step returns -2. Only Final or Verify can
// produce the -1 the forgery test expects. An early return leaves the state unwiped.
template <class State, auto Init, auto Aad, auto Encrypt, auto Decrypt, auto Final, auto Verify,
          auto Wipe>
int32_t aead_pieces(bool decrypt, const Bytes& nonce, const Bytes& aad, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t len, std::uint8_t* tag, std::size_t tag_len,
                    const std::vector<std::size_t>& cuts, const std::uint8_t* ks) {
  State st;
  if (Init(&st, nonce.data(), nonce.size(), ks) != 0) return -2;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    if (cut <= at || cut >= aad.size()) continue;
    if (Aad(&st, aad.data() + at, cut - at, ks) != 0) return -2;
    at = cut;
  }
  if (Aad(&st, aad.data() + at, aad.size() - at, ks) != 0) return -2;
  at = 0;
  for (std::size_t cut : cuts) {
    if (cut <= at || cut >= len) continue;
    if ((decrypt ? Decrypt : Encrypt)(&st, in + at, out + at, cut - at, ks) != 0) return -2;
    at = cut;
  }
  if ((decrypt ? Decrypt : Encrypt)(&st, in + at, out + at, len - at, ks) != 0) return -2;
  // On decryption the tag is read and compared; on encryption it is written.
  const int32_t r = decrypt ? Verify(&st, tag, tag_len, ks) : Final(&st, tag, tag_len, ks);
  Wipe(&st);
  return r;
}

// The order matters: aead() takes index 0 for "EAX" and index 1 otherwise.
const Aead kAeads[] = {
    {"eax", model::eax, saferplus_eax_seal, saferplus_eax_open,
     aead_pieces<saferplus_eax_state, saferplus_eax_init, saferplus_eax_aad, saferplus_eax_encrypt,
                 saferplus_eax_decrypt, saferplus_eax_final, saferplus_eax_verify,
                 saferplus_eax_wipe>},
    {"gcm", model::gcm, saferplus_gcm_seal, saferplus_gcm_open,
     aead_pieces<saferplus_gcm_state, saferplus_gcm_init, saferplus_gcm_aad, saferplus_gcm_encrypt,
                 saferplus_gcm_decrypt, saferplus_gcm_final, saferplus_gcm_verify,
                 saferplus_gcm_wipe>},
};

// Any section name other than "EAX" maps to the GCM entry.
const Aead& aead(const std::string& name) {
  return name == "EAX" ? kAeads[0] : kAeads[1];
}

// Each step is 1 plus rng.below of either 20 or 300, with the bound chosen by rng.below(2). This
// mixes short and long pieces. The last cut reaches or passes len, and the runners then skip it.
// For len 0 the list is empty.
std::vector<std::size_t> random_cuts(support::Random& rng, std::size_t len) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  while (len > 0 && at < len) {
    at += 1 + rng.below(rng.below(2) == 0 ? 20 : 300);
    cuts.push_back(at);
  }
  return cuts;
}

// Each record is checked three ways: the model against the file, the library in one call, and the
// library in pieces.
TEST(GeneralModes, KnownAnswersFromTheModel) {
  std::size_t checked = 0;
  for (const auto& rec : kat::load("modes.txt")) {
    SCOPED_TRACE(rec.where);
    const Bytes& key = rec.at("Key");
    const auto ks = support::schedule(key);
    const auto fn = model::saferplus_block(key);
    // An empty list means a single call. The cuts put a one-byte piece first, then a block
    // boundary, one byte past it, and a point mid-message.
    const std::vector<std::size_t> one_call, cuts = {1, 16, 17, 40};
    if (rec.section == "CTR" || rec.section == "CFB128" || rec.section == "OFB128") {
      // CTR records name their starting block Counter; CFB128 and OFB128 records name it IV.
      const Block16 iv = to_block(rec.has("Counter") ? rec.at("Counter") : rec.at("IV"));
      const Bytes &in = rec.at("In"), &expected = rec.at("Out");
      for (const auto& op : kStreamOps) {
        // The decrypting CFB entry is run backwards: from Out, expecting In.
        const bool encrypting = op.name != std::string("cfb128_decrypt");
        // Both CFB entries share the "cfb" prefix, so a CFB128 record exercises encryption and
        // decryption.
        if (std::string(op.name).substr(0, 3) != (rec.section == "CTR"      ? "ctr"
                                                  : rec.section == "CFB128" ? "cfb"
                                                                            : "ofb")) {
          continue;
        }
        const Bytes& from = encrypting ? in : expected;
        const Bytes& to = encrypting ? expected : in;
        EXPECT_EQ(op.model(fn, iv, from), to) << op.name;
        // The same record runs once unsplit and once split at cuts.
        for (const auto* c : {&one_call, &cuts}) {
          Bytes out(from.size());
          ASSERT_EQ(op.run(iv, from.data(), out.data(), from.size(), *c, ks.data()), 0);
          EXPECT_EQ(out, to) << op.name;
        }
      }
    } else if (rec.section == "CMAC") {
      const Bytes &msg = rec.at("Msg"), &tag = rec.at("Tag");
      // The model returns a Block16, so a CMAC record's tag must be 16 bytes for this comparison.
      EXPECT_EQ(model::cmac(fn, msg), to_block(tag));
      EXPECT_EQ(cmac_pieces(msg, cuts, 16, ks.data()), tag);
      // A 4-byte CMAC tag must equal the first 4 bytes of the full tag.
      Bytes t4(4);
      ASSERT_EQ(saferplus_cmac(msg.data(), msg.size(), t4.data(), 4, ks.data()), 0);
      EXPECT_EQ(t4, Bytes(tag.begin(), tag.begin() + 4));
    } else {
      // Every section other than the three streams and CMAC is taken as an AEAD.
      const Aead& a = aead(rec.section);
      const Bytes &nonce = rec.at("Nonce"), &aad = rec.at("AAD"), &in = rec.at("In");
      const Bytes &out = rec.at("Out"), &tag = rec.at("Tag");
      const auto s = a.model(fn, nonce, aad, in);
      EXPECT_EQ(s.ciphertext, out);
      EXPECT_EQ(Bytes(s.tag.begin(), s.tag.end()), tag);
      Bytes c(in.size()), t(16);
      ASSERT_EQ(a.seal(nonce.data(), nonce.size(), aad.data(), aad.size(), in.data(), c.data(),
                       in.size(), t.data(), 16, ks.data()),
                0);
      EXPECT_EQ(c, out);
      EXPECT_EQ(t, tag);
      Bytes p(in.size());
      // Opening the recorded ciphertext with the recorded tag must succeed and give back In.
      EXPECT_EQ(a.open(nonce.data(), nonce.size(), aad.data(), aad.size(), out.data(), p.data(),
                       out.size(), tag.data(), 16, ks.data()),
                0);
      EXPECT_EQ(p, in);
    }
    ++checked;
  }
  // More than 40 records must have been checked, which guards against an empty or truncated file
  // passing silently.
  EXPECT_GT(checked, 40u);
}

// Random keys, lengths around the batch sizes, random pieces, separate and
// in place, against the model.
TEST(GeneralModes, RandomMessagesInRandomPiecesMatchTheModel) {
  // A fixed seed makes every run draw the same keys, messages and cuts.
  support::Random rng(16);
  // The lengths sit on and around multiples of 16 and include zero, so both whole blocks and
  // partial tails are covered.
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 33, 64, 127, 128, 129, 255, 1024 + 7, 4133};
  for (int key_length : support::kKeyLengths) {
    const Bytes key = rng.bytes(static_cast<std::size_t>(key_length));
    const auto ks = support::schedule(key);
    const auto fn = model::saferplus_block(key);
    for (std::size_t len : lengths) {
      SCOPED_TRACE(std::to_string(key_length) + "-byte key, length " + std::to_string(len));
      const Bytes in = rng.bytes(len);
      const Block16 iv = rng.block();
      // The same cuts split the stream input, the CMAC input, and the AEAD's AAD and message.
      const auto cuts = random_cuts(rng, len);
      for (const auto& op : kStreamOps) {
        const Bytes expected = op.model(fn, iv, in);
        Bytes out(len);
        ASSERT_EQ(op.run(iv, in.data(), out.data(), len, cuts, ks.data()), 0);
        EXPECT_EQ(out, expected) << op.name;
        // Passes the same pointer as input and output to check in-place processing.
        Bytes inplace = in;
        ASSERT_EQ(op.run(iv, inplace.data(), inplace.data(), len, cuts, ks.data()), 0);
        EXPECT_EQ(inplace, expected) << op.name << " in place";
      }
      const Block16 mac = model::cmac(fn, in);
      EXPECT_EQ(cmac_pieces(in, cuts, 16, ks.data()), Bytes(mac.begin(), mac.end()));
      // The model's full tag must also pass the library's one-shot check.
      EXPECT_EQ(saferplus_cmac_check(in.data(), len, mac.data(), 16, ks.data()), 0);
      for (const auto& a : kAeads) {
        SCOPED_TRACE(a.name);
        // rng.below(3) decides between a nonce of random length (1 plus rng.below(40)) and one of
        // 12 bytes. This covers GCM's non-12-byte nonce path and EAX's variable nonce.
        const Bytes nonce = rng.bytes(rng.below(3) == 0 ? 1 + rng.below(40) : 12);
        // The AAD is empty about half the time, so both the empty and non-empty AAD paths run.
        const Bytes aad = rng.bytes(rng.below(2) == 0 ? 0 : rng.below(70));
        const auto s = a.model(fn, nonce, aad, in);
        Bytes c(len), tag(16);
        ASSERT_EQ(
            a.pieces(false, nonce, aad, in.data(), c.data(), len, tag.data(), 16, cuts, ks.data()),
            0);
        EXPECT_EQ(c, s.ciphertext);
        EXPECT_EQ(tag, Bytes(s.tag.begin(), s.tag.end()));
        // Decrypts in place, in pieces, against the tag the encryption just produced.
        Bytes p = c;
        ASSERT_EQ(
            a.pieces(true, nonce, aad, p.data(), p.data(), len, tag.data(), 16, cuts, ks.data()),
            0);
        EXPECT_EQ(p, in);
        p = c;
        // A 12-byte prefix of the tag must still be accepted by the one-shot open.
        Bytes t12(tag.begin(), tag.begin() + 12);
        EXPECT_EQ(a.open(nonce.data(), nonce.size(), aad.data(), aad.size(), p.data(), p.data(),
                         len, t12.data(), 12, ks.data()),
                  0);
        EXPECT_EQ(p, in);
      }
    }
  }
}

// A tag that does not match, from a change anywhere: -1, and the one-shot
// decryption leaves zeros in its output, in place and not.
TEST(GeneralModes, ForgeriesAreRefusedAndReleaseNoPlaintext) {
  support::Random rng(7);
  const Bytes key = rng.bytes(16);
  const auto ks = support::schedule(key);
  for (const auto& a : kAeads) {
    SCOPED_TRACE(a.name);
    // Length 0 still authenticates nonce and AAD, and 1100 spans many blocks.
    for (std::size_t len : {0u, 5u, 16u, 100u, 1100u}) {
      const Bytes nonce = rng.bytes(12), aad = rng.bytes(9), in = rng.bytes(len);
      Bytes c(len), tag(16);
      ASSERT_EQ(a.seal(nonce.data(), 12, aad.data(), 9, in.data(), c.data(), len, tag.data(), 16,
                       ks.data()),
                0);
      // Which byte of nonce, AAD, ciphertext or tag is changed.
      for (int what = 0; what < 4; ++what) {
        // With an empty message there is no ciphertext byte to change.
        if (what == 2 && len == 0) continue;
        Bytes n2 = nonce, a2 = aad, c2 = c, t2 = tag;
        // Selects the buffer to corrupt: 0 nonce, 1 AAD, 2 ciphertext, 3 tag.
        Bytes& target = what == 0 ? n2 : what == 1 ? a2 : what == 2 ? c2 : t2;
        // For the tag, only the first 12 bytes are candidates, because every open below checks a
        // 12-byte tag. Flipping bit 0x20 of one byte is enough to change the input.
        target[rng.below(static_cast<std::uint32_t>(what == 3 ? 12 : target.size()))] ^= 0x20;
        // Output starts as 0x5A so that zeroing it on refusal is visible.
        Bytes out(len, 0x5A);
        EXPECT_EQ(a.open(n2.data(), 12, a2.data(), 9, c2.data(), out.data(), len, t2.data(), 12,
                         ks.data()),
                  -1);
        EXPECT_EQ(out, Bytes(len, 0)) << what;
        Bytes inplace = c2;
        EXPECT_EQ(a.open(n2.data(), 12, a2.data(), 9, inplace.data(), inplace.data(), len,
                         t2.data(), 12, ks.data()),
                  -1);
        EXPECT_EQ(inplace, Bytes(len, 0));
        Bytes p(len);
        // Splits at 7. The expected -1 rather than -2 requires every step before Verify to
        // succeed, so the refusal comes from the tag comparison itself.
        EXPECT_EQ(a.pieces(true, n2, a2, c2.data(), p.data(), len, t2.data(), 12, {7}, ks.data()),
                  -1);
      }
    }
  }
  const Bytes msg = rng.bytes(33);
  std::uint8_t tag[16];
  ASSERT_EQ(saferplus_cmac(msg.data(), msg.size(), tag, 16, ks.data()), 0);
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint8_t bad[16];
    std::memcpy(bad, tag, 16);
    bad[i] ^= 0x80;
    // i is always below 16 here, so every single-byte change to a full tag must be refused.
    EXPECT_EQ(saferplus_cmac_check(msg.data(), msg.size(), bad, 16, ks.data()), i < 16 ? -1 : 0);
    // A shorter tag ignores the bytes past its length.
    EXPECT_EQ(saferplus_cmac_check(msg.data(), msg.size(), bad, 8, ks.data()), i < 8 ? -1 : 0);
  }
}

// Everything refused returns -1 and writes nothing: outputs, tags and states
// keep their bytes.
TEST(GeneralModes, RefusalsWriteNothing) {
  support::Random rng(9);
  // Uses a 24-byte key; the schedule is reused for all the checks that expect success.
  const auto ks = support::schedule(rng.bytes(24));
  auto bad_ks = ks;
  // Writes 20 into the schedule at SAFERPLUS_KEY_LENGTH_OFFSET. Every call below given bad_ks is
  // expected to return -1.
  bad_ks[SAFERPLUS_KEY_LENGTH_OFFSET] = 20;
  const Bytes data = rng.bytes(40), nonce = rng.bytes(12);
  // Output filled with 0x33 and compared with no_out shows any byte written by a refused call.
  Bytes out(40, 0x33);
  std::uint8_t tag[16] = {};
  const Bytes no_out(40, 0x33);

  // The streams: an invalid record, or a state whose position is out of range.
  saferplus_ctr_state ctr{};
  const Bytes iv = rng.bytes(16);
  saferplus_ctr_init(&ctr, iv.data());
  saferplus_cfb128_state cfb{};
  saferplus_cfb128_init(&cfb, iv.data());
  saferplus_ofb128_state ofb{};
  saferplus_ofb128_init(&ofb, iv.data());
  // Takes a raw byte copy of a state, so a refused call can be shown to leave the state untouched.
  auto before = [](const auto& st) {
    Bytes b(sizeof st);
    std::memcpy(b.data(), &st, sizeof st);
    return b;
  };
  const Bytes ctr0 = before(ctr), cfb0 = before(cfb), ofb0 = before(ofb);
  // The CFB state is refused for both encryption and decryption with the bad schedule.
  EXPECT_EQ(saferplus_ctr_crypt(&ctr, data.data(), out.data(), 40, bad_ks.data()), -1);
  EXPECT_EQ(saferplus_cfb128_encrypt(&cfb, data.data(), out.data(), 40, bad_ks.data()), -1);
  EXPECT_EQ(saferplus_cfb128_decrypt(&cfb, data.data(), out.data(), 40, bad_ks.data()), -1);
  EXPECT_EQ(saferplus_ofb128_crypt(&ofb, data.data(), out.data(), 40, bad_ks.data()), -1);
  EXPECT_EQ(out, no_out);
  EXPECT_EQ(before(ctr), ctr0);
  EXPECT_EQ(before(cfb), cfb0);
  EXPECT_EQ(before(ofb), ofb0);
  // Sets one opaque word of each state to all ones. The calls below then fail even with a good
  // schedule, and out must still be unchanged.
  for (auto* st : {&ctr.opaque[4], &cfb.opaque[2], &ofb.opaque[2]}) *st = ~std::uint64_t{0};
  EXPECT_EQ(saferplus_ctr_crypt(&ctr, data.data(), out.data(), 40, ks.data()), -1);
  EXPECT_EQ(saferplus_cfb128_encrypt(&cfb, data.data(), out.data(), 40, ks.data()), -1);
  EXPECT_EQ(saferplus_ofb128_crypt(&ofb, data.data(), out.data(), 40, ks.data()), -1);
  EXPECT_EQ(out, no_out);

  // CMAC: invalid record, tag lengths, a state never set up, a finished one.
  EXPECT_EQ(saferplus_cmac(data.data(), 40, tag, 16, bad_ks.data()), -1);
  // Tag lengths of 0, 3, 17 and 100 are refused; 4, 12 and 16 are accepted elsewhere in this file.
  for (std::size_t n : {0u, 3u, 17u, 100u}) {
    EXPECT_EQ(saferplus_cmac(data.data(), 40, tag, n, ks.data()), -1);
  }
  // The tag buffer must still be all zeros after every refusal above.
  EXPECT_EQ(Bytes(tag, tag + 16), Bytes(16, 0));
  saferplus_cmac_state mac{};
  // A zero-filled state that was never passed to init must refuse both update and final.
  EXPECT_EQ(saferplus_cmac_update(&mac, data.data(), 40, ks.data()), -1);
  EXPECT_EQ(saferplus_cmac_final(&mac, tag, 16, ks.data()), -1);
  ASSERT_EQ(saferplus_cmac_init(&mac, ks.data()), 0);
  // A refused length does not end the state, so the next final with 16 bytes succeeds. After that,
  // both final and update are refused.
  EXPECT_EQ(saferplus_cmac_final(&mac, tag, 3, ks.data()), -1);  // kept: a good length follows
  EXPECT_EQ(saferplus_cmac_final(&mac, tag, 16, ks.data()), 0);
  EXPECT_EQ(saferplus_cmac_final(&mac, tag, 16, ks.data()), -1);
  EXPECT_EQ(saferplus_cmac_update(&mac, data.data(), 40, ks.data()), -1);

  for (const auto& a : kAeads) {
    SCOPED_TRACE(a.name);
    // Marks GCM for the empty-nonce case, where the two modes differ.
    const bool gcm = a.name == std::string("gcm");
    std::uint8_t t[16] = {};
    EXPECT_EQ(
        a.seal(nonce.data(), 12, nullptr, 0, data.data(), out.data(), 40, t, 16, bad_ks.data()),
        -1);
    // Lengths 0, 4, 11 and 17 are refused by both seal and open, while 12 and 16 pass elsewhere.
    for (std::size_t n : {0u, 4u, 11u, 17u}) {
      EXPECT_EQ(a.seal(nonce.data(), 12, nullptr, 0, data.data(), out.data(), 40, t, n, ks.data()),
                -1);
      EXPECT_EQ(a.open(nonce.data(), 12, nullptr, 0, data.data(), out.data(), 40, t, n, ks.data()),
                -1);
    }
    EXPECT_EQ(out, no_out);
    EXPECT_EQ(Bytes(t, t + 16), Bytes(16, 0));
    // An empty nonce is EAX, not GCM.
    EXPECT_EQ(a.seal(nonce.data(), 0, nullptr, 0, data.data(), out.data(), 40, t, 16, ks.data()),
              gcm ? -1 : 0);
    // EAX accepts the empty nonce and writes its ciphertext into out, so out is restored before
    // the next mode checks no_out.
    out = no_out;
  }

  // The incremental states: order of calls, direction, ends.
  auto check_phases = [&](auto& st, auto init, auto aad, auto enc, auto dec, auto fin, auto ver) {
    // An all-zero state stands for one that was never set up.
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(aad(&st, data.data(), 4, ks.data()), -1);  // never set up
    EXPECT_EQ(enc(&st, data.data(), out.data(), 4, ks.data()), -1);
    EXPECT_EQ(fin(&st, tag, 16, ks.data()), -1);
    ASSERT_EQ(init(&st, nonce.data(), 12, ks.data()), 0);
    // Refusing AAD with the bad schedule must leave the state usable, because encryption succeeds
    // next.
    EXPECT_EQ(aad(&st, data.data(), 4, bad_ks.data()), -1);
    ASSERT_EQ(enc(&st, data.data(), out.data(), 4, ks.data()), 0);
    EXPECT_EQ(aad(&st, data.data(), 4, ks.data()), -1);              // AAD after the message
    EXPECT_EQ(dec(&st, data.data(), out.data(), 4, ks.data()), -1);  // the other direction
    // Verify is refused on a state that is encrypting.
    EXPECT_EQ(ver(&st, tag, 16, ks.data()), -1);
    // An 11-byte tag is refused without ending the state, since the 16-byte final right after
    // succeeds.
    EXPECT_EQ(fin(&st, tag, 11, ks.data()), -1);
    EXPECT_EQ(fin(&st, tag, 16, ks.data()), 0);
    EXPECT_EQ(fin(&st, tag, 16, ks.data()), -1);  // finished
    EXPECT_EQ(enc(&st, data.data(), out.data(), 4, ks.data()), -1);
    // Calling init again makes a finished state usable, this time for decryption.
    ASSERT_EQ(init(&st, nonce.data(), 12, ks.data()), 0);
    ASSERT_EQ(dec(&st, data.data(), out.data(), 4, ks.data()), 0);
    EXPECT_EQ(fin(&st, tag, 16, ks.data()), -1);  // no tag handed out to a decryption
  };
  // Left uninitialized, because check_phases zeroes it first.
  saferplus_eax_state eax;
  check_phases(eax, saferplus_eax_init, saferplus_eax_aad, saferplus_eax_encrypt,
               saferplus_eax_decrypt, saferplus_eax_final, saferplus_eax_verify);
  saferplus_gcm_state gcm;
  check_phases(gcm, saferplus_gcm_init, saferplus_gcm_aad, saferplus_gcm_encrypt,
               saferplus_gcm_decrypt, saferplus_gcm_final, saferplus_gcm_verify);
  // GCM refuses an empty nonce in the incremental init as well.
  EXPECT_EQ(saferplus_gcm_init(&gcm, nonce.data(), 0, ks.data()), -1);
  // A GCM state off its alignment.
  alignas(16) std::uint8_t raw[sizeof(saferplus_gcm_state) + 16];
  // raw is 16-byte aligned, so raw + 8 is 8 bytes off a 16-byte boundary. GCM init is expected to
  // refuse a state at that address.
  auto* misaligned = reinterpret_cast<saferplus_gcm_state*>(raw + 8);
  EXPECT_EQ(saferplus_gcm_init(misaligned, nonce.data(), 12, ks.data()), -1);
}

// Counter blocks count over all 128 bits (CTR), across both 64-bit halves
// and round from the top to zero.
TEST(GeneralModes, CounterCarriesAcrossTheWholeBlock) {
  const auto ks = support::schedule(Bytes(16, 7));
  // In the first start value, bytes 7 to 15 are 0xff, so the first increment clears them and
  // carries into byte 6, crossing from the low 64-bit half into the high half. The all-ones start
  // wraps to zero.
  for (const char* start :
       {"00000000000000ffffffffffffffffff", "ffffffffffffffffffffffffffffffff"}) {
    const Bytes c0 = kat::from_hex(start);
    Bytes zeros(48, 0), out(48);
    saferplus_ctr_state st;
    saferplus_ctr_init(&st, c0.data());
    // Encrypting 48 zero bytes makes the output the raw keystream of three counter blocks.
    ASSERT_EQ(saferplus_ctr_crypt(&st, zeros.data(), out.data(), 48, ks.data()), 0);
    Block16 c = to_block(c0);
    for (int b = 0; b < 3; ++b) {
      std::uint8_t k[16];
      // Each keystream block must equal the block cipher applied to the current counter.
      safer_ecbencode(c.data(), k, ks.data());
      EXPECT_EQ(Bytes(k, k + 16), Bytes(out.begin() + 16 * b, out.begin() + 16 * b + 16)) << b;
      // A big-endian increment: bytes are incremented from byte 15 down, stopping at the first one
      // that does not wrap to zero. All ones becomes all zeros.
      for (int i = 15; i >= 0 && ++c[static_cast<std::size_t>(i)] == 0; --i) {
      }
    }
  }
}

// The remainders of every length up to a few batches, with buffers against
// guard pages: nothing is read or written past either end.
TEST(GuardPages, GeneralModesAtEveryRemainder) {
  using Side = GuardedBuffer::Side;
  support::Random rng(3);
  // A 32-byte key schedule is used for every length.
  const auto ks = support::schedule(rng.bytes(32));
  // Lengths step by 1 up to 69, then by 61 from 70 (131, 192, and so on), ending at 1046, within
  // 16 * 66 + 1.
  for (std::size_t len = 0; len <= 16 * 66 + 1; len += len < 70 ? 1 : 61) {
    const Bytes in = rng.bytes(len);
    // The AAD length cycles through 0 to 22 with the message length.
    const Bytes nonce = rng.bytes(12), aad = rng.bytes(len % 23);
    // Each length is run with the guard after the buffer's end and before its start.
    for (Side side : {Side::kEnd, Side::kStart}) {
      GuardedBuffer g_in(len, side), g_out(len, side), g_tag(12, side), g_aad(aad.size(), side);
      g_in.fill(in.data());
      g_aad.fill(aad.data());
      // Read-only inputs make any write to them fault.
      g_in.make_read_only();
      g_aad.make_read_only();
      for (const auto& op : kStreamOps) {
        // Only the return value is checked: an overread or overwrite would hit a guard page. The
        // single cut at len / 3 also tests a tail that starts mid-block.
        ASSERT_EQ(op.run(Block16{}, g_in.data(), g_out.data(), len, {len / 3}, ks.data()), 0);
      }
      // The 12-byte tag fills its guarded buffer exactly.
      ASSERT_EQ(saferplus_cmac(g_in.data(), len, g_tag.data(), 12, ks.data()), 0);
      for (const auto& a : kAeads) {
        ASSERT_EQ(a.seal(nonce.data(), 12, g_aad.data(), aad.size(), g_in.data(), g_out.data(), len,
                         g_tag.data(), 12, ks.data()),
                  0);
        Bytes c(g_out.data(), g_out.data() + len);
        // Opens in place over the sealed output with the 12-byte tag just written.
        ASSERT_EQ(a.open(nonce.data(), 12, g_aad.data(), aad.size(), g_out.data(), g_out.data(),
                         len, g_tag.data(), 12, ks.data()),
                  0);
        // The memcmp is skipped for length 0, where there is nothing to compare.
        ASSERT_EQ(0, len == 0 ? 0 : std::memcmp(g_out.data(), in.data(), len));
      }
    }
  }
}

}  // namespace
