// The capture road from the application's side: ImageRequestSingle to ImageRequestUnlock through the driver
// library and the simulated board (no frame period to speak of), Mono8 at 1920x1080 and 4096x3072, with one and
// with eight requests in flight, beside a cold memcpy of the same bytes and the board's own frame writing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchColdCopy.h"
#include "bench/support/BenchHostRoad.h"
#include "platform/host/DriverHost.h"
#include "platform/simboard/SimBoardStore.h"
#include "platform/simboard/SimImage.h"
#include "platform/simboard/SimKernelDriver.h"

namespace {

using qxhost::Component;

constexpr const char* kSerial = "VB000900001";
// Every board write starts cold, as every memcpy: the calls rotate over more buffers than the last-level cache holds.
using qxbench::kColdBytes;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The process's page faults that needed no I/O (memory touched for the first time, among them).
double ProcessMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

qxsim::SimCameraModel Camera(int width, int height, bool bayer = false) {
    qxsim::SimCameraModel camera;
    if (bayer) {
        camera.color = qxsim::SimColor::Bayer;
        camera.bayerParity = qxsim::kParityRG;
    }
    camera.width = static_cast<uint32_t>(width);
    camera.height = static_cast<uint32_t>(height);
    camera.framePeriodUs = 100;  // the shortest the board serves: the road, not the camera, sets the pace
    return camera;
}

// One board of its own with memory for eight of the largest frames, opened once for the whole run.
class Road {
public:
    static Road& Instance() {
        static Road road;
        return road;
    }

    // `bayer`: a Bayer camera converted to BGR888Packed in the chain (the colour road), with the colour twist on
    // when `twist`.
    void Configure(int width, int height, int inFlight, bool bayer = false, bool twist = false) {
        if (width == width_ && height == height_ && inFlight == inFlight_ && bayer == bayer_ && twist == twist_) return;
        driver_.Child("System/RequestCount").WriteInt(inFlight);
        board_->SetCamera(0, Camera(width, height, bayer));
        const Component d = driver_.Child("CameraDescriptions/CameraLink_Generic");
        d.Child("Format").WriteString(bayer ? "Bayer" : "Mono");
        if (bayer) d.Child("BayerParity").WriteInt(qxsim::kParityRG);
        const Component setting = driver_.Child("ImagingSubsystem/Setting/Base");
        setting.Child("ImageProcessing/ColorProcessing").WriteString(bayer ? "ColorBayer" : "Auto");
        setting.Child("ImageDestination/PixelFormat").WriteString(bayer ? "BGR888Packed" : "Auto");
        const Component twistList = setting.Child("ImageProcessing/ColorTwist");
        twistList.Child("ColorTwistEnable").WriteString(bayer && twist ? "On" : "Off");
        // A colour correction with offsets: the twist does its whole work (the identity leaves the pixels as
        // they are, and the kernels skip it).
        const double rows[3][4] = {{1.27, -0.23, -0.04, 1.25}, {-0.12, 1.21, -0.09, -2.5}, {-0.06, -0.12, 1.18, 4.0}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) twistList.Child("ColorTwistRow" + std::to_string(r)).WriteDouble(rows[r][k], k);
        bayer_ = bayer;
        twist_ = twist;
        d.Child("ActiveVideoAoi/W").WriteInt(width);
        d.Child("ActiveVideoAoi/H").WriteInt(height);
        width_ = width;
        height_ = height;
        inFlight_ = inFlight;
    }
    int Single() const { return road_.Single(); }
    int WaitFor() const { return road_.WaitFor(); }
    int Unlock(int nr) const { return road_.Unlock(nr); }
    int Result(int nr) const { return road_.Result(nr); }
    double Statistic(const char* name) const { return driver_.Child(std::string("Statistics/") + name).ReadDouble(); }
    void ResetStatistics() const { driver_.Child("Statistics/ResetStatistics@i").Call(); }

private:
    Road() {
        auto& sim = qxbench::THostRoad::FreshPlatform("qxroadbench");
        qxsim::SimBoardConfig config = sim.Board(1)->Config();  // the CLb of the default set
        config.identity.serial = kSerial;
        config.sharedMemorySize = 8u * 4096u * 3072u + (16u << 20);
        config.camera[0] = config.camera[1] = Camera(1920, 1080);
        road_.Open(config);
        board_ = &road_.Board();
        driver_ = road_.Driver();
    }

