// The module's helper threads for stripe walks.
#include "platform/imgprim/StripePool.h"

#include <unistd.h>

#include <system_error>

namespace qx {

namespace {

constexpr int kMaxHelpers = 31;

}  // namespace

// One posted walk. Helpers hold it while they take stripes; `work` is only called for a stripe taken, and
// every stripe has been taken and run before the caller returns, so a helper that holds the job later
// never reaches the caller's work.
struct StripePool::Job {
    Job(const ImageStripeInfo& info, int helperSeats, StripeFn stripeFn, void* stripeWork)
        : walk(info), seats(helperSeats), fn(stripeFn), work(stripeWork) {}
    int operator()(std::int32_t firstLine, std::int32_t lines) const { return fn(work, firstLine, lines); }

    StripeWalk walk;
    std::atomic<int> seats;  // helpers that may still join
    const StripeFn fn;
    void* const work;
};

StripePool& StripePool::Instance() {
    static StripePool pool;
    return pool;
}

StripePool::StripePool() : owner_(static_cast<int>(::getpid())) {}

StripePool::~StripePool() {
    if (static_cast<int>(::getpid()) != owner_) {
        // A child after fork: the helpers are the parent's and do not run here.
        for (auto& helper : helpers_) static_cast<void>(helper.release());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_all();
    for (auto& helper : helpers_) helper->join();
}

int StripePool::HelperCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(helpers_.size());
}

int StripePool::Walk(const ImageStripeInfo& info, int threads, StripeFn fn, void* work) {
    int helpers = threads - 1;
    if (helpers > info.stripeCount - 1) helpers = info.stripeCount - 1;
    if (helpers > kMaxHelpers) helpers = kMaxHelpers;
    if (helpers < 1 || static_cast<int>(::getpid()) != owner_) {
        Job alone(info, 0, fn, work);
        alone.walk.Run(alone);
        return alone.walk.Result();
    }
    auto job = std::make_shared<Job>(info, helpers, fn, work);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Grow(helpers);
        jobs_.push_back(job);
    }
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_all();
    job->walk.Run(*job);
    {
        // Every stripe is taken: no helper is to join any more.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (*it == job) {
                jobs_.erase(it);
                break;
            }
        }
    }
    job->walk.WaitUntilDone();
    return job->walk.Result();
}

void StripePool::Grow(int count) {
    while (static_cast<int>(helpers_.size()) < count) {
        try {
            helpers_.push_back(std::make_unique<std::thread>([this] { HelperLoop(); }));
        } catch (const std::system_error&) {
            // No more threads: the walks run with the helpers there are.
            return;
        }
    }
}

std::shared_ptr<StripePool::Job> StripePool::TakeSeat() {
    for (const auto& job : jobs_) {
        if (!job->walk.Exhausted() && job->seats.load(std::memory_order_relaxed) > 0 &&
            job->seats.fetch_sub(1, std::memory_order_relaxed) > 0)
            return job;
    }
    return nullptr;
}

void StripePool::HelperLoop() {
    for (;;) {
        // Read before the jobs are looked at: a job posted after the look moves it.
        const std::uint32_t seen = posted_.load(std::memory_order_acquire);
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            job = TakeSeat();
        }
        if (job) {
            job->walk.Run(*job);
            continue;
        }
        // Sleeps until a job is posted (the wait returns at once if one came since `seen`).
        posted_.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace qx
