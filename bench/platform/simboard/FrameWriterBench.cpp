// How fast the simulated board lays frames into request buffers, by camera kind and frame size.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/simboard/SimImage.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace {

using namespace qxsim;

// Camera kinds: 0 mono 8 bit in pixel order, 1 mono 8 bit 8X taps, 2 mono 12 bit to 16-bit samples,
// 3 Bayer 8 bit 2XE, 4 RGB 24 bit, 5 YUV 4:2:2 10 bit (HD-SDI block).
void BM_WriteFrame(benchmark::State& state) {
    const auto kind = static_cast<int>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1)), height = static_cast<uint32_t>(state.range(2));
    SimCameraModel cam;
    uint32_t bytesPerPixel = 1;
    switch (kind) {
    case 1: cam.tapsX = kTaps8X; cam.pixelsPerClock = 8; break;
    case 2: cam.bitsPerPixel = 12; bytesPerPixel = 2; break;
    case 3: cam.color = SimColor::Bayer; cam.tapsX = kTaps2XE; cam.pixelsPerClock = 2; break;
    case 4: cam.color = SimColor::RGB; cam.bitsPerPixel = 24; bytesPerPixel = 3; break;
    case 5: cam.color = SimColor::YUV422; cam.bitsPerPixel = 10; bytesPerPixel = 4; break;
    default: break;
    }
    SimParams p;
    auto add = [&](uint32_t tag, uint32_t value) {
        p.entries.emplace_back(tag, value);
        p.first.emplace(tag, value);
    };
    using namespace vantikor::param;
    add(XStart, 0);
    add(YStart, 0);
    add(XEnd, kind == 5 ? width : width / cam.pixelsPerClock);
    add(YEnd, height);
    add(LinePitch, width * bytesPerPixel);
    std::vector<uint8_t> buffer(size_t(width) * height * bytesPerPixel);
    SimImageFormat format;
    if (!SimDecodeImageFormat(p, cam, kind == 5, uint32_t(buffer.size()), &format)) {
        state.SkipWithError("the block names no image");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SimWriteImage(cam, format, frame++, buffer.data(), uint32_t(buffer.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < 6; ++kind) {
        b->Args({kind, 336, 111});
        b->Args({kind, 1920, 1080});
        b->Args({kind, 4096, 3072});
    }
}

BENCHMARK(BM_WriteFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
