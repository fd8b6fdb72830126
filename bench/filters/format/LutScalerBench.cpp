// The lookup-table and software scaler filters on cold frames, one thread and all threads, next to memcpy, a
// plain lookup in a 65536-entry table made once, cv::LUT, cv::resize and libyuv's ScalePlane. Every iteration
// takes the next of a ring of frames larger than the last-level cache, so every frame comes from memory.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRing.h"
#include "bench/support/BenchThreads.h"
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

// A layout of one format and size in a buffer of its own.
std::unique_ptr<qx::CImageLayout2D> Layout(qx::BufferPixelFormat format, int width, int height) {
  auto layout = std::make_unique<qx::CImageLayout2D>();
  layout->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  layout->Allocate(format, width, height);
  return layout;
}

// A ring of layouts of one format and size, more than the last-level cache in all, filled with noise.
struct TRing {
  std::vector<std::unique_ptr<qx::CImageLayout2D>> frames;
  size_t next = 0;
  TRing(qx::BufferPixelFormat format, int width, int height) {
    const size_t count = qxbench::RingFrameCount(qx::CImageLayout2D::ComputePayloadSize(format, width, height));
    uint32_t state = 1;
    for (size_t i = 0; i < count; ++i) {
      frames.push_back(Layout(format, width, height));
      auto* p = static_cast<uint8_t*>(frames.back()->GetBufferPointer());
      const size_t bytes = frames.back()->GetPayloadSize();
      qxbench::FillNoise(p, bytes, state);
      // RGBx888: the camera's fourth byte, 0 (the filter keeps it; cv::LUT maps it to the table's 0, itself).
      if (format == qx::ibpfRGBx888Packed) {
        for (size_t b = 3; b < bytes; b += 4) p[b] = 0;
      }
    }
  }
  qx::CImageLayout2D& Next() { return *frames[next = (next + 1) % frames.size()]; }
  // A copy of the first frame, for a row's untimed run whose result is compared.
  std::unique_ptr<qx::CImageLayout2D> CopyOfFirst() const {
    const qx::CImageLayout2D& first = *frames[0];
    auto copy = Layout(first.GetPixelFormat(), first.GetWidth(), first.GetHeight());
    std::memcpy(copy->GetBufferPointer(), first.GetBufferPointer(), first.GetPayloadSize());
    return copy;
  }
};

using TThreads = qxbench::TThreadScope;

// The payload of a layout.
std::vector<uint8_t> BytesOf(const qx::CImageLayout2D& layout) {
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  return std::vector<uint8_t>(p, p + layout.GetPayloadSize());
}

// Skips a row whose result on the first frame of the ring is further than `tolerance` levels from ours at more than
// `share` of the samples.
bool SameWork(benchmark::State& state, const std::vector<uint8_t>& peer, const std::vector<uint8_t>& ours,
              int tolerance, double share = 0.0) {
  if (peer.size() != ours.size()) {
    state.SkipWithError("the result's size differs from ours");
    return false;
  }
  int largest = 0;
  size_t differing = 0;
  for (size_t i = 0; i < peer.size(); ++i) {
    const int difference = std::abs(int(peer[i]) - int(ours[i]));
    largest = std::max(largest, difference);
    differing += difference > tolerance ? 1 : 0;
  }
  if (double(differing) <= share * double(peer.size())) return true;
  state.SkipWithError(("the result differs from ours at " + std::to_string(differing) + " samples, by up to " +
                       std::to_string(largest) + " levels")
                          .c_str());
  return false;
}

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

// The lookup-table filter with a gamma table for every channel.
std::unique_ptr<qx::CFltLUT> GammaFilter(qx::BufferPixelFormat format) {
  const int max = qx::CImageLayout2D::GetChannelBitDepth(format, 0) > 8 ? 65535 : 255;
  auto filter = std::make_unique<qx::CFltLUT>();
  filter->SetEnabled(true);
  filter->SetMode(qx::lmGamma);
  const auto table = std::make_shared<const qx::CLutChannel>(qx::lmGamma, 0, GammaTable(max), std::vector<int>{});
  for (int t = 0; t < 4; ++t) filter->SetTable(t, table);
  return filter;
}

// What the filter makes of the ring's first frame.
std::vector<uint8_t> FilterResult(const TRing& ring) {
  const auto frame = ring.CopyOfFirst();
  GammaFilter(frame->GetPixelFormat())->Execute(nullptr, nullptr, frame.get());
  return BytesOf(*frame);
}

