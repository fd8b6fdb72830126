// Image primitives against OpenCV, libyuv and memcpy: every family at 1920x1080 and 4096x3072, one thread
// and all threads, then one summary line per row with our throughput, the best peer and memcpy.
//
// All threads: every implementation that works on lines runs over the same image stripes as the filters
// (the stripe rule with the processor count, one OpenMP loop), OpenCV with its own threads off; those
// that cannot be striped (the peers' resizes) use their own threads (OpenCV) or one thread (libyuv).
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

#include <benchmark/benchmark.h>
#include <omp.h>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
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

// Work on lines y0 .. y0 + n - 1 of the frame (or the whole frame for implementations that cannot stripe).
using Work = std::function<void(int y0, int n)>;

struct Impl {
    std::string name;  // "qx", "opencv", "libyuv", "memcpy"
    Work work;
    bool stripes = true;  // false: called once per frame; threads of its own (OpenCV) or none
};

// The buffers of one frame: two packed images of up to 8 bytes per pixel with a one-pixel ring, and four
// planes of up to 2 bytes per pixel. Contents are noise.
struct Buffers {
    int w = 0, h = 0;
    std::vector<unsigned char> a, b, planes[4];
    void Make(int width, int height) {
        if (w == width && h == height) return;
        w = width;
        h = height;
        std::uint32_t state = 1;
        auto noise = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<unsigned char>(state & 0x3F);  // small values keep 16-bit data in 10 bits
        };
        for (auto* v : {&a, &b}) {
            v->resize(static_cast<std::size_t>(w + 2) * (h + 2) * 8);
            for (auto& x : *v) x = noise();
        }
        for (auto& p : planes) {
            p.resize(static_cast<std::size_t>(w) * h * 2);
            for (auto& x : p) x = noise();
        }
    }
};
Buffers g_buf;

// A family: what it does to one frame, the bytes that memcpy moves for the same frame, and whether
// memory bandwidth bounds it.
struct Family {
    std::string name;
    bool memoryBound;
    int srcBytesPerPixel;
    int dstBytesPerPixel;
    std::function<std::vector<Impl>(const Frame&)> make;
};

template <class T = u8>
T* At(std::vector<unsigned char>& v, int step, int y) {
    return reinterpret_cast<T*>(v.data() + static_cast<std::size_t>(step) * y);
}

// The 4:2:2 planes of a frame from line y0: Y of w samples, U and V of w / 2.
struct Planes422 {
    u8* p[3];
    int step[3];
    Planes422(int w, int y0)
        : p{At(g_buf.planes[0], w, y0), At(g_buf.planes[1], w / 2, y0), At(g_buf.planes[2], w / 2, y0)}, step{w, w / 2, w / 2} {}
};

void Check(Status s) {
    if (s != StsNoErr) {
        std::fprintf(stderr, "primitive failed: %d\n", s);
        std::abort();
    }
}

// memcpy of the larger of the source and destination bytes.
Impl Memcpy(const Frame& f, int bytesPerPixel) {
    const int step = f.w * bytesPerPixel;
    return {"memcpy", [step](int y0, int n) { std::memcpy(At(g_buf.b, step, y0), At(g_buf.a, step, y0), static_cast<std::size_t>(step) * n); }};
}

#ifdef QXB_HAVE_OPENCV
cv::Mat MatA(const Frame& f, int type, int y0, int n) {
    const int step = f.w * static_cast<int>(CV_ELEM_SIZE(type));
    return cv::Mat(n, f.w, type, At(g_buf.a, step, y0), step);
}
cv::Mat MatB(const Frame& f, int type, int y0, int n) {
    const int step = f.w * static_cast<int>(CV_ELEM_SIZE(type));
    return cv::Mat(n, f.w, type, At(g_buf.b, step, y0), step);
}
cv::Mat Plane(const Frame& f, int k, int type, int y0, int n) {
    const int step = f.w * static_cast<int>(CV_ELEM_SIZE(type));
    return cv::Mat(n, f.w, type, At(g_buf.planes[k], step, y0), step);
}
#define OPENCV(...) out.push_back({"opencv", __VA_ARGS__});
#else
#define OPENCV(...)
#endif
#ifdef QXB_HAVE_LIBYUV
#define LIBYUV(...) out.push_back({"libyuv", __VA_ARGS__});
#else
#define LIBYUV(...)
#endif

// A family's implementations: `ours` first, then whatever the peer macros add.
#define FAMILY(label, memory, srcBpp, dstBpp, body)                                   \
    fams.push_back({label, memory, srcBpp, dstBpp, [](const Frame& f) {                \
                        std::vector<Impl> out;                                         \
                        [[maybe_unused]] const int w = f.w;                            \
                        body;                                                          \
                        return out;                                                    \
                    }});