    qxbench::THostRoad road_;
    qxsim::SimBoard* board_ = nullptr;
    Component driver_{QXP_INVALID_HANDLE};
    int width_ = 0, height_ = 0, inFlight_ = 0;
    bool bayer_ = false, twist_ = false;
};

struct Figures {
    double cpuPerFrame_ms = 0, faultsPerFrame = 0, capture_ms = 0, chain_ms = 0, queue_ms = 0, convert_ms = 0;
};
std::map<std::string, Figures>& Table() {
    static std::map<std::string, Figures> table;
    return table;
}
std::string Key(int width, int height, int inFlight) {
    return std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(inFlight) + " in flight";
}

// ImageRequestSingle -> ImageRequestWaitFor -> ImageRequestUnlock, `inFlight` requests kept queued.
void BM_Road(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int inFlight = static_cast<int>(state.range(2));
    // 0: Mono8; 1: the colour road with the colour twist; 2: the colour road without it.
    const bool bayer = state.range(3) != 0, twist = state.range(3) == 1;
    Road& road = Road::Instance();
    road.Configure(width, height, inFlight, bayer, twist);
    for (int i = 0; i < inFlight; ++i) road.Single();
    // One frame through before the timing: buffers installed, pages touched.
    road.Unlock(road.WaitFor());
    road.Single();
    road.ResetStatistics();
    int failed = 0;
    const double cpu0 = ProcessCpuSeconds();
    const double faults0 = ProcessMinorFaults();
    // The times the statistics publish are those of the last request; the means over the run are taken here.
    Figures sum;
    for (auto _ : state) {
        const int nr = road.WaitFor();
        if (nr < 0 || road.Result(nr) != 0) ++failed;
        sum.capture_ms += road.Statistic("CaptureTime_s");
        sum.chain_ms += road.Statistic("ImageProcTime_s");
        sum.queue_ms += road.Statistic("QueueTime_s");
        sum.convert_ms += road.Statistic("FormatConvertTime_s");
        if (nr >= 0) road.Unlock(nr);
        road.Single();
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double faults = ProcessMinorFaults() - faults0;
    for (int i = 0; i < inFlight; ++i) {
        const int nr = road.WaitFor();
        if (nr >= 0) road.Unlock(nr);
    }
    if (failed != 0) state.SkipWithError((std::to_string(failed) + " request(s) failed").c_str());
    const double frames = static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(width) * height;
    state.SetBytesProcessed(static_cast<int64_t>(frames * bytes));
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms/frame"] = 1e3 * cpu / frames;
    state.counters["faults/frame"] = faults / frames;
    Figures& f = Table()[(bayer ? (twist ? "Bayer8 twist " : "Bayer8 ") : "") + Key(width, height, inFlight)];
    f.cpuPerFrame_ms = 1e3 * cpu / frames;
    f.faultsPerFrame = faults / frames;
    f.capture_ms = 1e3 * sum.capture_ms / frames;
    f.chain_ms = 1e3 * sum.chain_ms / frames;
    f.queue_ms = 1e3 * sum.queue_ms / frames;
    f.convert_ms = 1e3 * sum.convert_ms / frames;
}

// A cold memcpy of one frame's bytes: the copy the road is measured against.
void BM_Memcpy(benchmark::State& state) {
    qxbench::RunColdMemcpy(state, static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)));
}

// The board's frame writer alone on cold buffers: what the simulated board costs the road (it runs in the board's
// own thread).
void BM_BoardWrite(benchmark::State& state) {
    const qxsim::SimCameraModel camera = Camera(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    qxsim::SimImageFormat format;
    format.width = camera.width;
    format.height = camera.height;
    format.linePitch = camera.width;
    const size_t bytes = format.ImageBytes();
    const size_t count = std::max<size_t>(2, kColdBytes / bytes + 1);
    std::vector<std::vector<uint8_t>> buffers(count, std::vector<uint8_t>(bytes, 3));
    size_t i = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        qxsim::SimWriteImage(camera, format, frame++, buffers[i].data(), static_cast<uint32_t>(bytes));
        benchmark::ClobberMemory();
        i = (i + 1) % count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b, bool withInFlight) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{4096, 3072}}) {
        if (withInFlight) {
            b->Args({w, h, 1, 0});
            b->Args({w, h, 8, 0});
        } else {
            b->Args({w, h});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });
