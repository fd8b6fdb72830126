// Image stripes: how filters cut an image into runs of lines for their parallel loops.
#pragma once

#include <cstdint>

namespace qx {

// The stripes of one image: stripe count (1 to 32), the line count of every stripe but the last, and the
// line count of the last stripe; (stripeCount - 1) * linesPerStripe + linesOfLastStripe = height.
struct ImageStripeInfo {
    std::int32_t stripeCount;
    std::int32_t linesPerStripe;
    std::int32_t linesOfLastStripe;
};

// The stripe rule: one stripe for one processor or fewer than 0x8000 pixels; otherwise about 0x8000
// pixels per stripe, the count rounded up to a multiple of the processor count and clamped to 32.
// Width is in the caller's horizontal unit (pixels or 4-sample groups), height in the lines walked.
// Pure; never fails. The pixel count is formed in 64 bits, so huge regions get 32 stripes instead of a
// wrapped product; a processor count below 1 counts as 1; a height below 0 counts as 0.
ImageStripeInfo CalculateImageStripes(std::int32_t processorCount, std::int32_t width, std::int32_t height);

// The module-wide processor count every stripe computation uses: the OpenMP runtime's processor count,
// read once on first use (thread-safe) and never re-read.
std::int32_t ModuleProcessorCount();

// Tests only: replaces the module-wide processor count (a value below 1 restores the runtime's).
void SetModuleProcessorCountForTesting(std::int32_t processorCount);

// First line and line count of stripe s.
inline std::int32_t StripeFirstLine(const ImageStripeInfo& info, std::int32_t s) {
    return s * info.linesPerStripe;
}
inline std::int32_t StripeLines(const ImageStripeInfo& info, std::int32_t s) {
    return s == info.stripeCount - 1 ? info.linesOfLastStripe : info.linesPerStripe;
}

// Walks the stripes in one OpenMP parallel loop with the static schedule: work(firstLine, lineCount)
// runs once per stripe that holds lines (stripes without lines are skipped, so no primitive ever sees an
// empty region), in the thread that owns the stripe index. work returns a status (0 success); the result
// is the status of the lowest failing stripe index, or 0, whatever the number of threads. Exceptions
// must not leave work.
template <class Work>
int ForEachImageStripe(const ImageStripeInfo& info, Work&& work) {
    int firstFailure = 0;
    std::int32_t failedStripe = info.stripeCount;
#pragma omp parallel for schedule(static)
    for (std::int32_t s = 0; s < info.stripeCount; ++s) {
        const std::int32_t lines = StripeLines(info, s);
        if (lines <= 0) continue;
        const int status = work(StripeFirstLine(info, s), lines);
        if (status != 0) {
#pragma omp critical(qx_image_stripe_failure)
            if (s < failedStripe) {
                failedStripe = s;
                firstFailure = status;
            }
        }
    }
    return firstFailure;
}

}  // namespace qx
