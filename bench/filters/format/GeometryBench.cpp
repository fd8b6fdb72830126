// The mirror and channel-split kernels as the filters run them (in image stripes, one thread and all threads) next
// to a memcpy of the same frame and, where installed, OpenCV (cv::flip, cv::split) and libyuv (mirrors, plane
// splits) on the same work. Like with like:
// - cold frames: every iteration takes the next of a ring of frames larger than the last-level cache, for ours, the
//   peers and memcpy alike, so every frame comes from memory, as the board's frames do;
// - same placement: ours mirrors in place (as the filter does); each peer runs in place where it can (`:in`;
//   libyuv, which mirrors only into a second image, mirrors each line into a line of its own and copies it back)
//   and into a second frame (`:out`);
// - same work: before a row is timed, it runs once on a frame of the ring and its result is compared with ours; a
//   row whose bytes differ is not timed.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchFrames.h"
#include "bench/support/BenchRing.h"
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

// One frame's work: source, destination, frame geometry.
struct TJob {
  u8* src;
  u8* dst;
  int width;
  int height;
};
using TWork = std::function<void(const TJob&)>;

// An implementation of a row: its work and where its result lands (in the source frame, or in the destination).
struct TImpl {
  TWork work;
  bool inPlace = false;
};

// What a row reads and writes per pixel, and the bytes per pixel of the result that are compared with ours (the
// luma plane alone of a peer that writes the chroma plane as well).
struct TShape {
  size_t sourceBpp;
  size_t destinationBpp;
  size_t comparedBpp;
  bool zeroFourthBytes = false; // RGBx: the camera's fourth byte, 0
};

// Runs `work` over image stripes of `lines` lines of `width` units.
void Striped(int width, int lines, const std::function<void(int32_t, int32_t)>& work) {
  qx::ForEachImageStripe(qx::CalculateImageStripes(qx::ModuleProcessorCount(), width, lines), [&](int32_t y0, int32_t n) {
    work(y0, n);
    return 0;
  });
}

// The bytes `impl` leaves for `source` (its image in place, else its destination), the first `bytes` of them.
std::vector<u8> ResultOf(const TImpl& impl, const std::vector<u8>& source, size_t destinationBytes, TFrame frame,
                         size_t bytes) {
  std::vector<u8> src = source, dst(destinationBytes, 0);
  impl.work(TJob{src.data(), dst.data(), frame.width, frame.height});
  const std::vector<u8>& result = impl.inPlace ? src : dst;
  return std::vector<u8>(result.begin(), result.begin() + long(std::min(bytes, result.size())));
}

void Run(benchmark::State& state, TFrame frame, TShape shape, bool allThreads, TImpl impl, TImpl ours) {
  const size_t pixels = size_t(frame.width) * frame.height;
  qxbench::TRing ring(pixels * shape.sourceBpp, pixels * std::max<size_t>(shape.destinationBpp, 1));
  if (shape.zeroFourthBytes) {
    for (auto& f : ring.sources) {
      for (size_t i = 3; i < f.size(); i += 4) f[i] = 0;
    }
  }
  const int previous = omp_get_max_threads();
  omp_set_num_threads(allThreads ? omp_get_num_procs() : 1);
#if QXB_HAVE_OPENCV
  cv::setNumThreads(0); // the stripes give OpenCV its threads, as they give ours
#endif
  if (ours.work) {
    const size_t compared = pixels * shape.comparedBpp;
    const size_t destinationBytes = ring.destinations[0].size();
    if (ResultOf(impl, ring.sources[0], destinationBytes, frame, compared) !=
        ResultOf(ours, ring.sources[0], destinationBytes, frame, compared)) {
      omp_set_num_threads(previous);
      state.SkipWithError("the result differs from ours");
      return;
    }
  }
  for (auto _ : state) {
    const size_t f = ring.Advance();
    impl.work(TJob{ring.sources[f].data(), ring.destinations[f].data(), frame.width, frame.height});
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(previous);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels * shape.sourceBpp));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

// ---- the work of each row

