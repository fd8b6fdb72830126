// The mirror and channel-split kernels as the filters run them (in image stripes, one thread and all threads) next
// to a memcpy of the same frame and, where installed, OpenCV (cv::flip, cv::split) and libyuv (mirrors, plane
// splits) on the same work. Every iteration takes the next of a ring of frames larger than the last-level cache, so
// every frame comes from memory, as the board's frames do.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "filters/format/ChannelCopies.h"
#include "filters/format/StripedPrimitives.h"
#include "platform/imgprim/ImageStripes.h"

#if QXB_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif
#if QXB_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

using qx::ip::Size;
using qx::ip::u16;
using qx::ip::u8;

using qxbench::kFrames;
using qxbench::TFrame;

// A ring of source and destination frames of at least 128 MiB each way.
struct TRing {
  std::vector<std::vector<u8>> sources, destinations;
  size_t next = 0;
  TRing(size_t sourceBytes, size_t destinationBytes) {
    const size_t count = std::max<size_t>(3, (size_t(128) << 20) / std::max<size_t>(sourceBytes, 1) + 1);
    sources.assign(count, std::vector<u8>(sourceBytes));
    destinations.assign(count, std::vector<u8>(destinationBytes, 0));
    uint32_t state = 1;
    for (auto& frame : sources) {
      for (auto& b : frame) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<u8>(state >> 24);
      }
    }
  }
  size_t Advance() { return next = (next + 1) % sources.size(); }
};

// One frame's work: source, destination, frame geometry.
struct TJob {
  u8* src;
  u8* dst;
  int width;
  int height;
};
using TWork = std::function<void(const TJob&)>;

// Runs `work` over image stripes of `lines` lines of `width` units.
void Striped(int width, int lines, const std::function<void(int32_t, int32_t)>& work) {
  qx::ForEachImageStripe(qx::CalculateImageStripes(qx::ModuleProcessorCount(), width, lines), [&](int32_t y0, int32_t n) {
    work(y0, n);
    return 0;
  });
}

void Run(benchmark::State& state, TFrame frame, size_t sourceBytesPerPixel, size_t destinationBytesPerPixel,
         bool allThreads, TWork work) {
  const size_t pixels = size_t(frame.width) * frame.height;
  TRing ring(pixels * sourceBytesPerPixel, pixels * std::max<size_t>(destinationBytesPerPixel, 1));
  const int previous = omp_get_max_threads();
  omp_set_num_threads(allThreads ? omp_get_num_procs() : 1);
#if QXB_HAVE_OPENCV
  cv::setNumThreads(0); // the stripes give OpenCV its threads, as they give ours
#endif
  for (auto _ : state) {
    const size_t f = ring.Advance();
    work(TJob{ring.sources[f].data(), ring.destinations[f].data(), frame.width, frame.height});
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(previous);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels * sourceBytesPerPixel));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

// ---- the work of each row

TWork Memcpy(size_t bytesPerPixel) {
  return [=](const TJob& j) {
    const size_t line = size_t(j.width) * bytesPerPixel;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) { std::memcpy(j.dst + y0 * line, j.src + y0 * line, n * line); });
  };
}

template <class T>
TWork OursMirror(qx::TMirrorFn<T> mirror, int pixelBytes, int axis) {
  return [=](const TJob& j) {
    qx::MirrorInStripes(mirror, reinterpret_cast<T*>(j.src), j.width * pixelBytes, Size{j.width, j.height}, pixelBytes,
                        axis);
  };
}

#if QXB_HAVE_OPENCV
// flipCode 1 left-right (in stripes), 0 top-down and -1 both (one call, as it cannot be cut into stripes).
TWork OpenCvFlip(int type, int pixelBytes, int flipCode, bool inPlace) {
  return [=](const TJob& j) {
    const size_t step = size_t(j.width) * pixelBytes;
    auto flip = [&](int32_t y0, int32_t n) {
      cv::Mat a(n, j.width, type, j.src + y0 * step, step);
      if (inPlace) {
        cv::flip(a, a, flipCode);
      } else {
        cv::Mat b(n, j.width, type, j.dst + y0 * step, step);
        cv::flip(a, b, flipCode);
      }
    };
    if (flipCode == 1) Striped(j.width, j.height, flip);
    else flip(0, j.height);
  };
}
#endif

// ---- registration

