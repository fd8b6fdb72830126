// What the reference and the fast kernels share: argument checks, row addressing, rounding, saturation,
// colour coefficients and the resize mapping.
//
// Everything here has internal linkage: the fast kernels are compiled once per instruction set, and an
// out-of-line copy built for a wider set must never be picked by code built for a narrower one. For the
// same reason kernel code uses the helpers below instead of standard-library templates.
#pragma once

#include "platform/imgprim/qximgprim.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace qx::ip::detail {
namespace {

using i64 = std::int64_t;

// ---- argument checks -------------------------------------------------------------------------------

// One line step and the bytes a row of the region needs there.
struct StepNeed {
    int step;
    i64 rowBytes;
    int sampleBytes;
};

template <class T>
StepNeed Need(int step, int width, int samplesPerPixel) {
    return {step, static_cast<i64>(width) * samplesPerPixel * static_cast<i64>(sizeof(T)), static_cast<int>(sizeof(T))};
}

// Null pointers first, then the region, then every step: a step must hold a whole row of the region and be
// a whole number of samples.
inline Status Verify(std::initializer_list<const void*> pointers, Size roi, std::initializer_list<StepNeed> steps) {
    for (const void* p : pointers)
        if (p == nullptr) return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return StsSizeErr;
    for (const StepNeed& s : steps)
        if (s.step <= 0 || s.step < s.rowBytes || s.step % s.sampleBytes != 0) return StsStepErr;
    return StsNoErr;
}

// ---- addressing ------------------------------------------------------------------------------------

template <class T>
inline T* RowOf(T* base, int step, int y) {
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// ---- arithmetic helpers ----------------------------------------------------------------------------

template <class T>
constexpr T Lo(T a, T b) {
    return b < a ? b : a;
}
template <class T>
constexpr T Hi(T a, T b) {
    return a < b ? b : a;
}

template <class T>
constexpr i64 MaxOf() {
    return sizeof(T) == 1 ? 255 : (std::is_signed_v<T> ? 32767 : 65535);
}
template <class T>
constexpr i64 MinOf() {
    return std::is_signed_v<T> ? -32768 : 0;
}

template <class T>
constexpr T Saturate(i64 v) {
    return static_cast<T>(v < MinOf<T>() ? MinOf<T>() : (v > MaxOf<T>() ? MaxOf<T>() : v));
}

// Rounds t / 2^sf to the nearest integer, ties to even; a negative sf multiplies by 2^-sf. Values are
// only ever saturated to 16 bits afterwards, so large magnitudes are clamped on the way.
constexpr i64 ScaleHalfEven(i64 t, int sf) {
    if (sf == 0) return t;
    if (sf < 0) {
        if (t == 0) return 0;
        if (sf < -20) return t > 0 ? (i64{1} << 40) : -(i64{1} << 40);
        return t * (i64{1} << -sf);
    }
    if (sf > 40) return 0;
    const i64 q = t >> sf;  // floor
    const i64 r = t - (q << sf);
    const i64 half = i64{1} << (sf - 1);
    if (r > half || (r == half && (q & 1))) return q + 1;
    return q;
}

// Round half to even of a float (the processor's default rounding).
inline float RoundEven(float v) {
    return std::nearbyint(v);
}

// ---- colour coefficients ---------------------------------------------------------------------------
// Fixed point with 14 fractional bits; the weights of Y sum to exactly 1.0 so grey stays grey.
inline constexpr int kQ = 14;
inline constexpr int kHalf = 1 << (kQ - 1);
// Y = 0.299 R + 0.587 G + 0.114 B
inline constexpr int kYr = 4899, kYg = 9617, kYb = 1868;
// U = 0.492 (B - Y) = -0.147 R - 0.289 G + 0.436 B;  V = 0.877 (R - Y) = 0.615 R - 0.515 G - 0.100 B
inline constexpr int kUr = -2410, kUg = -4732, kUb = 7142;
inline constexpr int kVr = 10073, kVg = -8435, kVb = -1638;
// R = Y + 1.140 V';  G = Y - 0.394 U' - 0.581 V';  B = Y + 2.032 U'   (U' = U - 128, V' = V - 128)
inline constexpr int kRv = 18678, kGu = -6455, kGv = -9519, kBu = 33292;  // the chroma weights of U and V each sum to 0

// Sum of weighted samples in Q14, rounded half up to an integer (sums are never negative for Y).
constexpr int RoundQ(int acc) {
    return (acc + kHalf) >> kQ;  // arithmetic shift: floor((acc + 0.5) / 2^14)
}

// ---- arithmetic operations, LUT modes, 4:2:2 layouts ------------------------------------------------

enum ArithOp { OpAdd, OpSub, OpMul };
enum LutMode { LutStep, LutLinear, LutCubic };
// RgbC3: red, green, blue bytes; BgrC3: blue, green, red; RgbAC4: red, green, blue and a fourth byte; RgbP3: planes.
enum RgbLayout { RgbC3, RgbAC4, RgbP3, BgrC3 };
// YuvC2: packed Y0 U Y1 V; UyvyC2: packed U Y0 V Y1; YuvP3: planes Y, U, V; Yuv10C2, Uyvy10C2: the packed
// orders with 16-bit samples, each narrowed to 8 bits (shifted right by 2, saturated at 255) as it is read.
enum YuvLayout { YuvC2, YuvP3, UyvyC2, Yuv10C2, Uyvy10C2 };
constexpr bool IsWide422(YuvLayout l) { return l == Yuv10C2 || l == Uyvy10C2; }
constexpr bool IsUyvy422(YuvLayout l) { return l == UyvyC2 || l == Uyvy10C2; }

// ---- resize mapping --------------------------------------------------------------------------------

struct Mapping {
    double xFactor;
    double yFactor;
    double xShift;
    double yShift;
    int interpolation;
};

inline bool ValidMapping(const Mapping& m) {
    if (m.interpolation != InterNearest && m.interpolation != InterLinear && m.interpolation != InterCubic) return false;
    return std::isfinite(m.xFactor) && std::isfinite(m.yFactor) && m.xFactor > 0 && m.yFactor > 0 &&
           std::isfinite(m.xShift) && std::isfinite(m.yShift);
}

inline int Taps(int interpolation) {
    return interpolation == InterNearest ? 1 : (interpolation == InterLinear ? 2 : 4);
}

// Source coordinate of destination coordinate d along one axis. Pixel centres map onto pixel centres.
inline double SourceCoord(int d, double factor, double shift) {
    return (d + 0.5 - shift) / factor - 0.5;
}

// A source coordinate (a whole number) as an index clamped into [lo, hi].
// Source coordinates are never NaN (at most infinite), so the clamp is two selects, which vectorise.
inline int ClampIndex(double v, int lo, int hi) {
    double c = v < lo ? static_cast<double>(lo) : v;
    c = c > hi ? static_cast<double>(hi) : c;
    return static_cast<int>(c);
}

// The Catmull-Rom weights (a = -0.5) of the four taps around a coordinate t past the second one, at w[0],
// w[stride], w[2 stride], w[3 stride].
inline void CubicWeights(double t, float* w, int stride) {
    const double a = -0.5;
    const double d1 = 1 + t, d2 = t, d3 = 1 - t, d4 = 2 - t;
    const double w0 = ((a * d1 - 5 * a) * d1 + 8 * a) * d1 - 4 * a;
    const double w1 = ((a + 2) * d2 - (a + 3)) * d2 * d2 + 1;
    const double w2 = ((a + 2) * d3 - (a + 3)) * d3 * d3 + 1;
    const double w3 = ((a * d4 - 5 * a) * d4 + 8 * a) * d4 - 4 * a;
    w[0] = static_cast<float>(w0);
    w[stride] = static_cast<float>(w1);
    w[2 * stride] = static_cast<float>(w2);
    w[3 * stride] = static_cast<float>(w3);
}

// Source taps of one destination coordinate d along one axis: source indices clamped into [lo, hi] and
// their weights: s = (d + 0.5 - shift) / factor - 0.5. Nearest takes floor(s + 0.5); linear the two
// neighbours; cubic the four neighbours with the Catmull-Rom weights.
inline void AxisTaps(int d, double factor, double shift, int interpolation, int lo, int hi, int* idx, float* w) {
    const double s = SourceCoord(d, factor, shift);
    if (interpolation == InterNearest) {
        idx[0] = ClampIndex(std::floor(s + 0.5), lo, hi);
        w[0] = 1.0f;
        return;
    }
    const double f0 = std::floor(s);
    const double t = s - f0;
    if (interpolation == InterLinear) {
        idx[0] = ClampIndex(f0, lo, hi);
        idx[1] = ClampIndex(f0 + 1, lo, hi);
        w[0] = static_cast<float>(1.0 - t);
        w[1] = static_cast<float>(t);
        return;
    }
    for (int k = 0; k < 4; ++k) idx[k] = ClampIndex(f0 - 1 + k, lo, hi);
    CubicWeights(t, w, 1);
}

// floor(v) for |v| < 2^51 in double operations that vectorise (std::floor does not without
// -fno-trapping-math): adding and taking away 1.5 * 2^52 rounds to a whole number, one less where that
// rounded up (a quiet compare, which g++ vectorises).
inline double FloorSmall(double v) {
    constexpr double kMagic = 6755399441055744.0;
    const double r = (v + kMagic) - kMagic;
    return r - static_cast<double>(__builtin_isgreater(r, v));
}

// The index whole number v + k clamps to in [lo, hi], for every k in [k0, k1] (k0 <= 0 <= k1) from one
// conversion: g + k clamped, where g is v clamped into [lo - k1, hi - k0].
inline int ClampBase(double v, int lo, int hi, int k0, int k1) {
    return ClampIndex(v, lo - k1, hi - k0);
}
inline int ClampTap(int g, int k, int lo, int hi) {
    return Lo(Hi(g + k, lo), hi);
}

// Whether the source coordinates of d0 .. d0 + n - 1 (which grow with d) all lie within +-2^30.
inline bool SmallCoords(int d0, int n, double factor, double shift) {
    return SourceCoord(d0, factor, shift) > -1073741824.0 && SourceCoord(d0 + n - 1, factor, shift) < 1073741824.0;
}

// The taps of the destination coordinates d0 .. d0 + n - 1, each the same as AxisTaps gives (the same
// double operations, in loops the compiler vectorises): tap k of coordinate d0 + i at idx[k * stride + i]
// and w[k * stride + i].
inline void AxisTapsRun(int d0, int n, double factor, double shift, int interpolation, int lo, int hi, int* idx, float* w, int stride) {
    const int taps = Taps(interpolation);
    if (!SmallCoords(d0, n, factor, shift)) {
        for (int i = 0; i < n; ++i) {
            int ix[4];
            float wx[4];
            AxisTaps(d0 + i, factor, shift, interpolation, lo, hi, ix, wx);
            for (int k = 0; k < taps; ++k) {
                idx[k * stride + i] = ix[k];
                w[k * stride + i] = wx[k];
            }
        }
        return;
    }
    if (interpolation == InterNearest) {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            idx[i] = ClampIndex(FloorSmall(SourceCoord(d0 + i, factor, shift) + 0.5), lo, hi);
            w[i] = 1.0f;
        }
    } else if (interpolation == InterLinear) {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const double s = SourceCoord(d0 + i, factor, shift);
            const double f0 = FloorSmall(s);
            const double t = s - f0;
            const int g = ClampBase(f0, lo, hi, 0, 1);
            idx[i] = ClampTap(g, 0, lo, hi);
            idx[stride + i] = ClampTap(g, 1, lo, hi);
            w[i] = static_cast<float>(1.0 - t);
            w[stride + i] = static_cast<float>(t);
        }
    } else {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const double s = SourceCoord(d0 + i, factor, shift);
            const double f0 = FloorSmall(s);
            CubicWeights(s - f0, w + i, stride);
            const int g = ClampBase(f0, lo, hi, -1, 2);
            for (int k = 0; k < 4; ++k) idx[k * stride + i] = ClampTap(g, k - 1, lo, hi);
        }
    }
}

