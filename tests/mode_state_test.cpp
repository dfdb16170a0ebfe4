// SPDX-License-Identifier: ISC
// The general modes' caller-owned states used as callers get them wrong:
// calls of no bytes between the phases, states wiped or never set up, and
// states continued with another key's record. Each is either taken as
// documented or refused with -1 and nothing written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "saferplus.h"
#include "saferplus_modes.h"
#include "support.h"

namespace {

using support::Bytes;

template <class State>
Bytes bytes_of(const State& st) {
  Bytes b(sizeof st);
  std::memcpy(b.data(), &st, sizeof st);
  return b;
}

// EAX and GCM behind one shape.
struct AeadCalls {
  const char* name;
  std::size_t state_size;
  int32_t (*init)(void*, const std::uint8_t*, std::size_t, const std::uint8_t*);
  int32_t (*aad)(void*, const std::uint8_t*, std::size_t, const std::uint8_t*);
  int32_t (*encrypt)(void*, const std::uint8_t*, std::uint8_t*, std::size_t, const std::uint8_t*);
  int32_t (*decrypt)(void*, const std::uint8_t*, std::uint8_t*, std::size_t, const std::uint8_t*);
  int32_t (*final)(void*, std::uint8_t*, std::size_t, const std::uint8_t*);
  int32_t (*verify)(void*, const std::uint8_t*, std::size_t, const std::uint8_t*);
  decltype(&saferplus_gcm_seal) seal;
};

template <class State, auto Init, auto Aad, auto Encrypt, auto Decrypt, auto Final, auto Verify>
constexpr AeadCalls calls(const char* name, decltype(&saferplus_gcm_seal) seal) {
  return {name,
          sizeof(State),
          [](void* s, const std::uint8_t* n, std::size_t len, const std::uint8_t* k) {
            return Init(static_cast<State*>(s), n, len, k);
          },
          [](void* s, const std::uint8_t* a, std::size_t len, const std::uint8_t* k) {
            return Aad(static_cast<State*>(s), a, len, k);
          },
          [](void* s, const std::uint8_t* i, std::uint8_t* o, std::size_t len,
             const std::uint8_t* k) { return Encrypt(static_cast<State*>(s), i, o, len, k); },
          [](void* s, const std::uint8_t* i, std::uint8_t* o, std::size_t len,
             const std::uint8_t* k) { return Decrypt(static_cast<State*>(s), i, o, len, k); },
          [](void* s, std::uint8_t* t, std::size_t len, const std::uint8_t* k) {
            return Final(static_cast<State*>(s), t, len, k);
          },
          [](void* s, const std::uint8_t* t, std::size_t len, const std::uint8_t* k) {
            return Verify(static_cast<State*>(s), t, len, k);
          },
          seal};
}

const AeadCalls kAeads[] = {
    calls<saferplus_eax_state, saferplus_eax_init, saferplus_eax_aad, saferplus_eax_encrypt,
          saferplus_eax_decrypt, saferplus_eax_final, saferplus_eax_verify>("eax",
                                                                            saferplus_eax_seal),
    calls<saferplus_gcm_state, saferplus_gcm_init, saferplus_gcm_aad, saferplus_gcm_encrypt,
          saferplus_gcm_decrypt, saferplus_gcm_final, saferplus_gcm_verify>("gcm",
                                                                            saferplus_gcm_seal),
};

// Room for either state, aligned for GCM's.
struct alignas(16) AnyState {
  std::uint8_t bytes[sizeof(saferplus_gcm_state) > sizeof(saferplus_eax_state)
                         ? sizeof(saferplus_gcm_state)
                         : sizeof(saferplus_eax_state)];
};

// A call of no message bytes processes no message byte: AAD may still
// follow, and the state may still end either way. The AAD, cut by the empty
// call inside a block, must hash as one string.
TEST(ModeStates, EmptyMessageCallsLeaveThePhaseAsItWas) {
  support::Random rng(21);
  const auto ks = support::schedule(rng.bytes(16));
  const Bytes nonce = rng.bytes(12), aad = rng.bytes(21);
  std::uint8_t none[1] = {0};
  for (const AeadCalls& a : kAeads) {
    std::uint8_t expected[16];
    ASSERT_EQ(
        a.seal(nonce.data(), 12, aad.data(), aad.size(), none, none, 0, expected, 16, ks.data()),
        0);
    for (const bool empty_encrypt : {true, false}) {
      SCOPED_TRACE(std::string(a.name) + (empty_encrypt ? ", empty encrypt" : ", empty decrypt"));
      AnyState st{};
      ASSERT_EQ(a.init(&st, nonce.data(), 12, ks.data()), 0);
      ASSERT_EQ(a.aad(&st, aad.data(), 5, ks.data()), 0);
      EXPECT_EQ((empty_encrypt ? a.encrypt : a.decrypt)(&st, none, none, 0, ks.data()), 0);
      EXPECT_EQ(a.aad(&st, aad.data() + 5, aad.size() - 5, ks.data()), 0);
      // And the end the empty call's direction would have ruled out.
      if (empty_encrypt) {
        EXPECT_EQ(a.verify(&st, expected, 16, ks.data()), 0);
      } else {
        std::uint8_t tag[16];
        ASSERT_EQ(a.final(&st, tag, 16, ks.data()), 0);
        EXPECT_EQ(Bytes(tag, tag + 16), Bytes(expected, expected + 16));
      }
    }
  }
}

// A wiped state, or one never set up (all zeros), would run from an
// all-zero counter block or IV: the keystream of every other such state.
// Refused, with nothing written; init makes it usable again.
TEST(ModeStates, WipedAndZeroStreamStatesAreRefused) {
  support::Random rng(22);
  const auto ks = support::schedule(rng.bytes(24));
  const Bytes in = rng.bytes(40), iv = rng.bytes(16);
  auto check = [&](const char* name, auto& st, auto init, auto crypt, auto wipe) {
    SCOPED_TRACE(name);
    Bytes out(40, 0x33);
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(crypt(&st, in.data(), out.data(), 40, ks.data()), -1);
    ASSERT_EQ(init(&st, iv.data()), 0);
    ASSERT_EQ(crypt(&st, in.data(), out.data(), 17, ks.data()), 0);
    wipe(&st);
    const Bytes wiped = bytes_of(st);
    out.assign(40, 0x33);
    EXPECT_EQ(crypt(&st, in.data(), out.data(), 40, ks.data()), -1);
    EXPECT_EQ(crypt(&st, in.data(), out.data(), 0, ks.data()), -1);
    EXPECT_EQ(out, Bytes(40, 0x33));
    EXPECT_EQ(bytes_of(st), wiped);
    ASSERT_EQ(init(&st, iv.data()), 0);
    EXPECT_EQ(crypt(&st, in.data(), out.data(), 40, ks.data()), 0);
  };
  saferplus_ctr_state ctr;
  check("ctr", ctr, saferplus_ctr_init, saferplus_ctr_crypt, saferplus_ctr_wipe);
  saferplus_cfb128_state cfb;
  check("cfb128 encrypt", cfb, saferplus_cfb128_init, saferplus_cfb128_encrypt,
        saferplus_cfb128_wipe);
  check("cfb128 decrypt", cfb, saferplus_cfb128_init, saferplus_cfb128_decrypt,
        saferplus_cfb128_wipe);
  saferplus_ofb128_state ofb;
  check("ofb128", ofb, saferplus_ofb128_init, saferplus_ofb128_crypt, saferplus_ofb128_wipe);
}

// A state continued with another key's record would go on under neither
// key (GCM and EAX: that key's keystream from this state's counter). Every
// call after init refuses it, writing nothing, and the state goes on with
// its own record, also from a copy of it elsewhere. The other record is of
// the same key length, and of another (whose rounds differ).
TEST(ModeStates, AnotherKeysRecordIsRefused) {
  support::Random rng(23);
  const auto ks = support::schedule(rng.bytes(16));
  const auto copy = ks;
  const Bytes nonce = rng.bytes(12), aad = rng.bytes(9), msg = rng.bytes(40);
  for (const auto& other : {support::schedule(rng.bytes(16)), support::schedule(rng.bytes(32))}) {
    SCOPED_TRACE("other key of " + std::to_string(other[SAFERPLUS_KEY_LENGTH_OFFSET]) + " bytes");
    const std::uint8_t* ks2 = other.data();

    saferplus_cmac_state mac{};
    ASSERT_EQ(saferplus_cmac_init(&mac, ks.data()), 0);
    ASSERT_EQ(saferplus_cmac_update(&mac, msg.data(), 20, ks.data()), 0);
    const Bytes before = bytes_of(mac);
    std::uint8_t tag[16] = {}, expected[16];
    EXPECT_EQ(saferplus_cmac_update(&mac, msg.data() + 20, 20, ks2), -1);
    EXPECT_EQ(saferplus_cmac_final(&mac, tag, 16, ks2), -1);
    EXPECT_EQ(saferplus_cmac_verify(&mac, tag, 16, ks2), -1);
    EXPECT_EQ(bytes_of(mac), before);
    EXPECT_EQ(Bytes(tag, tag + 16), Bytes(16, 0));
    ASSERT_EQ(saferplus_cmac_update(&mac, msg.data() + 20, 20, copy.data()), 0);
    ASSERT_EQ(saferplus_cmac_final(&mac, tag, 16, copy.data()), 0);
    ASSERT_EQ(saferplus_cmac(msg.data(), 40, expected, 16, ks.data()), 0);
    EXPECT_EQ(Bytes(tag, tag + 16), Bytes(expected, expected + 16));

    for (const AeadCalls& a : kAeads) {
      SCOPED_TRACE(a.name);
      ASSERT_EQ(a.seal(nonce.data(), 12, aad.data(), 9, msg.data(), Bytes(40).data(), 40, expected,
                       16, ks.data()),
                0);
      for (const bool decrypting : {false, true}) {
        AnyState st{};
        ASSERT_EQ(a.init(&st, nonce.data(), 12, ks.data()), 0);
        const auto crypt = decrypting ? a.decrypt : a.encrypt;
        Bytes in = msg;
        if (decrypting) {
          ASSERT_EQ(a.seal(nonce.data(), 12, aad.data(), 9, msg.data(), in.data(), 40, tag, 16,
                           ks.data()),
                    0);
        }
        const Bytes state0 = Bytes(st.bytes, st.bytes + a.state_size);
        Bytes out(40, 0x33);
        EXPECT_EQ(a.aad(&st, aad.data(), 9, ks2), -1);
        EXPECT_EQ(crypt(&st, in.data(), out.data(), 40, ks2), -1);
        EXPECT_EQ(crypt(&st, in.data(), out.data(), 0, ks2), -1);
        EXPECT_EQ(out, Bytes(40, 0x33));
        EXPECT_EQ(Bytes(st.bytes, st.bytes + a.state_size), state0);
        ASSERT_EQ(a.aad(&st, aad.data(), 9, copy.data()), 0);
        ASSERT_EQ(crypt(&st, in.data(), out.data(), 20, ks.data()), 0);
        EXPECT_EQ(crypt(&st, in.data() + 20, out.data() + 20, 20, ks2), -1);
        ASSERT_EQ(crypt(&st, in.data() + 20, out.data() + 20, 20, copy.data()), 0);
        std::uint8_t t[16] = {};
        if (decrypting) {
          EXPECT_EQ(out, msg);
          EXPECT_EQ(a.verify(&st, expected, 16, ks2), -1);
          EXPECT_EQ(a.verify(&st, expected, 16, ks.data()), 0);
        } else {
          EXPECT_EQ(a.final(&st, t, 16, ks2), -1);
          EXPECT_EQ(Bytes(t, t + 16), Bytes(16, 0));
          ASSERT_EQ(a.final(&st, t, 16, ks.data()), 0);
          EXPECT_EQ(Bytes(t, t + 16), Bytes(expected, expected + 16));
        }
      }
    }
  }
}

}  // namespace
