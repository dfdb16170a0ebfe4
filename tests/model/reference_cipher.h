// SPDX-License-Identifier: ISC
// A plain model of the cipher, written from its mathematics for the tests and
// the fuzzers to compare the library against. It shares no code with the
// library and is written for clarity, not speed: loops over positions and
// rounds, tables built at start from powers of 45 modulo 257.
#ifndef SAFERPLUS_TESTS_REFERENCE_CIPHER_H
#define SAFERPLUS_TESTS_REFERENCE_CIPHER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

using Block = std::array<std::uint8_t, 16>;
using Bytes = std::vector<std::uint8_t>;

// 45^x mod 257 (256 as 0) and its inverse.
std::uint8_t exp45(unsigned x);
std::uint8_t log45(unsigned x);

// The subkeys K1 .. K(L+1) of a key of L = 16, 24 or 32 bytes, in the
// library's byte order (the key's last byte first).
std::vector<Block> subkeys(const Bytes& key);

// The round and its inverse on a state in internal order.
Block round(const Block& s, const Block& ka, const Block& kb);
Block inverse_round(const Block& s, const Block& ka, const Block& kb);
Block linear_layer(const Block& s);

// A 529-byte key-schedule record: subkeys K1 .. K(L+1), zero after them,
// and L at byte 528.
using Record = std::array<std::uint8_t, 529>;
Record expand(const Bytes& key);

// Whole blocks in the library's byte order, with a record whose byte 528 is
// 16, 24 or 32 (its subkeys may be anything) or with a key.
Block encrypt_record(const std::uint8_t* ks, const Block& in);
Block decrypt_record(const std::uint8_t* ks, const Block& in);
Block encrypt(const Bytes& key, const Block& in);
Block decrypt(const Bytes& key, const Block& in);

// The 8-bit modes over a stream; iv is updated as the library updates it.
Bytes cfb_encrypt(const Bytes& key, Block& iv, const Bytes& in);
Bytes cfb_decrypt(const Bytes& key, Block& iv, const Bytes& in);
Bytes ofb(const Bytes& key, Block& iv, const Bytes& in);

// Bluetooth's Ar' in its own byte order (the key and block are the internal
// key register and state as given): the cipher with the 16-byte key, the
// input combined into the state again before the third round.
Block bt_ar_prime(const Block& key, const Block& in);

// Bluetooth's E22 with a PIN of 1 to 16 bytes: the PIN is lengthened with
// the first bytes of the address to L' = min(16, L + 6) bytes, repeated to
// 16 bytes as the key of Ar', whose input is RAND with L' XORed into its
// last byte.
Block bt_e22(const Block& rand, const Bytes& pin, const std::array<std::uint8_t, 6>& address);

}  // namespace model

#endif
