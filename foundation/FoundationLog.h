// The log hook of the foundation's helpers: where their few warnings go until the log writer takes them.
#pragma once

#include <string_view>

// Helpers that must report something (a thread priority that cannot be taken, a missing data folder) call
// FoundationLogWarning with a complete line ("qx::CThread::SetPriority: WARNING!!! ...\n"). By default the line goes
// to the operating system's debugger output; the log writer redirects it with SetFoundationLogHook. Thread-safe.
namespace qx {

using FoundationLogHook = void (*)(std::string_view line);

// Installs a hook (nullptr restores the default) and returns the previous one.
FoundationLogHook SetFoundationLogHook(FoundationLogHook hook);
void FoundationLogWarning(std::string_view line);

} // namespace qx