TImpl Memcpy(size_t bytesPerPixel) {
  return {[=](const TJob& j) {
            const size_t line = size_t(j.width) * bytesPerPixel;
            Striped(j.width, j.height,
                    [&](int32_t y0, int32_t n) { std::memcpy(j.dst + y0 * line, j.src + y0 * line, n * line); });
          },
          false};
}

template <class T>
TImpl OursMirror(qx::TMirrorFn<T> mirror, int pixelBytes, int axis) {
  return {[=](const TJob& j) {
            qx::MirrorInStripes(mirror, reinterpret_cast<T*>(j.src), j.width * pixelBytes, Size{j.width, j.height},
                                pixelBytes, axis);
          },
          true};
}

#if QXB_HAVE_OPENCV
// flipCode 1 left-right (in stripes), 0 top-down and -1 both (one call, as it cannot be cut into stripes).
TImpl OpenCvFlip(int type, int pixelBytes, int flipCode, bool inPlace) {
  return {[=](const TJob& j) {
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
          },
          inPlace};
}
#endif

#if QXB_HAVE_LIBYUV
// A libyuv left-right mirror (`mirror(src, srcStride, dst, dstStride, width, height)`) in stripes: into the
// destination, or in place through a line of the stripe's own that is copied back.
template <class F>
TImpl LibyuvMirror(F mirror, int pixelBytes, bool inPlace) {
  return {[=](const TJob& j) {
            const int step = pixelBytes * j.width;
            Striped(j.width, j.height, [&](int32_t y0, int32_t n) {
              u8* src = j.src + size_t(y0) * step;
              if (!inPlace) {
                mirror(src, step, j.dst + size_t(y0) * step, step, j.width, n);
                return;
              }
              thread_local std::vector<u8> line;
              line.resize(size_t(step));
              for (int32_t y = 0; y < n; ++y, src += step) {
                mirror(src, step, line.data(), step, j.width, 1);
                std::memcpy(src, line.data(), size_t(step));
              }
            });
          },
          inPlace};
}
#endif

// A split into planes of one byte per pixel in stripes: `split(job, o, plane, n)` for the stripe of n lines whose
// first pixel is pixel o, `plane` bytes between the planes.
template <class F>
TImpl PlaneSplit(F split) {
  return {[=](const TJob& j) {
            const size_t plane = size_t(j.width) * j.height;
            Striped(j.width, j.height, [&](int32_t y0, int32_t n) { split(j, size_t(y0) * j.width, plane, n); });
          },
          false};
}

// ---- registration

