// The stripe rule: worked values, the clamps, and the stripe walk covering every line exactly once.
#include "platform/imgprim/ImageStripes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include "tests/support/CaseName.h"

namespace qx {
namespace {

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

// Catches stripes that overlap, skip lines or hand an empty stripe to the work, and a failure report
// that depends on which thread failed first.
TEST(StripeWalk, CoversEveryLineOnceAndReportsTheLowestFailingStripe) {
    for (const ImageStripeInfo info : {CalculateImageStripes(8, 8000, 5), CalculateImageStripes(6, 4000, 10),
                                       CalculateImageStripes(4, 1280, 1024)}) {
        const int h = (info.stripeCount - 1) * info.linesPerStripe + info.linesOfLastStripe;
        std::vector<std::atomic<int>> seen(h);
        const int status = ForEachImageStripe(info, [&](int first, int lines) {
            EXPECT_GT(lines, 0);
            for (int y = first; y < first + lines; ++y) seen[y]++;
            return first >= h / 2 ? -6 - first : 0;
        });
        for (int y = 0; y < h; ++y) EXPECT_EQ(seen[y].load(), 1) << "line " << y;
        int lowest = 0;
        for (int s = info.stripeCount - 1; s >= 0; --s)
            if (StripeLines(info, s) > 0 && StripeFirstLine(info, s) >= h / 2) lowest = -6 - StripeFirstLine(info, s);
        EXPECT_EQ(status, lowest);
    }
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
