// The foundation's log hook, the debugger output until the log writer redirects it.
#include "foundation/FoundationLog.h"

#include <atomic>

#include "platform/os/QxDebugOutput.h"

namespace qx {
namespace {

void DefaultHook(std::string_view line) { qxos::OutputDebugString(line); }

std::atomic<FoundationLogHook> g_hook{DefaultHook};

} // namespace

FoundationLogHook SetFoundationLogHook(FoundationLogHook hook) {
    FoundationLogHook previous = g_hook.exchange(hook != nullptr ? hook : DefaultHook);
    return previous == DefaultHook ? nullptr : previous;
}

void FoundationLogWarning(std::string_view line) { g_hook.load()(line); }

} // namespace qx