#define OURS(...) out.push_back({"qx", __VA_ARGS__});

std::vector<Family> Families() {
    std::vector<Family> fams;
    // ---- copies ----
    FAMILY("Copy_8u_C1R", true, 1, 1,
           OURS([=](int y0, int n) { Check(Copy_8u_C1R(At(g_buf.a, w, y0), w, At(g_buf.b, w, y0), w, {w, n})); })
           OPENCV([=](int y0, int n) { MatA(f, CV_8UC1, y0, n).copyTo(MatB(f, CV_8UC1, y0, n)); })
           LIBYUV([=](int y0, int n) { libyuv::CopyPlane(At(g_buf.a, w, y0), w, At(g_buf.b, w, y0), w, w, n); }))
    FAMILY("Copy_8u_C3P3R", true, 3, 3,
           OURS([=](int y0, int n) {
               u8* d[3] = {At(g_buf.planes[0], w, y0), At(g_buf.planes[1], w, y0), At(g_buf.planes[2], w, y0)};
               Check(Copy_8u_C3P3R(At(g_buf.a, 3 * w, y0), 3 * w, d, w, {w, n}));
           })
           OPENCV([=](int y0, int n) {
               cv::Mat d[3] = {Plane(f, 0, CV_8UC1, y0, n), Plane(f, 1, CV_8UC1, y0, n), Plane(f, 2, CV_8UC1, y0, n)};
               cv::split(MatA(f, CV_8UC3, y0, n), d);
           })
           LIBYUV([=](int y0, int n) {
               libyuv::SplitRGBPlane(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.planes[0], w, y0), w, At(g_buf.planes[1], w, y0), w,
                                     At(g_buf.planes[2], w, y0), w, w, n);
           }))
    FAMILY("Copy_8u_P3C3R", true, 3, 3,
           OURS([=](int y0, int n) {
               const u8* s[3] = {At(g_buf.planes[0], w, y0), At(g_buf.planes[1], w, y0), At(g_buf.planes[2], w, y0)};
               Check(Copy_8u_P3C3R(s, w, At(g_buf.b, 3 * w, y0), 3 * w, {w, n}));
           })
           OPENCV([=](int y0, int n) {
               const cv::Mat s[3] = {Plane(f, 0, CV_8UC1, y0, n), Plane(f, 1, CV_8UC1, y0, n), Plane(f, 2, CV_8UC1, y0, n)};
               cv::Mat d = MatB(f, CV_8UC3, y0, n);
               cv::merge(s, 3, d);
           })
           LIBYUV([=](int y0, int n) {
               libyuv::MergeRGBPlane(At(g_buf.planes[0], w, y0), w, At(g_buf.planes[1], w, y0), w, At(g_buf.planes[2], w, y0), w,
                                     At(g_buf.b, 3 * w, y0), 3 * w, w, n);
           }))
    FAMILY("Copy_8u_C4C1R", true, 4, 4,
           OURS([=](int y0, int n) { Check(Copy_8u_C4C1R(At(g_buf.a, 4 * w, y0) + 3, 4 * w, At(g_buf.b, w, y0), w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::extractChannel(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC1, y0, n), 3); })
           LIBYUV([=](int y0, int n) { libyuv::ARGBExtractAlpha(At(g_buf.a, 4 * w, y0), 4 * w, At(g_buf.b, w, y0), w, w, n); }))
    FAMILY("Copy_16u_C3C1R", true, 6, 6,
           OURS([=](int y0, int n) { Check(Copy_16u_C3C1R(At<u16>(g_buf.a, 6 * w, y0) + 1, 6 * w, At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::extractChannel(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC1, y0, n), 1); }))
    FAMILY("Set_8u_C1R", true, 1, 1,
           OURS([=](int y0, int n) { Check(Set_8u_C1R(7, At(g_buf.b, w, y0), w, {w, n})); })
           OPENCV([=](int y0, int n) { MatB(f, CV_8UC1, y0, n).setTo(cv::Scalar(7)); })
           LIBYUV([=](int y0, int n) { libyuv::SetPlane(At(g_buf.b, w, y0), w, w, n, 7); }))
    // ---- depth, shifts, arithmetic ----
    FAMILY("Convert_8u16u_C1R", true, 1, 2,
           OURS([=](int y0, int n) { Check(Convert_8u16u_C1R(At(g_buf.a, w, y0), w, At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n})); })
           OPENCV([=](int y0, int n) { MatA(f, CV_8UC1, y0, n).convertTo(MatB(f, CV_16UC1, y0, n), CV_16U); })
           LIBYUV([=](int y0, int n) { libyuv::Convert8To16Plane(At(g_buf.a, w, y0), w, At<u16>(g_buf.b, 2 * w, y0), 2 * w, 256, w, n); }))
    FAMILY("Convert_16u8u_C1R", true, 2, 2,
           OURS([=](int y0, int n) { Check(Convert_16u8u_C1R(At<u16>(g_buf.a, 2 * w, y0), 2 * w, At(g_buf.b, w, y0), w, {w, n})); })
           OPENCV([=](int y0, int n) { MatA(f, CV_16UC1, y0, n).convertTo(MatB(f, CV_8UC1, y0, n), CV_8U); })
           LIBYUV([=](int y0, int n) { libyuv::Convert16To8Plane(At<u16>(g_buf.a, 2 * w, y0), 2 * w, At(g_buf.b, w, y0), w, 65536, w, n); }))
    FAMILY("LShiftC_16u_C1IR", true, 2, 2,
           OURS([=](int y0, int n) { Check(LShiftC_16u_C1IR(1, At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC1, y0, n); m.convertTo(m, CV_16U, 2.0); }))
    FAMILY("AddC_8u_C3IRSfs", true, 3, 3,
           OURS([=](int y0, int n) {
               const u8 v[3] = {1, 0, 2};
               Check(AddC_8u_C3IRSfs(v, At(g_buf.b, 3 * w, y0), 3 * w, {w, n}, 0));
           })
           OPENCV([=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC3, y0, n); cv::add(m, cv::Scalar(1, 0, 2), m); }))
    FAMILY("MulC_8u_C1IRSfs", true, 1, 1,
           OURS([=](int y0, int n) { Check(MulC_8u_C1IRSfs(24, At(g_buf.b, w, y0), w, {w, n}, 4)); })
           OPENCV([=](int y0, int n) { cv::Mat m = MatB(f, CV_8UC1, y0, n); m.convertTo(m, CV_8U, 1.5); }))
    FAMILY("MulC_16u_C4IRSfs", true, 8, 8,
           OURS([=](int y0, int n) {
               const u16 v[4] = {16, 17, 16, 15};
               Check(MulC_16u_C4IRSfs(v, At<u16>(g_buf.b, 8 * w, y0), 8 * w, {w, n}, 4));
           })
           OPENCV([=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC4, y0, n); cv::multiply(m, cv::Scalar(1, 17.0 / 16, 1, 15.0 / 16), m); }))
    FAMILY("Threshold_GT_16u_C1IR", true, 2, 2,
           OURS([=](int y0, int n) { Check(Threshold_GT_16u_C1IR(At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n}, 1023)); })
           OPENCV([=](int y0, int n) { cv::Mat m = MatB(f, CV_16UC1, y0, n); cv::min(m, cv::Scalar(1023), m); }))
    // ---- mirror and swaps (peers write a second image: they have no in-place forms) ----
    FAMILY("Mirror_8u_C1IR_LeftRight", true, 1, 1,
           OURS([=](int y0, int n) { Check(Mirror_8u_C1IR(At(g_buf.b, w, y0), w, {w, n}, AxisVertical)); })
           OPENCV([=](int y0, int n) { cv::flip(MatA(f, CV_8UC1, y0, n), MatB(f, CV_8UC1, y0, n), 1); })
           LIBYUV([=](int y0, int n) { libyuv::MirrorPlane(At(g_buf.a, w, y0), w, At(g_buf.b, w, y0), w, w, n); }))
    FAMILY("Mirror_8u_C1IR_TopDown", true, 1, 1,
           OURS([=](int, int) { Check(Mirror_8u_C1IR(g_buf.b.data(), w, {w, f.h}, AxisHorizontal)); }, false)
           OPENCV([=](int, int) { cv::flip(MatA(f, CV_8UC1, 0, f.h), MatB(f, CV_8UC1, 0, f.h), 0); }, false)
           LIBYUV([=](int, int) { libyuv::CopyPlane(g_buf.a.data(), w, g_buf.b.data(), w, w, -f.h); }, false))
    FAMILY("Mirror_8u_C3IR_LeftRight", true, 3, 3,
           OURS([=](int y0, int n) { Check(Mirror_8u_C3IR(At(g_buf.b, 3 * w, y0), 3 * w, {w, n}, AxisVertical)); })
           OPENCV([=](int y0, int n) { cv::flip(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), 1); })
           LIBYUV([=](int y0, int n) { libyuv::RGB24Mirror(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, 3 * w, y0), 3 * w, w, n); }))
    FAMILY("Mirror_8u_C4IR_LeftRight", true, 4, 4,
           OURS([=](int y0, int n) { Check(Mirror_8u_C4IR(At(g_buf.b, 4 * w, y0), 4 * w, {w, n}, AxisVertical)); })
           OPENCV([=](int y0, int n) { cv::flip(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC4, y0, n), 1); })
           LIBYUV([=](int y0, int n) { libyuv::ARGBMirror(At(g_buf.a, 4 * w, y0), 4 * w, At(g_buf.b, 4 * w, y0), 4 * w, w, n); }))
    FAMILY("Mirror_16u_C1IR_LeftRight", true, 2, 2,
           OURS([=](int y0, int n) { Check(Mirror_16u_C1IR(At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n}, AxisVertical)); })
           OPENCV([=](int y0, int n) { cv::flip(MatA(f, CV_16UC1, y0, n), MatB(f, CV_16UC1, y0, n), 1); }))
    FAMILY("SwapChannels_8u_C3IR", true, 3, 3,
           OURS([=](int y0, int n) {
               const int o[3] = {2, 1, 0};
               Check(SwapChannels_8u_C3IR(At(g_buf.b, 3 * w, y0), 3 * w, {w, n}, o));
           })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_BGR2RGB); })
           LIBYUV([=](int y0, int n) { libyuv::RAWToRGB24(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, 3 * w, y0), 3 * w, w, n); }))
    FAMILY("SwapChannels_8u_C4IR", true, 4, 4,
           OURS([=](int y0, int n) {
               const int o[4] = {2, 1, 0, 3};
               Check(SwapChannels_8u_C4IR(At(g_buf.b, 4 * w, y0), 4 * w, {w, n}, o));
           })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC4, y0, n), MatB(f, CV_8UC4, y0, n), cv::COLOR_BGRA2RGBA); })
           LIBYUV([=](int y0, int n) { libyuv::ARGBToABGR(At(g_buf.a, 4 * w, y0), 4 * w, At(g_buf.b, 4 * w, y0), 4 * w, w, n); }))
    FAMILY("SwapChannels_16u_C3R", true, 6, 6,
           OURS([=](int y0, int n) {
               const int o[3] = {2, 1, 0};
               Check(SwapChannels_16u_C3R(At<u16>(g_buf.a, 6 * w, y0), 6 * w, At<u16>(g_buf.b, 6 * w, y0), 6 * w, {w, n}, o));
           })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC3, y0, n), cv::COLOR_BGR2RGB); }))
    // ---- colour ----
    FAMILY("RGBToGray_8u_C3C1R", false, 3, 3,
           OURS([=](int y0, int n) { Check(RGBToGray_8u_C3C1R(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, w, y0), w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC1, y0, n), cv::COLOR_RGB2GRAY); })
           LIBYUV([=](int y0, int n) { libyuv::RAWToJ400(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, w, y0), w, w, n); }))
    FAMILY("RGBToGray_16u_C3C1R", false, 6, 6,
           OURS([=](int y0, int n) { Check(RGBToGray_16u_C3C1R(At<u16>(g_buf.a, 6 * w, y0), 6 * w, At<u16>(g_buf.b, 2 * w, y0), 2 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_16UC3, y0, n), MatB(f, CV_16UC1, y0, n), cv::COLOR_RGB2GRAY); }))
    FAMILY("RGBToYUV_8u_C3R", false, 3, 3,
           OURS([=](int y0, int n) { Check(RGBToYUV_8u_C3R(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, 3 * w, y0), 3 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_RGB2YUV); }))
    FAMILY("YUVToRGB_8u_C3R", false, 3, 3,
           OURS([=](int y0, int n) { Check(YUVToRGB_8u_C3R(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, 3 * w, y0), 3 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC3, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_YUV2RGB); }))
    // libyuv converts to 4:2:2 from four-byte pixels only: its source here is ARGB of the same pixel count.
    FAMILY("RGBToYUV422_8u_C3C2R", false, 3, 3,
           OURS([=](int y0, int n) { Check(RGBToYUV422_8u_C3C2R(At(g_buf.a, 3 * w, y0), 3 * w, At(g_buf.b, 2 * w, y0), 2 * w, {w, n})); })
           LIBYUV([=](int y0, int n) { libyuv::ARGBToYUY2(At(g_buf.a, 4 * w, y0), 4 * w, At(g_buf.b, 2 * w, y0), 2 * w, w, n); }))
    FAMILY("YUV422ToRGB_8u_C2C3R", false, 2, 3,
           OURS([=](int y0, int n) { Check(YUV422ToRGB_8u_C2C3R(At(g_buf.a, 2 * w, y0), 2 * w, At(g_buf.b, 3 * w, y0), 3 * w, {w, n})); })
           OPENCV([=](int y0, int n) { cv::cvtColor(MatA(f, CV_8UC2, y0, n), MatB(f, CV_8UC3, y0, n), cv::COLOR_YUV2RGB_YUY2); })
           LIBYUV([=](int y0, int n) { libyuv::YUY2ToARGB(At(g_buf.a, 2 * w, y0), 2 * w, At(g_buf.b, 4 * w, y0), 4 * w, w, n); }))
    FAMILY("YUV422ToRGB_8u_P3C3R", false, 2, 3,
           OURS([=](int y0, int n) {
               const Planes422 s(w, y0);
               Check(YUV422ToRGB_8u_P3C3R(s.p, s.step, At(g_buf.b, 3 * w, y0), 3 * w, {w, n}));
           })
           LIBYUV([=](int y0, int n) {
               const Planes422 s(w, y0);
               libyuv::I422ToRAW(s.p[0], s.step[0], s.p[1], s.step[1], s.p[2], s.step[2], At(g_buf.b, 3 * w, y0), 3 * w, w, n);
           }))
    FAMILY("YCbCr422_8u_C2P3R", true, 2, 2,
           OURS([=](int y0, int n) {
               const Planes422 d(w, y0);
               Check(YCbCr422_8u_C2P3R(At(g_buf.a, 2 * w, y0), 2 * w, d.p, d.step, {w, n}));
           })
           LIBYUV([=](int y0, int n) {
               const Planes422 d(w, y0);
               libyuv::YUY2ToI422(At(g_buf.a, 2 * w, y0), 2 * w, d.p[0], d.step[0], d.p[1], d.step[1], d.p[2], d.step[2], w, n);
           }))
    FAMILY("YCbCr422_8u_P3C2R", true, 2, 2,
           OURS([=](int y0, int n) {
               const Planes422 s(w, y0);
               Check(YCbCr422_8u_P3C2R(s.p, s.step, At(g_buf.b, 2 * w, y0), 2 * w, {w, n}));
           })
           LIBYUV([=](int y0, int n) {
               const Planes422 s(w, y0);
               libyuv::I422ToYUY2(s.p[0], s.step[0], s.p[1], s.step[1], s.p[2], s.step[2], At(g_buf.b, 2 * w, y0), 2 * w, w, n);
           }))
    FAMILY("ColorTwist32f_8u_C3IR", false, 3, 3,
           OURS([=](int y0, int n) {
               static const float m[3][4] = {{0.9f, 0.1f, 0.0f, 1.0f}, {0.05f, 0.9f, 0.05f, 0.0f}, {0.0f, 0.1f, 0.9f, -1.0f}};
               Check(ColorTwist32f_8u_C3IR(At(g_buf.b, 3 * w, y0), 3 * w, {w, n}, m));
           })
           OPENCV([=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::Mat d = MatB(f, CV_8UC3, y0, n);
               cv::transform(d, d, m);
           }))
    FAMILY("ColorTwist32f_16u_C3IR", false, 6, 6,
           OURS([=](int y0, int n) {
               static const float m[3][4] = {{0.9f, 0.1f, 0.0f, 1.0f}, {0.05f, 0.9f, 0.05f, 0.0f}, {0.0f, 0.1f, 0.9f, -1.0f}};
               Check(ColorTwist32f_16u_C3IR(At<u16>(g_buf.b, 6 * w, y0), 6 * w, {w, n}, m));
           })
           OPENCV([=](int y0, int n) {
               static const cv::Matx34f m(0.9f, 0.1f, 0.0f, 1.0f, 0.05f, 0.9f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, -1.0f);
               cv::Mat d = MatB(f, CV_16UC3, y0, n);
               cv::transform(d, d, m);
           }))
    // Sharpen reads a ring of one pixel: ours runs on the interior lines 1 .. h - 2 of the frame.
    FAMILY("FilterSharpen_8u_C1R", false, 1, 1,
           OURS([=](int y0, int n) {
               const int a = y0 < 1 ? 1 : y0, e = y0 + n > f.h - 1 ? f.h - 1 : y0 + n;
               if (e > a) Check(FilterSharpen_8u_C1R(At(g_buf.a, w, a) + 1, w, At(g_buf.b, w, a) + 1, w, {w - 2, e - a}));
           })
           OPENCV([=](int y0, int n) {
               static const cv::Mat k = (cv::Mat_<float>(3, 3) << -0.125f, -0.125f, -0.125f, -0.125f, 2.0f, -0.125f, -0.125f, -0.125f, -0.125f);
               cv::filter2D(MatA(f, CV_8UC1, y0, n), MatB(f, CV_8UC1, y0, n), -1, k);
           }))
    // ---- lookup tables ----
    FAMILY("LUT_8u_C1IR", false, 1, 1,
           OURS([=](int y0, int n) {
               static const std::vector<int> lv = [] { std::vector<int> v(257); for (int i = 0; i < 257; ++i) v[i] = i; return v; }();
               static const std::vector<int> va = [] { std::vector<int> v(257); for (int i = 0; i < 257; ++i) v[i] = 255 - i / 2; return v; }();
               Check(LUT_8u_C1IR(At(g_buf.b, w, y0), w, {w, n}, va.data(), lv.data(), 257));
           })
           OPENCV([=](int y0, int n) {
               static const cv::Mat t = [] { cv::Mat m(1, 256, CV_8U); for (int i = 0; i < 256; ++i) m.at<u8>(i) = static_cast<u8>(255 - i / 2); return m; }();
               cv::Mat d = MatB(f, CV_8UC1, y0, n);
               cv::LUT(d, t, d);
           }))
    FAMILY("LUT_Linear_8u_C3IR", false, 3, 3,
           OURS([=](int y0, int n) {
               static const int lv[5] = {0, 64, 128, 192, 256}, va[5] = {0, 80, 150, 210, 255};
               static const int* v[3] = {va, va, va};
               static const int* l[3] = {lv, lv, lv};
               static const int c[3] = {5, 5, 5};
               Check(LUT_Linear_8u_C3IR(At(g_buf.b, 3 * w, y0), 3 * w, {w, n}, v, l, c));
           })
           OPENCV([=](int y0, int n) {
               static const cv::Mat t = [] { cv::Mat m(1, 256, CV_8UC3); for (int i = 0; i < 256; ++i) m.at<cv::Vec3b>(i) = cv::Vec3b(u8(i), u8(i), u8(i)); return m; }();
               cv::Mat d = MatB(f, CV_8UC3, y0, n);
               cv::LUT(d, t, d);
           }))
    FAMILY("LUT_Linear_16s_C1IR", false, 2, 2,
           OURS([=](int y0, int n) {
               static const int lv[5] = {0, 256, 512, 768, 1024}, va[5] = {0, 300, 550, 800, 1023};
               Check(LUT_Linear_16s_C1IR(At<s16>(g_buf.b, 2 * w, y0), 2 * w, {w, n}, va, lv, 5));
           }))
    return fams;
}

