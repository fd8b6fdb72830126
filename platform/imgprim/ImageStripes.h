// Image stripes: how filters cut an image into runs of lines for their parallel loops.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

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
// The stripe that begins at line `firstLine` (a stripe's first line, as the walk hands it out).
inline std::int32_t StripeIndexOf(const ImageStripeInfo& info, std::int64_t firstLine) {
    if (info.linesPerStripe <= 0) return info.stripeCount - 1;
    const std::int64_t s = firstLine / info.linesPerStripe;
    return s < info.stripeCount - 1 ? static_cast<std::int32_t>(s) : info.stripeCount - 1;
}

// The shared state of a walk over the stripes: which stripes are still to hand out, how many have run, and
// the lowest failing stripe with its status. Every thread of the walk calls Run, which takes stripes as the
// thread comes free (one at a time) until none is left; stripes without lines are skipped, so no primitive
// ever sees an empty region. Result is the status of the lowest failing stripe index, or 0, whatever the
// number of threads and the order the stripes ran in. Only atomics are shared, so any threads can drive a
// walk (ForEachImageStripe uses the module's StripePool).
// One object serves walk after walk (Restart): each walk has a number of its own, and a thread that comes
// late, with the number of a walk that has ended, takes nothing of the next. The stripe layout, and whatever
// the work reads, are read only by a thread that holds a stripe of the walk, so the next walk may replace them
// once every stripe has run.
class StripeWalk {
public:
    // A walk with nothing to take until Restart.
    StripeWalk() = default;
    explicit StripeWalk(const ImageStripeInfo& info) { Restart(info); }
    StripeWalk(const StripeWalk&) = delete;
    StripeWalk& operator=(const StripeWalk&) = delete;

    // Starts the next walk, over `info`, and returns its number. One thread, and only once every stripe of
    // the walk before has run (WaitUntilDone).
    std::uint32_t Restart(const ImageStripeInfo& info) {
        const std::uint32_t walk = static_cast<std::uint32_t>(left_.load(std::memory_order_relaxed) >> 32) + 1;
        info_ = info;
        finished_.store(0, std::memory_order_relaxed);
        lowestFailure_.store(Key(info.stripeCount, 0), std::memory_order_relaxed);
        const std::uint32_t count = info.stripeCount > 0 ? static_cast<std::uint32_t>(info.stripeCount) : 0;
        left_.store(static_cast<std::uint64_t>(walk) << 32 | count, std::memory_order_release);
        return walk;
    }
    // The number of the walk under way (or of the last one).
    std::uint32_t Current() const { return static_cast<std::uint32_t>(left_.load(std::memory_order_acquire) >> 32); }

    // Runs stripes of the walk under way, or of walk number `walk` only, until none is left to take.
    template <class Work>
    void Run(Work& work) {
        Run(Current(), work);
    }
    template <class Work>
    void Run(std::uint32_t walk, Work& work) {
        for (std::int32_t s = Take(walk); s >= 0; s = Take(walk)) {
            const ImageStripeInfo info = info_;
            const std::int32_t lines = StripeLines(info, s);
            if (lines > 0) {
                const int status = work(StripeFirstLine(info, s), lines);
                if (status != 0) Fail(s, status);
            }
            Finish(info.stripeCount);
        }
    }

    // True when every stripe of the walk under way has been taken (Run then returns at once).
    bool Exhausted() const { return static_cast<std::uint32_t>(left_.load(std::memory_order_relaxed)) == 0; }
    // True when every stripe has run; their writes are then visible to the caller.
    bool Done() const { return finished_.load(std::memory_order_acquire) == info_.stripeCount; }

    // Blocks until every stripe has run, those other threads took included; for the thread that started
    // the walk, once its Run has returned. The stripes' writes are then visible to the caller.
    void WaitUntilDone() const {
        for (std::int32_t n = finished_.load(std::memory_order_acquire); n != info_.stripeCount;
             n = finished_.load(std::memory_order_acquire))
            finished_.wait(n, std::memory_order_acquire);
    }

