// Threads with priority levels, thread ids and sleeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/os/QxSync.h"

namespace qxos {

// Priority levels, from idle to time-critical. On this platform a level is a nice value of the thread
// (19, 10, 5, 0, -5, -10, -15); raising it above the process's limit needs the right to do so and fails
// otherwise (the thread keeps its priority and runs on).
enum : int {
    kPriorityIdle = 0,
    kPriorityLowest = 1,
    kPriorityBelowNormal = 2,
    kPriorityNormal = 3,
    kPriorityAboveNormal = 4,
    kPriorityHighest = 5,
    kPriorityTimeCritical = 6,
};

// A thread handle: signalled (WaitForSingleObject) when the thread function has returned. Closing the last handle
// of a running thread does not stop it; the last handle to go joins it (waits for it) unless the thread itself
// drops it.
class Thread : public WaitObject {
public:
    using Function = std::function<uint32_t()>;

    Thread() = default;
    // Starts fn in a new thread at the priority level (applied by the thread itself before fn runs, so the level
    // holds from fn's first instruction; *levelApplied tells whether it could be taken). stackSize 0 is the default
    // stack; another value is the stack's size in bytes (raised to the system's minimum). Invalid handle and
    // *status set when the thread cannot be created.
    static Thread Start(Function fn, size_t stackSize = 0, uint32_t* status = nullptr,
                        int priorityLevel = kPriorityNormal, bool* levelApplied = nullptr);

    // The thread's id (as GetCurrentThreadId() answers in it); 0 for an invalid handle.
    uint32_t Id() const;
    // Applies a level (0 to 6; any other value is treated as kPriorityNormal). False when the level cannot be taken
    // (the thread keeps its priority) or the thread has ended.
    bool SetPriority(int level) const;
    // The level the thread runs at now (the nearest level to its nice value); kPriorityNormal when unknown.
    int GetPriority() const;
    // The thread function's result; false while the thread runs.
    bool GetExitCode(uint32_t& code) const;

private:
    using WaitObject::WaitObject;
};

uint32_t GetCurrentThreadId();
void Sleep(uint32_t milliseconds);

} // namespace qxos
