// Fast kernels, what every family shares: the same results as the reference kernels, written so that g++ vectorises the inner loops
// (restrict pointers, one simple loop per row, compile-time channel counts). Compiled once per variant.
#pragma once

#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/PixelShuffles.h"
#include "platform/imgprim/RefKernels.h"
#include "platform/imgprim/SharedDestination.h"
#include "platform/imgprim/VectorLanes.h"

#include <cstring>

#define QXIP_SIMD _Pragma("omp simd")
// A vector loop's step written as a lambda, inlined wherever it is called (g++ otherwise leaves some steps as
// calls once a translation unit grows: a call per 32 bytes of output).
#define QXIP_STEP __attribute__((always_inline))

namespace qx::ip::fastk {
namespace {
using namespace qx::ip::detail;
// Argument checks are the reference's, so both answer the same status for the same call.
using refk::CheckResize;
using refk::CheckResize422;
using refk::NullIf;
using refk::OrderValid;
using refk::PlanesSet;
using refk::SourceWindow;

// When a stripe of a walk stores around the cache (SharedDestination.h).
using ::qx::kSharedStreamBytes;
using ::qx::StreamsSharedDestination;

// ---- chunked planar helpers -------------------------------------------------------------------------
// Pixels of three samples vectorise best split into planes: a row is worked in chunks of kChunk pixels,
// deinterleaved into stack planes, computed plane-wise and interleaved back.
inline constexpr int kChunk = 128;

// Samples 0..2 of n pixels S samples apart into three planes.
template <int S, class T, class D>
inline void Split3(const T* __restrict a, D* __restrict p0, D* __restrict p1, D* __restrict p2, int n) {
    if constexpr (S == 3 && std::is_same_v<T, u8> && std::is_same_v<D, u8>) return SplitBytes3(a, p0, p1, p2, n);
    QXIP_SIMD
    for (int i = 0; i < n; ++i) {
        p0[i] = a[S * i];
        p1[i] = a[S * i + 1];
        p2[i] = a[S * i + 2];
    }
}
// Three planes into pixels of three samples.
template <class T, class D>
inline void Merge3(const D* __restrict p0, const D* __restrict p1, const D* __restrict p2, T* __restrict a, int n) {
    if constexpr (std::is_same_v<T, u8> && std::is_same_v<D, u8>) return MergeBytes3(p0, p1, p2, a, n);
    QXIP_SIMD
    for (int i = 0; i < n; ++i) {
        a[3 * i] = static_cast<T>(p0[i]);
        a[3 * i + 1] = static_cast<T>(p1[i]);
        a[3 * i + 2] = static_cast<T>(p2[i]);
    }
}
// Three 8-bit planes into pixels of four bytes whose fourth byte stays.
template <class D>
inline void Merge3Keep4(const D* __restrict p0, const D* __restrict p1, const D* __restrict p2, u8* a, int n);
}  // namespace
}  // namespace qx::ip::fastk
