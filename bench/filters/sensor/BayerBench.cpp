// The Bayer kernels at 1080p and 12 MP, 8 and 16 bits, one thread and all threads, next to a memcpy of the source
// and, where it is installed, OpenCV's cvtColor Bayer-to-BGR conversions (bilinear and edge-aware): the linear
// kernel into RGB888Packed (the same blue, green, red bytes OpenCV writes), the edge-sensing kernel, the luminance
// and the packed modes. Every iteration takes the next of a ring of frames larger than the last-level cache, so
// every frame comes from memory, as the board's frames do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "bench/support/BenchRing.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchThreads.h"
#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"

#if defined(QXB_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using qx::CFltBayer;

using qxbench::kFrames;
using qxbench::TFrame;
using qxbench::TRing;

enum TWork { kMemcpy, kLinear, kEdgeSensing, kLuminance, kPackedInterpolation, kLinearPacked, kOpenCvBilinear, kOpenCvEdgeAware };

#if defined(QXB_HAVE_OPENCV)
// OpenCV's conversion of a parity-1 mosaic (red first in the first row: OpenCV names the pattern by the second
// row's start), blue, green, red bytes like ours.
void OpenCvConvert(TWork work, int sampleBytes, int w, int h, const uint8_t* s, uint8_t* d) {
  const cv::Mat src(h, w, sampleBytes == 1 ? CV_8UC1 : CV_16UC1, const_cast<uint8_t*>(s));
  cv::Mat dst(h, w, sampleBytes == 1 ? CV_8UC3 : CV_16UC3, d);
  cv::cvtColor(src, dst, work == kOpenCvBilinear ? cv::COLOR_BayerBG2BGR : cv::COLOR_BayerBG2BGR_EA);
}

// Our kernel that does the peer's work: the linear rule for the bilinear conversion, the edge sensing for the
// edge-aware one.
void OurConvert(TWork work, int sampleBytes, int w, int h, const uint8_t* s, uint8_t* d) {
  const int srcPitch = w * sampleBytes, dstPitch = 3 * w * sampleBytes;
  const auto* s16 = reinterpret_cast<const uint16_t*>(s);
  auto* d16 = reinterpret_cast<uint16_t*>(d);
  if (work == kOpenCvBilinear) {
    sampleBytes == 1 ? CFltBayer::LinearToRGB_8u(1, w, h, s, srcPitch, d, dstPitch, 3)
                     : CFltBayer::LinearToRGB_16u(1, w, h, s16, srcPitch, d16, dstPitch, 3);
  } else {
    sampleBytes == 1 ? CFltBayer::EdgeSensingToRGB_8u(s, srcPitch, 8, 1, d + 2, d + 1, d, dstPitch, 3, w, h)
                     : CFltBayer::EdgeSensingToRGB_16u(s16, srcPitch, 16, 1, d16 + 2, d16 + 1, d16, dstPitch, 3, w, h);
  }
}

// Checks the peer before it is timed; the text of the first fault, empty when both agree. The rules differ, so
// the check asks what they share: (1) on a mosaic of a smooth colour ramp both give the ramp back within 1 in
// every inner pixel (same pattern, same channel order); (2) for the bilinear conversion, on the benchmark's own
// noise frame, every inner sample agrees within 1 (OpenCV rounds its means where ours floors) except green at
// green pixels, which ours averages with the diagonal greens and OpenCV keeps. The edge-aware rules share only the
// ramp, and OpenCV's does less: its green at a red or blue pixel reads the four neighbours alone (which pair
// differs less) and its red and blue are the bilinear means of the same colour's neighbours, where ours compares
// gradients against the samples two pixels away and takes red and blue from colour differences to the greens it
// interpolated around the pixel (an output pixel rests on samples up to three pixels away, OpenCV's on its 3 x 3
// neighbourhood).
template <class T>
std::string CheckPeer(TWork work, int w, int h, const uint8_t* noise) {
  const auto at = [](const std::vector<uint8_t>& b, size_t i) {
    T v;
    std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
    return int(v);
  };
  const auto convertBoth = [&](int cw, int ch, const uint8_t* s, std::vector<uint8_t>& ours,
                               std::vector<uint8_t>& peer) {
    ours.assign(size_t(cw) * ch * 3 * sizeof(T), 0);
    peer = ours;
    OurConvert(work, sizeof(T), cw, ch, s, ours.data());
    OpenCvConvert(work, sizeof(T), cw, ch, s, peer.data());
  };
  // (1) The ramp: blue, green and red of pixel (x, y), scaled to the sample size.
  const int rw = 64, rh = 48, scale = sizeof(T) == 1 ? 1 : 256;
  const auto ramp = [&](int x, int y, int c) { return scale * (c == 0 ? 200 - x - y : c == 1 ? 60 + x + 2 * y : 40 + 2 * x + y); };
  std::vector<uint8_t> mosaic(size_t(rw) * rh * sizeof(T)), ours, peer;
  for (int y = 0; y < rh; ++y)
    for (int x = 0; x < rw; ++x) {
      const int position = 1 ^ (x & 1) ^ ((y & 1) << 1); // 1 red, 2 blue, 0 and 3 green
      const T v = T(ramp(x, y, position == 1 ? 2 : position == 2 ? 0 : 1));
      std::memcpy(mosaic.data() + (size_t(y) * rw + x) * sizeof(T), &v, sizeof(T));
    }
  convertBoth(rw, rh, mosaic.data(), ours, peer);
  for (int y = 2; y < rh - 2; ++y)
    for (int x = 2; x < rw - 2; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * rw + x) * 3 + c;
        const int want = ramp(x, y, c);
        if (std::abs(at(ours, i) - want) > scale || std::abs(at(peer, i) - want) > scale) {
          return "ramp pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                 ": ours " + std::to_string(at(ours, i)) + ", OpenCV " + std::to_string(at(peer, i)) + ", ramp " +
                 std::to_string(want);
        }
      }
  if (work != kOpenCvBilinear) return {};
  // (2) The noise frame.
  convertBoth(w, h, noise, ours, peer);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const bool green = ((x ^ y) & 1) == 1;
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * w + x) * 3 + c;
        if (!(green && c == 1) && std::abs(at(ours, i) - at(peer, i)) > 1) {
          return "noise pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                 ": ours " + std::to_string(at(ours, i)) + ", OpenCV " + std::to_string(at(peer, i));
        }
      }
    }
  return {};
}
#endif

