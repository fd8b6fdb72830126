// Image primitives against OpenCV, libyuv and the machine's copy rate: every family at 1920x1080 and
// 4096x3072, one thread and all threads (and, with QXB_BUSY=1, all threads beside busy loops), then one
// summary line per row.
//
// What a frame grabber does: every call works on a frame fresh from memory. The rows rotate through
// enough source and destination frames that each call starts cold (far more than the last-level cache),
// for ours, the peers and memcpy alike (QXB_HOT=1 reuses one frame: cache-resident figures).
// Same work: before a row is timed, every peer runs once on the same noise as ours and its output is
// compared with ours; a peer that differs by more than the row's rounding allowance does other work and is
// not timed (the run says by how much it differs).
// Same placement: each implementation says whether it works in place or writes a second frame; in-place
// primitives are compared with the peers in both placements where the peer has both.
// All threads: every implementation that works on lines runs over the same image stripes as the filters,
// OpenCV with its own threads off (ours of the top-down mirror in pairs of lines, as the mirror filter runs
// it); those that cannot be striped (the peers' resizes and top-down mirrors, the 4:2:2 resize) use their
// own threads (OpenCV) or one thread.
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef QXB_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

using namespace qx::ip;

struct Frame {
    const char* name;
    int w, h;
};
const Frame kFrames[] = {{"1920x1080", 1920, 1080}, {"4096x3072", 4096, 3072}};

// ---- frames ------------------------------------------------------------------------------------------

// The source and destination frames of the call being made: slots of one arena each, the next slot for
// every call.
struct Current {
    u8* a;  // source
    u8* b;  // destination (the image of an in-place primitive)
};
Current g_cur;

template <class T = u8>
T* A(int step, int y) {
    return reinterpret_cast<T*>(g_cur.a + static_cast<std::size_t>(step) * y);
}
template <class T = u8>
T* B(int step, int y) {
    return reinterpret_cast<T*>(g_cur.b + static_cast<std::size_t>(step) * y);
}
// Plane k of 8-bit planes of w x h stored one after the other from base, at line y.
u8* PlaneAt(u8* base, int w, int h, int k, int y) {
    return base + static_cast<std::size_t>(w) * h * k + static_cast<std::size_t>(w) * y;
}

// The 4:2:2 planes of a frame at base from line y0: Y of w samples, U and V of w / 2.
struct Planes422 {
    u8* p[3];
    int step[3];
    Planes422(u8* base, int w, int h, int y0)
        : p{base + static_cast<std::size_t>(w) * y0, base + static_cast<std::size_t>(w) * h + static_cast<std::size_t>(w / 2) * y0,
            base + static_cast<std::size_t>(w) * h + static_cast<std::size_t>(w / 2) * (h + y0)},
          step{w, w / 2, w / 2} {}
};

// Arenas of source and destination frames, filled with noise once (the pages mapped before any timing).
struct Arena {
    u8* base = nullptr;
    std::size_t bytes = 0;
};
Arena g_src, g_dst;
std::size_t g_llc = 32u << 20;

void FillNoise(u8* p, std::size_t n, std::uint64_t seed, std::uint64_t mask) {
    std::uint64_t s = seed | 1;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const std::uint64_t v = s & mask;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i) p[i] = static_cast<u8>(i * 37 + seed);
}

void MakeArenas(std::size_t largestSlot) {
    if (g_src.base != nullptr) return;
    const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (llc > 0) g_llc = static_cast<std::size_t>(llc);
    // Two of the largest frames, and at least eight times the last-level cache: every rotation through
    // the slots of a row reads and writes far more than the cache holds.
    const std::size_t bytes = std::max(2 * largestSlot, 8 * g_llc);
    for (Arena* a : {&g_src, &g_dst}) {
        a->bytes = bytes;
        a->base = static_cast<u8*>(std::aligned_alloc(4096, bytes));
        if (a->base == nullptr) {
            std::fprintf(stderr, "out of memory for %zu bytes of frames\n", bytes);
            std::exit(1);
        }
        // Small values: 16-bit data stay well inside their range, so no arithmetic row saturates throughout.
        FillNoise(a->base, bytes, a == &g_src ? 11 : 12, 0x3F3F3F3F3F3F3F3Full);
    }
}

// ---- rows --------------------------------------------------------------------------------------------

// Work on stripe lines y0 .. y0 + n - 1 (destination lines for a resize), or all lines for an
// implementation that cannot stripe.
using Work = std::function<void(int y0, int n)>;

struct Impl {
    std::string name;  // "qx", "opencv", "libyuv", "memcpy"
    bool inPlace;
    Work work;
    bool stripes = true;  // false: called once per frame; threads of its own (OpenCV) or none
    std::string Label() const { return name + (inPlace ? ":in" : ":out"); }
};
constexpr bool In = true, Out = false;

// One family at one frame size: its implementations (ours first) and what they move.
struct Row {
    std::vector<Impl> impls;
    std::int64_t srcBytes = 0, dstBytes = 0;  // read and written per call (in place: the image, both)
    int stripeW = 0, stripeH = 0;              // what the stripes cut: the destination lines
    std::size_t slot = 0;                      // bytes of one source and of one destination frame
    // The destination bytes the validation compares: rows of cmpRowBytes, cmpStep apart, from cmpOffset.
    std::size_t cmpOffset = 0, cmpRowBytes = 0, cmpStep = 0;
    int cmpRows = 1;
    int sampleBytes = 1;
};

// A family: its name, whether memory bandwidth bounds it, the rounding allowance a peer may differ by
// (0: the same bytes), what it does at one frame size, and the share of samples that may differ by more
// (nearest resizes: destination pixels whose source position a peer's fixed point rounds to the
// neighbouring pixel).
struct Family {
    std::string name;
    bool memoryBound;
    int tolerance;
    std::function<Row(const Frame&)> make;
    double strayShare = 0;
};

// The usual row: w x h pixels of srcBpp bytes in, dstBpp bytes out, compared over the whole destination.
Row Plain(const Frame& f, int srcBpp, int dstBpp, int sampleBytes = 1) {
    Row r;
    const std::int64_t px = static_cast<std::int64_t>(f.w) * f.h;
    r.srcBytes = srcBpp * px;
    r.dstBytes = dstBpp * px;
    r.stripeW = f.w;
    r.stripeH = f.h;
    r.slot = (static_cast<std::size_t>(std::max({srcBpp, dstBpp, 1})) * (f.w + 2) * (f.h + 2) + 4095) / 4096 * 4096;
    r.cmpRowBytes = r.cmpStep = static_cast<std::size_t>(dstBpp) * f.w * f.h;
    r.sampleBytes = sampleBytes;
    return r;
}

void Check(Status s) {
    if (s != StsNoErr) {
        std::fprintf(stderr, "primitive failed: %d\n", s);
        std::abort();
    }
}