void Register(const std::string& name, size_t sourceBpp, size_t destinationBpp, TWork work) {
  for (const TFrame& frame : kFrames) {
    for (bool all : {false, true}) {
      const std::string full = name + "/" + frame.name + (all ? "/all_threads" : "/1_thread");
      benchmark::RegisterBenchmark(full.c_str(), Run, frame, sourceBpp, destinationBpp, all, work)->UseRealTime();
    }
  }
}

void RegisterMirrors() {
  struct TAxis {
    const char* name;
    int axis;
    int flipCode;
  };
  const TAxis axes[] = {{"LeftRight", qx::ip::AxisVertical, 1}, {"TopDown", qx::ip::AxisHorizontal, 0},
                        {"Both", qx::ip::AxisBoth, -1}};
  for (const TAxis& a : axes) {
    const std::string m = std::string("Mirror_") + a.name;
    Register(m + "_Mono8/memcpy", 1, 1, Memcpy(1));
    Register(m + "_Mono8/ours:in", 1, 0, OursMirror<u8>(&qx::ip::Mirror_8u_C1IR, 1, a.axis));
#if QXB_HAVE_OPENCV
    Register(m + "_Mono8/cv::flip:in", 1, 0, OpenCvFlip(CV_8UC1, 1, a.flipCode, true));
    Register(m + "_Mono8/cv::flip:out", 1, 1, OpenCvFlip(CV_8UC1, 1, a.flipCode, false));
#endif
#if QXB_HAVE_LIBYUV
    const int axis = a.axis;
    // libyuv flips top-down through a negative height; its calls cannot be cut into stripes then.
    Register(m + "_Mono8/libyuv:out", 1, 1, [axis](const TJob& j) {
      if (axis == qx::ip::AxisVertical) {
        Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
          libyuv::MirrorPlane(j.src + size_t(y0) * j.width, j.width, j.dst + size_t(y0) * j.width, j.width, j.width, n);
        });
      } else if (axis == qx::ip::AxisHorizontal) {
        libyuv::CopyPlane(j.src, j.width, j.dst, j.width, j.width, -j.height);
      } else {
        libyuv::MirrorPlane(j.src, j.width, j.dst, j.width, j.width, -j.height);
      }
    });
#endif
  }
  Register("Mirror_LeftRight_RGB888Packed/memcpy", 3, 3, Memcpy(3));
  Register("Mirror_LeftRight_RGB888Packed/ours:in", 3, 0, OursMirror<u8>(&qx::ip::Mirror_8u_C3IR, 3, qx::ip::AxisVertical));
  Register("Mirror_LeftRight_RGBx888Packed/memcpy", 4, 4, Memcpy(4));
  Register("Mirror_LeftRight_RGBx888Packed/ours:in", 4, 0,
           OursMirror<u8>(&qx::ip::Mirror_8u_AC4IR, 4, qx::ip::AxisVertical));
  Register("Mirror_LeftRight_Mono16/memcpy", 2, 2, Memcpy(2));
  Register("Mirror_LeftRight_Mono16/ours:in", 2, 0, OursMirror<u16>(&qx::ip::Mirror_16u_C1IR, 2, qx::ip::AxisVertical));
#if QXB_HAVE_OPENCV
  Register("Mirror_LeftRight_RGB888Packed/cv::flip:out", 3, 3, OpenCvFlip(CV_8UC3, 3, 1, false));
  Register("Mirror_LeftRight_RGBx888Packed/cv::flip:out", 4, 4, OpenCvFlip(CV_8UC4, 4, 1, false));
  Register("Mirror_LeftRight_Mono16/cv::flip:out", 2, 2, OpenCvFlip(CV_16UC1, 2, 1, false));
#endif
#if QXB_HAVE_LIBYUV
  Register("Mirror_LeftRight_RGB888Packed/libyuv:out", 3, 3, [](const TJob& j) {
    const int step = 3 * j.width;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
      libyuv::RGB24Mirror(j.src + size_t(y0) * step, step, j.dst + size_t(y0) * step, step, j.width, n);
    });
  });
  Register("Mirror_LeftRight_RGBx888Packed/libyuv:out", 4, 4, [](const TJob& j) {
    const int step = 4 * j.width;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
      libyuv::ARGBMirror(j.src + size_t(y0) * step, step, j.dst + size_t(y0) * step, step, j.width, n);
    });
  });
#endif
}

