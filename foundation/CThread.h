// qx::CThread: a thread with seven priority levels and a cooperative stop through a run flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qx {

// A thread object. Its owner starts it with Begin and stops it by End (or by destruction), which clears the run
// flag and waits for the thread function to return; the thread function must test the flag after each of its
// bounded waits. Owned by the object that runs the thread; Begin, End and SetPriority are called by the owner's
// thread(s) and are not meant to run concurrently on one object. Takes no lock of its own.
//
// Priority levels 0 to 6 select idle, lowest, below normal, normal, above normal, highest and time-critical; any
// other value selects normal. A level the process may not take is reported through the foundation's log hook
// (FoundationLog.h) and ignored: the thread runs on at its previous priority.
class CThread {
public:
    // The thread function: takes the argument given to Begin and returns the thread's exit code.
    using ThreadFunction = uint32_t (*)(void* argument);

    CThread();
    // As End(kInfinite): clears the run flag and waits for the thread without a time limit.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Stores the level; when the thread runs, applies it at once. Returns false when the running thread could not
    // take it (logged; the thread keeps its priority).
    bool SetPriority(int level);
    int GetPriority() const;

    // Sets *runFlag (when given) to true, then starts the thread (stackSize 0: the default stack) and applies the
    // stored level. Returns non-zero when the thread runs, also when its level was refused (logged and ignored), and
    // 0 when it could not be created. A thread still running from an earlier Begin is ended first (without a time
    // limit).
    int Begin(ThreadFunction function, void* argument, std::atomic<bool>* runFlag, size_t stackSize = 0);

    // Clears the stored run flag (and forgets it), then waits up to timeoutMs for the thread. True when no thread
    // runs any more; false when the wait expired: the thread is still running and the object keeps it, so a later
    // End (or the destructor) waits for it again.
    bool End(uint32_t timeoutMs);

    // True between Begin and a successful End.
    bool IsRunning() const;
    // The id of the thread started last; 0 before Begin.
    uint32_t GetThreadId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qx
