// Fast arithmetic with constants and thresholds. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

// ---- arithmetic with constants, thresholds -----------------------------------------------------------

// Rows are walked as flat runs of samples in blocks of kBlock (a multiple of 3 and 4 and of every vector
// length), against a pattern of per-sample constants built once per call.
inline constexpr int kBlock = 96;

// L is the lane type: 16 bits hold every intermediate of 8-bit data with scale factors up to 8, 32 bits
// those of 16-bit data with scale factors up to 16. SF is the scale factor when known at compile time (the
// gain kernels' 4 and the offsets' 0), or -1 for one taken from sf.
template <ArithOp Op, class T, class L, int SF, bool Keep>
inline void ArithRun(T* __restrict q, const L* __restrict pat, const unsigned char* __restrict keep, int n, int sf) {
    constexpr L kMax = static_cast<L>(MaxOf<T>());
    const int shift = SF >= 0 ? SF : sf;
    const L bias = static_cast<L>(shift > 0 ? (1u << (shift - 1)) - 1u : 0u);
    QXIP_SIMD
    for (int j = 0; j < n; ++j) {
        const L a = q[j], b = pat[j];
        L t = static_cast<L>(Op == OpAdd ? a + b : (Op == OpSub ? (a > b ? a - b : 0) : a * b));
        if (SF != 0) t = static_cast<L>(static_cast<L>(t + bias + static_cast<L>(static_cast<L>(t >> shift) & L{1})) >> shift);  // ties to even
        t = t > kMax ? kMax : t;
        if constexpr (Keep) q[j] = keep[j] ? q[j] : static_cast<T>(t);
        else q[j] = static_cast<T>(t);
    }
}

template <ArithOp Op, class T, int N, int M, int SF>
void ArithRows(const T* value, T* p, int step, Size roi, int sf) {
    using L = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint32_t>;
    L pat[kBlock];
    unsigned char keep[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        pat[j] = static_cast<L>(j % N < M ? value[j % N] : 0u);
        keep[j] = j % N < M ? 0 : 1;
    }
    const int n = roi.width * N;
    for (int y = 0; y < roi.height; ++y) {
        T* q = RowOf(p, step, y);
        int i = 0;
        for (; i + kBlock <= n; i += kBlock) ArithRun<Op, T, L, SF, (M < N)>(q + i, pat, keep, kBlock, sf);
        ArithRun<Op, T, L, SF, (M < N)>(q + i, pat, keep, n - i, sf);
    }
}

template <ArithOp Op, class T, int N, int M>
Status Arith(const T* value, T* p, int step, Size roi, int sf) {
    if (Status s = Verify({value, p}, roi, {Need<T>(step, roi.width, N)})) return s;
    // Scale factors the lanes cannot hold (negative, above 8 for 8-bit or 16 for 16-bit data): the plain
    // loop does those (rare).
    if (sf < 0 || sf > (sizeof(T) == 1 ? 8 : 16)) return refk::Arith<Op, T, N, M>(value, p, step, roi, sf);
    if (sf == 0) ArithRows<Op, T, N, M, 0>(value, p, step, roi, sf);
    else if (sf == 4) ArithRows<Op, T, N, M, 4>(value, p, step, roi, sf);
    else ArithRows<Op, T, N, M, -1>(value, p, step, roi, sf);
    return StsNoErr;
}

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
