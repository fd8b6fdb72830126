// The format conversion from YUV 4:2:2 to RGB at a small odd size, 1080p and 12 MP, with one thread and with all
// threads, next to a memcpy of the source bytes and the peers where installed: libyuv (YUY2ToARGB, UYVYToARGB,
// I422ToARGB, I422ToRGB24, I210ToARGB) and OpenCV (cvtColor of the packed 4:2:2 orders to BGR and RGB). Every
// iteration takes the next of a ring of frames larger than the last-level cache, so every frame comes from
// memory, as the board's frames do. libyuv has no threads of its own: with all threads its rows go in image
// stripes to the threads the converters use; OpenCV is given the same thread count.
//
// Equal work: the peers convert studio-range BT.601 (Y from 16, 1.164 (Y - 16)), the converters full-range
// analog YUV (Y as it is); both are three fixed-point multiply-adds per sample, so the work per pixel is the
// same. libyuv writes four bytes a pixel (ARGB) where RGB888Packed has three (libyuv's I422ToRGB24 writes the
// same three bytes, blue first, and is measured next to it); libyuv's I210 is planar with 16-bit samples where
// YUV422_10Packed is packed. Before timing, every peer's output of one frame is checked against its own formula
// (byte order and range), so a peer that converts another way is not timed.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "bench/support/BenchThreads.h"
#include "bench/support/BenchStripes.h"
#include "bench/support/BenchRing.h"
#include "bench/support/BenchLayouts.h"
#include "bench/support/BenchMain.h"
#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/format/CFltFormatConvert.h"
#include "platform/imgprim/ImageStripes.h"

#if QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if QXB_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

using qxbench::kFrames;
using qxbench::TFrame;

struct TRoute {
  const char* name;
  qx::BufferPixelFormat source;
  qx::BufferPixelFormat destination;
};
const TRoute kRoutes[] = {
    {"YUV422Packed_to_RGB888Packed", qx::ibpfYUV422Packed, qx::ibpfRGB888Packed},
    {"YUV422Packed_to_BGR888Packed", qx::ibpfYUV422Packed, qx::ibpfBGR888Packed},
    {"YUV422_UYVYPacked_to_RGB888Packed", qx::ibpfYUV422_UYVYPacked, qx::ibpfRGB888Packed},
    {"YUV422Planar_to_RGB888Packed", qx::ibpfYUV422Planar, qx::ibpfRGB888Packed},
    {"YUV422_10Packed_to_RGB888Packed", qx::ibpfYUV422_10Packed, qx::ibpfRGB888Packed},
    {"YUV422_10Packed_to_RGB101010Packed", qx::ibpfYUV422_10Packed, qx::ibpfRGB101010Packed},
};

enum TImpl { kOurs, kMemcpy, kYUY2ToARGB, kUYVYToARGB, kI422ToARGB, kI422ToRGB24, kI210ToARGB, kOpenCVBGR, kOpenCVRGB };
struct TImplName {
  TImpl impl;
  const char* name;
};

// The peers that do a route's work, by route.
std::vector<TImplName> PeersOf(qx::BufferPixelFormat source, qx::BufferPixelFormat destination) {
  std::vector<TImplName> peers;
#if QXB_HAVE_LIBYUV
  const bool eightBit = destination == qx::ibpfRGB888Packed || destination == qx::ibpfBGR888Packed;
  if (source == qx::ibpfYUV422Packed) peers.push_back({kYUY2ToARGB, "libyuv_YUY2ToARGB"});
  if (source == qx::ibpfYUV422_UYVYPacked) peers.push_back({kUYVYToARGB, "libyuv_UYVYToARGB"});
  if (source == qx::ibpfYUV422Planar) {
    peers.push_back({kI422ToARGB, "libyuv_I422ToARGB"});
    peers.push_back({kI422ToRGB24, "libyuv_I422ToRGB24"});
  }
  if (source == qx::ibpfYUV422_10Packed && eightBit) peers.push_back({kI210ToARGB, "libyuv_I210ToARGB"});
#endif
#if QXB_HAVE_OPENCV
  if (source == qx::ibpfYUV422Packed || source == qx::ibpfYUV422_UYVYPacked) {
    if (destination == qx::ibpfRGB888Packed) peers.push_back({kOpenCVBGR, "OpenCV"});
    if (destination == qx::ibpfBGR888Packed) peers.push_back({kOpenCVRGB, "OpenCV"});
  }
#endif
  return peers;
}