void LutFilter(benchmark::State& state, qx::BufferPixelFormat format, int w, int h, bool all) {
  TThreads threads(all);
  TRing ring(format, w, h);
  const auto filter = GammaFilter(format);
  for (auto _ : state) {
    qx::CImageLayout2D& frame = ring.Next();
    benchmark::DoNotOptimize(filter->Execute(nullptr, nullptr, &frame));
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
  auto lookup = [&](qx::CImageLayout2D& frame) {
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
  };
  const auto first = ring.CopyOfFirst();
  lookup(*first);
  if (!SameWork(state, BytesOf(*first), FilterResult(ring), 0)) return;
  for (auto _ : state) {
    lookup(ring.Next());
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
  const int type = format == qx::ibpfMono8 ? CV_8UC1 : format == qx::ibpfRGBx888Packed ? CV_8UC4 : CV_8UC3;
  auto lookup = [&](qx::CImageLayout2D& frame) {
    cv::Mat m(h, w, type, frame.GetBufferPointer(), size_t(frame.GetLinePitch(0)));
    cv::LUT(m, lut, m);
  };
  const auto first = ring.CopyOfFirst();
  lookup(*first);
  if (!SameWork(state, BytesOf(*first), FilterResult(ring), 0)) return;
  for (auto _ : state) lookup(ring.Next());
  Count(state, 2 * ring.frames[0]->GetPayloadSize(), int64_t(w) * h);
}
#endif

// ---- resizes ---------------------------------------------------------------------------------------

struct TResize {
  const char* name;
  int w, h, dw, dh;
};
const TResize kResizes[] = {{"1920x1080_to_640x480", 1920, 1080, 640, 480}, {"2048x2048_to_3000x3000", 2048, 2048, 3000, 3000}};

std::unique_ptr<qx::CFltSoftScaler> Scaler(TResize r, int code) {
  auto scaler = std::make_unique<qx::CFltSoftScaler>();
  scaler->SetDestinationSize(r.dw, r.dh);
  scaler->SetInterpolation(code);
  return scaler;
}

using TResizeFn = std::function<void(qx::CImageLayout2D&, qx::CImageLayout2D&)>;

// What `resize` makes of `source`.
std::vector<uint8_t> ResizeResult(const TResizeFn& resize, qx::CImageLayout2D& source, TResize r) {
  const auto out = Layout(qx::ibpfMono8, r.dw, r.dh);
  resize(source, *out);
  return BytesOf(*out);
}

// A peer's resize against the scaler's. Linear: on the ring's first frame, within a level (the rounding of the
// weights is the implementation's own). Nearest: on a frame of column numbers and on one of line numbers, every
// sample from the same source column and line as ours or from the next one (a position the peer's fixed point
// rounds to the neighbour).
bool SameResize(benchmark::State& state, TRing& in, TResize r, int code, const TResizeFn& peer) {
  const auto scaler = Scaler(r, code);
  const TResizeFn ours = [&](qx::CImageLayout2D& a, qx::CImageLayout2D& b) { scaler->ResizeImage(a, b); };
  if (code != qx::ip::InterNearest) {
    return SameWork(state, ResizeResult(peer, *in.frames[0], r), ResizeResult(ours, *in.frames[0], r), 1);
  }
  const auto numbers = Layout(qx::ibpfMono8, r.w, r.h);
  for (bool lines : {false, true}) {
    for (int y = 0; y < r.h; ++y) {
      auto* row = static_cast<uint8_t*>(numbers->GetBufferPointer()) + int64_t(y) * numbers->GetLinePitch(0);
      for (int x = 0; x < r.w; ++x) row[x] = static_cast<uint8_t>(lines ? y : x);
    }
    const std::vector<uint8_t> a = ResizeResult(peer, *numbers, r), b = ResizeResult(ours, *numbers, r);
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const uint8_t step = static_cast<uint8_t>(a[i] - b[i]);
      if (step != 0 && step != 1 && step != 255) {
        state.SkipWithError(lines ? "the result takes other source lines than ours"
                                  : "the result takes other source columns than ours");
        return false;
      }
      differing += step != 0 ? 1 : 0;
    }
    state.counters[lines ? "neighbour_lines" : "neighbour_columns"] = double(differing) / double(a.size());
  }
  return true;
}

void ScalerFilter(benchmark::State& state, TResize r, int code, bool all) {
  TThreads threads(all);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  const auto scaler = Scaler(r, code);
  for (auto _ : state) {
    scaler->ResizeImage(in.Next(), out.Next());
    benchmark::ClobberMemory();
  }
  Count(state, uint64_t(r.w) * r.h + uint64_t(r.dw) * r.dh, int64_t(r.dw) * r.dh);
}

#if QXB_HAVE_OPENCV
void CvResize(benchmark::State& state, TResize r, int code, bool all) {
  TThreads threads(all);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  const int interpolation = code == qx::ip::InterLinear ? cv::INTER_LINEAR : cv::INTER_NEAREST_EXACT;
  const TResizeFn resize = [&](qx::CImageLayout2D& a, qx::CImageLayout2D& b) {
    cv::Mat src(r.h, r.w, CV_8U, a.GetBufferPointer(), size_t(a.GetLinePitch(0)));
    cv::Mat dst(r.dh, r.dw, CV_8U, b.GetBufferPointer(), size_t(b.GetLinePitch(0)));
    cv::resize(src, dst, dst.size(), 0, 0, interpolation);
  };
  if (!SameResize(state, in, r, code, resize)) return;
  for (auto _ : state) {
    resize(in.Next(), out.Next());
    benchmark::ClobberMemory();
  }
  Count(state, uint64_t(r.w) * r.h + uint64_t(r.dw) * r.dh, int64_t(r.dw) * r.dh);
}
#endif

#if QXB_HAVE_LIBYUV
void YuvScalePlane(benchmark::State& state, TResize r, int code) {
  TThreads threads(false);
  TRing in(qx::ibpfMono8, r.w, r.h);
  TRing out(qx::ibpfMono8, r.dw, r.dh);
  const libyuv::FilterMode filter = code == qx::ip::InterLinear ? libyuv::kFilterBilinear : libyuv::kFilterNone;
  const TResizeFn resize = [&](qx::CImageLayout2D& a, qx::CImageLayout2D& b) {
    libyuv::ScalePlane(static_cast<const uint8_t*>(a.GetBufferPointer()), a.GetLinePitch(0), r.w, r.h,
                       static_cast<uint8_t*>(b.GetBufferPointer()), b.GetLinePitch(0), r.dw, r.dh, filter);
  };
  if (!SameResize(state, in, r, code, resize)) return;
  for (auto _ : state) {
    resize(in.Next(), out.Next());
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
  reg("Lut/RGBx888_1920x1080/memcpy", [=](benchmark::State& s) { Memcpy(s, qx::ibpfRGBx888Packed, w, h); });
  for (bool all : {false, true}) {
    const std::string t = all ? "/all_threads" : "/one_thread";
    reg("Lut/Mono8_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfMono8, w, h, all); });
    reg("Lut/RGB888_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfRGB888Packed, w, h, all); });
    reg("Lut/RGBx888_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfRGBx888Packed, w, h, all); });
    reg("Lut/Mono16_1920x1080/filter" + t, [=](benchmark::State& s) { LutFilter(s, qx::ibpfMono16, w, h, all); });
    reg("Lut/Mono16_1920x1080/plain_table" + t, [=](benchmark::State& s) { PlainLookup16(s, w, h, all); });
#if QXB_HAVE_OPENCV
    reg("Lut/Mono8_1920x1080/cv_LUT" + t, [=](benchmark::State& s) { CvLut(s, qx::ibpfMono8, w, h, all); });
    reg("Lut/RGB888_1920x1080/cv_LUT" + t, [=](benchmark::State& s) { CvLut(s, qx::ibpfRGB888Packed, w, h, all); });
    reg("Lut/RGBx888_1920x1080/cv_LUT" + t, [=](benchmark::State& s) { CvLut(s, qx::ibpfRGBx888Packed, w, h, all); });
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
        reg(base + "/cv_resize" + t, [=](benchmark::State& s) { CvResize(s, r, code, all); });
#endif
      }
#if QXB_HAVE_LIBYUV
      reg(std::string("Resize/Mono8_") + r.name + "/" + label + "/libyuv_ScalePlane/one_thread",
          [=](benchmark::State& s) { YuvScalePlane(s, r, code); });
#endif
    }
  }
  return true;
}();

} // namespace

BENCHMARK_MAIN();
