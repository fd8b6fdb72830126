// The lookup-table and software scaler filters on cold frames, one thread and all threads, next to memcpy, a
// plain lookup in a 65536-entry table made once, cv::LUT, cv::resize and libyuv's ScalePlane. Every iteration
// takes the next of a ring of frames larger than the last-level cache, so every frame comes from memory.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "filters/format/CFltLUT.h"
#include "filters/format/CFltSoftScaler.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

#if QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if QXB_HAVE_LIBYUV
#include <libyuv/scale.h>
#endif

namespace {

// A ring of layouts of one format and size, at least 128 MiB in all, filled with noise.
struct TRing {
  std::vector<std::unique_ptr<qx::CImageLayout2D>> frames;
  size_t next = 0;
  TRing(qx::BufferPixelFormat format, int width, int height) {
    const uint64_t bytes = qx::CImageLayout2D::ComputePayloadSize(format, width, height);
    const size_t count = std::max<size_t>(3, (size_t(128) << 20) / bytes + 1);
    uint32_t state = 1;
    for (size_t i = 0; i < count; ++i) {
      auto layout = std::make_unique<qx::CImageLayout2D>();
      layout->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
      layout->Allocate(format, width, height);
      auto* p = static_cast<uint8_t*>(layout->GetBufferPointer());
      for (uint64_t b = 0; b < layout->GetPayloadSize(); ++b) {
        state = state * 1664525u + 1013904223u;
        p[b] = static_cast<uint8_t>(state >> 24);
      }
      frames.push_back(std::move(layout));
    }
  }
  qx::CImageLayout2D& Next() { return *frames[next = (next + 1) % frames.size()]; }
};

// One thread or all, for OpenMP and OpenCV alike, for the life of a benchmark.
struct TThreads {
  int previous;
  explicit TThreads(bool all) : previous(omp_get_max_threads()) {
    const int n = all ? omp_get_num_procs() : 1;
    omp_set_num_threads(n);
#if QXB_HAVE_OPENCV
    cv::setNumThreads(all ? n : 0);
#endif
  }
  ~TThreads() { omp_set_num_threads(previous); }
};

void Count(benchmark::State& state, uint64_t bytesPerFrame, int64_t pixels) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerFrame));
  state.counters["Mpix/s"] = benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// A gamma-0.5 table for samples 0..max.
std::vector<int> GammaTable(int max) {
  std::vector<int> t(size_t(max) + 1);
  for (int v = 0; v <= max; ++v) t[size_t(v)] = static_cast<int>(std::sqrt(v / double(max)) * max);
  return t;
}

// ---- lookups ----------------------------------------------------------------------------------------

void LutFilter(benchmark::State& state, qx::BufferPixelFormat format, int w, int h, bool all) {
  TThreads threads(all);
  TRing ring(format, w, h);
  const int max = qx::CImageLayout2D::GetChannelBitDepth(format, 0) > 8 ? 65535 : 255;
  qx::CFltLUT filter;
  filter.SetEnabled(true);
  filter.SetMode(qx::lmGamma);
  const auto table = std::make_shared<const qx::CLutChannel>(qx::lmGamma, 0, GammaTable(max), std::vector<int>{});
  for (int t = 0; t < 4; ++t) filter.SetTable(t, table);
  for (auto _ : state) {
    qx::CImageLayout2D& frame = ring.Next();
    benchmark::DoNotOptimize(filter.Execute(nullptr, nullptr, &frame));
  }
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}

// The plain lookup the 16-bit filter is measured against: a 65536-entry table made once, one load per sample.
void PlainLookup16(benchmark::State& state, int w, int h, bool all) {
  TThreads threads(all);
  TRing ring(qx::ibpfMono16, w, h);
  std::vector<uint16_t> table(65536);
  const std::vector<int> gamma = GammaTable(65535);
  for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<uint16_t>(gamma[v]);
  for (auto _ : state) {
    qx::CImageLayout2D& frame = ring.Next();
    auto* p = static_cast<uint16_t*>(frame.GetBufferPointer());
    const int64_t pitch = frame.GetLinePitch(0) / 2;
    // The filter's stripes on the module's threads.
    qx::ForEachImageStripe(qx::CalculateImageStripes(qx::ModuleProcessorCount(), w, h), [&](int y0, int lines) {
      for (int y = y0; y < y0 + lines; ++y) {
        uint16_t* row = p + y * pitch;
        for (int x = 0; x < w; ++x) row[x] = table[row[x]];
      }
      return 0;
    });
    benchmark::ClobberMemory();
  }
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}

