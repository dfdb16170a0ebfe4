// SPDX-License-Identifier: ISC
// The bulk modes over a given implementation of the block cipher. The
// exported _n functions check the record, read its key length once and pass
// it on with the implementation in use; the tests pass others. Counts are size_t and every offset
// moves a pointer, so no length a caller can give wraps. Each returns 0, so that the entry points
// hand over to them as tail calls and the two frames never add up.
#ifndef SAFERPLUS_MODES_BULK_H
#define SAFERPLUS_MODES_BULK_H

#include <stddef.h>
#include <stdint.h>

#include "core/implementation.h"

namespace saferplus::modes {

using core::Implementation;

// CBC chained from iv over nblocks blocks; iv ends as the last ciphertext
// block. out is in or disjoint from it; iv overlaps neither.
int32_t cbc_encode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                     uint8_t* iv, const uint8_t* ks, unsigned length);
int32_t cbc_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                     uint8_t* iv, const uint8_t* ks, unsigned length);

// CFB-8 decryption over len bytes, iv the feedback register, updated in
// place. len = 0 reads and writes nothing. (CFB-8 and OFB-8 encryption,
// serial byte by byte, live inside their entry points: on 32-bit ARM a call
// with six arguments cannot hand over as a tail call, and their frames
// would add up.)
int32_t cfb_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t len,
                     uint8_t* iv, const uint8_t* ks, unsigned length);

}  // namespace saferplus::modes

#endif
