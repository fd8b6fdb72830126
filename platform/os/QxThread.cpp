// Threads on pthreads with nice values as priority levels.
#include "platform/os/QxThread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os/QxSyncCore.h"

namespace qxos {
namespace {

// Runs a function on a thread of its own and lets other threads wait for its end. Thread::Start
// gives the core a reference to itself, so the core outlives closed handles while RunThread works.
// RunThread reports its id, calls the function and then, under the process-wide lock, stores the
// exit code, marks the core finished and wakes the waiters. Priority levels become nice values
// through this table.
constexpr int kNiceOfLevel[] = {19, 10, 5, 0, -5, -10, -15};

int NiceOf(int level) { return level >= 0 && level <= 6 ? kNiceOfLevel[level] : 0; }

class ThreadCore : public detail::SyncCore {
public:
    ~ThreadCore() override {
        if (!joinable)
            return;
        // A thread cannot join itself, so it detaches when it drops the last reference. Elsewhere
        // the join is short, since the thread keeps its own reference until it is about to return.
        if (pthread_equal(handle, pthread_self()))
            pthread_detach(handle);
        else
            pthread_join(handle, nullptr);
    }
    detail::Take TryTake(uint32_t) override { return finished ? detail::Take::Yes : detail::Take::No; }
    void Untake(uint32_t) override {}

    pthread_t handle{};
    bool joinable = false;
    Thread::Function function;
    std::shared_ptr<ThreadCore> self; // the running thread's own reference; dropped when it ends
    uint32_t id = 0;                  // guarded by SyncLock
    bool started = false;             // guarded by SyncLock
    bool finished = false;            // guarded by SyncLock
    uint32_t exitCode = 0;            // guarded by SyncLock
    int startLevel = kPriorityNormal;
    bool startLevelApplied = false;   // guarded by SyncLock
    std::condition_variable startedSignal;
};

void* RunThread(void* argument) {
    auto* core = static_cast<ThreadCore*>(argument);
    uint32_t id = GetCurrentThreadId();
    // A refusal, such as a negative nice value without the right to set it, does not stop the
    // thread; Start only reports it through levelApplied.
    bool applied = ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceOf(core->startLevel)) == 0;
    {
        std::lock_guard lock(detail::SyncLock());
        core->id = id;
        core->startLevelApplied = applied;
        core->started = true;
    }
    core->startedSignal.notify_all();
    uint32_t code = core->function();
    core->function = nullptr; // released outside the lock: what it holds may use the layer
    std::shared_ptr<ThreadCore> keep;
    {
        std::lock_guard lock(detail::SyncLock());
        core->exitCode = code;
        core->finished = true;
        // Ends the core's reference to itself, but keep holds the core through the wake-up. The
        // destructor must not run inside this block, where it would destroy the core still in use.
        keep = std::move(core->self);
        core->WakeWaiters();
    }
    return nullptr; // keep goes last: when it is the last handle, the core detaches this thread
}

} // namespace

Thread Thread::Start(Function fn, size_t stackSize, uint32_t* status, int priorityLevel, bool* levelApplied) {
    auto core = std::make_shared<ThreadCore>();
    core->function = std::move(fn);
    core->startLevel = priorityLevel;
    core->self = core;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) {
        long page = ::sysconf(_SC_PAGESIZE);
        size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
        // Rounds up to whole pages: with 4096-byte pages, 200000 becomes 49 pages, or 200704
        // bytes.
        size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        pthread_attr_setstacksize(&attributes, size);
    }
    int error = pthread_create(&core->handle, &attributes, RunThread, core.get());
    pthread_attr_destroy(&attributes);
    core->joinable = error == 0;
    if (error != 0) {
        // No thread will run to drop this reference, and without the reset the core would keep
        // itself alive forever.
        core->self.reset();
        if (status != nullptr)
            *status = ErrorFromErrno(error);
        return Thread();
    }
    {
        std::unique_lock lock(detail::SyncLock());
        core->startedSignal.wait(lock, [&] { return core->started; });
        if (levelApplied != nullptr)
            *levelApplied = core->startLevelApplied;
    }
    if (status != nullptr)
        *status = kErrorSuccess;
    return Thread(std::move(core));
}

uint32_t Thread::Id() const {
    if (!core_)
        return 0;
    std::lock_guard lock(detail::SyncLock());
    return static_cast<ThreadCore*>(core_.get())->id;
}

bool Thread::SetPriority(int level) const {
    if (!core_)
        return false;
    auto* core = static_cast<ThreadCore*>(core_.get());
    std::lock_guard lock(detail::SyncLock()); // keeps the thread from ending (and its id from being reused)
    if (core->finished)
        return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(core->id), NiceOf(level)) == 0;
}

int Thread::GetPriority() const {
    if (!core_)
        return kPriorityNormal;
    auto* core = static_cast<ThreadCore*>(core_.get());
    std::lock_guard lock(detail::SyncLock());
    if (core->finished)
        return kPriorityNormal;
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(core->id));
    if (nice == -1 && errno != 0)
        return kPriorityNormal;
    int best = kPriorityNormal;
    // Picks the level with the nearest nice value: 7 is 2 away from 5 and 3 away from 10, so it
    // gives level 2.
    for (int level = 0; level <= 6; ++level)
        if (std::abs(kNiceOfLevel[level] - nice) < std::abs(kNiceOfLevel[best] - nice))
            best = level;
    return best;
}

bool Thread::GetExitCode(uint32_t& code) const {
    if (!core_)
        return false;
    auto* core = static_cast<ThreadCore*>(core_.get());
    std::lock_guard lock(detail::SyncLock());
    if (!core->finished)
        return false;
    code = core->exitCode;
    return true;
}

namespace {

// The calling thread's id, asked of the system once per thread; a forked child's only thread asks again.
thread_local uint32_t t_threadId = 0;
// The child inherits the cached id of the thread that forked, which is not its own; mutex
// ownership and priority calls depend on the right one.
void ForgetThreadId() { t_threadId = 0; }
[[maybe_unused]] const int g_threadIdForkHandler = pthread_atfork(nullptr, nullptr, ForgetThreadId);

} // namespace

uint32_t GetCurrentThreadId() {
    if (t_threadId == 0)
        t_threadId = static_cast<uint32_t>(::gettid());
    return t_threadId;
}

void Sleep(uint32_t milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can end the sleep early; nanosleep then leaves the remaining time in delay, so the
    // loop sleeps only for the rest.
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

} // namespace qxos