void Run(benchmark::State& state, TFrame frame, int sampleBytes, TWork work, bool allThreads) {
  const int w = frame.width, h = frame.height;
  const size_t sourceBytes = size_t(w) * h * sampleBytes;
  const size_t destinationBytes = sourceBytes * 3;
  TRing ring(sourceBytes, destinationBytes);
  const qxbench::TThreadScope threads(allThreads);
  const int srcPitch = w * sampleBytes, dstPitch = 3 * w * sampleBytes;
#if defined(QXB_HAVE_OPENCV)
  if (work == kOpenCvBilinear || work == kOpenCvEdgeAware) {
    const std::string fault = sampleBytes == 1 ? CheckPeer<uint8_t>(work, w, h, ring.sources[0].data())
                                               : CheckPeer<uint16_t>(work, w, h, ring.sources[0].data());
    if (!fault.empty()) {
      state.SkipWithError(("OpenCV and ours disagree: " + fault).c_str());
      return;
    }
  }
#endif
  for (auto _ : state) {
    const size_t f = ring.Advance();
    uint8_t* s = ring.sources[f].data();
    uint8_t* d = ring.destinations[f].data();
    const auto* s16 = reinterpret_cast<const uint16_t*>(s);
    auto* d16 = reinterpret_cast<uint16_t*>(d);
    switch (work) {
    case kMemcpy:
      // In the stripes the kernels use, on the same threads.
      qx::bayer::ForEachRowRun(w, 0, h, [&](int y0, int y1) {
        std::memcpy(d + size_t(y0) * srcPitch, s + size_t(y0) * srcPitch, size_t(y1 - y0) * srcPitch);
      });
      break;
    case kLinear:
      sampleBytes == 1 ? CFltBayer::LinearToRGB_8u(1, w, h, s, srcPitch, d, dstPitch, 3)
                       : CFltBayer::LinearToRGB_16u(1, w, h, s16, srcPitch, d16, dstPitch, 3);
      break;
    case kEdgeSensing:
      sampleBytes == 1 ? CFltBayer::EdgeSensingToRGB_8u(s, srcPitch, 8, 1, d + 2, d + 1, d, dstPitch, 3, w, h)
                       : CFltBayer::EdgeSensingToRGB_16u(s16, srcPitch, 16, 1, d16 + 2, d16 + 1, d16, dstPitch, 3, w, h);
      break;
    case kLuminance:
      sampleBytes == 1 ? CFltBayer::LinearToMono_8u(1, w, h, s, srcPitch, d, w)
                       : CFltBayer::LinearToMono_16u(1, w, h, s16, srcPitch, d16, 2 * w);
      break;
    case kPackedInterpolation:
      sampleBytes == 1 ? CFltBayer::PackedInterpolationToRGB_8u(1, w, h, s, srcPitch, d, dstPitch, 3)
                       : CFltBayer::PackedInterpolationToRGB_16u(1, w, h, s16, srcPitch, d16, dstPitch, 3);
      break;
    case kLinearPacked:
      sampleBytes == 1 ? CFltBayer::LinearPackedToRGB_8u(1, w, h, s, srcPitch, d, dstPitch, 3)
                       : CFltBayer::LinearPackedToRGB_16u(1, w, h, s16, srcPitch, d16, dstPitch, 3);
      break;
    case kOpenCvBilinear:
    case kOpenCvEdgeAware: {
#if defined(QXB_HAVE_OPENCV)
      OpenCvConvert(work, sampleBytes, w, h, s, d);
#endif
      break;
    }
    }
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sourceBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Register() {
  struct {
    const char* name;
    TWork work;
  } works[] = {{"memcpy", kMemcpy},
               {"linear", kLinear},
               {"edge_sensing", kEdgeSensing},
               {"luminance", kLuminance},
               {"packed_interpolation", kPackedInterpolation},
               {"linear_packed", kLinearPacked},
#if defined(QXB_HAVE_OPENCV)
               {"opencv_bilinear", kOpenCvBilinear},
               {"opencv_edge_aware", kOpenCvEdgeAware},
#endif
  };
  for (const TFrame& frame : kFrames) {
    for (int sampleBytes : {1, 2}) {
      for (bool all : {false, true}) {
        for (const auto& work : works) {
          const std::string name = std::string(work.name) + (sampleBytes == 1 ? "/8bit/" : "/16bit/") + frame.name +
                                   (all ? "/all_threads" : "/1_thread");
          benchmark::RegisterBenchmark(name.c_str(), Run, frame, sampleBytes, work.work, all)
              ->UseRealTime()
              ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
        }
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
