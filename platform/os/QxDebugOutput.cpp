// The debugger-output sink, standard error unless a sink is installed.
#include "platform/os/QxDebugOutput.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace qxos {
namespace {

// Hands diagnostic text to one process-wide sink, held by shared pointer under a mutex. A writer
// copies the pointer under the lock and calls through its copy after release, so replacing the
// sink in another thread cannot destroy one that is still running.
struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const DebugOutputSink> sink; // null: standard error
};

SinkSlot& Slot() {
    static SinkSlot slot;
    return slot;
}

} // namespace

void OutputDebugString(std::string_view text) {
    std::shared_ptr<const DebugOutputSink> sink;
    {
        std::lock_guard lock(Slot().mutex);
        sink = Slot().sink;
    }
    if (sink) {
        (*sink)(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    auto next = sink ? std::make_shared<const DebugOutputSink>(std::move(sink)) : nullptr;
    std::shared_ptr<const DebugOutputSink> previous;
    {
        std::lock_guard lock(Slot().mutex);
        // A thread that copied the old pointer before this exchange may still call the replaced
        // sink after this function returns.
        previous = std::exchange(Slot().sink, std::move(next));
    }
    return previous ? *previous : DebugOutputSink{};
}

} // namespace qxos