// The 8-bit linear resize works in integers: each axis weight in Q11 (the second tap's share t of the
// mapping above, rounded half up; the first tap gets the rest of 2048). Along a line the two taps sum to
// Q7, h = (wx0 s0 + wx1 s1 + 8) >> 4; across lines v = h0 + ((wy1 (h1 - h0) + 2^10) >> 11) (arithmetic
// shift) and the sample is (v + 64) >> 7. All exact in 32 bits; h and v fit 16 bits.
inline constexpr int kLinQ = 11;
inline constexpr int kLinOne = 1 << kLinQ;

inline int LinearSumQ7(int s0, int s1, int w1) {
    return ((kLinOne - w1) * s0 + w1 * s1 + 8) >> 4;
}
inline unsigned char LinearLineQ7(int h0, int h1, int wy1) {
    const int v = h0 + ((wy1 * (h1 - h0) + (1 << (kLinQ - 1))) >> kLinQ);
    return static_cast<unsigned char>((v + 64) >> 7);
}

// The Q11 weight of the second tap for a fraction t in [0, 1) (2048 at most; NaN gives 0).
inline int LinearWeightQ11(double t) {
    double q = t * kLinOne + 0.5;
    q = q > 0 ? q : 0.0;
    q = q > kLinOne ? static_cast<double>(kLinOne) : q;
    return static_cast<int>(q);  // truncation is the floor here
}