// The signed 16-bit lookup primitive with identity levels, a table built on every call (the former path).
void PrimitiveLookup16s(benchmark::State& state, int w, int h) {
  TThreads threads(false);
  TRing ring(qx::ibpfMono16, w, h);
  std::vector<int> levels(65536);
  for (int v = 0; v < 65536; ++v) levels[size_t(v)] = v;
  const std::vector<int> gamma = GammaTable(32767);
  std::vector<int> values(65536, 0);
  std::copy(gamma.begin(), gamma.end(), values.begin());
  for (auto _ : state) {
    qx::CImageLayout2D& frame = ring.Next();
    benchmark::DoNotOptimize(qx::ip::LUT_16s_C1IR(static_cast<qx::ip::s16*>(frame.GetBufferPointer()),
                                                  frame.GetLinePitch(0), {w, h}, values.data(), levels.data(), 32768));
  }
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}

void Memcpy(benchmark::State& state, qx::BufferPixelFormat format, int w, int h) {
  TRing ring(format, w, h);
  TRing out(format, w, h);
  for (auto _ : state) {
    qx::CImageLayout2D& a = ring.Next();
    std::memcpy(out.Next().GetBufferPointer(), a.GetBufferPointer(), a.GetPayloadSize());
    benchmark::ClobberMemory();
  }
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}

