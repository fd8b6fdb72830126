// The colour-twist filter (3 x 4 on 8-bit three-sample pixels) at a small odd size, 1080p and 12 MP, one thread and
// all threads, next to a memcpy of the same bytes and OpenCV's cv::transform doing the same work in place over the
// same stripes (where OpenCV is installed). Every iteration takes the next of a ring of frames larger than the
// last-level cache, so every frame comes from memory, as the board's frames do.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchMain.h"
#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/sensor/CFltColorTwist.h"
#include "platform/imgprim/ImageStripes.h"

#if QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

struct TFrame {
  const char* name;
  int width;
  int height;
};
const TFrame kFrames[] = {{"641x479", 641, 479}, {"1920x1080", 1920, 1080}, {"4096x3072", 4096, 3072}};

// A colour correction with offsets, as the step hands it (rows in memory order).
const qx::TColorTwistMatrix kMatrix = {
    {{1.18, -0.12, -0.06, 4.0}, {-0.09, 1.21, -0.12, -2.5}, {-0.04, -0.23, 1.27, 1.25}}};

// A ring of frames of at least 256 MiB, each with its layout over the frame's memory.
struct TRing {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::unique_ptr<qx::CImageLayout2D>> layouts;
  size_t next = 0;
  TRing(const TFrame& frame, size_t frameBytes) {
    const size_t count = std::max<size_t>(3, (size_t(256) << 20) / frameBytes + 1);
    frames.assign(count, std::vector<uint8_t>(frameBytes));
    uint32_t state = 1;
    for (auto& f : frames) {
      for (auto& b : f) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
      }
      auto layout = std::make_unique<qx::CImageLayout2D>(qx::ibpfRGB888Packed);
      layout->SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(f.data(), f.size()));
      layout->Allocate(qx::ibpfRGB888Packed, frame.width, frame.height);
      layouts.push_back(std::move(layout));
    }
  }
  size_t Advance() { return next = (next + 1) % frames.size(); }
};

enum TMode { kFilter, kOpenCV, kMemcpy };

#if QXB_HAVE_OPENCV
cv::Mat PeerMatrix() {
  cv::Mat m(3, 4, CV_32F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.at<float>(r, c) = static_cast<float>(kMatrix.m[r][c]);
  return m;
}
void PeerTwist(uint8_t* p, int width, const qx::ImageStripeInfo& stripes, const cv::Mat& m) {
  const size_t lineBytes = size_t(width) * 3;
  qx::ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
    cv::Mat d(n, width, CV_8UC3, p + y0 * lineBytes, lineBytes);
    cv::transform(d, d, m);
    return 0;
  });
}

// The largest difference between OpenCV's result and ours on the same noise (0: the same work, byte for byte).
int PeerDifference(const TFrame& frame) {
  TRing ring(frame, size_t(frame.width) * frame.height * 3);
  std::vector<uint8_t> peer = ring.frames[0];
  qx::CFltColorTwist filter;
  filter.SetMatrix(kMatrix);
  filter.SetEnabled(true);
  filter.Execute(nullptr, nullptr, ring.layouts[0].get());
  PeerTwist(peer.data(), frame.width, qx::CalculateImageStripes(1, frame.width, frame.height), PeerMatrix());
  int worst = 0;
  for (size_t i = 0; i < peer.size(); ++i) worst = std::max(worst, std::abs(int(peer[i]) - int(ring.frames[0][i])));
  return worst;
}
#endif

void Run(benchmark::State& state, TFrame frame, TMode mode, bool allThreads) {
  const size_t lineBytes = size_t(frame.width) * 3;
  const size_t frameBytes = lineBytes * frame.height;
  TRing ring(frame, frameBytes);
  std::vector<std::vector<uint8_t>> copies;
  if (mode == kMemcpy) copies.assign(ring.frames.size(), std::vector<uint8_t>(frameBytes));
  const int threads = allThreads ? omp_get_num_procs() : 1;
  const int previousThreads = omp_get_max_threads();
  omp_set_num_threads(threads);
  const qx::ImageStripeInfo stripes = qx::CalculateImageStripes(threads, frame.width, frame.height);
  qx::SetModuleProcessorCountForTesting(threads);
  qx::CFltColorTwist filter;
  filter.SetMatrix(kMatrix);
  filter.SetEnabled(true);
#if QXB_HAVE_OPENCV
  const cv::Mat peer = PeerMatrix();
  if (mode == kOpenCV) state.counters["max_diff"] = PeerDifference(frame);
#endif
  for (auto _ : state) {
    const size_t f = ring.Advance();
    uint8_t* p = ring.frames[f].data();
    switch (mode) {
    case kFilter: filter.Execute(nullptr, nullptr, ring.layouts[f].get()); break;
    case kOpenCV:
#if QXB_HAVE_OPENCV
      PeerTwist(p, frame.width, stripes, peer);
#endif
      break;
    case kMemcpy:
      qx::ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
        std::memcpy(copies[f].data() + y0 * lineBytes, p + y0 * lineBytes, lineBytes * n);
        return 0;
      });
      break;
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  qx::SetModuleProcessorCountForTesting(0);
  omp_set_num_threads(previousThreads);
  // Bytes read and written.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * frameBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * frame.width * frame.height);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["slots"] = double(ring.frames.size());
}

void Register() {
#if QXB_HAVE_OPENCV
  cv::setNumThreads(1); // OpenCV runs over the filter's stripes, with its own threads off
#endif
  for (const TFrame& frame : kFrames) {
    for (bool all : {false, true}) {
      const std::string tail = std::string("/RGB888Packed/") + frame.name + (all ? "/all_threads" : "/1_thread");
      benchmark::RegisterBenchmark(("memcpy" + tail).c_str(), Run, frame, kMemcpy, all)->UseRealTime();
      benchmark::RegisterBenchmark(("ColorTwist" + tail).c_str(), Run, frame, kFilter, all)->UseRealTime();
#if QXB_HAVE_OPENCV
      benchmark::RegisterBenchmark(("cv_transform" + tail).c_str(), Run, frame, kOpenCV, all)->UseRealTime();
#endif
    }
  }
}

} // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
