// Asking for memory ahead of a loop that streams through it.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace qx {

// Asks for the `bytes` bytes from `p` in the first-level cache, one request per 64-byte cache line.
inline void FetchAhead(const void* p, int64_t bytes) {
  const char* b = static_cast<const char*>(p);
  for (int64_t k = 0; k < bytes; k += 64) _mm_prefetch(b + k, _MM_HINT_T0);
}

} // namespace qx