#if QXB_HAVE_OPENCV
// cv::LUT in place with the filter's gamma table for every channel (the filter's rows give each channel the same).
void CvLut(benchmark::State& state, qx::BufferPixelFormat format, int w, int h, bool all) {
  TThreads threads(all);
  TRing ring(format, w, h);
  const std::vector<int> gamma = GammaTable(255);
  cv::Mat lut(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = static_cast<uint8_t>(gamma[size_t(v)]);
  const int type = format == qx::ibpfMono8 ? CV_8UC1 : CV_8UC3;
  for (auto _ : state) {
    qx::CImageLayout2D& frame = ring.Next();
    cv::Mat m(h, w, type, frame.GetBufferPointer(), size_t(frame.GetLinePitch(0)));
    cv::LUT(m, lut, m);
  }
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}
#endif

// ---- resizes ---------------------------------------------------------------------------------------

struct TResize {
  const char* name;
  int w, h, dw, dh;
};
const TResize kResizes[] = {{"1920x1080_to_640x480", 1920, 1080, 640, 480}, {"2048x2048_to_3000x3000", 2048, 2048, 3000, 3000}};

void ScalerFilter(benchmark::State& state, TResize r, int code, bool all) {
  TThreads threads(all);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  qx::CFltSoftScaler scaler;
  scaler.SetDestinationSize(r.dw, r.dh);
  scaler.SetInterpolation(code);
  for (auto _ : state) {
    scaler.ResizeImage(in.Next(), out.Next());
    benchmark::ClobberMemory();
  }
  Count(state, uint64_t(r.w) * r.h + uint64_t(r.dw) * r.dh, int64_t(r.dw) * r.dh);
}

#if QXB_HAVE_OPENCV
void CvResize(benchmark::State& state, TResize r, int interpolation, bool all) {
  TThreads threads(all);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  for (auto _ : state) {
    qx::CImageLayout2D& a = in.Next();
    qx::CImageLayout2D& b = out.Next();
    cv::Mat src(r.h, r.w, CV_8U, a.GetBufferPointer(), size_t(a.GetLinePitch(0)));
    cv::Mat dst(r.dh, r.dw, CV_8U, b.GetBufferPointer(), size_t(b.GetLinePitch(0)));
    cv::resize(src, dst, dst.size(), 0, 0, interpolation);
    benchmark::ClobberMemory();
  }
  Count(state, uint64_t(r.w) * r.h + uint64_t(r.dw) * r.dh, int64_t(r.dw) * r.dh);
}
#endif

#if QXB_HAVE_LIBYUV
void YuvScalePlane(benchmark::State& state, TResize r, libyuv::FilterMode filter) {
  TThreads threads(false);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  for (auto _ : state) {
    qx::CImageLayout2D& a = in.Next();
    qx::CImageLayout2D& b = out.Next();
    libyuv::ScalePlane(static_cast<const uint8_t*>(a.GetBufferPointer()), a.GetLinePitch(0), r.w, r.h,
                       static_cast<uint8_t*>(b.GetBufferPointer()), b.GetLinePitch(0), r.dw, r.dh, filter);
    benchmark::ClobberMemory();
  }
  Count(state, uint64_t(r.w) * r.h + uint64_t(r.dw) * r.dh, int64_t(r.dw) * r.dh);
}
#endif

const bool kRegistered = [] {
  auto reg = [](const std::string& name, auto fn) { benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->MinTime(0.3); };
  const int w = 1920, h = 1080;
  reg("Lut/Mono8_1920x1080/memcpy", [=](benchmark::State& s) { Memcpy(s, qx::ibpfMono8, w, h); });
  reg("Lut/Mono16_1920x1080/memcpy", [=](benchmark::State& s) { Memcpy(s, qx::ibpfMono16, w, h); });
  reg("Lut/RGB888_1920x1080/memcpy", [=](benchmark::State& s) { Memcpy(s, qx::ibpfRGB888Packed, w, h); });
  for (bool all : {false, true}) {
    const std::string t = all ? "/all_threads" : "/one_thread";
    reg("Lut/Mono8_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfMono8, w, h, all); });
    reg("Lut/RGB888_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfRGB888Packed, w, h, all); });
    reg("Lut/Mono16_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfMono16, w, h, all); });
    reg("Lut/Mono16_1920x1080/plain_table" + t, [=](benchmark::State& s) { PlainLookup16(s, w, h, all); });
#if QXB_HAVE_OPENCV
    reg("Lut/Mono8_1920x1080/cv_LUT" + t, [=](benchmark::State& s) { CvLut(s, qx::ibpfMono8, w, h, all); });
    reg("Lut/RGB888_1920x1080/cv_LUT" + t, [=](benchmark::State& s) { CvLut(s, qx::ibpfRGB888Packed, w, h, all); });
#endif
  }
  reg("Lut/Mono16_1920x1080/LUT_16s_C1IR/one_thread", [=](benchmark::State& s) { PrimitiveLookup16s(s, w, h); });
  for (const TResize& r : kResizes) {
    for (const auto& [code, label] : {std::pair{qx::ip::InterNearest, "nearest"}, std::pair{qx::ip::InterLinear, "linear"}}) {
      for (bool all : {false, true}) {
        const std::string t = all ? "/all_threads" : "/one_thread";
        const std::string base = std::string("Resize/Mono8_") + r.name + "/" + label;
        reg(base + "/filter" + t, [=](benchmark::State& s) { ScalerFilter(s, r, code, all); });
#if QXB_HAVE_OPENCV
        const int cvCode = code == qx::ip::InterLinear ? cv::INTER_LINEAR : cv::INTER_NEAREST_EXACT;
        reg(base + "/cv_resize" + t, [=](benchmark::State& s) { CvResize(s, r, cvCode, all); });
#endif
      }
#if QXB_HAVE_LIBYUV
      const libyuv::FilterMode mode = code == qx::ip::InterLinear ? libyuv::kFilterBilinear : libyuv::kFilterNone;
      reg(std::string("Resize/Mono8_") + r.name + "/" + label + "/libyuv_ScalePlane/one_thread",
          [=](benchmark::State& s) { YuvScalePlane(s, r, mode); });
#endif
    }
  }
  return true;
}();

} // namespace

BENCHMARK_MAIN();
