// qx::StripePool: the threads of the module that help the calling thread walk the stripes of an image.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/imgprim/ImageStripes.h"

namespace qx {

// Helper threads for stripe walks, one pool for the module (Instance), created on first use and grown up to
// the largest team any walk asked for (at most 31 helpers: 32 stripes). A walk is posted as a job; the
// calling thread takes stripes itself from the start, and helpers join as they wake, up to the team size,
// taking one stripe at a time. The caller returns when every stripe has run: a helper that wakes late, or
// never, holds up nothing, since it finds no stripe left and the job (shared, kept alive by whoever still
// holds it) no longer points at the caller's work. Only a stripe a thread has taken and not finished is
// waited for. Idle helpers sleep until a job is posted (waiting passively: they leave the processors to
// other work between frames; measured on a loaded machine, watching for the next job first gained nothing).
// Any thread may walk, several at once (each job has its own team), and a stripe's work may walk again.
// In a child process after fork the pool's threads do not exist: walks there run on the calling thread.
// If a helper cannot be started, walks run with those there are.
class StripePool {
public:
    static StripePool& Instance();

    StripePool();
    // Stops and joins the helpers (they are idle once no walk runs).
    ~StripePool();
    StripePool(const StripePool&) = delete;
    StripePool& operator=(const StripePool&) = delete;

    // Walks the stripes of `info` with at most `threads` threads, the calling one included; the result is
    // StripeWalk's (the status of the lowest failing stripe, or 0).
    int Walk(const ImageStripeInfo& info, int threads, StripeFn fn, void* work);

    // Helper threads started so far.
    int HelperCount();

private:
    struct Job;

    void HelperLoop();
    // Starts helpers until there are `count` (under mutex_).
    void Grow(int count);
    // A job with stripes left and a seat free, taken (under mutex_); null when there is none.
    std::shared_ptr<Job> TakeSeat();

    const int owner_;  // the process the helpers belong to
    std::mutex mutex_;
    std::vector<std::shared_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<std::thread>> helpers_;
    bool stop_ = false;
    // Moves with every job posted and at the stop; idle helpers wait for it to move.
    std::atomic<std::uint32_t> posted_{0};
};

}  // namespace qx