using qxbench::PoolLayout;

// A ring of sources of noise (10-bit samples within 10 bits) and destinations, at least 128 MiB each way: in
// the route's destination format for the converters, four bytes a pixel (the peers' ARGB) for the peers.
struct TRing {
  std::vector<std::unique_ptr<qx::CImageLayout2D>> sources, destinations;
  size_t next = 0;
  TRing(const TRoute& route, const TFrame& frame, bool ours) {
    const uint64_t bytes = qx::CImageLayout2D::ComputePayloadSize(route.source, frame.width, frame.height);
    const size_t count = qxbench::RingFrameCount(bytes);
    uint32_t state = 1;
    const bool ten = route.source == qx::ibpfYUV422_10Packed;
    for (size_t i = 0; i < count; ++i) {
      sources.push_back(PoolLayout(route.source, frame.width, frame.height));
      destinations.push_back(PoolLayout(ours ? route.destination : qx::ibpfRGBx888Packed, frame.width, frame.height));
      auto* p = static_cast<uint8_t*>(sources.back()->GetBufferPointer());
      qxbench::FillNoise(p, bytes, state);
      if (ten) {
        for (uint64_t b = 1; b < bytes; b += 2) p[b] &= 0x03;
      }
      std::memset(destinations.back()->GetBufferPointer(), 0, destinations.back()->GetPayloadSize());
    }
  }
  size_t Advance() { return next = (next + 1) % sources.size(); }
};

using qxbench::Blocks;

// The planar layouts the peers take: YUV422Planar's planes, and I210's planes of 16-bit samples made once per
// frame from the packed 10-bit source (the peer is timed on them, not on their making).
struct TPlanes {
  const uint8_t* p[3];
  int step[3];
};
TPlanes PlanesOf(const qx::CImageLayout2D& layout) {
  TPlanes t{};
  for (int k = 0; k < 3; ++k) {
    t.p[k] = static_cast<const uint8_t*>(layout.GetBufferPointer()) + layout.GetChannelOffset(k);
    t.step[k] = layout.GetLinePitch(k);
  }
  return t;
}
struct TI210 {
  std::vector<uint16_t> y, u, v;
  int width = 0;
  explicit TI210(const qx::CImageLayout2D& packed) : width(packed.GetWidth()) {
    const int w = packed.GetWidth(), h = packed.GetHeight();
    y.resize(size_t(w) * h);
    u.resize(size_t(w / 2) * h);
    v.resize(size_t(w / 2) * h);
    const auto* s = static_cast<const uint16_t*>(packed.GetBufferPointer());
    for (int r = 0; r < h; ++r) {
      const uint16_t* line = s + size_t(r) * (packed.GetLinePitch(0) / 2);
      for (int x = 0; x < w; ++x) y[size_t(r) * w + x] = line[2 * x];
      for (int g = 0; g < w / 2; ++g) {
        u[size_t(r) * (w / 2) + g] = line[4 * g + 1];
        v[size_t(r) * (w / 2) + g] = line[4 * g + 3];
      }
    }
  }
};