// ---- resize: stripes over destination lines, a work buffer per stripe ----

struct ResizeFamily {
    std::string name;
    int interpolation;
    int channels;
    int bytes;  // per sample
};

std::vector<u8*> g_work;  // one buffer per stripe slot

void ResizeFamilies(std::vector<Family>& fams) {
    const ResizeFamily rf[] = {{"ResizeSqrPixel_8u_C1R_Nearest", InterNearest, 1, 1}, {"ResizeSqrPixel_8u_C1R_Linear", InterLinear, 1, 1},
                               {"ResizeSqrPixel_8u_C1R_Cubic", InterCubic, 1, 1},     {"ResizeSqrPixel_8u_C4R_Linear", InterLinear, 4, 1},
                               {"ResizeSqrPixel_8u_C3R_Linear", InterLinear, 3, 1},   {"ResizeSqrPixel_16u_C1R_Linear", InterLinear, 1, 2}};
    for (const ResizeFamily& r : rf) {
        fams.push_back({r.name, false, r.channels * r.bytes, r.channels * r.bytes, [r](const Frame& f) {
                            std::vector<Impl> out;
                            // Scale by 0.7 in both directions (a factor without a special path in any peer: libyuv has
                            // dedicated row kernels for 3/4, 3/8, 1/2 and 1/4); throughput counts source bytes.
                            const int dw = f.w * 7 / 10, dh = f.h * 7 / 10, px = r.channels * r.bytes;
                            const double fx = static_cast<double>(dw) / f.w, fy = static_cast<double>(dh) / f.h;
                            const Rect src{0, 0, f.w, f.h};
                            out.push_back({"qx", [=](int y0, int n) {
                                               // Source lines y0 .. y0 + n map to destination lines y0 * 0.7 ..
                                               const int d0 = y0 * dh / f.h, d1 = (y0 + n) * dh / f.h;
                                               if (d1 <= d0) return;
                                               const Rect dst{0, d0, dw, d1 - d0};
                                               u8* work = g_work[static_cast<std::size_t>(omp_get_thread_num())];
                                               const Size ss{f.w, f.h};
                                               Status s;
                                               if (r.bytes == 2)
                                                   s = r.channels == 1 ? ResizeSqrPixel_16u_C1R(reinterpret_cast<const u16*>(g_buf.a.data()), ss, f.w * px, src,
                                                                                               reinterpret_cast<u16*>(g_buf.b.data()), dw * px, dst, fx, fy, 0, 0, r.interpolation, work)
                                                                       : StsBadArgErr;
                                               else if (r.channels == 1)
                                                   s = ResizeSqrPixel_8u_C1R(g_buf.a.data(), ss, f.w * px, src, g_buf.b.data(), dw * px, dst, fx, fy, 0, 0, r.interpolation, work);
                                               else if (r.channels == 3)
                                                   s = ResizeSqrPixel_8u_C3R(g_buf.a.data(), ss, f.w * px, src, g_buf.b.data(), dw * px, dst, fx, fy, 0, 0, r.interpolation, work);
                                               else
                                                   s = ResizeSqrPixel_8u_C4R(g_buf.a.data(), ss, f.w * px, src, g_buf.b.data(), dw * px, dst, fx, fy, 0, 0, r.interpolation, work);
                                               Check(s);
                                           }});
#ifdef QXB_HAVE_OPENCV
                            const int type = CV_MAKETYPE(r.bytes == 1 ? CV_8U : CV_16U, r.channels);
                            const int cvInter = r.interpolation == InterNearest ? cv::INTER_NEAREST : (r.interpolation == InterLinear ? cv::INTER_LINEAR : cv::INTER_CUBIC);
                            out.push_back({"opencv", [=](int, int) {
                                               cv::Mat s(f.h, f.w, type, g_buf.a.data(), f.w * px), d(dh, dw, type, g_buf.b.data(), dw * px);
                                               cv::resize(s, d, d.size(), 0, 0, cvInter);
                                           }, false});
#endif
#ifdef QXB_HAVE_LIBYUV
                            if (r.interpolation != InterCubic && r.channels != 3) {
                                const auto mode = r.interpolation == InterNearest ? libyuv::kFilterNone : libyuv::kFilterBilinear;
                                out.push_back({"libyuv", [=](int, int) {
                                                   if (r.bytes == 2)
                                                       libyuv::ScalePlane_16(reinterpret_cast<const u16*>(g_buf.a.data()), f.w, f.w, f.h, reinterpret_cast<u16*>(g_buf.b.data()), dw, dw, dh, mode);
                                                   else if (r.channels == 1)
                                                       libyuv::ScalePlane(g_buf.a.data(), f.w, f.w, f.h, g_buf.b.data(), dw, dw, dh, mode);
                                                   else
                                                       libyuv::ARGBScale(g_buf.a.data(), f.w * 4, f.w, f.h, g_buf.b.data(), dw * 4, dw, dh, mode);
                                               }, false});
                            }
#endif
                            return out;
                        }});
    }
}

