// The bulk modes over a given implementation of the block cipher. The
// exported _n functions check the record and pass the implementation in use;
// the tests pass others. Counts are size_t and every offset moves a pointer,
// so no length a caller can give wraps.
#ifndef SAFERPLUS_MODES_BULK_H
#define SAFERPLUS_MODES_BULK_H

#include <stddef.h>
#include <stdint.h>

#include "../core/implementation.h"

namespace saferplus::modes {

using core::Implementation;

// CBC chained from iv over nblocks blocks; iv ends as the last ciphertext
// block. out is in or disjoint from it; iv overlaps neither.
void cbc_encode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                  uint8_t* iv, const uint8_t* ks);
void cbc_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t nblocks,
                  uint8_t* iv, const uint8_t* ks);

// CFB-8 and OFB-8 over len bytes, iv the feedback register, updated in
// place. len = 0 reads and writes nothing.
void cfb_encode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t len,
                  uint8_t* iv, const uint8_t* ks);
void cfb_decode_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t len,
                  uint8_t* iv, const uint8_t* ks);
void ofb_n(const Implementation& impl, const uint8_t* in, uint8_t* out, size_t len, uint8_t* iv,
           const uint8_t* ks);

}  // namespace saferplus::modes

#endif