// One frame (or its lines y0 .. y0 + n - 1) through implementation `impl`.
void Convert(TImpl impl, qx::CFltFormatConvert& filter, qx::CImageLayout2D& src, qx::CImageLayout2D& dst,
             const TI210* i210, bool allThreads) {
  const int w = src.GetWidth(), h = src.GetHeight();
  auto* s = static_cast<uint8_t*>(src.GetBufferPointer());
  auto* d = static_cast<uint8_t*>(dst.GetBufferPointer());
  const int sp = src.GetLinePitch(0);
  const int dp4 = 4 * w, dp3 = 3 * w;
  (void)s, (void)d, (void)sp, (void)dp4, (void)dp3, (void)i210, (void)allThreads;
  switch (impl) {
  case kOurs: {
    const int format = dst.GetPixelFormat();
    if (format == qx::ibpfRGB101010Packed) filter.YUVToRGB16(src, dst);
    else filter.YUVToRGB8(src, dst);
    return;
  }
  case kMemcpy: return;  // timed in Run
#if QXB_HAVE_LIBYUV
  case kYUY2ToARGB:
    Blocks(w, h, allThreads, [&](int y0, int n) { libyuv::YUY2ToARGB(s + int64_t(y0) * sp, sp, d + int64_t(y0) * dp4, dp4, w, n); });
    return;
  case kUYVYToARGB:
    Blocks(w, h, allThreads, [&](int y0, int n) { libyuv::UYVYToARGB(s + int64_t(y0) * sp, sp, d + int64_t(y0) * dp4, dp4, w, n); });
    return;
  case kI422ToARGB:
  case kI422ToRGB24: {
    const TPlanes t = PlanesOf(src);
    Blocks(w, h, allThreads, [&](int y0, int n) {
      const uint8_t* py = t.p[0] + int64_t(y0) * t.step[0];
      const uint8_t* pu = t.p[1] + int64_t(y0) * t.step[1];
      const uint8_t* pv = t.p[2] + int64_t(y0) * t.step[2];
      if (impl == kI422ToARGB) libyuv::I422ToARGB(py, t.step[0], pu, t.step[1], pv, t.step[2], d + int64_t(y0) * dp4, dp4, w, n);
      else libyuv::I422ToRGB24(py, t.step[0], pu, t.step[1], pv, t.step[2], d + int64_t(y0) * dp3, dp3, w, n);
    });
    return;
  }
  case kI210ToARGB:
    Blocks(w, h, allThreads, [&](int y0, int n) {
      const int cw = w / 2;
      libyuv::I210ToARGB(i210->y.data() + int64_t(y0) * w, w, i210->u.data() + int64_t(y0) * cw, cw,
                         i210->v.data() + int64_t(y0) * cw, cw, d + int64_t(y0) * dp4, dp4, w, n);
    });
    return;
#endif
#if QXB_HAVE_OPENCV
  case kOpenCVBGR:
  case kOpenCVRGB: {
    const bool uyvy = src.GetPixelFormat() == qx::ibpfYUV422_UYVYPacked;
    const int code = impl == kOpenCVBGR ? (uyvy ? cv::COLOR_YUV2BGR_UYVY : cv::COLOR_YUV2BGR_YUY2)
                                        : (uyvy ? cv::COLOR_YUV2RGB_UYVY : cv::COLOR_YUV2RGB_YUY2);
    const cv::Mat in(h, w, CV_8UC2, s, size_t(sp));
    cv::Mat out(h, w, CV_8UC3, d, size_t(dp3));
    cv::cvtColor(in, out, code);
    return;
  }
#endif
  default: return;
  }
}

// Y, U, V of pixel x of line r (8-bit scale).
void SourcePixel(const qx::CImageLayout2D& src, int x, int r, int& y, int& u, int& v) {
  const auto* s = static_cast<const uint8_t*>(src.GetBufferPointer());
  const int f = src.GetPixelFormat();
  if (f == qx::ibpfYUV422Planar) {
    const TPlanes t = PlanesOf(src);
    y = t.p[0][r * t.step[0] + x];
    u = t.p[1][r * t.step[1] + x / 2];
    v = t.p[2][r * t.step[2] + x / 2];
    return;
  }
  const uint8_t* line = s + int64_t(r) * src.GetLinePitch(0);
  if (f == qx::ibpfYUV422_10Packed) {
    const auto* q = reinterpret_cast<const uint16_t*>(line) + 4 * (x / 2);
    y = q[2 * (x % 2)] >> 2, u = q[1] >> 2, v = q[3] >> 2;
    return;
  }
  const uint8_t* q = line + 4 * (x / 2);
  if (f == qx::ibpfYUV422_UYVYPacked) y = q[1 + 2 * (x % 2)], u = q[0], v = q[2];
  else y = q[2 * (x % 2)], u = q[1], v = q[3];
}