    int Result() const {
        const std::uint64_t k = lowestFailure_.load(std::memory_order_relaxed);
        return k >> 32 == static_cast<std::uint64_t>(info_.stripeCount) ? 0 : static_cast<int>(static_cast<std::uint32_t>(k));
    }

private:
    // Stripe index in the high word, status in the low word: the lowest key is the lowest stripe.
    static std::uint64_t Key(std::int32_t stripe, int status) {
        return static_cast<std::uint64_t>(stripe) << 32 | static_cast<std::uint32_t>(status);
    }
    // The next stripe of walk `walk`, or -1 when none is left or another walk is under way.
    std::int32_t Take(std::uint32_t walk) {
        std::uint64_t left = left_.load(std::memory_order_acquire);
        while (left >> 32 == walk && static_cast<std::uint32_t>(left) != 0) {
            if (left_.compare_exchange_weak(left, left - 1, std::memory_order_acquire, std::memory_order_acquire))
                return info_.stripeCount - static_cast<std::int32_t>(static_cast<std::uint32_t>(left));
        }
        return -1;
    }
    // One more stripe has run; the last one wakes a thread in WaitUntilDone. `count` is read before: once
    // the last stripe has run, the next walk may replace the layout.
    void Finish(std::int32_t count) {
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) finished_.notify_all();
    }
    void Fail(std::int32_t stripe, int status) {
        const std::uint64_t k = Key(stripe, status);
        std::uint64_t seen = lowestFailure_.load(std::memory_order_relaxed);
        while (k < seen && !lowestFailure_.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
        }
    }

    // Read by the thread that restarts the walk, and by threads that hold one of its stripes.
    ImageStripeInfo info_{0, 0, 0};
    // The walk's number in the high word, the stripes still to hand out in the low word.
    std::atomic<std::uint64_t> left_{0};
    std::atomic<std::int32_t> finished_{0};
    std::atomic<std::uint64_t> lowestFailure_{0};
};

// Runs one stripe of a walk: work(firstLine, lineCount) on the work behind `work`.
using StripeFn = int (*)(void* work, std::int32_t firstLine, std::int32_t lineCount);

// The walk of ForEachImageStripe over several stripes: the module's StripePool with a team of the calling
// thread's OpenMP thread count (omp_get_max_threads, so omp_set_num_threads and OMP_NUM_THREADS still
// choose it).
int WalkStripesInPool(const ImageStripeInfo& info, StripeFn fn, void* work);

// The walk whose stripe the calling thread runs: the threads it may run on (the caller's team, at most one per
// stripe) and its stripe count; {1, 1} outside a pool walk (a walk of one thread included; a walk of one
// stripe runs on its caller and sees the walk around it, if any).
// A kernel reads it to tell a stripe of a whole image shared by several processors from an image of its own,
// e.g. to store a destination that will not stay in the caches around them.
struct StripeWalkShare {
    std::int32_t threads;
    std::int32_t stripeCount;
};
StripeWalkShare CurrentStripeWalk();

// Walks the stripes: work(firstLine, lineCount) runs once per stripe that holds lines, and returns a
// status (0 success); the result is StripeWalk's. A single stripe runs on the calling thread; more go to
// the calling thread and the module's helper threads as they come free (StripePool): the stripe rule fixes
// how the region is cut, not which thread takes which stripe, so a thread held up by other work on its
// processor delays only the stripe it holds, and one that never got a stripe delays nothing. Exceptions
// must not leave work.
template <class Work>
int ForEachImageStripe(const ImageStripeInfo& info, Work&& work) {
    using W = std::remove_reference_t<Work>;
    if (info.stripeCount <= 1) {
        StripeWalk walk(info);
        walk.Run(work);
        return walk.Result();
    }
    return WalkStripesInPool(
        info, [](void* w, std::int32_t firstLine, std::int32_t lines) { return (*static_cast<W*>(w))(firstLine, lines); },
        const_cast<std::remove_const_t<W>*>(std::addressof(work)));
}

}  // namespace qx
