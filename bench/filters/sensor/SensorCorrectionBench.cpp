// The sensor corrections at a small odd size, 1080p and 12 MP, one thread and all threads, in place on cold frames
// (a ring larger than the last-level cache), next to a memcpy of the same bytes and OpenCV's one-pass peers where
// it is installed: gain and offset (convertTo with alpha and beta, multiply), the dark-current subtraction (subtract
// of a correction image of the sample type, and of a signed 16-bit one; both checked against ours first; ours also
// with the 16-bit copy that deviations beyond 8 bits take, which reads the bytes subtract reads) and the
// flat-field gain (multiply by a gain image of the sample type with a scale: coarser gains, not the same work). The
// corrections run with the filters' narrow copies of their correction images, made once as after a calibration.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "bench/support/BenchThreads.h"
#include "bench/support/BenchRing.h"
#include "bench/support/BenchMain.h"
#include "filters/sensor/GainOffsetKernels.h"
#include "filters/sensor/PixelCorrectionKernels.h"
#include "platform/imgprim/ImageStripes.h"

#ifdef QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using qxbench::TRing;

using qxbench::kFrames;
using qxbench::TFrame;

enum TWork {
  kMemcpy,
  kGainOffset,        // gain 1.5 and offset +5 %, one program
  kGain,              // gain 1.5 alone
  kOpenCVConvertTo,   // src.convertTo(src, type, 1.5, offset)
  kOpenCVMultiply,    // cv::multiply(src, 1.5, src)
  kDarkCurrent,       // sample - correction, clamped (the filter's narrow copy of the correction: 8 bits here)
  kDarkCurrent16,     // the same with the 16-bit form deviations beyond 8 bits take (the bytes subtract reads)
  kFlatField,         // min(max, sample x gain >> bits) (the filter's narrow copy of the gains)
  kOpenCVSubtract,    // cv::subtract(src, correction of the same type, src)
  kOpenCVSubtractSigned, // cv::subtract(src, 16-bit signed correction, src, noArray(), type)
  kOpenCVMultiplyImage, // cv::multiply(src, gains of the same type, src, 1 / 2^bits)
};

