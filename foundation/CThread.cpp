// qx::CThread over the layer's threads.
#include "foundation/CThread.h"

#include "foundation/FoundationLog.h"
#include "foundation/StringHelpers.h"
#include "platform/os/QxThread.h"

namespace qx {

// Runs one thread for an owner and stops it by clearing an atomic flag the owner supplies. Begin
// stores the flag and starts the thread; End clears the flag, waits, and closes the handle once
// the thread has ended. Whether that handle is valid is the record of a running thread, which
// SetPriority, Begin and End all consult.
struct CThread::Impl {
    qxos::Thread thread;
    uint32_t threadId = 0;
    std::atomic<bool>* runFlag = nullptr;
    int level = qxos::kPriorityNormal;
};

namespace {

int ValidLevel(int level) { return level >= 0 && level <= 6 ? level : qxos::kPriorityNormal; }

// A level the process may not take is reported and ignored.
void ReportRefusedLevel(const qxos::Thread& thread, int level, const char* caller) {
    std::string line;
    StringPrintf(line, "%s: WARNING!!! Priority level %d cannot be set for thread %u; it keeps its priority.\n",
                 caller, level, thread.Id());
    FoundationLogWarning(line);
}

} // namespace

CThread::CThread() : impl_(std::make_unique<Impl>()) {}

CThread::~CThread() {
    End(qxos::kInfinite);
}

bool CThread::SetPriority(int level) {
    // The checked level is what gets stored, so after a call with 7 GetPriority returns the normal
    // level, not 7.
    impl_->level = ValidLevel(level);
    if (!IsRunning())
        return true;
    if (impl_->thread.SetPriority(impl_->level))
        return true;
    ReportRefusedLevel(impl_->thread, impl_->level, "qx::CThread::SetPriority");
    return false;
}

int CThread::GetPriority() const { return impl_->level; }

int CThread::Begin(ThreadFunction function, void* argument, std::atomic<bool>* runFlag, size_t stackSize) {
    // Must come before the new flag is stored and set, because End clears the stored flag, which
    // may be the same one.
    if (impl_->thread.IsValid())
        End(qxos::kInfinite);
    impl_->runFlag = runFlag;
    // Set before the start, so the thread's first test cannot see a false left by an earlier End.
    if (runFlag != nullptr)
        runFlag->store(true);
    bool levelApplied = false;
    impl_->thread = qxos::Thread::Start([function, argument] { return function(argument); }, stackSize, nullptr,
                                        impl_->level, &levelApplied);
    if (!impl_->thread.IsValid())
        return 0;
    impl_->threadId = impl_->thread.Id();
    if (!levelApplied)
        ReportRefusedLevel(impl_->thread, impl_->level, "qx::CThread::Begin"); // logged and ignored
    return 1;
}

bool CThread::End(uint32_t timeoutMs) {
    if (impl_->runFlag != nullptr) {
        impl_->runFlag->store(false);
        impl_->runFlag = nullptr;
    }
    if (!impl_->thread.IsValid())
        return true;
    if (qxos::WaitForSingleObject(impl_->thread, timeoutMs) != qxos::kWaitObject0)
        return false; // still running: the handle stays, so a later End waits for it again
    impl_->thread.Close();
    return true;
}

// Stays true after the thread function has returned by itself, until End closes the handle.
bool CThread::IsRunning() const { return impl_->thread.IsValid(); }

uint32_t CThread::GetThreadId() const { return impl_->threadId; }

} // namespace qx