void Register(const std::string& name, TShape shape, TImpl impl, TImpl ours = {}) {
  for (const TFrame& frame : kFrames) {
    for (bool all : {false, true}) {
      const std::string full = name + "/" + frame.name + (all ? "/all_threads" : "/1_thread");
      // With --benchmark_repetitions=N the fastest repetition is reported as well ("_min"): on a shared machine
      // the least disturbed run.
      benchmark::RegisterBenchmark(full.c_str(), Run, frame, shape, all, impl, ours)
          ->UseRealTime()
          ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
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
  const TShape mono8{1, 1, 1};
  for (const TAxis& a : axes) {
    const std::string m = std::string("Mirror_") + a.name;
    const TImpl ours = OursMirror<u8>(&qx::ip::Mirror_8u_C1IR, 1, a.axis);
    Register(m + "_Mono8/memcpy", mono8, Memcpy(1));
    Register(m + "_Mono8/ours:in", mono8, ours);
#if QXB_HAVE_OPENCV
    Register(m + "_Mono8/cv::flip:in", mono8, OpenCvFlip(CV_8UC1, 1, a.flipCode, true), ours);
    Register(m + "_Mono8/cv::flip:out", mono8, OpenCvFlip(CV_8UC1, 1, a.flipCode, false), ours);
#endif
#if QXB_HAVE_LIBYUV
    if (a.axis == qx::ip::AxisVertical) {
      Register(m + "_Mono8/libyuv:out", mono8, LibyuvMirror(&libyuv::MirrorPlane, 1, false), ours);
      Register(m + "_Mono8/libyuv:in", mono8, LibyuvMirror(&libyuv::MirrorPlane, 1, true), ours);
    } else {
      // libyuv flips top-down through a negative height; its calls cannot be cut into stripes then.
      const bool both = a.axis == qx::ip::AxisBoth;
      Register(m + "_Mono8/libyuv:out", mono8,
               {[both](const TJob& j) {
                  if (both) libyuv::MirrorPlane(j.src, j.width, j.dst, j.width, j.width, -j.height);
                  else libyuv::CopyPlane(j.src, j.width, j.dst, j.width, j.width, -j.height);
                },
                false},
               ours);
    }
#endif
  }
  struct TPacked {
    const char* name;
    int pixelBytes;
    TImpl ours;
    bool zeroFourthBytes;
#if QXB_HAVE_OPENCV
    int cvType;
#endif
  };
  const TPacked packed[] = {
      {"RGB888Packed", 3, OursMirror<u8>(&qx::ip::Mirror_8u_C3IR, 3, qx::ip::AxisVertical), false,
#if QXB_HAVE_OPENCV
       CV_8UC3
#endif
      },
      // The filter keeps the fourth byte of RGBx888 where it is; the camera sends it as 0, so the peers' four-byte
      // mirrors do the same work on such frames.
      {"RGBx888Packed", 4, OursMirror<u8>(&qx::ip::Mirror_8u_AC4IR, 4, qx::ip::AxisVertical), true,
#if QXB_HAVE_OPENCV
       CV_8UC4
#endif
      },
      {"Mono16", 2, OursMirror<u16>(&qx::ip::Mirror_16u_C1IR, 2, qx::ip::AxisVertical), false,
#if QXB_HAVE_OPENCV
       CV_16UC1
#endif
      },
  };
  for (const TPacked& p : packed) {
    const std::string m = std::string("Mirror_LeftRight_") + p.name;
    const size_t bpp = size_t(p.pixelBytes);
    const TShape shape{bpp, bpp, bpp, p.zeroFourthBytes};
    Register(m + "/memcpy", shape, Memcpy(bpp));
    Register(m + "/ours:in", shape, p.ours);
#if QXB_HAVE_OPENCV
    Register(m + "/cv::flip:in", shape, OpenCvFlip(p.cvType, p.pixelBytes, 1, true), p.ours);
    Register(m + "/cv::flip:out", shape, OpenCvFlip(p.cvType, p.pixelBytes, 1, false), p.ours);
#endif
#if QXB_HAVE_LIBYUV
    if (p.pixelBytes != 2) {
      for (bool inPlace : {false, true}) {
        const std::string label = m + (inPlace ? "/libyuv:in" : "/libyuv:out");
        if (p.pixelBytes == 3) Register(label, shape, LibyuvMirror(&libyuv::RGB24Mirror, 3, inPlace), p.ours);
        else Register(label, shape, LibyuvMirror(&libyuv::ARGBMirror, 4, inPlace), p.ours);
      }
    }
#endif
  }
}

void RegisterSplits() {
  // 4:2:2 luma: every second byte into a plane.
  const TImpl luma{[](const TJob& j) {
                     qx::ExtractChannel_8u_C2C1R(j.src, 2 * j.width, j.dst, j.width, Size{j.width, j.height}, 2);
                   },
                   false};
  Register("Split_YUV422Luma/memcpy", {2, 2, 2}, Memcpy(2));
  Register("Split_YUV422Luma/ours", {2, 1, 1}, luma);
  // Bayer quadrants: every line pair split into its four quadrants at once, the quadrants one below the other.
  Register("Split_BayerMono8/memcpy", {1, 1, 1}, Memcpy(1));
  Register("Split_BayerMono8/ours", {1, 1, 1},
           {[](const TJob& j) {
              const int qw = j.width / 2, qh = j.height / 2;
              const size_t quadrant = size_t(qw) * qh;
              u8* const planes[4] = {j.dst, j.dst + quadrant, j.dst + 2 * quadrant, j.dst + 3 * quadrant};
              qx::SplitQuadrants_8u_C1P4R(j.src, j.width, planes, qw, Size{qw, qh});
            },
            false});
  // Three- and four-byte pixels into planes, the last sample of a pixel into the first plane (as the filter
  // stacks blue, green, red); the peers write the same planes.
  const TImpl rgb{[](const TJob& j) {
                    const size_t plane = size_t(j.width) * j.height;
                    u8* const planes[3] = {j.dst + 2 * plane, j.dst + plane, j.dst};
                    qx::PlanesInStripes<u8, 3>(&qx::ip::Copy_8u_C3P3R, j.src, 3 * j.width, planes, j.width,
                                               Size{j.width, j.height});
                  },
                  false};
  const TImpl rgbx{[](const TJob& j) {
                     const size_t plane = size_t(j.width) * j.height;
                     u8* const planes[4] = {j.dst + 2 * plane, j.dst + plane, j.dst, j.dst + 3 * plane};
                     qx::PlanesInStripes<u8, 4>(&qx::ip::Copy_8u_C4P4R, j.src, 4 * j.width, planes, j.width,
                                                Size{j.width, j.height});
                   },
                   false};
  Register("Split_RGB888Packed/memcpy", {3, 3, 3}, Memcpy(3));
  Register("Split_RGB888Packed/ours", {3, 3, 3}, rgb);
  Register("Split_RGBx888Packed/memcpy", {4, 4, 4}, Memcpy(4));
  Register("Split_RGBx888Packed/ours", {4, 4, 4}, rgbx);
#if QXB_HAVE_OPENCV
  for (int channels : {3, 4}) {
    const size_t c = size_t(channels);
    Register(std::string("Split_") + (channels == 3 ? "RGB888Packed" : "RGBx888Packed") + "/cv::split", {c, c, c},
             PlaneSplit([channels](const TJob& j, size_t o, size_t plane, int32_t n) {
               const size_t order[4] = {2, 1, 0, 3};
               cv::Mat src(n, j.width, CV_8UC(channels), j.src + channels * o);
               cv::Mat planes[4];
               for (int k = 0; k < channels; ++k) planes[k] = cv::Mat(n, j.width, CV_8UC1, j.dst + order[k] * plane + o);
               cv::split(src, planes);
             }),
             channels == 3 ? rgb : rgbx);
  }
#endif
#if QXB_HAVE_LIBYUV
  // The same pass writes the chroma bytes into a second plane; the luma plane is compared.
  Register("Split_YUV422Luma/libyuv:SplitUVPlane", {2, 2, 1},
           PlaneSplit([](const TJob& j, size_t o, size_t plane, int32_t n) {
             libyuv::SplitUVPlane(j.src + 2 * o, 2 * j.width, j.dst + o, j.width, j.dst + plane + o, j.width, j.width, n);
           }),
           luma);
  Register("Split_RGB888Packed/libyuv", {3, 3, 3},
           PlaneSplit([](const TJob& j, size_t o, size_t plane, int32_t n) {
             libyuv::SplitRGBPlane(j.src + 3 * o, 3 * j.width, j.dst + 2 * plane + o, j.width, j.dst + plane + o,
                                   j.width, j.dst + o, j.width, j.width, n);
           }),
           rgb);
  // libyuv names the bytes of a pixel B, G, R, A in memory order and writes R, G, B, A planes.
  Register("Split_RGBx888Packed/libyuv", {4, 4, 4},
           PlaneSplit([](const TJob& j, size_t o, size_t plane, int32_t n) {
             libyuv::SplitARGBPlane(j.src + 4 * o, 4 * j.width, j.dst + o, j.width, j.dst + plane + o, j.width,
                                    j.dst + 2 * plane + o, j.width, j.dst + 3 * plane + o, j.width, j.width, n);
           }),
           rgbx);
#endif
}

const int kRegistered = (RegisterMirrors(), RegisterSplits(), 0);

} // namespace

BENCHMARK_MAIN();
