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
#include "platform/simboard/VantikorMuxPrograms.h"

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

// A transfer from an HD-SDI input: the whole frame of its standard, as the driver's block asks for it.
struct SdiMode {
    const char* name;
    double target;
    SimSdiVideo video;
    uint32_t port;       // the decoder's mode bits
    uint32_t program;    // multiplexer program
    uint32_t perColumn;  // samples per column of the block
    uint32_t bytes;      // per sample
    uint32_t samples;    // per line, in units of the standard's active words (2: two per 4:2:2 pixel)
    uint32_t samplesDiv = 1;
};

const std::vector<SdiMode>& SdiModes() {
    static const std::vector<SdiMode> modes = {
        {"SDI-YUV422-10/1080i", 0.25, {0x0C, SimSdiFormat::Yuv10}, 0, 5, 2, 2, 2},
        {"SDI-YUV422-8/1080p", 0.25, {0x0B, SimSdiFormat::Yuv10}, 0, 6, 2, 1, 2},
        {"SDI-luma-Mono8/1080p", 0.25, {0x0B, SimSdiFormat::Yuv10}, 0, 4, 1, 1, 1},
        {"SDI-Raw10-Bayer/3G-1080p", 0.25, {0x2B, SimSdiFormat::Raw10, SimColor::Bayer, kParityRG},
         sdidecoder::k3GMode, 4099, 4, 2, 2},
        {"SDI-Raw12-Bayer/raw-mode-1080p", 0.25, {0x0B, SimSdiFormat::Raw12, SimColor::Bayer, kParityGB},
         sdidecoder::kRawMode, 12, 2, 2, 1},
        {"SDI-Raw10-2Lines/1080p", 0.25, {0x0B, SimSdiFormat::Raw10TwoLines}, 0, 5, 2, 2, 2},
        {"SDI-RGB10/1080p", 0.25, {0x0B, SimSdiFormat::Rgb10}, 0, 4103, 3, 2, 2},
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

// The block of a whole frame of an SDI mode: its camera and format.
bool SdiFormat(const SdiMode& mode, SimCameraModel* cam, SimImageFormat* format, uint32_t* bytes) {
    using namespace vantikor;
    const SimSdiGeometry g = mode.video.Geometry();
    const uint32_t fields = g.interlaced ? 2 : 1;
    const uint32_t samples = g.activeWords * mode.samples / mode.samplesDiv / mode.perColumn * mode.perColumn;
    const uint32_t pitch = samples * mode.bytes;
    SimParams p;
    auto add = [&](uint32_t tag, uint32_t value) {
        p.entries.emplace_back(tag, value);
        p.first.emplace(tag, value);
    };
    add(XStart, 0);
    add(XEnd, samples / mode.perColumn);
    add(YStart, 0);
    add(YEnd, g.activeLines / fields);
    add(Attribute1, fields == 2 ? 1 : 0);
    add(LinePitch, pitch);
    const bool isLong = mode.program >= qx::kMultiplexerLongBase;
    const qx::MultiplexerPair* pairs = isLong ? qx::kMultiplexerLongEntries[mode.program - qx::kMultiplexerLongBase]
                                              : qx::kMultiplexerShortEntries[mode.program];
    for (uint32_t i = 0; i < (isLong ? qx::kMultiplexerLongPairs : qx::kMultiplexerShortPairs); ++i) {
        add(MuxWord, pairs[i].control);
        add(MuxWord, pairs[i].count);
    }
    *bytes = pitch * (g.activeLines / fields * fields);
    *cam = SimSdiCameraModel(mode.video);
    return SimDecodeSdiImageFormat(p, {mode.video, mode.port}, *bytes, format) && !format->sdiWords.on;
}

void Record(benchmark::State& state, const std::string& key, double Rates::*which, size_t bytes,
            std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0)
        Results()[key].*which = double(state.iterations()) * double(bytes) / seconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void WriteFrames(benchmark::State& state, const Mode* mode, const SdiMode* sdi, uint32_t width, uint32_t height,
                 std::string key) {
    SimCameraModel cam;
    SimImageFormat format;
    uint32_t bytes = 0;
    if (!(mode != nullptr ? Format(*mode, width, height, &cam, &format, &bytes)
                          : SdiFormat(*sdi, &cam, &format, &bytes))) {
        state.SkipWithError("the block names no image the camera describes");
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
            benchmark::RegisterBenchmark(("BM_WriteFrame/" + key).c_str(), WriteFrames, &mode, nullptr, width, height,
                                         key)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_MemcpyFrame/" + key).c_str(), CopyFrames, size_t(bytes), key)
                ->Unit(benchmark::kMillisecond);
        }
    // The HD-SDI inputs' transfers: the whole frame of each mode's standard.
    for (const SdiMode& mode : SdiModes()) {
        SimCameraModel cam;
        SimImageFormat format;
        uint32_t bytes = 0;
        SdiFormat(mode, &cam, &format, &bytes);
        const SimSdiGeometry g = mode.video.Geometry();
        const std::string key = std::string(mode.name) + "/" + std::to_string(g.activeWords) + "x" +
                                std::to_string(g.activeLines);
        order.push_back(key);
        Results()[key].target = mode.target;
        benchmark::RegisterBenchmark(("BM_WriteFrame/" + key).c_str(), WriteFrames, nullptr, &mode, g.activeWords,
                                     g.activeLines, key)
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
