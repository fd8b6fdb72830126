// The stripe rule, the module-wide processor count and the pool walk of ForEachImageStripe.
#include "platform/imgprim/ImageStripes.h"

#include "platform/imgprim/StripePool.h"

#include <omp.h>

#include <atomic>

namespace qx {

namespace {
constexpr std::int64_t kPixelsPerStripe = 0x8000;
constexpr std::int32_t kMaxStripes = 32;

// 0 until first use; every thread that finds it 0 stores the same runtime value.
std::atomic<std::int32_t> g_processorCount{0};

// The walk of the stripe the thread runs now ({1, 1} outside one).
thread_local StripeWalkShare t_walk{1, 1};

// A pool walk's work with the walk's share, which every stripe sees through CurrentStripeWalk (a stripe's own
// walks see theirs, and the outer one's comes back after them).
struct TSharedWork {
    StripeFn fn;
    void* work;
    StripeWalkShare share;
};
int RunSharedStripe(void* shared, std::int32_t firstLine, std::int32_t lines) {
    const auto& w = *static_cast<const TSharedWork*>(shared);
    const StripeWalkShare outer = t_walk;
    t_walk = w.share;
    const int status = w.fn(w.work, firstLine, lines);
    t_walk = outer;
    return status;
}
}  // namespace

ImageStripeInfo CalculateImageStripes(std::int32_t processorCount, std::int32_t width, std::int32_t height) {
    const std::int64_t t = processorCount < 1 ? 1 : processorCount;
    const std::int32_t h = height < 0 ? 0 : height;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * h;
    if (t == 1 || pixels < kPixelsPerStripe) return {1, h, h};
    const std::int64_t chunks = (pixels + kPixelsPerStripe - 1) / kPixelsPerStripe;
    std::int64_t s = ((chunks + t - 1) / t) * t;
    if (s > kMaxStripes) s = kMaxStripes;
    else if (s < 1) s = 1;
    const std::int32_t stripes = static_cast<std::int32_t>(s);
    std::int32_t lines = static_cast<std::int32_t>((static_cast<std::int64_t>(h) + stripes - 1) / stripes);
    while (static_cast<std::int64_t>(stripes - 1) * lines > h) --lines;
    return {stripes, lines, h - (stripes - 1) * lines};
}

std::int32_t ModuleProcessorCount() {
    std::int32_t n = g_processorCount.load(std::memory_order_relaxed);
    if (n < 1) {
        n = omp_get_num_procs();
        if (n < 1) n = 1;
        g_processorCount.store(n, std::memory_order_relaxed);
    }
    return n;
}

int WalkStripesInPool(const ImageStripeInfo& info, StripeFn fn, void* work) {
    const int threads = omp_get_max_threads();
    if (threads <= 1 || info.stripeCount <= 1) return StripePool::Instance().Walk(info, threads, fn, work);
    TSharedWork shared{fn, work, {threads < info.stripeCount ? threads : info.stripeCount, info.stripeCount}};
    return StripePool::Instance().Walk(info, threads, &RunSharedStripe, &shared);
}

StripeWalkShare CurrentStripeWalk() {
    return t_walk;
}

void SetModuleProcessorCountForTesting(std::int32_t processorCount) {
    g_processorCount.store(processorCount < 1 ? 0 : processorCount, std::memory_order_relaxed);
}

}  // namespace qx