// ---- running and reporting ----

struct Result {
    double secondsPerFrame = 0;
};
std::map<std::string, Result> g_results;  // "family|frame|threads|impl"
std::string Key(const std::string& fam, const Frame& f, int threads, const std::string& impl) {
    return fam + "|" + f.name + "|" + (threads == 1 ? "1" : "all") + "|" + impl;
}

void RunImpl(benchmark::State& state, const Impl& impl, const Frame& f, int threads, std::int64_t bytes) {
    g_buf.Make(f.w, f.h);
    omp_set_num_threads(threads);
#ifdef QXB_HAVE_OPENCV
    cv::setNumThreads(impl.stripes || threads == 1 ? 1 : threads);
#endif
    const qx::ImageStripeInfo stripes = qx::CalculateImageStripes(threads, f.w, f.h);
    for (auto _ : state) {
        if (threads == 1 || !impl.stripes) impl.work(0, f.h);
        else qx::ForEachImageStripe(stripes, [&](int y0, int n) { impl.work(y0, n); return 0; });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * f.w * f.h / 1e6, benchmark::Counter::kIsRate);
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Every row is measured in several rounds, its implementations taking turns; the fastest round
        // counts: the slower ones measure the neighbours on a shared machine.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
            const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            Result& best = g_results[r.benchmark_name().substr(0, r.benchmark_name().find('/'))];
            if (best.secondsPerFrame == 0 || t < best.secondsPerFrame) best.secondsPerFrame = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintSummary(const std::vector<Family>& fams, const std::vector<int>& threadCounts) {
    std::printf("\n%-32s %-10s %-4s %9s  %-8s %9s %7s  %9s %8s  %s\n", "family", "frame", "thr", "qx GB/s", "best", "peer GB/s",
                "qx/peer", "memcpy", "t/tmcpy", "target");
    int rows = 0, met = 0;
    for (const Family& fam : fams)
        for (const Frame& f : kFrames)
            for (int t : threadCounts) {
                const std::string base = fam.name + "|" + f.name + "|" + (t == 1 ? "1" : "all") + "|";
                auto time = [&](const std::string& impl) {
                    auto it = g_results.find(base + impl);
                    return it == g_results.end() ? 0.0 : it->second.secondsPerFrame;
                };
                const double qx = time("qx"), mc = time("memcpy");
                if (qx <= 0) continue;
                const double bytes = static_cast<double>(fam.srcBytesPerPixel) * f.w * f.h;
                std::string best = "-";
                double bestTime = 0;
                for (const char* peer : {"opencv", "libyuv"}) {
                    const double pt = time(peer);
                    if (pt > 0 && (bestTime == 0 || pt < bestTime)) {
                        bestTime = pt;
                        best = peer;
                    }
                }
                const double ratio = bestTime > 0 ? bestTime / qx : 0;
                const double vsMemcpy = mc > 0 ? qx / mc : 0;
                const bool ok = (bestTime == 0 || ratio >= 1.0) && (!fam.memoryBound || vsMemcpy <= 1.5);
                ++rows;
                met += ok;
                std::printf("%-32s %-10s %-4s %9.2f  %-8s %9.2f %7.2f  %9.2f %8.2f  %s%s\n", fam.name.c_str(), f.name, t == 1 ? "1" : "all",
                            bytes / qx / 1e9, best.c_str(), bestTime > 0 ? bytes / bestTime / 1e9 : 0.0, ratio,
                            mc > 0 ? bytes / mc / 1e9 : 0.0, vsMemcpy, ok ? "met" : "MISSED", fam.memoryBound ? " (memory-bound)" : "");
            }
    std::printf("\n%d of %d rows meet the targets (no row below 1.0x the best peer; memory-bound rows within 1.5x of memcpy)\n", met, rows);
}

}  // namespace

