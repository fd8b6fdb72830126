// The pair kernels of the Mono12Packed_V2 stream, two 12-bit pixels in three bytes: unpacking into 16-bit samples
// and packing from them, one form per instruction-set variant (Mono12PackedRows.inc).
#pragma once

#include <cstdint>

#include "platform/imgprim/qximgprim.h"

namespace qx {

// A pair is the two pixels of one triple: pixels 0xABC and 0xDEF are the bytes 0xAB, 0xCF, 0xDE. Both kernels store
// whole vectors around the cache and fence their stores before they return.
struct TMono12PackedRows {
  // pDst[2k], pDst[2k + 1] = the pixels of triple k (bytes pSrc + 3k .. 3k + 2) for k below `pairs`. Reads the
  // triples' bytes only and writes the pairs' samples only.
  void (*unpackPairs)(const std::uint8_t* pSrc, std::uint16_t* pDst, std::int64_t pairs);
  // Triple k = the low 12 bits of pSrc[2k] and pSrc[2k + 1] for k below `pairs`. Reads the pairs' samples only and
  // writes the triples' bytes only.
  void (*packPairs)(const std::uint16_t* pSrc, std::uint8_t* pDst, std::int64_t pairs);
};
namespace mono12rows_v2 {
extern const TMono12PackedRows kRows;
} // namespace mono12rows_v2
namespace mono12rows_v3 {
extern const TMono12PackedRows kRows;
} // namespace mono12rows_v3

// The kernels of the variant the image primitives run.
inline const TMono12PackedRows& Mono12PackedRows() {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? mono12rows_v3::kRows : mono12rows_v2::kRows;
}

} // namespace qx