// The two linear taps of destination coordinates d0 .. d0 + n - 1 (n = 1 for one): indices i0, i1 and the
// Q11 weight w1 of the second (the first weighs kLinOne - w1).
inline void LinearTapsQ11(int d0, int n, double factor, double shift, int lo, int hi, int* i0, int* i1, int* w1) {
    auto taps = [&](int i, double f0, double s) {
        const int g = ClampBase(f0, lo, hi, 0, 1);
        i0[i] = ClampTap(g, 0, lo, hi);
        i1[i] = ClampTap(g, 1, lo, hi);
        w1[i] = LinearWeightQ11(s - f0);
    };
    if (SmallCoords(d0, n, factor, shift)) {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const double s = SourceCoord(d0 + i, factor, shift);
            taps(i, FloorSmall(s), s);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const double s = SourceCoord(d0 + i, factor, shift);
            taps(i, std::floor(s), s);
        }
    }
}

// The work buffer of the fast 8-bit linear resize for a destination region of `width` pixels of `samples`
// samples, in the order the kernel carves it, each part starting 64-byte aligned: per destination pixel the
// two tap indices and the second weight; the same per destination sample (in whole blocks of eight, and
// room for four more); per
// block its window start, 16 bytes of shuffle mask, 16 + 16 bytes of weights, a second window start and
// mask, and slots in the lists of two-window and slow blocks; then two lines of 16-bit sums.
inline constexpr int kLin8Parts = 16;
inline constexpr void Linear8Parts(i64 width, int samples, i64* bytes) {
    const i64 blocks = (width * samples + 7) / 8;
    const i64 perBlock[13] = {32, 32, 32, 4, 16, 16, 16, 4, 16, 4, 4, 16, 16};
    for (int k = 0; k < 3; ++k) bytes[k] = width * 4;
    for (int k = 0; k < 13; ++k) bytes[3 + k] = blocks * perBlock[k] + (k < 3 ? 16 : 0);
}
inline constexpr i64 Linear8Bytes(i64 width, int samples) {
    i64 bytes[kLin8Parts];
    Linear8Parts(width, samples, bytes);
    i64 total = 64;
    for (i64 b : bytes) total += b + 64;
    return total;
}