int main(int argc, char** argv) {
    // The OpenMP runtime keeps its default wait policy, as in the driver: idle threads spin a while, then
    // sleep. On a machine busy with other work, OMP_WAIT_POLICY=passive keeps them from taking its cores
    // (and then every all-threads row pays the wake-up of the threads per frame).
    // QXB_VARIANT=baseline measures the x86-64-v2 variant on a processor that has the wider one.
    const char* variant = std::getenv("QXB_VARIANT");
    const Variant v = SelectCpuVariant(variant != nullptr && std::strcmp(variant, "baseline") == 0 ? Variant::Baseline : Variant::Avx2);
    std::printf("OMP_WAIT_POLICY=%s, variant %s\n", std::getenv("OMP_WAIT_POLICY"), v == Variant::Avx2 ? "AVX2" : "x86-64-v2");
    const int all = omp_get_num_procs();
    qx::SetModuleProcessorCountForTesting(all);
    std::vector<Family> fams = Families();
    ResizeFamilies(fams);
    for (int k = 0; k < 32 && g_work.size() < static_cast<std::size_t>(all) + 1; ++k) {
        int size = 0;
        ResizeGetBufSize({0, 0, 4096, 3072}, {0, 0, 4096, 3072}, 4, InterCubic, &size);
        g_work.push_back(Malloc_8u(size));
    }
    const std::vector<int> threadCounts = all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
    // Rounds of one row run back to back, the implementations taking turns within each round.
    const char* roundsText = std::getenv("QXB_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 5;
    for (const Frame& f : kFrames)
        for (const Family& fam : fams) {
            std::vector<Impl> impls = fam.make(f);
            // The limit moves the same bytes the same way: over the stripes, or in one call on one thread for
            // a primitive that works on the whole frame (the top-down mirror).
            Impl limit = Memcpy(f, fam.srcBytesPerPixel > fam.dstBytesPerPixel ? fam.srcBytesPerPixel : fam.dstBytesPerPixel);
            limit.stripes = impls.front().stripes;
            impls.push_back(limit);
            const std::int64_t bytes = static_cast<std::int64_t>(fam.srcBytesPerPixel) * f.w * f.h;
            for (int t : threadCounts)
                for (int round = 0; round < rounds; ++round)
                    for (std::size_t k = 0; k < impls.size(); ++k) {
                        // Each round starts with another implementation, so none always follows the same one
                        // (a memcpy leaves the caches full of lines still to be written back).
                        const Impl& impl = impls[(k + static_cast<std::size_t>(round)) % impls.size()];
                        benchmark::RegisterBenchmark(Key(fam.name, f, t, impl.name).c_str(),
                                                     [impl, f, t, bytes](benchmark::State& st) { RunImpl(st, impl, f, t, bytes); })
                            ->UseRealTime()
                            ->MinTime(0.03)
                            ->Unit(benchmark::kMillisecond);
                    }
        }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(fams, threadCounts);
    for (u8* p : g_work) Free(p);
    return 0;
}