// Checks a peer's output of one frame against studio-range BT.601 (the peers' formula; OpenCV takes a luma
// below 16 as 16) within 3 levels: blue, green, red at byte offsets `at` of pixels `bytes` apart.
bool PeerMatchesItsFormula(const qx::CImageLayout2D& src, const uint8_t* out, int bytes, const int at[3],
                           bool lumaFrom16) {
  const int w = src.GetWidth(), h = src.GetHeight();
  for (int r = 0; r < h; r += std::max(1, h / 17)) {
    for (int x = 0; x < w; x += std::max(1, w / 23)) {
      int y, u, v;
      SourcePixel(src, x, r, y, u, v);
      const double l = 1.164 * (lumaFrom16 ? std::max(y - 16, 0) : y - 16), uc = u - 128, vc = v - 128;
      const double bgr[3] = {l + 2.018 * uc, l - 0.391 * uc - 0.813 * vc, l + 1.596 * vc};
      const uint8_t* p = out + (int64_t(r) * w + x) * bytes;
      for (int k = 0; k < 3; ++k) {
        const int want = int(std::lround(std::clamp(bgr[k], 0.0, 255.0)));
        if (std::abs(int(p[at[k]]) - want) > 3) return false;
      }
    }
  }
  return true;
}

void Run(benchmark::State& state, TFrame frame, TRoute route, TImpl impl, bool allThreads) {
  TRing ring(route, frame, impl == kOurs);
  const int w = frame.width, h = frame.height;
  const qxbench::TThreadScope threads(allThreads);
  qx::CFltFormatConvert filter;
  filter.SetSize(w, h);
  std::vector<std::unique_ptr<TI210>> i210;
  if (impl == kI210ToARGB) {
    for (auto& s : ring.sources) i210.push_back(std::make_unique<TI210>(*s));
  }
  const uint64_t sourceBytes = ring.sources[0]->GetPayloadSize();
  if (impl != kOurs && impl != kMemcpy) {
    Convert(impl, filter, *ring.sources[0], *ring.destinations[0], i210.empty() ? nullptr : i210[0].get(), allThreads);
    const bool argb = impl != kOpenCVBGR && impl != kOpenCVRGB && impl != kI422ToRGB24;
    static const int kBGRAt[3] = {0, 1, 2}, kRGBAt[3] = {2, 1, 0};
    if (!PeerMatchesItsFormula(*ring.sources[0], static_cast<const uint8_t*>(ring.destinations[0]->GetBufferPointer()),
                               argb ? 4 : 3, impl == kOpenCVRGB ? kRGBAt : kBGRAt,
                               impl == kOpenCVBGR || impl == kOpenCVRGB)) {
      state.SkipWithError("the peer's output is not its formula's");
      return;
    }
  }
  for (auto _ : state) {
    const size_t f = ring.Advance();
    if (impl == kMemcpy) {
      auto* s = static_cast<uint8_t*>(ring.sources[f]->GetBufferPointer());
      auto* copy = static_cast<uint8_t*>(ring.sources[(f + 1) % ring.sources.size()]->GetBufferPointer());
      const uint64_t line = sourceBytes / uint64_t(h);
      Blocks(w, h, allThreads, [&](int y0, int n) { std::memcpy(copy + y0 * line, s + y0 * line, line * n); });
    } else {
      Convert(impl, filter, *ring.sources[f], *ring.destinations[f], i210.empty() ? nullptr : i210[f].get(), allThreads);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sourceBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Register() {
  for (const TRoute& route : kRoutes) {
    std::vector<TImplName> impls = {{kOurs, "FormatConvert"}, {kMemcpy, "memcpy"}};
    for (const TImplName& peer : PeersOf(route.source, route.destination)) impls.push_back(peer);
    qxbench::RegisterRouteRows(route.name, impls,
                               [route](benchmark::State& state, TFrame frame, const TImplName& impl, bool all) {
                                 Run(state, frame, route, impl.impl, all);
                               });
  }
}

}  // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