#ifdef QXB_HAVE_OPENCV
cv::Mat MatA(const Frame& f, int type, int y0, int n) {
    const int step = f.w * static_cast<int>(CV_ELEM_SIZE(type));
    return cv::Mat(n, f.w, type, A(step, y0), step);
}
cv::Mat MatB(const Frame& f, int type, int y0, int n) {
    const int step = f.w * static_cast<int>(CV_ELEM_SIZE(type));
    return cv::Mat(n, f.w, type, B(step, y0), step);
}
cv::Mat PlaneMat(u8* base, const Frame& f, int k, int y0, int n) {
    return cv::Mat(n, f.w, CV_8UC1, PlaneAt(base, f.w, f.h, k, y0), f.w);
}
#define OPENCV(place, ...) r.impls.push_back({"opencv", place, __VA_ARGS__});
#else
#define OPENCV(...)
#endif
#ifdef QXB_HAVE_LIBYUV
#define LIBYUV(place, ...) r.impls.push_back({"libyuv", place, __VA_ARGS__});
#else
#define LIBYUV(...)
#endif

// A family whose row is Plain(f, srcBpp, dstBpp, sampleBytes); `ours` first, then what the peer macros add.
#define FAMILY(label, memory, tol, srcBpp, dstBpp, sampleBytes, ...)            \
    fams.push_back({label, memory, tol, [](const Frame& f) {                     \
                        Row r = Plain(f, srcBpp, dstBpp, sampleBytes);           \
                        [[maybe_unused]] const int w = f.w;                      \
                        __VA_ARGS__;                                             \
                        return r;                                                \
                    }});
#define OURS(place, ...) r.impls.push_back({"qx", place, __VA_ARGS__});

// The 8-bit lookup tables as our primitive computes them, for a peer's 256-entry table.
#ifdef QXB_HAVE_OPENCV
template <class Lut>
cv::Mat TableOf(int channels, Lut lut) {
    cv::Mat t(1, 256, CV_8UC(channels));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < channels; ++c) t.ptr<u8>()[i * channels + c] = static_cast<u8>(i);
    Check(lut(t.ptr<u8>(), 256 * channels, Size{256, 1}));
    return t;
}
#endif

