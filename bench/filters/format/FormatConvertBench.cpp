// The format conversion's hot routes at a small odd size, 1080p and 12 MP, with one thread and with all threads,
// next to a memcpy of the source bytes and the peers that do the same work (libyuv, OpenCV, where installed):
// Mono16 to Mono8, the Mono12Packed_V2 unpack and pack, RGB888Packed to BGR888Packed (the red-blue exchange in
// place) and RGB888Packed to Mono8 (grey). Every iteration takes the next of a ring of frames larger than the
// last-level cache, so every frame comes from memory, as the board's frames do. libyuv has no threads of its own:
// with all threads its rows go in image stripes to the threads the converters use; OpenCV is given the same
// thread count.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/format/CFltFormatConvert.h"
#include "filters/format/PackedFormats.h"
#include "bench/support/BenchFrames.h"
#include "bench/support/BenchThreads.h"
#include "bench/support/BenchStripes.h"
#include "bench/support/BenchLayouts.h"
#include "bench/support/BenchRing.h"
#include "bench/support/BenchMain.h"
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

enum TRoute { kMono16ToMono8, kUnpackMono12, kPackMono12, kRGBToBGR, kRGBToGrey };
struct TRouteInfo {
  const char* name;
  qx::BufferPixelFormat source;
  qx::BufferPixelFormat destination;
};
const TRouteInfo kRoutes[] = {
    {"Mono16_to_Mono8", qx::ibpfMono16, qx::ibpfMono8},
    {"Mono12Packed_V2_to_Mono12", qx::ibpfMono12Packed_V2, qx::ibpfMono12},
    {"Mono12_to_Mono12Packed_V2", qx::ibpfMono12, qx::ibpfMono12Packed_V2},
    {"RGB888Packed_to_BGR888Packed", qx::ibpfRGB888Packed, qx::ibpfRGB888Packed},
    {"RGB888Packed_to_Mono8", qx::ibpfRGB888Packed, qx::ibpfMono8},
};

enum TImpl { kOurs, kMemcpy, kLibyuv, kOpenCV };

using qxbench::PoolLayout;

// A ring of source and destination images of at least 128 MiB each way; sources hold samples of 12 bits.
struct TRing {
  std::vector<std::unique_ptr<qx::CImageLayout2D>> sources, destinations;
  size_t next = 0;
  TRing(const TRouteInfo& route, const TFrame& frame) {
    const uint64_t bytes = qx::CImageLayout2D::ComputePayloadSize(route.source, frame.width, frame.height);
    const size_t count = qxbench::RingFrameCount(bytes);
    const bool wide = qx::CImageLayout2D::GetBytesPerPixel(route.source) == 2 && route.source != qx::ibpfMono12Packed_V2;
    uint32_t state = 1;
    for (size_t i = 0; i < count; ++i) {
      sources.push_back(PoolLayout(route.source, frame.width, frame.height));
      destinations.push_back(PoolLayout(route.destination, frame.width, frame.height));
      auto* p = static_cast<uint8_t*>(sources.back()->GetBufferPointer());
      qxbench::FillNoise(p, bytes, state);
      if (wide) {
        for (uint64_t b = 1; b < bytes; b += 2) p[b] &= 0x0F;
      }
      std::memset(destinations.back()->GetBufferPointer(), 0, destinations.back()->GetPayloadSize());
    }
  }
  size_t Advance() { return next = (next + 1) % sources.size(); }
};

using qxbench::Blocks;

// One frame through implementation `impl` (not memcpy); false where the peer has no such conversion.
bool Convert(TRoute route, TImpl impl, qx::CFltFormatConvert& filter, qx::CImageLayout2D& src, qx::CImageLayout2D& dst,
             bool allThreads) {
  const int w = src.GetWidth(), h = src.GetHeight();
  auto* s = static_cast<uint8_t*>(src.GetBufferPointer());
  auto* d = static_cast<uint8_t*>(dst.GetBufferPointer());
  const int sp = src.GetLinePitch(0), dp = dst.GetLinePitch(0);
  (void)s, (void)d, (void)sp, (void)dp, (void)allThreads;
  bool supported = true;
  switch (impl) {
  case kOurs:
    switch (route) {
    case kMono16ToMono8: filter.Mono16ToMono8(src, dst, w, h, 8); break;
    case kUnpackMono12: qx::Mono12Packed_V2ToMono12(src, dst, w, h); break;
    case kPackMono12: qx::Mono12ToMono12Packed_V2(src, dst, w, h); break;
    case kRGBToBGR: filter.RGB888PackedToBGR888Packed(src); break;
    case kRGBToGrey: filter.RGBPackedToMonoNoAlpha(src, dst, nullptr, {2, 1, 0}); break;
    }
    break;
  case kMemcpy: break;  // timed in Run
  case kLibyuv:
#if QXB_HAVE_LIBYUV
    Blocks(w, h, allThreads, [&](int y0, int n) {
      switch (route) {
      case kMono16ToMono8:
        libyuv::Convert16To8Plane(reinterpret_cast<const uint16_t*>(s + int64_t(y0) * sp), sp / 2, d + int64_t(y0) * dp,
                                  dp, 256, w, n);
        break;
      case kRGBToBGR: libyuv::RAWToRGB24(s + int64_t(y0) * sp, sp, s + int64_t(y0) * sp, sp, w, n); break;
      case kRGBToGrey: libyuv::RGB24ToJ400(s + int64_t(y0) * sp, sp, d + int64_t(y0) * dp, dp, w, n); break;
      default: supported = false; break;
      }
    });
#else
    supported = false;
#endif
    break;
  case kOpenCV:
#if QXB_HAVE_OPENCV
    switch (route) {
    case kMono16ToMono8: {
      const cv::Mat in(h, w, CV_16UC1, s, size_t(sp));
      cv::Mat out(h, w, CV_8UC1, d, size_t(dp));
      in.convertTo(out, CV_8U, 1.0 / 256);
      break;
    }
    case kRGBToBGR: {
      cv::Mat io(h, w, CV_8UC3, s, size_t(sp));
      cv::cvtColor(io, io, cv::COLOR_BGR2RGB);
      break;
    }
    case kRGBToGrey: {
      const cv::Mat in(h, w, CV_8UC3, s, size_t(sp));
      cv::Mat out(h, w, CV_8UC1, d, size_t(dp));
      cv::cvtColor(in, out, cv::COLOR_BGR2GRAY);
      break;
    }
    default: supported = false; break;
    }
#else
    supported = false;
#endif
    break;
  }
  return supported;
}

