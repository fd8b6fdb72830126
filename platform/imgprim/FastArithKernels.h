// Fast arithmetic with constants and thresholds. Compiled once per variant.
#pragma once

#include "platform/imgprim/BulkLanes.h"
#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

// ---- arithmetic with constants, thresholds -----------------------------------------------------------

// Rows are walked as flat runs of samples (a contiguous image as one run) in blocks of whole vectors
// (one vector for pixels of 1 and 4 samples, three for 3), against a pattern of per-sample constants
// and, for AC4, a mask of the samples that stay.
template <ArithOp Op, class T, int N, int M, bool Scaled>
void ArithRows(const T* value, T* p, int step, Size roi, int sf) {
    constexpr int kP = N == 3 ? 3 : 1;
    const bulk::RunConsts<T, kP> rc(value, N, M, sf);
    const bulk::HalfEven h(sf);
    const std::size_t n = static_cast<std::size_t>(roi.width) * N;
    const bool whole = static_cast<std::size_t>(step) == n * sizeof(T);
    const std::size_t run = whole ? n * static_cast<std::size_t>(roi.height) : n;
    const int lines = whole ? 1 : roi.height;
    // Byte products by weights below 128 and 16-bit products with scale factors up to 15 take the shorter
    // forms.
    if (Op == OpMul && Scaled && (sizeof(T) == 1 ? rc.small : sf < 16)) {
        for (int y = 0; y < lines; ++y) bulk::ArithRun<Op, Scaled, (M < N), kP, true>(RowOf(p, step, y), run, rc, h);
        return;
    }
    for (int y = 0; y < lines; ++y) bulk::ArithRun<Op, Scaled, (M < N), kP>(RowOf(p, step, y), run, rc, h);
}

template <ArithOp Op, class T, int N, int M>
Status Arith(const T* value, T* p, int step, Size roi, int sf) {
    if (Status s = Verify({value, p}, roi, {Need<T>(step, roi.width, N)})) return s;
    // Scale factors the lanes cannot hold (negative, above 8 for 8-bit or 16 for 16-bit data): the plain
    // loop does those (rare).
    if (sf < 0 || sf > (sizeof(T) == 1 ? 8 : 16)) return refk::Arith<Op, T, N, M>(value, p, step, roi, sf);
    if (sf == 0) ArithRows<Op, T, N, M, false>(value, p, step, roi, sf);
    else ArithRows<Op, T, N, M, true>(value, p, step, roi, sf);
    return StsNoErr;
}

// Thresholds walk rows in blocks of kBlock samples (a multiple of 3 and 4 and of every vector length).
inline constexpr int kBlock = 96;

template <class T, int N>
Status ThresholdGT(T* p, int step, Size roi, const T* threshold) {
    if (Status s = Verify({p, threshold}, roi, {Need<T>(step, roi.width, N)})) return s;
    T pat[kBlock];
    for (int j = 0; j < kBlock; ++j) pat[j] = threshold[j % N];
    const int n = roi.width * N;
    for (int y = 0; y < roi.height; ++y) {
        T* q = RowOf(p, step, y);
        for (int i = 0; i < n; i += kBlock) {
            const int len = n - i < kBlock ? n - i : kBlock;
            T* __restrict r = q + i;
            QXIP_SIMD
            for (int j = 0; j < len; ++j) r[j] = r[j] > pat[j] ? pat[j] : r[j];
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
