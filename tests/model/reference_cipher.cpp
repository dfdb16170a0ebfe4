// SPDX-License-Identifier: ISC
#include "reference_cipher.h"

#include <algorithm>

namespace model {
namespace {

// Positions 0, 3, 4, 7, 8, 11, 12 and 15 combine keys by XOR and use exp45; the other positions
// add mod 256 and use log45.
bool is_xor_position(unsigned p) {
  const unsigned q = p % 4;
  return q == 0 || q == 3;
}

// The permutation used between the levels of linear_layer: that function gathers through it, and
// inverse_round scatters through it to undo it.
constexpr unsigned kShuffle[16] = {8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3};

// Converts between the library's byte order and the internal order that the rounds use; applying
// it twice gives back the input.
Block reversed(const Block& b) {
  Block r;
  for (unsigned i = 0; i < 16; ++i) r[i] = b[15 - i];
  return r;
}

}  // namespace

namespace {

// Powers of 45 modulo 257 and their logarithms, computed once.
struct PowerTables {
  std::uint8_t exp[256];
  std::uint8_t log[256];
  PowerTables() {
    unsigned v = 1;
    for (unsigned i = 0; i < 256; ++i) {
      // Each step fills both tables; log[0] gets 128 because the step v = 256 is stored as 0.
      exp[i] = static_cast<std::uint8_t>(v % 256);  // 45^128 = 256 becomes 0
      log[v % 256] = static_cast<std::uint8_t>(i);
      // v stays below 257, so v * 45 cannot overflow unsigned.
      v = v * 45 % 257;
    }
  }
};

const PowerTables& powers() {
  static const PowerTables tables;
  return tables;
}

}  // namespace

std::uint8_t exp45(unsigned x) {
  return powers().exp[x % 256];
}

std::uint8_t log45(unsigned x) {
  return powers().log[x % 256];
}

std::vector<Block> subkeys(const Bytes& key) {
  const std::size_t n = key.size();
  // k is the key register: n bytes plus a parity byte k[n] that holds the XOR of all key bytes.
  Bytes k(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // The key is stored reversed, last byte first.
    k[i] = key[n - 1 - i];
    k[n] ^= k[i];
  }
  std::vector<Block> out;
  Block k1;
  // K1 is the first 16 register bytes, taken before any rotation.
  for (unsigned m = 0; m < 16; ++m) k1[m] = k[m];
  out.push_back(k1);
  for (std::size_t j = 0; j < n; ++j) {
    // Before each later subkey, every register byte, parity included, is rotated left by 3 bits.
    for (auto& b : k) b = static_cast<std::uint8_t>((b << 3) | (b >> 5));
    Block sk;
    for (unsigned m = 0; m < 16; ++m) {
      // Bias exponent; e.g. K2 (j = 0) at m = 0 gives t = 17 * 2 + 0 + 1 = 35.
      const unsigned t = static_cast<unsigned>(17 * (j + 2) + m + 1) % 256;
      // K2 to K17 (j <= 15) use the double exponential, and the later subkeys, which only longer
      // keys have, use the single one.
      const unsigned bias = j <= 15 ? exp45(exp45(t)) : exp45(t);
      // The selection starts one byte further along for each subkey and wraps over all n + 1
      // register bytes; e.g. n = 16, j = 15, m = 2 reads k[18 % 17] = k[1].
      sk[m] = static_cast<std::uint8_t>(bias + k[(j + 1 + m) % (n + 1)]);
    }
    out.push_back(sk);
  }
  return out;
}

Block linear_layer(const Block& s) {
  Block x = s;
  // Four levels of the pairwise transform (a, b) -> (2a + b, a + b) mod 256, with a shuffle after
  // each of the first three levels and none after the last.
  for (unsigned level = 0; level < 4; ++level) {
    for (unsigned p = 0; p < 16; p += 2) {
      const unsigned a = x[p], b = x[p + 1];
      x[p] = static_cast<std::uint8_t>(2 * a + b);
      x[p + 1] = static_cast<std::uint8_t>(a + b);
    }
    if (level < 3) {
      Block y;
      for (unsigned i = 0; i < 16; ++i) y[i] = x[kShuffle[i]];
      x = y;
    }
  }
  return x;
}

// ka is mixed in before the nonlinear step and kb after it: XOR positions take exp45 and then add
// kb, the others add ka, take log45 and then XOR kb.
Block round(const Block& s, const Block& ka, const Block& kb) {
  Block x;
  for (unsigned p = 0; p < 16; ++p) {
    if (is_xor_position(p)) {
      x[p] = static_cast<std::uint8_t>(exp45(s[p] ^ ka[p]) + kb[p]);
    } else {
      x[p] = static_cast<std::uint8_t>(log45((s[p] + ka[p]) % 256) ^ kb[p]);
    }
  }
  return linear_layer(x);
}

Block inverse_round(const Block& s, const Block& ka, const Block& kb) {
  Block x = s;
  for (unsigned level = 0; level < 4; ++level) {
    for (unsigned p = 0; p < 16; p += 2) {
      const unsigned a = x[p], b = x[p + 1];
      // Undoes the pair transform: (2a + b) - (a + b) = a and 2(a + b) - (2a + b) = b, mod 256.
      x[p] = static_cast<std::uint8_t>(a - b);
      x[p + 1] = static_cast<std::uint8_t>(2 * b - a);
    }
    if (level < 3) {
      Block y;
      for (unsigned i = 0; i < 16; ++i) y[kShuffle[i]] = x[i];
      x = y;
    }
  }
  for (unsigned p = 0; p < 16; ++p) {
    if (is_xor_position(p)) {
      // Subtracting kb and taking log45 undoes the add and exp45 in the same order reversed;
      // masking keeps the index a byte.
      x[p] = static_cast<std::uint8_t>(log45((x[p] - kb[p]) & 0xFF) ^ ka[p]);
    } else {
      x[p] = static_cast<std::uint8_t>(exp45(x[p] ^ kb[p]) - ka[p]);
    }
  }
  return x;
}

Record expand(const Bytes& key) {
  // Value-initialised, so every byte after the last subkey stays zero.
  Record r{};
  const auto k = subkeys(key);
  for (std::size_t n = 0; n < k.size(); ++n)
    std::copy(k[n].begin(), k[n].end(), r.begin() + 16 * n);
  r[528] = static_cast<std::uint8_t>(key.size());
  return r;
}

namespace {

Block subkey(const std::uint8_t* ks, std::size_t n) {  // K(n+1)
  Block b;
  std::copy(ks + 16 * n, ks + 16 * n + 16, b.begin());
  return b;
}

}  // namespace

Block encrypt_record(const std::uint8_t* ks, const Block& in) {
  // L/2 rounds, i.e. 8, 12 or 16 for keys of 16, 24 or 32 bytes, each using two subkeys.
  const std::size_t length = ks[528], rounds = length / 2;
  Block s = reversed(in);
  for (std::size_t i = 0; i < rounds; ++i) s = round(s, subkey(ks, 2 * i), subkey(ks, 2 * i + 1));
  // After 2 * rounds = L subkeys, index L is K(L+1), which is used for the output transform.
  const Block kf = subkey(ks, length);
  for (unsigned p = 0; p < 16; ++p) {
    s[p] = is_xor_position(p) ? static_cast<std::uint8_t>(s[p] ^ kf[p])
                              : static_cast<std::uint8_t>(s[p] + kf[p]);
  }
  return reversed(s);
}

Block decrypt_record(const std::uint8_t* ks, const Block& in) {
  const std::size_t length = ks[528], rounds = length / 2;
  Block s = reversed(in);
  const Block kf = subkey(ks, length);
  for (unsigned p = 0; p < 16; ++p) {
    s[p] = is_xor_position(p) ? static_cast<std::uint8_t>(s[p] ^ kf[p])
                              : static_cast<std::uint8_t>(s[p] - kf[p]);
  }
  // Runs the rounds backwards, from rounds - 1 down to 0.
  for (std::size_t i = rounds; i-- > 0;) {
    s = inverse_round(s, subkey(ks, 2 * i), subkey(ks, 2 * i + 1));
  }
  return reversed(s);
}

Block encrypt(const Bytes& key, const Block& in) {
  return encrypt_record(expand(key).data(), in);
}

Block decrypt(const Bytes& key, const Block& in) {
  return decrypt_record(expand(key).data(), in);
}

Block bt_ar_prime(const Block& key, const Block& in) {
  // The library's key order is the reverse of Bluetooth's.
  const Bytes lib_key(key.rbegin(), key.rend());
  // A 16-byte key gives 17 subkeys, K1 to K17, enough for 8 rounds plus the output step.
  const auto k = subkeys(lib_key);
  Block s = in;
  for (std::size_t i = 0; i < 8; ++i) {
    // Before the third round (i == 2), the original input is combined into the state again, with
    // the same XOR/add pattern.
    if (i == 2) {
      for (unsigned p = 0; p < 16; ++p) {
        s[p] = is_xor_position(p) ? static_cast<std::uint8_t>(s[p] ^ in[p])
                                  : static_cast<std::uint8_t>(s[p] + in[p]);
      }
    }
    // The state is never reversed here, since the block is taken as given in internal order.
    s = round(s, k[2 * i], k[2 * i + 1]);
  }
  for (unsigned p = 0; p < 16; ++p) {
    s[p] = is_xor_position(p) ? static_cast<std::uint8_t>(s[p] ^ k[16][p])
                              : static_cast<std::uint8_t>(s[p] + k[16][p]);
  }
  return s;
}

Block bt_e22(const Block& rand, const Bytes& pin, const std::array<std::uint8_t, 6>& address) {
  Bytes lengthened = pin;
  // Appends address bytes while the PIN is under 16 bytes; e.g. a 4-byte PIN grows to 10 bytes,
  // and a 12-byte PIN to 16.
  for (std::size_t i = 0; lengthened.size() < 16 && i < address.size(); ++i) {
    lengthened.push_back(address[i]);
  }
  Block key;
  // Repeats cyclically; e.g. 10 bytes give key bytes 0 to 9 and then 0 to 5.
  for (std::size_t i = 0; i < 16; ++i) key[i] = lengthened[i % lengthened.size()];
  Block in = rand;
  in[15] = static_cast<std::uint8_t>(in[15] ^ lengthened.size());
  return bt_ar_prime(key, in);
}

namespace {

void push(Block& reg, std::uint8_t b) {
  // Shifts the register left by one byte and puts the new byte last.
  std::rotate(reg.begin(), reg.begin() + 1, reg.end());
  reg[15] = b;
}

}  // namespace

Bytes cfb_encrypt(const Bytes& key, Block& iv, const Bytes& in) {
  // The schedule is expanded once per call, not once per byte.
  const Record ks = expand(key);
  Bytes out;
  for (std::uint8_t p : in) {
    const auto c = static_cast<std::uint8_t>(p ^ encrypt_record(ks.data(), iv)[0]);
    out.push_back(c);
    // CFB-8 feeds the ciphertext byte back into the register.
    push(iv, c);
  }
  return out;
}

Bytes cfb_decrypt(const Bytes& key, Block& iv, const Bytes& in) {
  const Record ks = expand(key);
  Bytes out;
  for (std::uint8_t c : in) {
    out.push_back(static_cast<std::uint8_t>(c ^ encrypt_record(ks.data(), iv)[0]));
    // Decryption also feeds back the ciphertext, here its input, and also uses encryption to make
    // the keystream.
    push(iv, c);
  }
  return out;
}

Bytes ofb(const Bytes& key, Block& iv, const Bytes& in) {
  const Record ks = expand(key);
  Bytes out;
  for (std::uint8_t p : in) {
    const std::uint8_t t = encrypt_record(ks.data(), iv)[0];
    out.push_back(static_cast<std::uint8_t>(p ^ t));
    // OFB feeds back the keystream byte, so the same function both encrypts and decrypts.
    push(iv, t);
  }
  return out;
}

}  // namespace model