void RegisterSplits() {
  // 4:2:2 luma: every second byte into a plane.
  Register("Split_YUV422Luma/memcpy", 2, 2, Memcpy(2));
  Register("Split_YUV422Luma/ours", 2, 1, [](const TJob& j) {
    qx::ExtractChannel_8u_C2C1R(j.src, 2 * j.width, j.dst, j.width, Size{j.width, j.height}, 2);
  });
  // Bayer quadrants: every line split into its even and odd samples, two quadrants at once.
  Register("Split_BayerMono8/memcpy", 1, 1, Memcpy(1));
  Register("Split_BayerMono8/ours", 1, 1, [](const TJob& j) {
    const int qw = j.width / 2, qh = j.height / 2;
    for (int parity = 0; parity < 2; ++parity) {
      u8* const planes[2] = {j.dst + size_t(2 * parity) * qh * qw, j.dst + size_t(2 * parity + 1) * qh * qw};
      qx::DeinterleaveChannels_8u_C2P2R(j.src + parity * j.width, 2 * j.width, planes, qw, Size{qw, qh});
    }
  });
  // Three- and four-byte pixels into planes.
  Register("Split_RGB888Packed/memcpy", 3, 3, Memcpy(3));
  Register("Split_RGB888Packed/ours", 3, 3, [](const TJob& j) {
    const size_t plane = size_t(j.width) * j.height;
    u8* const planes[3] = {j.dst + 2 * plane, j.dst + plane, j.dst};
    qx::PlanesInStripes<u8, 3>(&qx::ip::Copy_8u_C3P3R, j.src, 3 * j.width, planes, j.width, Size{j.width, j.height});
  });
  Register("Split_RGBx888Packed/memcpy", 4, 4, Memcpy(4));
  Register("Split_RGBx888Packed/ours", 4, 4, [](const TJob& j) {
    const size_t plane = size_t(j.width) * j.height;
    u8* const planes[4] = {j.dst + 2 * plane, j.dst + plane, j.dst, j.dst + 3 * plane};
    qx::PlanesInStripes<u8, 4>(&qx::ip::Copy_8u_C4P4R, j.src, 4 * j.width, planes, j.width, Size{j.width, j.height});
  });
#if QXB_HAVE_OPENCV
  for (int channels : {3, 4}) {
    Register(std::string("Split_") + (channels == 3 ? "RGB888Packed" : "RGBx888Packed") + "/cv::split", size_t(channels),
             size_t(channels), [channels](const TJob& j) {
               const size_t plane = size_t(j.width) * j.height;
               Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
                 cv::Mat src(n, j.width, CV_8UC(channels), j.src + size_t(y0) * channels * j.width);
                 cv::Mat planes[4];
                 for (int k = 0; k < channels; ++k) planes[k] = cv::Mat(n, j.width, CV_8UC1, j.dst + k * plane + size_t(y0) * j.width);
                 cv::split(src, planes);
               });
             });
  }
#endif
#if QXB_HAVE_LIBYUV
  Register("Split_YUV422Luma/libyuv:SplitUVPlane", 2, 2, [](const TJob& j) {
    // The same pass writes the chroma bytes into a second plane.
    const size_t plane = size_t(j.width) * j.height;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
      libyuv::SplitUVPlane(j.src + size_t(y0) * 2 * j.width, 2 * j.width, j.dst + size_t(y0) * j.width, j.width,
                           j.dst + plane + size_t(y0) * j.width, j.width, j.width, n);
    });
  });
  Register("Split_RGB888Packed/libyuv", 3, 3, [](const TJob& j) {
    const size_t plane = size_t(j.width) * j.height;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
      const size_t o = size_t(y0) * j.width;
      libyuv::SplitRGBPlane(j.src + 3 * o, 3 * j.width, j.dst + o, j.width, j.dst + plane + o, j.width,
                            j.dst + 2 * plane + o, j.width, j.width, n);
    });
  });
  Register("Split_RGBx888Packed/libyuv", 4, 4, [](const TJob& j) {
    const size_t plane = size_t(j.width) * j.height;
    Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
      const size_t o = size_t(y0) * j.width;
      libyuv::SplitARGBPlane(j.src + 4 * o, 4 * j.width, j.dst + o, j.width, j.dst + plane + o, j.width,
                             j.dst + 2 * plane + o, j.width, j.dst + 3 * plane + o, j.width, j.width, n);
    });
  });
#endif
}

const int kRegistered = (RegisterMirrors(), RegisterSplits(), 0);

} // namespace

BENCHMARK_MAIN();