void Run(benchmark::State& state, TFrame frame, int sampleBytes, TWork work, bool allThreads) {
  const size_t lineBytes = size_t(frame.width) * sampleBytes;
  const size_t frameBytes = lineBytes * frame.height;
  TRing ring(frameBytes, work == kMemcpy ? frameBytes : 0);
  const uint32_t maximum = sampleBytes == 1 ? 255 : 4095;
  if (sampleBytes == 2) {
    for (auto& f : ring.sources) {
      for (size_t i = 1; i < f.size(); i += 2) f[i] &= 0x0F;
    }
  }
  const qxbench::TThreadScope threads(allThreads);
  qx::TGainOffsetProgram program;
  qx::InitGainOffsetProgram(program, sampleBytes, maximum);
  const uint32_t multiplier = 24;
  qx::SetGains(program, -1, &multiplier, 1);
  const int offset = int(maximum * 5 / 100);
  if (work == kGainOffset) qx::SetChannelOffsets(program, -1, &offset, 1);
  const qx::ImageStripeInfo lines = qx::CalculateImageStripes(qx::ModuleProcessorCount(), frame.width, frame.height);
  // The correction image of the dark current and the flat field: small deviations of 0 .. 8 above the dark level
  // (values an unsigned subtraction takes too), gains near 1.0. The dark current runs with the filter's narrow copy
  // of its correction, made once as after a calibration.
  const int bits = sampleBytes == 1 ? 8 : 12;
  std::vector<int32_t> corrections(size_t(frame.width) * frame.height);
  std::vector<uint8_t> peer(frameBytes);
  std::vector<int16_t> signedPeer(corrections.size());
  for (size_t i = 0; i < corrections.size(); ++i) {
    const int32_t deviation = int32_t(uint32_t(i) * 2654435761u >> 28) - 8; // 32-bit hash: -8 .. 7
    const uint32_t v = uint32_t(std::abs(deviation));
    corrections[i] = (work == kFlatField || work == kOpenCVMultiplyImage) ? (1 << bits) + deviation : int32_t(v);
    signedPeer[i] = int16_t(v);
    if (sampleBytes == 1) {
      peer[i] = uint8_t(v);
    } else {
      peer[2 * i] = uint8_t(v);
      peer[2 * i + 1] = uint8_t(v >> 8);
    }
  }
  qx::TNarrowCorrection narrow;
  if (work == kFlatField || work == kOpenCVMultiplyImage) {
    qx::BuildNarrowGains(reinterpret_cast<const uint32_t*>(corrections.data()), int64_t(frame.width) * 4,
                         frame.width, frame.height, bits, narrow);
  } else {
    qx::BuildNarrowCorrection(corrections.data(), int64_t(frame.width) * 4, frame.width, frame.height,
                              int32_t(maximum), narrow);
  }
  const auto apply = [&](TWork w, uint8_t* p, uint8_t* destination) {
    const qx::TSampleImage image{p, int64_t(lineBytes), frame.width, frame.height};
    switch (w) {
    case kMemcpy:
      qx::ForEachImageStripe(lines, [&](int32_t y0, int32_t n) {
        std::memcpy(destination + y0 * lineBytes, p + y0 * lineBytes, lineBytes * n);
        return 0;
      });
      break;
    case kGainOffset:
    case kGain:
      if (sampleBytes == 1) {
        qx::RunGainOffsetProgram8u(program, image);
      } else {
        qx::RunGainOffsetProgram16u(program, image);
      }
      break;
    case kDarkCurrent:
    case kDarkCurrent16:
      qx::ForEachLine(frame.width, frame.height, [&](int y) {
        uint8_t* line = p + y * lineBytes;
        auto* line16 = reinterpret_cast<uint16_t*>(line);
        if (w == kDarkCurrent && narrow.bits == 8) {
          const int8_t* c = narrow.Line8(y);
          sampleBytes == 1 ? qx::SubtractCorrectionLine8u(line, c, frame.width, 255)
                           : qx::SubtractCorrectionLine16u(line16, c, frame.width, 4095);
        } else {
          const int16_t* c = w == kDarkCurrent16 ? signedPeer.data() + int64_t(y) * frame.width : narrow.Line16(y);
          sampleBytes == 1 ? qx::SubtractCorrectionLine8u(line, c, frame.width, 255)
                           : qx::SubtractCorrectionLine16u(line16, c, frame.width, 4095);
        }
      });
      break;
    case kFlatField:
      qx::ForEachLine(frame.width, frame.height, [&](int y) {
        uint8_t* line = p + y * lineBytes;
        const uint16_t* g = narrow.Gains16(y);
        if (sampleBytes == 1) {
          qx::MultiplyCorrectionLine8u(line, g, frame.width, bits, 255);
        } else {
          qx::MultiplyCorrectionLine16u(reinterpret_cast<uint16_t*>(line), g, frame.width, bits, 4095);
        }
      });
      break;
    case kOpenCVSubtract:
    case kOpenCVSubtractSigned:
    case kOpenCVMultiplyImage:
    case kOpenCVConvertTo:
    case kOpenCVMultiply: {
#ifdef QXB_HAVE_OPENCV
      cv::Mat m(frame.height, frame.width, sampleBytes == 1 ? CV_8UC1 : CV_16UC1, p, lineBytes);
      const cv::Mat c(frame.height, frame.width, m.type(), peer.data(), lineBytes);
      if (w == kOpenCVSubtract) {
        cv::subtract(m, c, m);
      } else if (w == kOpenCVSubtractSigned) {
        const cv::Mat s(frame.height, frame.width, CV_16SC1, signedPeer.data());
        cv::subtract(m, s, m, cv::noArray(), m.type());
      } else if (w == kOpenCVMultiplyImage) {
        cv::multiply(m, c, m, 1.0 / 64);
      } else if (w == kOpenCVConvertTo) {
        m.convertTo(m, m.type(), 1.5, offset);
      } else {
        cv::multiply(m, cv::Scalar(1.5), m);
      }
#else
      state.SkipWithError("OpenCV is not installed");
#endif
      break;
    }
    }
  };
  // A subtraction peer does the dark current's work on the same values: checked on one frame before it is timed.
  if (work == kOpenCVSubtract || work == kOpenCVSubtractSigned) {
    std::vector<uint8_t> ours = ring.sources[0], theirs = ring.sources[0];
    apply(kDarkCurrent, ours.data(), nullptr);
    apply(work, theirs.data(), nullptr);
    if (ours != theirs) {
      const size_t at = size_t(std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin());
      state.SkipWithError(("differs from the dark-current kernel at byte " + std::to_string(at)).c_str());
      return;
    }
  }
  for (auto _ : state) {
    const size_t f = ring.Advance();
    uint8_t* p = ring.sources[f].data();
    apply(work, p, ring.destinations[f].data());
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * frame.width * frame.height);
}

void Register() {
  const struct {
    const char* name;
    int sampleBytes;
  } formats[] = {{"Mono8", 1}, {"Mono12", 2}};
  const struct {
    const char* name;
    TWork work;
  } works[] = {{"memcpy", kMemcpy},
               {"GainOffset", kGainOffset},
               {"Gain", kGain},
               {"OpenCV_convertTo", kOpenCVConvertTo},
               {"OpenCV_multiply", kOpenCVMultiply},
               {"DarkCurrent", kDarkCurrent},
               {"DarkCurrent_16bit", kDarkCurrent16},
               {"OpenCV_subtract", kOpenCVSubtract},
               {"OpenCV_subtract_signed", kOpenCVSubtractSigned},
               {"FlatField", kFlatField},
               {"OpenCV_multiply_image", kOpenCVMultiplyImage}};
  for (const TFrame& frame : kFrames) {
    for (const auto& format : formats) {
      for (bool all : {false, true}) {
        for (const auto& w : works) {
          const std::string name = std::string(w.name) + "/" + format.name + "/" + frame.name +
                                   (all ? "/all_threads" : "/1_thread");
          benchmark::RegisterBenchmark(name.c_str(), Run, frame, format.sampleBytes, w.work, all)->UseRealTime();
        }
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
