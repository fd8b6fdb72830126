// The stripe rule: worked values, the clamps, and the stripe walk covering every line exactly once, through
// ForEachImageStripe, on the module's pool with a team of four and on plain threads; a walk that ends while
// the pool's helpers are held elsewhere.
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/StripePool.h"
#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/CaseName.h"

namespace qx {
namespace {

using ip::u8;

struct StripeCase {
    int procs, width, height, count, lines, last;
};

class StripeRule : public testing::TestWithParam<StripeCase> {};

// Catches drift from the documented table (rounding of chunks, the multiple of the processor count, the
// clamp to 32, the shrinking of lines per stripe) and overflow of the pixel product.
TEST_P(StripeRule, GivesTheDocumentedStripes) {
    const StripeCase c = GetParam();
    const ImageStripeInfo s = CalculateImageStripes(c.procs, c.width, c.height);
    EXPECT_EQ(s.stripeCount, c.count);
    EXPECT_EQ(s.linesPerStripe, c.lines);
    EXPECT_EQ(s.linesOfLastStripe, c.last);
    EXPECT_EQ(static_cast<long long>(s.stripeCount - 1) * s.linesPerStripe + s.linesOfLastStripe, c.height < 0 ? 0 : c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, StripeRule,
                         testing::Values(StripeCase{1, 4096, 4096, 1, 4096, 4096}, StripeCase{8, 100, 327, 1, 327, 327},
                                         StripeCase{8, 100, 328, 8, 41, 41}, StripeCase{2, 640, 480, 10, 48, 48},
                                         StripeCase{3, 640, 480, 12, 40, 40}, StripeCase{4, 1280, 1024, 32, 32, 32},
                                         StripeCase{6, 4000, 10, 6, 2, 0}, StripeCase{8, 8000, 5, 8, 0, 5},
                                         StripeCase{4, 0x7FFF, 1, 1, 1, 1}, StripeCase{4, 0x8000, 1, 4, 0, 1},
                                         StripeCase{32, 8192, 40, 32, 1, 9},
                                         // 65536 x 65536 wraps a 32-bit product to 0; 64 bits give 32 stripes.
                                         StripeCase{2, 65536, 65536, 32, 2048, 2048},
                                         // no processors reported: one processor; no lines: one empty stripe.
                                         StripeCase{0, 4096, 4096, 1, 4096, 4096}, StripeCase{4, 100, 0, 1, 0, 0},
                                         StripeCase{4, 100, -3, 1, 0, 0}),
    [](const auto& i) { const auto& c = i.param; return ::qx::test::CaseName("p" + std::to_string(c.procs) + " " + std::to_string(c.width) + "x" + std::to_string(c.height)); });

// A walk driven by `threads` plain threads instead of the module's pool.
int WalkOnThreads(const ImageStripeInfo& info, int threads, const std::function<int(int, int)>& work) {
    StripeWalk walk(info);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&] { walk.Run(work); });
    for (auto& t : pool) t.join();
    return walk.Result();
}

int CallWork(void* work, std::int32_t firstLine, std::int32_t lines) {
    return (*static_cast<const std::function<int(int, int)>*>(work))(firstLine, lines);
}
void* WorkOf(const std::function<int(int, int)>& work) {
    return const_cast<std::function<int(int, int)>*>(&work);
}

using Walker = std::function<int(const ImageStripeInfo&, const std::function<int(int, int)>&)>;
struct WalkerCase {
    std::string name;
    Walker walk;
};
const WalkerCase kWalkers[] = {
    {"ForEachImageStripe", [](const ImageStripeInfo& info, const std::function<int(int, int)>& work) { return ForEachImageStripe(info, work); }},
    {"PoolTeamOfFour", [](const ImageStripeInfo& info, const std::function<int(int, int)>& work) {
         return StripePool::Instance().Walk(info, 4, CallWork, WorkOf(work));
     }},
    {"FourPlainThreads", [](const ImageStripeInfo& info, const std::function<int(int, int)>& work) { return WalkOnThreads(info, 4, work); }},
};

void PrintTo(const WalkerCase& c, std::ostream* os) {
    *os << c.name;
}

class StripeWalkTest : public testing::TestWithParam<WalkerCase> {};

// Catches stripes that overlap, skip lines or hand an empty stripe to the work, and a failure report
// that depends on which thread failed first or in which order the stripes ran.
TEST_P(StripeWalkTest, CoversEveryLineOnceAndReportsTheLowestFailingStripe) {
    for (const ImageStripeInfo info : {CalculateImageStripes(8, 8000, 5), CalculateImageStripes(6, 4000, 10),
                                       CalculateImageStripes(4, 1280, 1024), CalculateImageStripes(1, 640, 480)}) {
        const int h = (info.stripeCount - 1) * info.linesPerStripe + info.linesOfLastStripe;
        std::vector<std::atomic<int>> seen(h);
        std::atomic<int> empty{0};
        const int status = GetParam().walk(info, [&](int first, int lines) {
            if (lines <= 0) empty++;
            for (int y = first; y < first + lines; ++y) seen[y]++;
            return first >= h / 2 ? -6 - first : 0;
        });
        EXPECT_EQ(empty.load(), 0);
        for (int y = 0; y < h; ++y) EXPECT_EQ(seen[y].load(), 1) << "line " << y;
        int lowest = 0;
        for (int s = info.stripeCount - 1; s >= 0; --s)
            if (StripeLines(info, s) > 0 && StripeFirstLine(info, s) >= h / 2) lowest = -6 - StripeFirstLine(info, s);
        EXPECT_EQ(status, lowest);
    }
}

// Catches primitives that write outside their stripe or share state between calls: the striped result
// on several threads equals one call over the whole region (under ThreadSanitizer, plain threads make any
// such write a reported race).
TEST_P(StripeWalkTest, StripedPrimitivesGiveTheWholeRegionsBytes) {
    constexpr int kW = 203, kH = 161, kDw = 150, kDh = 223;
    std::mt19937 rng(7);
    std::vector<u8> src(static_cast<std::size_t>(kW) * kH * 4);
    for (auto& b : src) b = static_cast<u8>(rng());
    int bytes = 0;
    ASSERT_EQ(ip::ResizeGetBufSize({0, 0, kW, kH}, {0, 0, kDw, kDh}, 4, ip::InterCubic, &bytes), 0);
    // Linear and cubic resizes of four-byte pixels over destination lines, and an in-place mirror.
    const std::function<int(u8*, int, int)> cases[] = {
        [&](u8* dst, int y0, int n) {
            std::vector<u8> work(static_cast<std::size_t>(bytes));
            return ip::ResizeSqrPixel_8u_C4R(src.data(), {kW, kH}, 4 * kW, {0, 0, kW, kH}, dst, 4 * kDw, {0, y0, kDw, n}, double(kDw) / kW,
                                             double(kDh) / kH, 0, 0, ip::InterLinear, work.data());
        },
        [&](u8* dst, int y0, int n) {
            std::vector<u8> work(static_cast<std::size_t>(bytes));
            return ip::ResizeSqrPixel_8u_C4R(src.data(), {kW, kH}, 4 * kW, {0, 0, kW, kH}, dst, 4 * kDw, {0, y0, kDw, n}, double(kDw) / kW,
                                             double(kDh) / kH, 0, 0, ip::InterCubic, work.data());
        },
        [&](u8* dst, int y0, int n) { return ip::Mirror_8u_C4IR(dst + static_cast<std::size_t>(4 * kDw) * y0, 4 * kDw, {kDw, n}, ip::AxisVertical); },
    };
    std::vector<u8> start(static_cast<std::size_t>(4 * kDw) * kDh);
    for (auto& b : start) b = static_cast<u8>(rng());
    for (const auto& run : cases) {
        std::vector<u8> whole = start, striped = start;
        ASSERT_EQ(run(whole.data(), 0, kDh), 0);
        const ImageStripeInfo info = CalculateImageStripes(4, kDw, kDh);
        ASSERT_GT(info.stripeCount, 1);
        EXPECT_EQ(GetParam().walk(info, [&](int y0, int n) { return run(striped.data(), y0, n); }), 0);
        EXPECT_EQ(whole, striped);
    }
}

INSTANTIATE_TEST_SUITE_P(Walkers, StripeWalkTest, testing::ValuesIn(kWalkers),
                         [](const testing::TestParamInfo<WalkerCase>& i) { return i.param.name; });

// Catches a walk that waits for helpers instead of stripes (as a team's join does): while another walk
// holds every helper of the pool, a walk runs all its stripes on the calling thread and returns.
TEST(StripePool, WalkEndsWhileTheHelpersAreHeldByAnotherWalk) {
    StripePool pool;
    const ImageStripeInfo info = CalculateImageStripes(4, 1280, 1024);
    ASSERT_EQ(info.stripeCount, 32);
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    const std::function<int(int, int)> hold = [&](int, int) {
        ++holding;
        while (!release.load()) std::this_thread::yield();
        return 0;
    };
    std::thread other([&] { EXPECT_EQ(pool.Walk(info, 4, CallWork, WorkOf(hold)), 0); });
    // The other walk's caller and its three helpers each hold a stripe.
    while (holding.load() < 4) std::this_thread::yield();
    ASSERT_EQ(pool.HelperCount(), 3);
    const std::thread::id self = std::this_thread::get_id();
    int stripes = 0, elsewhere = 0;
    const std::function<int(int, int)> count = [&](int, int) {
        ++stripes;
        elsewhere += std::this_thread::get_id() != self;
        return 0;
    };
    EXPECT_EQ(pool.Walk(info, 4, CallWork, WorkOf(count)), 0);
    EXPECT_EQ(stripes, 32);
    EXPECT_EQ(elsewhere, 0);
    release = true;
    other.join();
}

// Catches a thread that comes late to a walk (with the number of a walk that has ended) taking, or
// running, stripes of the walk that follows on the same object.
TEST(StripeWalk, AThreadOfAnEndedWalkTakesNothingOfTheNext) {
    StripeWalk walk(CalculateImageStripes(4, 1280, 1024));
    const std::uint32_t first = walk.Current();
    int stripes = 0;
    const std::function<int(int, int)> count = [&](int, int) { return ++stripes, 0; };
    walk.Run(count);
    walk.WaitUntilDone();
    EXPECT_EQ(stripes, 32);
    const std::uint32_t second = walk.Restart(CalculateImageStripes(4, 640, 480));
    EXPECT_NE(second, first);
    stripes = 0;
    walk.Run(first, count);
    EXPECT_EQ(stripes, 0);
    EXPECT_FALSE(walk.Done());
    walk.Run(second, count);
    EXPECT_EQ(stripes, CalculateImageStripes(4, 640, 480).stripeCount);
    EXPECT_TRUE(walk.Done());
}

// Catches walk slots handed to two walks at once, or helpers that run a stripe of one walk with the work
// of the walk before on the same slot: several threads walk at once, walk after walk, and every walk
// covers its own lines exactly once.
TEST(StripePool, WalksOfSeveralThreadsBackToBackEachCoverTheirLinesOnce) {
    StripePool pool;
    const ImageStripeInfo info = CalculateImageStripes(4, 1280, 96);
    ASSERT_EQ(info.stripeCount, 4);
    constexpr int kWalkers = 3, kWalks = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> walkers;
    for (int t = 0; t < kWalkers; ++t)
        walkers.emplace_back([&] {
            for (int n = 0; n < kWalks; ++n) {
                std::vector<int> seen(96);
                const std::function<int(int, int)> cover = [&](int first, int lines) {
                    for (int y = first; y < first + lines; ++y) seen[y] += 1;
                    return 0;
                };
                if (pool.Walk(info, 4, CallWork, WorkOf(cover)) != 0) ++wrong;
                for (int y = 0; y < 96; ++y) wrong += seen[y] != 1;
            }
        });
    for (auto& w : walkers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Catches a kernel told it shares a walk when it runs alone, or told so after its walk: every stripe of a
// pool walk with a team of four sees four threads and the walk's stripes; a walk of one thread, a walk of one
// stripe and the time after a walk see one thread and one stripe.
TEST(CurrentStripeWalk, TellsAStripeItsWalksTeamAndStripes) {
    const int previous = omp_get_max_threads();
    const auto expect = [](int threads, int stripes) {
        return [=](int, int) {
            const StripeWalkShare share = CurrentStripeWalk();
            return share.threads == threads && share.stripeCount == stripes ? 0 : -1;
        };
    };
    const ImageStripeInfo many = CalculateImageStripes(4, 1280, 1024), one = CalculateImageStripes(4, 100, 10);
    ASSERT_EQ(many.stripeCount, 32);
    ASSERT_EQ(one.stripeCount, 1);
    omp_set_num_threads(4);
    EXPECT_EQ(ForEachImageStripe(many, expect(4, 32)), 0);
    EXPECT_EQ(ForEachImageStripe(one, expect(1, 1)), 0);
    omp_set_num_threads(1);
    EXPECT_EQ(ForEachImageStripe(many, expect(1, 1)), 0);
    omp_set_num_threads(previous);
    EXPECT_EQ(expect(1, 1)(0, 0), 0);
}

// Catches a processor count that is re-read or cannot be injected.
TEST(ModuleProcessorCount, IsInjectableAndRestored) {
    const int runtime = ModuleProcessorCount();
    EXPECT_GE(runtime, 1);
    SetModuleProcessorCountForTesting(3);
    EXPECT_EQ(ModuleProcessorCount(), 3);
    SetModuleProcessorCountForTesting(0);
    EXPECT_EQ(ModuleProcessorCount(), runtime);
}

}  // namespace
}  // namespace qx
