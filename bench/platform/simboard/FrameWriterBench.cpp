// How fast the simulated board lays frames into request buffers, per camera mode, beside a cold memcpy of the
// same bytes in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/simboard/SimImage.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace {

using namespace qxsim;
using namespace vantikor::param;

// Every call starts cold: the calls rotate over enough buffers that together they exceed the last-level cache.
constexpr size_t kColdBytes = size_t(96) << 20;

// A camera mode: the camera, the parameter block for a width × height image, the buffer bytes per pixel, and the
// target (the least fraction of the cold memcpy rate the writer must reach).
struct Mode {
    const char* name;
    double target;
    std::function<void(SimCameraModel&)> camera;
    bool sdi = false;
    double bytesPerPixel = 1;
    bool interlaced = false;
};

const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = {
        {"Mono8", 0.5, [](SimCameraModel&) {}},
        {"Mono8/hash", 0.5, [](SimCameraModel& c) { c.pattern = kPatternHash; }},
        {"Mono12/16-bit", 0.5, [](SimCameraModel& c) { c.bitsPerPixel = 12; }, false, 2},
        {"Mono12/to-8-bit", 0.5, [](SimCameraModel& c) { c.bitsPerPixel = 12; }, false, 1},
        {"Mono12/packed", 0.5, [](SimCameraModel& c) { c.bitsPerPixel = 12; }, false, 1.5},
        {"Mono8/8X", 0.25, [](SimCameraModel& c) { c.tapsX = kTaps8X; c.pixelsPerClock = 8; }},
        {"Mono8/1X-2YE", 0.25, [](SimCameraModel& c) { c.tapsY = kTaps2YE; c.pixelsPerClock = 2; }},
        {"Bayer8/2XE", 0.25,
         [](SimCameraModel& c) { c.color = SimColor::Bayer; c.tapsX = kTaps2XE; c.pixelsPerClock = 2; }},
        {"Bayer8/hash", 0.25, [](SimCameraModel& c) { c.color = SimColor::Bayer; c.pattern = kPatternHash; }},
        {"RGB24", 0.25, [](SimCameraModel& c) { c.color = SimColor::RGB; c.bitsPerPixel = 24; }, false, 3},
        {"RGB24/RGBx", 0.25, [](SimCameraModel& c) { c.color = SimColor::RGB; c.bitsPerPixel = 24; }, false, 4},
        {"RGB36", 0.25, [](SimCameraModel& c) { c.color = SimColor::RGB; c.bitsPerPixel = 36; }, false, 6},
        {"YUV422-8/CameraLink", 0.25, [](SimCameraModel& c) { c.color = SimColor::YUV422; }, false, 2},
        {"YUV422-10/SDI-interlaced", 0.25,
         [](SimCameraModel& c) { c.color = SimColor::YUV422; c.bitsPerPixel = 10; c.pixelsPerClock = 2; }, true, 4,
         true},
    };
    return modes;
}

// Buffers of one size, written once so that no page fault lands in the timing; kept for the whole run.
std::vector<std::unique_ptr<uint8_t[]>>& Pool(size_t bytes, int which) {
    static std::map<std::pair<size_t, int>, std::vector<std::unique_ptr<uint8_t[]>>> pools;
    auto& pool = pools[{bytes, which}];
    if (pool.empty()) {
        const size_t count = std::max<size_t>(2, kColdBytes / bytes + 1);
        for (size_t i = 0; i < count; ++i) {
            pool.push_back(std::make_unique<uint8_t[]>(bytes));
            std::memset(pool.back().get(), int(i), bytes);
        }
    }
    return pool;
}

struct Rates {
    double ours = 0, memcpy = 0, target = 0;
};
std::map<std::string, Rates>& Results() {
    static std::map<std::string, Rates> results;
    return results;
}