// An interpolated float sample to the integer type: round half to even, then saturate.
template <class T>
inline T FromFloat(float v) {
    const float lo = static_cast<float>(MinOf<T>()), hi = static_cast<float>(MaxOf<T>());
    v = !(v >= lo) ? lo : (v > hi ? hi : v);  // NaN goes to lo
    return static_cast<T>(static_cast<int>(RoundEven(v)));
}


// ---- lookup tables ---------------------------------------------------------------------------------

// The segment of v: the first k with levels[k] <= v < levels[k + 1], or -1 (the sample stays as it is).
inline int LutSegment(const int* levels, int n, int v) {
    for (int k = 0; k + 1 < n; ++k)
        if (levels[k] <= v && v < levels[k + 1]) return k;
    return -1;
}

// The table's result for v in segment k, before saturation.
//  step:   values[k];
//  linear: values[k] + (values[k+1] - values[k]) * (v - levels[k]) / (levels[k+1] - levels[k]), the quotient
//          rounded half to even;
//  cubic:  the cubic through the four level/value pairs around the segment (k-1 .. k+2, moved inside the
//          table at its ends), in double precision, rounded half to even; a stencil with repeated levels
//          falls back to values[k].
inline i64 LutValue(LutMode mode, const int* values, const int* levels, int n, int k, int v) {
    if (mode == LutStep) return values[k];
    if (mode == LutLinear) {
        const i64 dv = static_cast<i64>(values[k + 1]) - values[k];
        const i64 dl = static_cast<i64>(levels[k + 1]) - levels[k];
        const i64 num = dv * (static_cast<i64>(v) - levels[k]);
        i64 q = num / dl, r = num % dl;
        if (r < 0) {
            q -= 1;
            r += dl;
        }
        if (2 * r > dl || (2 * r == dl && ((values[k] + q) & 1))) q += 1;  // ties to the even result
        return values[k] + q;
    }
    int j0 = k - 1;
    if (j0 > n - 4) j0 = n - 4;
    if (j0 < 0) j0 = 0;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        double term = values[j0 + i];
        for (int m = 0; m < 4; ++m) {
            if (m == i) continue;
            const double den = static_cast<double>(levels[j0 + i]) - levels[j0 + m];
            if (den == 0) return values[k];
            term *= (static_cast<double>(v) - levels[j0 + m]) / den;
        }
        sum += term;
    }
    const double r = std::nearbyint(sum);
    if (r > 9.0e18) return static_cast<i64>(9.0e18);
    if (r < -9.0e18) return static_cast<i64>(-9.0e18);
    return static_cast<i64>(r);
}

// Level count the mode needs.
inline bool LutCountOk(LutMode mode, int n) {
    return n >= (mode == LutCubic ? 4 : 2);
}

}  // namespace
}  // namespace qx::ip::detail
