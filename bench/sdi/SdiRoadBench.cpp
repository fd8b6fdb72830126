// The HD-SDI capture road from the application's side: ImageRequestSingle to ImageRequestUnlock through the driver
// library and the simulated HD-SDI board, a 3G 1080p60 10-bit 4:2:2 signal whose frames come as soon as a read waits
// for one (no frame period), delivered as the board transfers it (YUV422_10Packed) and converted to RGB888Packed in
// the chain, with one and with eight requests in flight, beside a cold memcpy of one transferred frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchColdCopy.h"
#include "bench/support/BenchHostRoad.h"
#include "platform/simboard/SimKernelDriver.h"
#include "platform/simboard/SimSdiVideo.h"

namespace {


constexpr const char* kSerial = "VS000900001";
constexpr int kWidth = 1920, kHeight = 1080;
// One transferred frame: YUV422_10Packed, four bytes a pixel.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// The HD-SDI board of the default set under another serial, with memory for sixteen frames, its input 0 on a 3G
// 1080p60 signal, opened once for the whole run.
class SdiRoad {
public:
    static SdiRoad& Instance() {
        static SdiRoad road;
        return road;
    }

    // `rgb`: the destination RGB888Packed (the chain converts every image), else the transfer format itself.
    void Configure(int inFlight, bool rgb) {
        if (inFlight == inFlight_ && rgb == rgb_) return;
        road_.Driver().Child("System/RequestCount").WriteInt(inFlight);
        road_.Driver()
            .Child("ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat")
            .WriteString(rgb ? "RGB888Packed" : "Auto");
        inFlight_ = inFlight;
        rgb_ = rgb;
    }
    int Single() const { return road_.Single(); }
    // Gives every read that waits without a frame its frame (never one more: a frame that finds no read is lost),
    // at the latest once the oldest request's read is issued, then waits for that request. The reads with a frame
    // are at most those stepped and not yet waited for, so the reads without one are at least the rest.
    int WaitFor() {
        for (;;) {
            const int64_t withoutFrame = int64_t(road_.Board().PendingReads()) - (stepped_ - waited_);
            if (withoutFrame > 0) {
                road_.Board().StepFrames(static_cast<uint32_t>(withoutFrame));
                stepped_ += withoutFrame;
            }
            if (stepped_ > waited_) break;
            std::this_thread::yield();
        }
        ++waited_;
        return road_.WaitFor();
    }
    int Unlock(int nr) const { return road_.Unlock(nr); }
    int Result(int nr) const { return road_.Result(nr); }
    // The request came back whole, in the format and size the row asks for.
    bool Delivered(int nr) const {
        return nr >= 0 && road_.Result(nr) == 0 &&
               road_.Request(nr, "Image/PixelFormat").ReadString() == (rgb_ ? "RGB888Packed" : "YUV422_10Packed") &&
               road_.Request(nr, "Image/Width").ReadInt() == kWidth && road_.Request(nr, "Image/Height").ReadInt() == kHeight;
    }
    bool Detected() const { return detected_; }

private:
    SdiRoad() {
        auto& sim = qxbench::THostRoad::FreshPlatform("qxsdibench");
        qxsim::SimBoardConfig config;
        for (size_t i = 0; i < sim.BoardCount(); ++i)
            if (sim.Board(i)->IsSdi()) config = sim.Board(i)->Config();
        config.identity.serial = kSerial;
        config.sharedMemorySize = static_cast<uint32_t>(16 * kFrameBytes);
        qxsim::SimSdiVideo video;
        video.standard = 43;  // 1920x1080_fps60_(progressive) over 3G-SDI
        video.format = qxsim::SimSdiFormat::Yuv10;
        config.sdiVideo[0] = video;
        road_.Open(config);
        road_.Board().SetSdiVideo(0, video);
        // The camera would send a frame every 16.7 ms: the board sends one whenever a read waits for it, so that the
        // road, not the camera, sets the pace.
        road_.Board().SetManualFrames(true);
        road_.Driver().Child("DeviceSpecificData/CameraInfoUpdatePeriod_msec").WriteInt(10);
        const qxhost::Component rateClass = road_.Driver().Child("ImagingSubsystem/Setting/Base/Connector/CameraOutputUsed");
        for (int i = 0; i < 500 && !detected_; ++i) {
            detected_ = rateClass.ReadInt() == 13;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    qxbench::THostRoad road_;
    int inFlight_ = 0;
    int64_t stepped_ = 0, waited_ = 0;
    bool rgb_ = false;
    bool detected_ = false;
};

// ImageRequestSingle -> ImageRequestWaitFor -> ImageRequestUnlock, `inFlight` requests kept queued; the chain's
// threads are the OpenMP runtime's default (every processor).
void BM_SdiRoad(benchmark::State& state) {
    const bool rgb = state.range(0) != 0;
    const int inFlight = static_cast<int>(state.range(1));
    SdiRoad& road = SdiRoad::Instance();
    if (!road.Detected()) {
        state.SkipWithError("the 3G standard was not detected");
        return;
    }
    road.Configure(inFlight, rgb);
    for (int i = 0; i < inFlight; ++i) road.Single();
    // One frame through before the timing, checked: buffers installed, pages touched, the row's format delivered.
    const int first = road.WaitFor();
    const bool delivered = road.Delivered(first);
    road.Unlock(first);
    road.Single();
    int failed = delivered ? 0 : 1;
    for (auto _ : state) {
        const int nr = road.WaitFor();
        if (nr < 0 || road.Result(nr) != 0) ++failed;
        if (nr >= 0) road.Unlock(nr);
        road.Single();
    }
    for (int i = 0; i < inFlight; ++i) {
        const int nr = road.WaitFor();
        if (nr >= 0) road.Unlock(nr);
    }
    if (failed != 0) state.SkipWithError((std::to_string(failed) + " request(s) failed or came in another form").c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A cold memcpy of one transferred frame: the copy the road is measured against.
void BM_Memcpy(benchmark::State& state) { qxbench::RunColdMemcpy(state, kFrameBytes); }

// With --benchmark_repetitions=N the rows add the fastest repetition's time (`_min`; of the fps counter it is the
// slowest rate).
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
// Rows BM_SdiRoad/<0 YUV422_10Packed, 1 RGB888Packed>/<requests in flight>.
BENCHMARK(BM_SdiRoad)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