BENCHMARK(BM_BoardWrite)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });
BENCHMARK(BM_Road)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); });
// The colour road: the Bayer8 1920x1080 camera converted (ColorBayer), twisted (a colour correction) and delivered
// as BGR888Packed, eight in flight; then the same without the colour twist, which parts the steps' times.
BENCHMARK(BM_Road)->Args({1920, 1080, 8, 1})->Args({1920, 1080, 8, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints, after the runs, the road's rate against memcpy's and where a frame's time goes.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const auto fps = run.counters.find("fps");
            if (fps == run.counters.end()) continue;
            rates_[name] = fps->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %9s %10s %6s %7s | %8s %10s %8s %9s %9s %7s %7s\n", "Mono8 road", "road fps",
                    "memcpy fps", "ratio", "target", "board ms", "capture ms", "chain ms", "copy ms", "queue ms",
                    "cpu ms", "faults");
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{4096, 3072}}) {
            const std::string size = std::to_string(w) + "/" + std::to_string(h);
            const double memcpyFps = Rate("BM_Memcpy/" + size);
            const double boardFps = Rate("BM_BoardWrite/" + size);
            for (int inFlight : {1, 8}) {
                const double road = Rate("BM_Road/" + size + "/" + std::to_string(inFlight) + "/0");
                const Figures& f = Table()[Key(w, h, inFlight)];
                std::printf("%-24s %9.1f %10.1f %6.2f %7s | %8.3f %10.3f %8.3f %9.3f %9.3f %7.3f %7.0f\n",
                            Key(w, h, inFlight).c_str(), road, memcpyFps, memcpyFps > 0 ? road / memcpyFps : 0.0,
                            w == 4096 ? ">= 0.50" : "-", boardFps > 0 ? 1e3 / boardFps : 0.0, f.capture_ms, f.chain_ms,
                            memcpyFps > 0 ? 1e3 / memcpyFps : 0.0, f.queue_ms, f.cpuPerFrame_ms, f.faultsPerFrame);
            }
        }
        std::printf(
            "board ms: the simulated board writing one frame (its own thread); capture ms: a read's issue to its\n"
            "collection (the kernel wait, the board's writing and the frames queued before it included); chain ms: the\n"
            "processing chain; copy ms: the tail's copy out of board memory, the cold memcpy of the same bytes; queue\n"
            "ms: waiting for the worker; cpu ms: the whole process's CPU time per frame (the board's thread included);\n"
            "faults: the process's minor page faults per frame (memory touched for the first time).\n");
        // The steps' times per frame: the image processing time runs from the first step to the end of the format
        // conversion; the road without the colour twist leaves the Bayer conversion before the conversion, and the
        // twist is what the road with it adds on top.
        const std::string key = Key(1920, 1080, 8);
        const Figures& on = Table()["Bayer8 twist " + key];
        const Figures& off = Table()["Bayer8 " + key];
        const double bayer_ms = off.chain_ms - off.convert_ms;
        const double twist_ms = (on.chain_ms - on.convert_ms) - bayer_ms;
        std::printf("\n%-40s %9s %7s | %10s %9s %9s %10s %9s %7s\n", "Bayer8 colour road", "road fps", "target",
                    "capture ms", "bayer ms", "twist ms", "convert ms", "queue ms", "cpu ms");
        const auto row = [&](const std::string& name, const Figures& f, double fps, bool twist) {
            char twistText[16] = "-";
            if (twist) std::snprintf(twistText, sizeof twistText, "%.3f", twist_ms);
            std::printf("%-40s %9.1f %7s | %10.3f %9.3f %9s %10.3f %9.3f %7.3f\n", name.c_str(), fps, ">= 500",
                        f.capture_ms, bayer_ms, twistText, f.convert_ms, f.queue_ms, f.cpuPerFrame_ms);
        };
        row("Bayer8 " + key + ", twist", on, Rate("BM_Road/1920/1080/8/1"), true);
        row("Bayer8 " + key + ", no twist", off, Rate("BM_Road/1920/1080/8/2"), false);
        const std::pair<const char*, double> steps[] = {
            {"Bayer conversion", bayer_ms}, {"colour twist", twist_ms}, {"format conversion", on.convert_ms}};
        const auto slowest = std::max_element(std::begin(steps), std::end(steps),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        std::printf("the slowest step: %s (%.3f ms per frame)\n", slowest->first, slowest->second);
        std::printf("the steps' time per frame: bayer ms, the Bayer conversion into RGB888Packed (three-byte pixels:\n"
                    "no step behind it reads a fourth byte; the image processing time of the road without the twist, its\n"
                    "conversion taken off); twist ms, the colour twist (what the twist adds to that time); convert ms, the\n"
                    "last step's exchange of red and blue in place into BGR888Packed. The chain runs one image at a time,\n"
                    "so the sum of the steps bounds the rate.\n");
    }

private:
    double Rate(const std::string& prefix) const {
        for (const auto& [name, rate] : rates_)
            if (name.rfind(prefix, 0) == 0) return rate;
        return 0;
    }
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