std::vector<Family> Families() {
    std::vector<Family> fams;
    // ---- copies ----
    FAMILY("Copy_8u_C1R", true, 0, 1, 1, 1,
           OURS(Out, [=](int y0, int n) { Check(Copy_8u_C1R(A(w, y0), w, B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { MatA(f, CV_8UC1, y0, n).copyTo(MatB(f, CV_8UC1, y0, n)); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::CopyPlane(A(w, y0), w, B(w, y0), w, w, n); }))
    FAMILY("Copy_8u_C3P3R", true, 0, 3, 3, 1,
           OURS(Out, [=](int y0, int n) {
               u8* d[3] = {PlaneAt(g_cur.b, w, f.h, 0, y0), PlaneAt(g_cur.b, w, f.h, 1, y0), PlaneAt(g_cur.b, w, f.h, 2, y0)};
               Check(Copy_8u_C3P3R(A(3 * w, y0), 3 * w, d, w, {w, n}));
           })
           OPENCV(Out, [=](int y0, int n) {
               cv::Mat d[3] = {PlaneMat(g_cur.b, f, 0, y0, n), PlaneMat(g_cur.b, f, 1, y0, n), PlaneMat(g_cur.b, f, 2, y0, n)};
               cv::split(MatA(f, CV_8UC3, y0, n), d);
           })
           LIBYUV(Out, [=](int y0, int n) {
               libyuv::SplitRGBPlane(A(3 * w, y0), 3 * w, PlaneAt(g_cur.b, w, f.h, 0, y0), w, PlaneAt(g_cur.b, w, f.h, 1, y0), w,
                                     PlaneAt(g_cur.b, w, f.h, 2, y0), w, w, n);
           }))
    FAMILY("Copy_8u_P3C3R", true, 0, 3, 3, 1,
           OURS(Out, [=](int y0, int n) {
               const u8* s[3] = {PlaneAt(g_cur.a, w, f.h, 0, y0), PlaneAt(g_cur.a, w, f.h, 1, y0), PlaneAt(g_cur.a, w, f.h, 2, y0)};
               Check(Copy_8u_P3C3R(s, w, B(3 * w, y0), 3 * w, {w, n}));
           })
           OPENCV(Out, [=](int y0, int n) {
               const cv::Mat s[3] = {PlaneMat(g_cur.a, f, 0, y0, n), PlaneMat(g_cur.a, f, 1, y0, n), PlaneMat(g_cur.a, f, 2, y0, n)};
               cv::Mat d = MatB(f, CV_8UC3, y0, n);
               cv::merge(s, 3, d);
           })
           LIBYUV(Out, [=](int y0, int n) {
               libyuv::MergeRGBPlane(PlaneAt(g_cur.a, w, f.h, 0, y0), w, PlaneAt(g_cur.a, w, f.h, 1, y0), w, PlaneAt(g_cur.a, w, f.h, 2, y0), w,
                                     B(3 * w, y0), 3 * w, w, n);
           }))
    FAMILY("Copy_8u_C4C1R", true, 0, 4, 1, 1,
           OURS(Out, [=](int y0, int n) { Check(Copy_8u_C4C1R(A(4 * w, y0) + 3, 4 * w, B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::extractChannel(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC1, y0, n), 3); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::ARGBExtractAlpha(A(4 * w, y0), 4 * w, B(w, y0), w, w, n); }))
    FAMILY("Copy_16u_C3C1R", true, 0, 6, 2, 2,
           OURS(Out, [=](int y0, int n) { Check(Copy_16u_C3C1R(A<u16>(6 * w, y0) + 1, 6 * w, B<u16>(2 * w, y0), 2 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::extractChannel(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC1, y0, n), 1); }))
    FAMILY("Set_8u_C1R", true, 0, 0, 1, 1,
           OURS(Out, [=](int y0, int n) { Check(Set_8u_C1R(7, B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { MatB(f, CV_8UC1, y0, n).setTo(cv::Scalar(7)); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::SetPlane(B(w, y0), w, w, n, 7); }))
    // ---- depth, shifts, arithmetic ----
    FAMILY("Convert_8u16u_C1R", true, 0, 1, 2, 2,
           OURS(Out, [=](int y0, int n) { Check(Convert_8u16u_C1R(A(w, y0), w, B<u16>(2 * w, y0), 2 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { MatA(f, CV_8UC1, y0, n).convertTo(MatB(f, CV_16UC1, y0, n), CV_16U); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::Convert8To16Plane(A(w, y0), w, B<u16>(2 * w, y0), w, 256, w, n); }))
    // libyuv's Convert16To8Plane multiplies in 16 bits (its scale 65536, the identity, wraps to 0): no
    // saturating narrowing there.
    FAMILY("Convert_16u8u_C1R", true, 0, 2, 1, 1,
           OURS(Out, [=](int y0, int n) { Check(Convert_16u8u_C1R(A<u16>(2 * w, y0), 2 * w, B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { MatA(f, CV_16UC1, y0, n).convertTo(MatB(f, CV_8UC1, y0, n), CV_8U); }))
    // OpenCV has no 16-bit shift (convertTo saturates); libyuv's MSB conversion is a wrapping multiply by 2^(16 - depth).
    FAMILY("LShiftC_16u_C1IR", true, 0, 2, 2, 2,
           OURS(In, [=](int y0, int n) { Check(LShiftC_16u_C1IR(1, B<u16>(2 * w, y0), 2 * w, {w, n})); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::ConvertToMSBPlane_16(A<u16>(2 * w, y0), w, B<u16>(2 * w, y0), w, w, n, 15); })
           LIBYUV(In, [=](int y0, int n) { libyuv::ConvertToMSBPlane_16(B<u16>(2 * w, y0), w, B<u16>(2 * w, y0), w, w, n, 15); }))
    FAMILY("AddC_8u_C3IRSfs", true, 0, 3, 3, 1,
           OURS(In, [=](int y0, int n) {
               const u8 v[3] = {1, 0, 2};
               Check(AddC_8u_C3IRSfs(v, B(3 * w, y0), 3 * w, {w, n}, 0));
           })
           OPENCV(Out, [=](int y0, int n) { cv::add(MatA(f, CV_8UC3, y0, n), cv::Scalar(1, 0, 2), MatB(f, CV_8UC3, y0, n)); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC3, y0, n); cv::add(m, cv::Scalar(1, 0, 2), m); }))
    FAMILY("MulC_8u_C1IRSfs", true, 0, 1, 1, 1,
           OURS(In, [=](int y0, int n) { Check(MulC_8u_C1IRSfs(24, B(w, y0), w, {w, n}, 4)); })
           OPENCV(Out, [=](int y0, int n) { MatA(f, CV_8UC1, y0, n).convertTo(MatB(f, CV_8UC1, y0, n), CV_8U, 1.5); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC1, y0, n); m.convertTo(m, CV_8U, 1.5); }))
    FAMILY("MulC_16u_C4IRSfs", true, 0, 8, 8, 2,
           OURS(In, [=](int y0, int n) {
               const u16 v[4] = {16, 17, 16, 15};
               Check(MulC_16u_C4IRSfs(v, B<u16>(8 * w, y0), 8 * w, {w, n}, 4));
           })
           OPENCV(Out, [=](int y0, int n) { cv::multiply(MatA(f, CV_16UC4, y0, n), cv::Scalar(1, 17.0 / 16, 1, 15.0 / 16), MatB(f, CV_16UC4, y0, n)); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC4, y0, n); cv::multiply(m, cv::Scalar(1, 17.0 / 16, 1, 15.0 / 16), m); }))
    FAMILY("Threshold_GT_16u_C1IR", true, 0, 2, 2, 2,
           OURS(In, [=](int y0, int n) { Check(Threshold_GT_16u_C1IR(B<u16>(2 * w, y0), 2 * w, {w, n}, 1023)); })
           OPENCV(Out, [=](int y0, int n) { cv::min(MatA(f, CV_16UC1, y0, n), cv::Scalar(1023), MatB(f, CV_16UC1, y0, n)); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC1, y0, n); cv::min(m, cv::Scalar(1023), m); }))
    // ---- mirror and swaps: ours in place (as the filters call them), the peers in both placements where
    // they have both ----
    FAMILY("Mirror_8u_C1IR_LeftRight", true, 0, 1, 1, 1,
           OURS(In, [=](int y0, int n) { Check(Mirror_8u_C1IR(B(w, y0), w, {w, n}, AxisVertical)); })
           OPENCV(Out, [=](int y0, int n) { cv::flip(MatA(f, CV_8UC1, y0, n), MatB(f, CV_8UC1, y0, n), 1); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC1, y0, n); cv::flip(m, m, 1); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::MirrorPlane(A(w, y0), w, B(w, y0), w, w, n); }))
    // Ours as the mirror filter runs it: the pairs of lines (y, h - 1 - y) cut into stripes, each pair
    // mirrored as a two-line image whose step reaches from one line to the other.
    FAMILY("Mirror_8u_C1IR_TopDown", true, 0, 1, 1, 1,
           r.stripeW = 2 * w; r.stripeH = f.h / 2;
           OURS(In, [=](int y0, int n) {
               for (int y = y0; y < y0 + n; ++y) Check(Mirror_8u_C1IR(B(w, y), (f.h - 1 - 2 * y) * w, {w, 2}, AxisHorizontal));
           })
           OPENCV(Out, [=](int, int) { cv::flip(MatA(f, CV_8UC1, 0, f.h), MatB(f, CV_8UC1, 0, f.h), 0); }, false)
           OPENCV(In, [=](int, int) { cv::Mat m = MatB(f, CV_8UC1, 0, f.h); cv::flip(m, m, 0); }, false)
           LIBYUV(Out, [=](int, int) { libyuv::CopyPlane(g_cur.a, w, g_cur.b, w, w, -f.h); }, false))
    FAMILY("Mirror_8u_C3IR_LeftRight", true, 0, 3, 3, 1,
           OURS(In, [=](int y0, int n) { Check(Mirror_8u_C3IR(B(3 * w, y0), 3 * w, {w, n}, AxisVertical)); })
           OPENCV(Out, [=](int y0, int n) { cv::flip(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), 1); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC3, y0, n); cv::flip(m, m, 1); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::RGB24Mirror(A(3 * w, y0), 3 * w, B(3 * w, y0), 3 * w, w, n); }))
    FAMILY("Mirror_8u_C4IR_LeftRight", true, 0, 4, 4, 1,
           OURS(In, [=](int y0, int n) { Check(Mirror_8u_C4IR(B(4 * w, y0), 4 * w, {w, n}, AxisVertical)); })
           OPENCV(Out, [=](int y0, int n) { cv::flip(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC4, y0, n), 1); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC4, y0, n); cv::flip(m, m, 1); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::ARGBMirror(A(4 * w, y0), 4 * w, B(4 * w, y0), 4 * w, w, n); }))
    FAMILY("Mirror_16u_C1IR_LeftRight", true, 0, 2, 2, 2,
           OURS(In, [=](int y0, int n) { Check(Mirror_16u_C1IR(B<u16>(2 * w, y0), 2 * w, {w, n}, AxisVertical)); })
           OPENCV(Out, [=](int y0, int n) { cv::flip(MatA(f, CV_16UC1, y0, n), MatB(f, CV_16UC1, y0, n), 1); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC1, y0, n); cv::flip(m, m, 1); }))
    FAMILY("SwapChannels_8u_C3IR", true, 0, 3, 3, 1,
           OURS(In, [=](int y0, int n) {
               const int o[3] = {2, 1, 0};
               Check(SwapChannels_8u_C3IR(B(3 * w, y0), 3 * w, {w, n}, o));
           })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_BGR2RGB); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC3, y0, n); cv::cvtColor(m, m, cv::COLOR_BGR2RGB); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::RAWToRGB24(A(3 * w, y0), 3 * w, B(3 * w, y0), 3 * w, w, n); })
           LIBYUV(In, [=](int y0, int n) { libyuv::RAWToRGB24(B(3 * w, y0), 3 * w, B(3 * w, y0), 3 * w, w, n); }))
    FAMILY("SwapChannels_8u_C4IR", true, 0, 4, 4, 1,
           OURS(In, [=](int y0, int n) {
               const int o[4] = {2, 1, 0, 3};
               Check(SwapChannels_8u_C4IR(B(4 * w, y0), 4 * w, {w, n}, o));
           })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC4, y0, n), cv::COLOR_BGRA2RGBA); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC4, y0, n); cv::cvtColor(m, m, cv::COLOR_BGRA2RGBA); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::ARGBToABGR(A(4 * w, y0), 4 * w, B(4 * w, y0), 4 * w, w, n); })
           LIBYUV(In, [=](int y0, int n) { libyuv::ARGBToABGR(B(4 * w, y0), 4 * w, B(4 * w, y0), 4 * w, w, n); }))
    FAMILY("SwapChannels_16u_C3R", true, 0, 6, 6, 2,
           OURS(Out, [=](int y0, int n) {
               const int o[3] = {2, 1, 0};
               Check(SwapChannels_16u_C3R(A<u16>(6 * w, y0), 6 * w, B<u16>(6 * w, y0), 6 * w, {w, n}, o));
           })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC3, y0, n), cv::COLOR_BGR2RGB); })
           OPENCV(In, [=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC3, y0, n); cv::cvtColor(m, m, cv::COLOR_BGR2RGB); }))
    // ---- colour (peers within one level: their fixed point rounds differently) ----
    FAMILY("RGBToGray_8u_C3C1R", false, 1, 3, 1, 1,
           OURS(Out, [=](int y0, int n) { Check(RGBToGray_8u_C3C1R(A(3 * w, y0), 3 * w, B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC1, y0, n), cv::COLOR_RGB2GRAY); })
           LIBYUV(Out, [=](int y0, int n) { libyuv::RAWToJ400(A(3 * w, y0), 3 * w, B(w, y0), w, w, n); }))
    // OpenCV's 16-bit grey rounds its weights to fewer bits: two levels of 65536.
    FAMILY("RGBToGray_16u_C3C1R", false, 2, 6, 2, 2,
           OURS(Out, [=](int y0, int n) { Check(RGBToGray_16u_C3C1R(A<u16>(6 * w, y0), 6 * w, B<u16>(2 * w, y0), 2 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC1, y0, n), cv::COLOR_RGB2GRAY); }))
    FAMILY("RGBToYUV_8u_C3R", false, 1, 3, 3, 1,
           OURS(Out, [=](int y0, int n) { Check(RGBToYUV_8u_C3R(A(3 * w, y0), 3 * w, B(3 * w, y0), 3 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_RGB2YUV); }))
    FAMILY("YUVToRGB_8u_C3R", false, 1, 3, 3, 1,
           OURS(Out, [=](int y0, int n) { Check(YUVToRGB_8u_C3R(A(3 * w, y0), 3 * w, B(3 * w, y0), 3 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_YUV2RGB); }))
    // The peers' 4:2:2 conversions use studio-range BT.601 (Y from 16); the check before timing shows it.
    FAMILY("RGBToYUV422_8u_C3C2R", false, 1, 3, 2, 1,
           OURS(Out, [=](int y0, int n) { Check(RGBToYUV422_8u_C3C2R(A(3 * w, y0), 3 * w, B(2 * w, y0), 2 * w, {w, n})); }))
    FAMILY("YUV422ToRGB_8u_C2C3R", false, 1, 2, 3, 1,
           OURS(Out, [=](int y0, int n) { Check(YUV422ToRGB_8u_C2C3R(A(2 * w, y0), 2 * w, B(3 * w, y0), 3 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC2, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_YUV2RGB_YUY2); }))
    FAMILY("YUV422ToRGB_8u_P3C3R", false, 1, 2, 3, 1,
           OURS(Out, [=](int y0, int n) {
               const Planes422 s(g_cur.a, w, f.h, y0);
               Check(YUV422ToRGB_8u_P3C3R(s.p, s.step, B(3 * w, y0), 3 * w, {w, n}));
           })
           LIBYUV(Out, [=](int y0, int n) {
               const Planes422 s(g_cur.a, w, f.h, y0);
               libyuv::I422ToRAW(s.p[0], s.step[0], s.p[1], s.step[1], s.p[2], s.step[2], B(3 * w, y0), 3 * w, w, n);
           }))
    FAMILY("YCbCr422_8u_C2P3R", true, 0, 2, 2, 1,
           OURS(Out, [=](int y0, int n) {
               const Planes422 d(g_cur.b, w, f.h, y0);
               Check(YCbCr422_8u_C2P3R(A(2 * w, y0), 2 * w, d.p, d.step, {w, n}));
           })
           LIBYUV(Out, [=](int y0, int n) {
               const Planes422 d(g_cur.b, w, f.h, y0);
               libyuv::YUY2ToI422(A(2 * w, y0), 2 * w, d.p[0], d.step[0], d.p[1], d.step[1], d.p[2], d.step[2], w, n);
           }))
    FAMILY("YCbCr422_8u_P3C2R", true, 0, 2, 2, 1,
           OURS(Out, [=](int y0, int n) {
               const Planes422 s(g_cur.a, w, f.h, y0);
               Check(YCbCr422_8u_P3C2R(s.p, s.step, B(2 * w, y0), 2 * w, {w, n}));
           })
           LIBYUV(Out, [=](int y0, int n) {
               const Planes422 s(g_cur.a, w, f.h, y0);
               libyuv::I422ToYUY2(s.p[0], s.step[0], s.p[1], s.step[1], s.p[2], s.step[2], B(2 * w, y0), 2 * w, w, n);
           }))
    FAMILY("ColorTwist32f_8u_C3IR", false, 1, 3, 3, 1,
           OURS(In, [=](int y0, int n) {
               static const float m[3][4] = {{0.9f, 0.1f, 0.0f, 1.0f}, {0.05f, 0.9f, 0.05f, 0.0f}, {0.0f, 0.1f, 0.9f, -1.0f}};
               Check(ColorTwist32f_8u_C3IR(B(3 * w, y0), 3 * w, {w, n}, m));
           })
           OPENCV(Out, [=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::transform(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), m);
           })
           OPENCV(In, [=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::Mat d = MatB(f, CV_8UC3, y0, n);
               cv::transform(d, d, m);
           }))
    FAMILY("ColorTwist32f_16u_C3IR", false, 1, 6, 6, 2,
           OURS(In, [=](int y0, int n) {
               static const float m[3][4] = {{0.9f, 0.1f, 0.0f, 1.0f}, {0.05f, 0.9f, 0.05f, 0.0f}, {0.0f, 0.1f, 0.9f, -1.0f}};
               Check(ColorTwist32f_16u_C3IR(B<u16>(6 * w, y0), 6 * w, {w, n}, m));
           })
           OPENCV(Out, [=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::transform(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC3, y0, n), m);
           })
           OPENCV(In, [=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::Mat d = MatB(f, CV_16UC3, y0, n);
               cv::transform(d, d, m);
           }))
    // Sharpen reads a ring of one pixel: ours runs on the interior lines 1 .. h - 2 of the frame, and the
    // check compares the interior only.
    fams.push_back({"FilterSharpen_8u_C1R", false, 0, [](const Frame& f) {
                        Row r = Plain(f, 1, 1);
                        const int w = f.w;
                        r.cmpOffset = static_cast<std::size_t>(w) + 1;
                        r.cmpRowBytes = static_cast<std::size_t>(w) - 2;
                        r.cmpStep = static_cast<std::size_t>(w);
                        r.cmpRows = f.h - 2;
                        OURS(Out, [=](int y0, int n) {
                            const int a = y0 < 1 ? 1 : y0, e = y0 + n > f.h - 1 ? f.h - 1 : y0 + n;
                            if (e > a) Check(FilterSharpen_8u_C1R(A(w, a) + 1, w, B(w, a) + 1, w, {w - 2, e - a}));
                        })
                        OPENCV(Out, [=](int y0, int n) {
                            static const cv::Mat k =
                                (cv::Mat_<float>(3, 3) << -0.125f, -0.125f, -0.125f, -0.125f, 2.0f, -0.125f, -0.125f, -0.125f, -0.125f);
                            // Lines of the whole frame: the stripe's edges read their neighbours outside it.
                            const cv::Mat s(f.h, w, CV_8UC1, g_cur.a, w);
                            cv::Mat d(f.h, w, CV_8UC1, g_cur.b, w), stripe = d.rowRange(y0, y0 + n);
                            cv::filter2D(s.rowRange(y0, y0 + n), stripe, -1, k);
                        })
                        return r;
                    }});
    // ---- lookup tables (the peer's table is ours applied to every level) ----
    FAMILY("LUT_8u_C1IR", false, 0, 1, 1, 1,
           static const std::vector<int> lv = [] { std::vector<int> v(257); for (int i = 0; i < 257; ++i) v[i] = i; return v; }();
           static const std::vector<int> va = [] { std::vector<int> v(257); for (int i = 0; i < 257; ++i) v[i] = 255 - i / 2; return v; }();
           auto lut = [](u8* p, int step, Size roi) { return LUT_8u_C1IR(p, step, roi, va.data(), lv.data(), 257); };
           OURS(In, [=](int y0, int n) { Check(lut(B(w, y0), w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { static const cv::Mat t = TableOf(1, lut); cv::LUT(MatA(f, CV_8UC1, y0, n), t, MatB(f, CV_8UC1, y0, n)); })
           OPENCV(In, [=](int y0, int n) { static const cv::Mat t = TableOf(1, lut); cv::Mat d = MatB(f, CV_8UC1, y0, n); cv::LUT(d, t, d); }))
    FAMILY("LUT_Linear_8u_C3IR", false, 0, 3, 3, 1,
           static const int lv[5] = {0, 64, 128, 192, 256}, va[5] = {0, 80, 150, 210, 255};
           auto lut = [](u8* p, int step, Size roi) {
               static const int* v[3] = {va, va, va};
               static const int* l[3] = {lv, lv, lv};
               static const int c[3] = {5, 5, 5};
               return LUT_Linear_8u_C3IR(p, step, roi, v, l, c);
           };
           OURS(In, [=](int y0, int n) { Check(lut(B(3 * w, y0), 3 * w, {w, n})); })
           OPENCV(Out, [=](int y0, int n) { static const cv::Mat t = TableOf(3, lut); cv::LUT(MatA(f, CV_8UC3, y0, n), t, MatB(f, CV_8UC3, y0, n)); })
           OPENCV(In, [=](int y0, int n) { static const cv::Mat t = TableOf(3, lut); cv::Mat d = MatB(f, CV_8UC3, y0, n); cv::LUT(d, t, d); }))
    FAMILY("LUT_Linear_16s_C1IR", false, 0, 2, 2, 2,
           OURS(In, [=](int y0, int n) {
               static const int lv[5] = {0, 256, 512, 768, 1024}, va[5] = {0, 300, 550, 800, 1023};
               Check(LUT_Linear_16s_C1IR(B<s16>(2 * w, y0), 2 * w, {w, n}, va, lv, 5));
           }))
    return fams;
}

// ---- resize: stripes over destination lines, a work buffer per thread ----

std::vector<u8*> g_work;  // one buffer per thread that walks stripes (the caller and the pool's helpers)
std::atomic<std::size_t> g_workUsers{0};
u8* ThreadWork() {
    thread_local const std::size_t k = g_workUsers.fetch_add(1);
    if (k >= g_work.size()) std::abort();
    return g_work[k];
}

struct ResizeKind {
    const char* name;
    int interpolation;
    int channels;
    int bytes;  // per sample
};
// The factors a filter scales by: quarter, half, three quarters, an odd factor without a special path in
// any peer (libyuv has row kernels of its own for 3/4, 3/8, 1/2 and 1/4), and enlargements.
const double kFactors[] = {0.25, 0.5, 0.7, 0.75, 1.5, 2.0};

std::string FactorName(double k) {
    char s[16];
    std::snprintf(s, sizeof s, "x%g", k);
    return s;
}

Row ResizeRow(const Frame& f, double k, int px) {
    Row r;
    const int dw = static_cast<int>(std::lround(f.w * k)), dh = static_cast<int>(std::lround(f.h * k));
    r.srcBytes = static_cast<std::int64_t>(f.w) * f.h * px;
    r.dstBytes = static_cast<std::int64_t>(dw) * dh * px;
    r.stripeW = dw;
    r.stripeH = dh;
    r.slot = (static_cast<std::size_t>(std::max(r.srcBytes, r.dstBytes)) + 4095) / 4096 * 4096;
    r.cmpRowBytes = r.cmpStep = static_cast<std::size_t>(r.dstBytes);
    return r;
}

void ResizeFamilies(std::vector<Family>& fams) {
    const ResizeKind kinds[] = {{"ResizeSqrPixel_8u_C1R_Nearest", InterNearest, 1, 1}, {"ResizeSqrPixel_8u_C1R_Linear", InterLinear, 1, 1},
                                {"ResizeSqrPixel_8u_C1R_Cubic", InterCubic, 1, 1},     {"ResizeSqrPixel_8u_C3R_Linear", InterLinear, 3, 1},
                                {"ResizeSqrPixel_8u_C4R_Linear", InterLinear, 4, 1},   {"ResizeSqrPixel_16u_C1R_Linear", InterLinear, 1, 2},
                                {"ResizeSqrPixel_16u_C3R_Linear", InterLinear, 3, 2}};
    for (const ResizeKind& kind : kinds)
        for (const double k : kFactors) {
            // Linear peers round their fixed point differently: one level (16 of 65536 for 16-bit samples,
            // whose source positions OpenCV computes in single precision); nearest may pick the neighbour
            // of one sample in a hundred; cubic exactly.
            const int tolerance = kind.interpolation != InterLinear ? 0 : (kind.bytes == 2 ? 16 : 1);
            const double strays = kind.interpolation == InterNearest ? 0.01 : 0;
            fams.push_back({std::string(kind.name) + "_" + FactorName(k), false, tolerance, [kind, k](const Frame& f) {
                                const int px = kind.channels * kind.bytes;
                                Row r = ResizeRow(f, k, px);
                                r.sampleBytes = kind.bytes;
                                const int dw = r.stripeW, dh = r.stripeH;
                                const double fx = static_cast<double>(dw) / f.w, fy = static_cast<double>(dh) / f.h;
                                const Rect src{0, 0, f.w, f.h};
                                const Size ss{f.w, f.h};
                                OURS(Out, [=](int y0, int n) {
                                    const Rect dst{0, y0, dw, n};
                                    u8* work = ThreadWork();
                                    const u8* s8 = g_cur.a;
                                    u8* d8 = g_cur.b;
                                    if (kind.bytes == 2 && kind.channels == 3)
                                        Check(ResizeSqrPixel_16u_C3R(reinterpret_cast<const u16*>(s8), ss, f.w * px, src, reinterpret_cast<u16*>(d8), dw * px, dst,
                                                                     fx, fy, 0, 0, kind.interpolation, work));
                                    else if (kind.bytes == 2)
                                        Check(ResizeSqrPixel_16u_C1R(reinterpret_cast<const u16*>(s8), ss, f.w * px, src, reinterpret_cast<u16*>(d8), dw * px, dst,
                                                                     fx, fy, 0, 0, kind.interpolation, work));
                                    else if (kind.channels == 1)
                                        Check(ResizeSqrPixel_8u_C1R(s8, ss, f.w * px, src, d8, dw * px, dst, fx, fy, 0, 0, kind.interpolation, work));
                                    else if (kind.channels == 3)
                                        Check(ResizeSqrPixel_8u_C3R(s8, ss, f.w * px, src, d8, dw * px, dst, fx, fy, 0, 0, kind.interpolation, work));
                                    else
                                        Check(ResizeSqrPixel_8u_C4R(s8, ss, f.w * px, src, d8, dw * px, dst, fx, fy, 0, 0, kind.interpolation, work));
                                })
#ifdef QXB_HAVE_OPENCV
                                {
                                    const int type = CV_MAKETYPE(kind.bytes == 1 ? CV_8U : CV_16U, kind.channels);
                                    // Nearest: the pixel-centre form (OpenCV's plain nearest maps corners, other pixels).
                                    const int cvInter = kind.interpolation == InterNearest ? cv::INTER_NEAREST_EXACT
                                                                                            : (kind.interpolation == InterLinear ? cv::INTER_LINEAR : cv::INTER_CUBIC);
                                    OPENCV(Out, [=](int, int) {
                                        cv::Mat s(f.h, f.w, type, g_cur.a, f.w * px), d(dh, dw, type, g_cur.b, dw * px);
                                        cv::resize(s, d, d.size(), 0, 0, cvInter);
                                    }, false)
                                }
#endif
#ifdef QXB_HAVE_LIBYUV
                                if (kind.interpolation != InterCubic && kind.channels != 3) {
                                    const auto mode = kind.interpolation == InterNearest ? libyuv::kFilterNone : libyuv::kFilterBilinear;
                                    LIBYUV(Out, [=](int, int) {
                                        if (kind.bytes == 2)
                                            libyuv::ScalePlane_16(reinterpret_cast<const u16*>(g_cur.a), f.w, f.w, f.h, reinterpret_cast<u16*>(g_cur.b), dw, dw, dh, mode);
                                        else if (kind.channels == 1)
                                            libyuv::ScalePlane(g_cur.a, f.w, f.w, f.h, g_cur.b, dw, dw, dh, mode);
                                        else
                                            libyuv::ARGBScale(g_cur.a, f.w * 4, f.w, f.h, g_cur.b, dw * 4, dw, dh, mode);
                                    }, false)
                                }
#endif
                                return r;
                            }, strays});
        }
    // The 4:2:2 resize writes its destination from its origin: one call per frame, on one thread. libyuv
    // does the same work in three calls (to planes, scale the planes, back to 4:2:2).
    for (const double k : kFactors)
        fams.push_back({"ResizeYUV422_8u_C2R_Linear_" + FactorName(k), false, 1, [k](const Frame& f) {
                            Row r = ResizeRow(f, k, 2);
                            const int dw = r.stripeW & ~1, dh = r.stripeH;
                            r.stripeW = dw;
                            r.dstBytes = static_cast<std::int64_t>(dw) * dh * 2;
                            r.cmpRowBytes = r.cmpStep = static_cast<std::size_t>(r.dstBytes);
                            const double fx = static_cast<double>(dw) / f.w, fy = static_cast<double>(dh) / f.h;
                            OURS(Out, [=](int, int) {
                                Check(ResizeYUV422_8u_C2R(g_cur.a, {f.w, f.h}, 2 * f.w, {0, 0, f.w, f.h}, g_cur.b, 2 * dw, {dw, dh}, fx, fy, InterLinear));
                            }, false)
#ifdef QXB_HAVE_LIBYUV
                            LIBYUV(Out, [=](int, int) {
                                static std::vector<u8> planes;
                                planes.resize(static_cast<std::size_t>(f.w) * f.h * 2 + static_cast<std::size_t>(dw) * dh * 2);
                                u8* s = planes.data();
                                u8* d = s + static_cast<std::size_t>(f.w) * f.h * 2;
                                const Planes422 sp(s, f.w, f.h, 0), dp(d, dw, dh, 0);
                                libyuv::YUY2ToI422(g_cur.a, 2 * f.w, sp.p[0], sp.step[0], sp.p[1], sp.step[1], sp.p[2], sp.step[2], f.w, f.h);
                                libyuv::I422Scale(sp.p[0], sp.step[0], sp.p[1], sp.step[1], sp.p[2], sp.step[2], f.w, f.h, dp.p[0], dp.step[0], dp.p[1],
                                                  dp.step[1], dp.p[2], dp.step[2], dw, dh, libyuv::kFilterBilinear);
                                libyuv::I422ToYUY2(dp.p[0], dp.step[0], dp.p[1], dp.step[1], dp.p[2], dp.step[2], g_cur.b, 2 * dw, dw, dh);
                            }, false)
#endif
                            return r;
                        }});
}

// The copy rate: memcpy of four bytes per pixel, over the stripes or in one call.
Family CopyRate() {
    return {"memcpy", true, 0, [](const Frame& f) {
                Row r = Plain(f, 4, 4);
                const int step = 4 * f.w;
                r.impls.push_back({"memcpy", Out, [step](int y0, int n) { std::memcpy(B(step, y0), A(step, y0), static_cast<std::size_t>(step) * n); }});
                return r;
            }};
}

// ---- checking the peers' work ------------------------------------------------------------------------

// A row of one family at one frame size, made once; its peers checked against ours on first use.
struct RowState {
    const Family* family;
    Frame frame;
    Row row;
    bool checked = false;
    std::map<std::string, std::string> otherWork;  // impl label -> how it differs
};
std::vector<std::unique_ptr<RowState>> g_rows;

void SetThreads(int threads) {
    omp_set_num_threads(threads);
#ifdef QXB_HAVE_OPENCV
    cv::setNumThreads(threads);
#endif
}

// Runs every implementation of the row once on the same noise, on one thread, and compares the
// destination with ours: a peer that differs by more than the family's allowance is marked.
void CheckRow(RowState& rs) {
    if (rs.checked) return;
    rs.checked = true;
    const Row& r = rs.row;
    SetThreads(1);
    std::vector<u8> noise(r.slot);
    FillNoise(noise.data(), noise.size(), 99, ~0ull);
    g_cur = {g_src.base, g_dst.base};
    auto run = [&](const Impl& impl) {
        std::memcpy(g_cur.a, noise.data(), r.slot);
        std::memcpy(g_cur.b, noise.data(), r.slot);
        impl.work(0, r.stripeH);
    };
    auto sample = [&](const u8* p, std::size_t i) { return r.sampleBytes == 2 ? (p[2 * i] | p[2 * i + 1] << 8) : p[i]; };
    run(r.impls.front());
    std::vector<u8> ours(g_cur.b, g_cur.b + r.slot);
    for (std::size_t k = 1; k < r.impls.size(); ++k) {
        run(r.impls[k]);
        int maxDiff = 0;
        std::size_t differing = 0, stray = 0, total = 0;
        for (int y = 0; y < r.cmpRows; ++y) {
            const std::size_t o = r.cmpOffset + y * r.cmpStep, n = r.cmpRowBytes / r.sampleBytes;
            for (std::size_t i = 0; i < n; ++i) {
                const int d = std::abs(sample(ours.data() + o, i) - sample(g_cur.b + o, i));
                maxDiff = std::max(maxDiff, d);
                differing += d != 0;
                stray += d > rs.family->tolerance;
            }
            total += n;
        }
        if (static_cast<double>(stray) > rs.family->strayShare * static_cast<double>(total)) {
            char why[128];
            std::snprintf(why, sizeof why, "differs from ours by up to %d in %.1f %% of the samples (allowed: %d)", maxDiff,
                          100.0 * static_cast<double>(differing) / static_cast<double>(total), rs.family->tolerance);
            rs.otherWork[r.impls[k].Label()] = why;
        }
    }
}

// ---- running ------------------------------------------------------------------------------------------

enum Threads { kOne, kAll, kBusy };
const char* ThreadsName(Threads t) {
    return t == kOne ? "1" : (t == kAll ? "all" : "busy");
}
int g_all = 1;
bool g_hot = false;

// One busy loop per two processors beside the all-threads rows (QXB_BUSY=1): other work on the machine.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int k = 0; k < count; ++k)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Result {
    double secondsPerFrame = 0;
};
std::map<std::string, Result> g_results;  // "family|frame|threads|impl label"
std::string Key(const std::string& fam, const Frame& f, Threads t, const std::string& impl) {
    return fam + "|" + f.name + "|" + ThreadsName(t) + "|" + impl;
}

void RunImpl(benchmark::State& state, RowState& rs, std::size_t implIndex, Threads t) {
    std::size_t largest = 0;
    for (const auto& other : g_rows) largest = std::max(largest, other->row.slot);
    MakeArenas(largest);
    CheckRow(rs);
    const Row& r = rs.row;
    const Impl& impl = r.impls[implIndex];
    if (auto it = rs.otherWork.find(impl.Label()); it != rs.otherWork.end()) {
        state.SkipWithError(("other work: " + it->second).c_str());
        return;
    }
    const int threads = t == kOne ? 1 : g_all;
    omp_set_num_threads(threads);
#ifdef QXB_HAVE_OPENCV
    cv::setNumThreads(impl.stripes || threads == 1 ? 1 : threads);
#endif
    std::unique_ptr<BusyLoops> busy;
    if (t == kBusy) busy = std::make_unique<BusyLoops>(g_all / 2);
    const qx::ImageStripeInfo stripes = qx::CalculateImageStripes(threads, r.stripeW, r.stripeH);
    const std::size_t slots = g_hot ? 1 : std::min(g_src.bytes, g_dst.bytes) / r.slot;
    std::size_t next = 0;
    for (auto _ : state) {
        g_cur = {g_src.base + next * r.slot, g_dst.base + next * r.slot};
        next = next + 1 == slots ? 0 : next + 1;
        if (threads == 1 || !impl.stripes) impl.work(0, r.stripeH);
        else qx::ForEachImageStripe(stripes, [&](int y0, int n) { impl.work(y0, n); return 0; });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (r.srcBytes + r.dstBytes));
    state.counters["slots"] = static_cast<double>(slots);
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Every row is measured in several rounds, its implementations taking turns; the fastest round
        // counts: the slower ones measure the neighbours on a shared machine.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
            const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            Result& best = g_results[r.benchmark_name().substr(0, r.benchmark_name().find('/'))];
            if (best.secondsPerFrame == 0 || t < best.secondsPerFrame) best.secondsPerFrame = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double Time(const std::string& key) {
    auto it = g_results.find(key);
    return it == g_results.end() ? 0.0 : it->second.secondsPerFrame;
}

// The copy rate of the frame size and thread count: bytes read and written per second by memcpy.
double CopyRateOf(const Frame& f, Threads t) {
    const double s = Time(Key("memcpy", f, t, "memcpy:out"));
    return s > 0 ? 8.0 * f.w * f.h / s : 0;
}

void PrintSummary(const std::vector<Threads>& threadRows) {
    std::printf("\nCopy rate (memcpy of cold frames of 4 bytes per pixel, bytes read + written):\n");
    for (const Frame& f : kFrames)
        for (Threads t : threadRows)
            if (CopyRateOf(f, t) > 0) std::printf("  %-10s %-4s %7.2f GB/s\n", f.name, ThreadsName(t), CopyRateOf(f, t) / 1e9);
    std::printf("\n%-38s %-9s %-4s %-3s %8s %7s %5s  %-11s %6s  %-11s %6s  %s\n", "row", "frame", "thr", "at", "qx ms", "GB/s", "copy",
                "best peer", "ratio", "same place", "ratio", "target");
    int rows = 0, met = 0;
    for (const auto& rsp : g_rows) {
        const RowState& rs = *rsp;
        if (rs.family->name == "memcpy") continue;
        const Row& r = rs.row;
        const Impl& ours = r.impls.front();
        for (Threads t : threadRows) {
            const double qx = Time(Key(rs.family->name, rs.frame, t, ours.Label()));
            if (qx <= 0) continue;
            const double moved = static_cast<double>(r.srcBytes + r.dstBytes) / qx;
            const double copy = CopyRateOf(rs.frame, t);
            // The fastest peer in any placement, and the fastest in ours.
            std::string best = "-", same = "-";
            double bestTime = 0, sameTime = 0;
            for (std::size_t k = 1; k < r.impls.size(); ++k) {
                const double pt = Time(Key(rs.family->name, rs.frame, t, r.impls[k].Label()));
                if (pt <= 0) continue;
                if (bestTime == 0 || pt < bestTime) {
                    bestTime = pt;
                    best = r.impls[k].Label();
                }
                if (r.impls[k].inPlace == ours.inPlace && (sameTime == 0 || pt < sameTime)) {
                    sameTime = pt;
                    same = r.impls[k].Label();
                }
            }
            const double ratio = bestTime > 0 ? bestTime / qx : 0, sameRatio = sameTime > 0 ? sameTime / qx : 0;
            bool ok = (bestTime == 0 || ratio >= 1.0) && (!rs.family->memoryBound || copy == 0 || moved >= copy / 1.5);
            std::string note;
            if (t == kBusy && !ours.stripes) {
                // Ours runs one call per frame on one thread: beside the busy loops it is no all-threads row.
                std::printf("%-38s %-9s %-4s %-3s %8.3f %7.2f %4.0f%%  one call per frame on one thread: no all-threads target\n",
                            rs.family->name.c_str(), rs.frame.name, ThreadsName(t), ours.inPlace ? "in" : "out", qx * 1e3, moved / 1e9,
                            copy > 0 ? 100.0 * moved / copy : 0.0);
                continue;
            }
            if (t == kBusy) {
                // Beside busy loops: at least half the quiet rate and never below one thread.
                const double quiet = Time(Key(rs.family->name, rs.frame, kAll, ours.Label()));
                const double one = Time(Key(rs.family->name, rs.frame, kOne, ours.Label()));
                char s[64];
                std::snprintf(s, sizeof s, " quiet %.2fx, one thread %.2fx", quiet > 0 ? quiet / qx : 0, one > 0 ? one / qx : 0);
                note = s;
                ok = (quiet == 0 || quiet / qx >= 0.5) && (one == 0 || one / qx >= 1.0);
            }
            ++rows;
            met += ok;
            std::printf("%-38s %-9s %-4s %-3s %8.3f %7.2f %4.0f%%  %-11s %6.2f  %-11s %6.2f  %s%s%s\n", rs.family->name.c_str(), rs.frame.name,
                        ThreadsName(t), ours.inPlace ? "in" : "out", qx * 1e3, moved / 1e9, copy > 0 ? 100.0 * moved / copy : 0.0, best.c_str(),
                        ratio, same.c_str(), sameRatio, ok ? "met" : "MISSED", rs.family->memoryBound ? " (memory-bound)" : "", note.c_str());
        }
        for (const auto& [label, why] : rs.otherWork)
            std::printf("%-38s %-9s      %s not timed: %s\n", "", rs.frame.name, label.c_str(), why.c_str());
    }
    std::printf("\n%d of %d rows meet the targets (no row below 1.0x the best peer doing the same work; memory-bound rows moving at "
                "least 2/3 of the copy rate; beside busy loops, rows whose ours walks stripes at least half the quiet rate and never below "
                "one thread)\n",
                met, rows);
}

bool Flag(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Our walks run on the module's helper threads (passive); the OpenMP wait policy printed concerns the
    // peers that use OpenMP. QXB_VARIANT=baseline measures the x86-64-v2 variant on a processor that has the wider one.
    const char* variant = std::getenv("QXB_VARIANT");
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const Variant v = SelectCpuVariant(variant != nullptr && std::strcmp(variant, "baseline") == 0 ? Variant::Baseline : Variant::Avx2);
    g_hot = Flag("QXB_HOT");
    std::printf("OMP_WAIT_POLICY=%s, variant %s, %s frames\n", policy != nullptr ? policy : "(unset: the runtime's default)",
                v == Variant::Avx2 ? "AVX2" : "x86-64-v2", g_hot ? "hot (one frame reused)" : "cold (fresh frame per call)");
    g_all = omp_get_num_procs();
    qx::SetModuleProcessorCountForTesting(g_all);
    std::vector<Family> fams = Families();
    ResizeFamilies(fams);
    fams.insert(fams.begin(), CopyRate());
    // The calling thread, at most 31 helpers and one spare.
    for (int k = 0; k < 33; ++k) {
        int size = 0;
        ResizeGetBufSize({0, 0, 8192, 6144}, {0, 0, 8192, 6144}, 4, InterCubic, &size);
        g_work.push_back(Malloc_8u(size));
    }
    std::vector<Threads> threadRows{kOne};
    if (g_all > 1) threadRows.push_back(kAll);
    if (g_all > 1 && Flag("QXB_BUSY")) threadRows.push_back(kBusy);
    // Rounds of one row run back to back, the implementations taking turns within each round.
    const char* roundsText = std::getenv("QXB_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 5;
    for (const Frame& f : kFrames)
        for (const Family& fam : fams) {
            g_rows.push_back(std::make_unique<RowState>(RowState{&fam, f, fam.make(f), false, {}}));
            RowState* rs = g_rows.back().get();
            const std::size_t count = rs->row.impls.size();
            for (Threads t : threadRows)
                for (int round = 0; round < rounds; ++round)
                    for (std::size_t k = 0; k < count; ++k) {
                        // Each round starts with another implementation, so none always follows the same one.
                        const std::size_t i = (k + static_cast<std::size_t>(round)) % count;
                        benchmark::RegisterBenchmark(Key(fam.name, f, t, rs->row.impls[i].Label()).c_str(),
                                                     [rs, i, t](benchmark::State& st) { RunImpl(st, *rs, i, t); })
                            ->UseRealTime()
                            ->MinTime(0.03)
                            ->Unit(benchmark::kMillisecond);
                    }
        }
    // Listing runs nothing: no summary then (Initialize takes the flag out of argv).
    bool listing = false;
    for (int k = 1; k < argc; ++k) listing = listing || std::strncmp(argv[k], "--benchmark_list_tests", 22) == 0;
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!listing) PrintSummary(threadRows);
    for (u8* p : g_work) Free(p);
    return 0;
}
