// The Bayer kernels at 1080p and 12 MP, 8 and 16 bits, one thread and all threads, next to a memcpy of the source
// and, where it is installed, OpenCV's cvtColor Bayer-to-BGR conversions (bilinear and edge-aware): the linear
// kernel into RGB888Packed (the same blue, green, red bytes OpenCV writes), the edge-sensing kernel, the luminance
// and the packed modes. Every iteration takes the next of a ring of frames larger than the last-level cache, so
// every frame comes from memory, as the board's frames do.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "bench/support/BenchRing.h"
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

void Run(benchmark::State& state, TFrame frame, int sampleBytes, TWork work, bool allThreads) {
  const int w = frame.width, h = frame.height;
  const size_t sourceBytes = size_t(w) * h * sampleBytes;
  const size_t destinationBytes = sourceBytes * 3;
  TRing ring(sourceBytes, destinationBytes);
  const int threads = allThreads ? omp_get_num_procs() : 1;
  const int previousThreads = omp_get_max_threads();
  omp_set_num_threads(threads);
#if defined(QXB_HAVE_OPENCV)
  cv::setNumThreads(allThreads ? -1 : 1);
#endif
  const int srcPitch = w * sampleBytes, dstPitch = 3 * w * sampleBytes;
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
      const int type = sampleBytes == 1 ? CV_8UC1 : CV_16UC1;
      const cv::Mat src(h, w, type, s);
      cv::Mat dst(h, w, sampleBytes == 1 ? CV_8UC3 : CV_16UC3, d);
      // Red first in the first row: OpenCV names the pattern by the second row's start.
      cv::cvtColor(src, dst, work == kOpenCvBilinear ? cv::COLOR_BayerBG2BGR : cv::COLOR_BayerBG2BGR_EA);
#endif
      break;
    }
    }
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(previousThreads);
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
          if (work.work == kOpenCvEdgeAware && sampleBytes == 2) continue; // OpenCV has it for 8 bits only
          const std::string name = std::string(work.name) + (sampleBytes == 1 ? "/8bit/" : "/16bit/") + frame.name +
                                   (all ? "/all_threads" : "/1_thread");
          benchmark::RegisterBenchmark(name.c_str(), Run, frame, sampleBytes, work.work, all)->UseRealTime();
        }
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
