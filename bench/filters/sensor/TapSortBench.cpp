// The tap-sort filter's kernels at a small odd size, 1080p and 12 MP, next to a memcpy of the same bytes: the
// group-row kernel alone (one thread, no stripes), and the filter's striped sort with one thread and with all
// threads, into a separate image and in place. Every iteration takes the next of a ring of frames larger than the
// last-level cache, so every frame comes from memory, as the board's frames do.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filters/sensor/TapReadout.h"
#include "filters/sensor/TapSortKernels.h"
#include "bench/support/BenchFrames.h"
#include "bench/support/BenchRing.h"
#include "bench/support/BenchMain.h"
#include "platform/imgprim/ImageStripes.h"

namespace {

using qxbench::kFrames;
using qxbench::TFrame;

// The two tap values go together to GetTapReadout, and the name becomes part of the benchmark
// name.
struct TGeometry {
  const char* name;
  int tapsX;
  int tapsY;
};
// The first entry also fills the geometry argument of the memcpy runs. Entries with tgy1Y get an
// in-place run as well.
const TGeometry kGeometries[] = {
    {"2XE", qx::tgx2XE, qx::tgy1Y}, {"4X", qx::tgx4X, qx::tgy1Y},   {"2X2E", qx::tgx2X2E, qx::tgy1Y},
    {"8X", qx::tgx8X, qx::tgy1Y},   {"1X-2YE", qx::tgx1X, qx::tgy2YE},
};

using qxbench::TRing;

enum TMode { kKernel, kStripesDirect, kStripesInPlace, kMemcpy };

// Setup that cannot be sorted ends the run through SkipWithError before the OpenMP thread count is
// touched, so those early returns have nothing to restore.
void Run(benchmark::State& state, TFrame frame, int sampleBytes, TGeometry geometry, TMode mode, bool allThreads) {
  const size_t lineBytes = size_t(frame.width) * sampleBytes;
  const size_t frameBytes = lineBytes * frame.height;
  TRing ring(frameBytes, frameBytes);
  const qx::TTapReadout readout = qx::GetTapReadout(geometry.tapsX, geometry.tapsY, frame.width, frame.height);
  qx::TTapSortPlan plan;
  // A memcpy run needs no plan, so the short-circuit keeps a refused geometry from skipping the
  // baseline.
  if (mode != kMemcpy && !qx::MakeTapSortPlan(readout, sampleBytes, frame.width, frame.height, plan)) {
    state.SkipWithError("no plan");
    return;
  }
  const bool inPlace = mode == kStripesInPlace;
  if (inPlace && plan.linesPerGroup > 1) {
    state.SkipWithError("two-line groups never sort in place");
    return;
  }
  const int threads = allThreads ? omp_get_num_procs() : 1;
  const int previousThreads = omp_get_max_threads();
  omp_set_num_threads(threads);
  const qx::ImageStripeInfo lines = qx::CalculateImageStripes(qx::ModuleProcessorCount(), frame.width, frame.height);
  // Allocated once, outside the timed loop, and used by the bare kernel alone. It holds two image
  // lines: 1920 pixels of 2 bytes give 7680 bytes.
  std::vector<uint8_t> scratch(lineBytes * 2);
  for (auto _ : state) {
    const size_t f = ring.Advance();
    qx::TTapSortImage image;
    image.pSource = ring.sources[f].data();
    image.sourcePitch = int64_t(lineBytes);
    // In place, both pointers name the same frame and the pitches are equal, which must agree with
    // the inPlace flag given to SortTapImage. The frame is not restored afterwards, so a later lap
    // of the ring sorts bytes already sorted once.
    image.pDestination = inPlace ? ring.sources[f].data() : ring.destinations[f].data();
    image.destinationPitch = int64_t(lineBytes);
    image.width = frame.width;
    image.height = frame.height;
    image.sampleBytes = sampleBytes;
    switch (mode) {
    // One call on this thread covers the group rows from 0 to plan.groupRows.
    case kKernel: qx::SortTapGroupRows(image, plan, false, 0, plan.groupRows, scratch.data()); break;
    case kStripesDirect:
    case kStripesInPlace: qx::SortTapImage(image, plan, inPlace); break;
    case kMemcpy:
      qx::ForEachImageStripe(lines, [&](int32_t y0, int32_t n) {
        // lineBytes is a size_t, so the offset is computed in that type: row 540 of a 1920-pixel
        // Mono8 frame starts at byte 1036800.
        std::memcpy(image.pDestination + y0 * lineBytes, image.pSource + y0 * lineBytes, lineBytes * n);
        return 0;
      });
      break;
    }
    benchmark::DoNotOptimize(image.pDestination);
    benchmark::ClobberMemory();
  }
  // The setting outlives this run, so the next benchmark in the process would inherit it.
  omp_set_num_threads(previousThreads);
  // Each byte counts once, not once read and once written: a 1920x1080 Mono16 iteration adds
  // 4147200.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * frame.width * frame.height);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// For each frame size this registers 45 runs: 15 and 10 for Mono8 with one and all threads, 12 and
// 8 for Mono16.
void Register() {
  const struct {
    const char* name;
    int sampleBytes;
  } formats[] = {{"Mono8", 1}, {"Mono16", 2}};
  for (const TFrame& frame : kFrames) {
    for (const auto& format : formats) {
      for (bool all : {false, true}) {
        const std::string threads = all ? "/all_threads" : "/1_thread";
        const std::string tail = std::string("/") + format.name + "/" + frame.name + threads;
        // Wall time is used because the CPU time of the main thread would leave out the other
        // OpenMP threads.
        benchmark::RegisterBenchmark(("memcpy" + tail).c_str(), Run, frame, format.sampleBytes, kGeometries[0],
                                     kMemcpy, all)
            ->UseRealTime();
        for (const TGeometry& g : kGeometries) {
          if (format.sampleBytes == 2 && g.tapsX == qx::tgx8X) continue; // no 8-tap kernel for 16-bit pixels
          const std::string name = std::string("TapSort_") + g.name + tail;
          // The kernel call has no stripes to share out, so an all-threads variant would repeat
          // the same measurement.
          if (!all) {
            benchmark::RegisterBenchmark((name + "/kernel").c_str(), Run, frame, format.sampleBytes, g, kKernel, false)
                ->UseRealTime();
          }
          benchmark::RegisterBenchmark((name + "/stripes").c_str(), Run, frame, format.sampleBytes, g, kStripesDirect,
                                       all)
              ->UseRealTime();
          // Run also refuses in-place plans with more than one line per group; this test keeps
          // such runs from being listed.
          if (g.tapsY == qx::tgy1Y) {
            benchmark::RegisterBenchmark((name + "/stripes_in_place").c_str(), Run, frame, format.sampleBytes, g,
                                         kStripesInPlace, all)
                ->UseRealTime();
          }
        }
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) { return qxbench::Main(argc, argv, Register); }