// Converts one frame of the ring with ours and with the peer (the same source bytes, frames 0 and 1) and
// compares the results: equal bytes, or within one level where the peer rounds another way (grey: the peers'
// own fixed-point weights, libyuv's of 8 bits; OpenCV's convertTo rounds the quotient by 256 where the shift
// truncates).
bool PeerMatchesOurs(TRoute route, TImpl peer, qx::CFltFormatConvert& filter, TRing& ring, bool allThreads) {
  qx::CImageLayout2D &s0 = *ring.sources[0], &s1 = *ring.sources[1];
  std::memcpy(s1.GetBufferPointer(), s0.GetBufferPointer(), s0.GetPayloadSize());
  Convert(route, kOurs, filter, s0, *ring.destinations[0], allThreads);
  Convert(route, peer, filter, s1, *ring.destinations[1], allThreads);
  const bool inPlace = route == kRGBToBGR;
  const qx::CImageLayout2D& a = inPlace ? s0 : *ring.destinations[0];
  const qx::CImageLayout2D& b = inPlace ? s1 : *ring.destinations[1];
  const int tolerance = route == kRGBToGrey || (route == kMono16ToMono8 && peer == kOpenCV) ? 1 : 0;
  const int64_t lineBytes = int64_t(a.GetWidth()) * qx::CImageLayout2D::GetBytesPerPixel(a.GetPixelFormat());
  for (int y = 0; y < a.GetHeight(); ++y) {
    const auto* pa = static_cast<const uint8_t*>(a.GetBufferPointer()) + int64_t(y) * a.GetLinePitch(0);
    const auto* pb = static_cast<const uint8_t*>(b.GetBufferPointer()) + int64_t(y) * b.GetLinePitch(0);
    for (int64_t x = 0; x < lineBytes; ++x) {
      if (std::abs(int(pa[x]) - int(pb[x])) > tolerance) return false;
    }
  }
  return true;
}

void Run(benchmark::State& state, TFrame frame, TRoute route, TImpl impl, bool allThreads) {
  const TRouteInfo& info = kRoutes[route];
  TRing ring(info, frame);
  const int w = frame.width, h = frame.height;
  const qxbench::TThreadScope threads(allThreads);
  qx::CFltFormatConvert filter;
  filter.SetSize(w, h);
  const uint64_t sourceBytes = ring.sources[0]->GetPayloadSize();
  const qx::ImageStripeInfo stripes = qx::CalculateImageStripes(qx::ModuleProcessorCount(), w, h);
  if (impl == kLibyuv || impl == kOpenCV) {
    if (!Convert(route, impl, filter, *ring.sources[0], *ring.destinations[0], allThreads)) {
      state.SkipWithError("the peer has no such conversion");
      return;
    }
    if (!PeerMatchesOurs(route, impl, filter, ring, allThreads)) {
      state.SkipWithError("the peer's output differs from ours");
      return;
    }
  }
  for (auto _ : state) {
    const size_t f = ring.Advance();
    qx::CImageLayout2D& src = *ring.sources[f];
    if (impl == kMemcpy) {
      // The source bytes into another source of the ring (the destinations may be smaller).
      auto* s = static_cast<const uint8_t*>(src.GetBufferPointer());
      auto* copy = static_cast<uint8_t*>(ring.sources[(f + 1) % ring.sources.size()]->GetBufferPointer());
      const uint64_t line = sourceBytes / uint64_t(h);
      qx::ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
        std::memcpy(copy + y0 * line, s + y0 * line, line * n);
        return 0;
      });
    } else {
      Convert(route, impl, filter, src, *ring.destinations[f], allThreads);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sourceBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

struct TImplName {
  TImpl impl;
  const char* name;
};

void Register() {
  std::vector<TImplName> impls = {{kOurs, "FormatConvert"}, {kMemcpy, "memcpy"}};
#if QXB_HAVE_LIBYUV
  impls.push_back({kLibyuv, "libyuv"});
#endif
#if QXB_HAVE_OPENCV
  impls.push_back({kOpenCV, "OpenCV"});
#endif
  for (int r = 0; r < 5; ++r) {
    const auto route = static_cast<TRoute>(r);
    const bool peers = route != kUnpackMono12 && route != kPackMono12;
    std::vector<TImplName> rowImpls;
    for (const TImplName& impl : impls) {
      if (peers || impl.impl == kOurs || impl.impl == kMemcpy) rowImpls.push_back(impl);
    }
    qxbench::RegisterRouteRows(kRoutes[r].name, rowImpls,
                               [route](benchmark::State& state, TFrame frame, const TImplName& impl, bool all) {
                                 Run(state, frame, route, impl.impl, all);
                               });
  }
}

}  // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