bool Format(const Mode& mode, uint32_t width, uint32_t height, SimCameraModel* cam, SimImageFormat* format,
            uint32_t* bytes) {
    *cam = SimCameraModel{};
    cam->width = width;
    cam->height = height;
    mode.camera(*cam);
    SimParams p;
    auto add = [&](uint32_t tag, uint32_t value) {
        p.entries.emplace_back(tag, value);
        p.first.emplace(tag, value);
    };
    const bool twoLines = cam->tapsY != kTaps1Y;
    const uint32_t fields = mode.interlaced ? 2 : 1;
    add(XStart, 0);
    add(YStart, 0);
    add(XEnd, mode.sdi ? width : (twoLines ? 2 * width : width) / cam->pixelsPerClock);
    add(YEnd, twoLines ? height / 2 : height / fields);
    add(LinePitch, uint32_t(width * mode.bytesPerPixel));
    add(Attribute1, mode.interlaced ? 1 : 0);
    *bytes = uint32_t(double(width) * height * mode.bytesPerPixel + 0.5);
    return SimDecodeImageFormat(p, *cam, mode.sdi, *bytes, format);
}

void Record(benchmark::State& state, const std::string& key, double Rates::*which, size_t bytes,
            std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0)
        Results()[key].*which = double(state.iterations()) * double(bytes) / seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void WriteFrames(benchmark::State& state, const Mode& mode, uint32_t width, uint32_t height, std::string key) {
    SimCameraModel cam;
    SimImageFormat format;
    uint32_t bytes = 0;
    if (!Format(mode, width, height, &cam, &format, &bytes)) {
        state.SkipWithError("the block names no image");
        return;
    }
    auto& pool = Pool(bytes, 0);
    size_t next = 0;
    uint32_t frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimWriteImage(cam, format, frame++, pool[next].get(), bytes));
        next = next + 1 == pool.size() ? 0 : next + 1;
    }
    Record(state, key, &Rates::ours, bytes, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

void CopyFrames(benchmark::State& state, size_t bytes, std::string key) {
    auto& to = Pool(bytes, 0);
    auto& from = Pool(bytes, 1);
    size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to[next].get(), from[from.size() - 1 - next].get(), bytes);
        benchmark::ClobberMemory();
        next = next + 1 == to.size() ? 0 : next + 1;
    }
    Record(state, key, &Rates::memcpy, bytes, std::chrono::steady_clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{336, 112}, {1920, 1080}, {4096, 3072}};
    std::vector<std::string> order;
    for (const Mode& mode : Modes())
        for (auto [width, height] : sizes) {
            const std::string key = std::string(mode.name) + "/" + std::to_string(width) + "x" +
                                    std::to_string(height);
            SimCameraModel cam;
            SimImageFormat format;
            uint32_t bytes = 0;
            Format(mode, width, height, &cam, &format, &bytes);
            order.push_back(key);
            Results()[key].target = mode.target;
            benchmark::RegisterBenchmark(("BM_WriteFrame/" + key).c_str(), WriteFrames, mode, width, height, key)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_MemcpyFrame/" + key).c_str(), CopyFrames, size_t(bytes), key)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The summary: each mode's write rate beside the cold memcpy of the same bytes, and the target it must reach.
    std::printf("\n%-42s %12s %12s %8s %8s\n", "camera mode / frame", "ours GB/s", "memcpy GB/s", "ratio", "target");
    const auto& results = Results();
    for (const std::string& key : order) {
        auto it = results.find(key);
        if (it == results.end() || it->second.ours == 0 || it->second.memcpy == 0)
            continue;
        const double target = it->second.target;
        const double ratio = it->second.ours / it->second.memcpy;
        std::printf("%-42s %12.2f %12.2f %8.2f %8.2f%s\n", key.c_str(), it->second.ours / 1e9,
                    it->second.memcpy / 1e9, ratio, target, ratio < target ? "  below target" : "");
    }
    benchmark::Shutdown();
    return 0;
}
