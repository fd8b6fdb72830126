// The debugger-output sink: where diagnostic text for an attached debugger goes.
#pragma once

#include <functional>
#include <string_view>

namespace qxos {

// Passes text to the sink unchanged (no line break added). The default sink writes it to standard error.
// Thread-safe; the sink is called outside the layer's lock, so it may itself call OutputDebugString.
void OutputDebugString(std::string_view text);

using DebugOutputSink = std::function<void(std::string_view)>;

// Installs a sink (an empty function restores the default) and returns the one it replaces.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

} // namespace qxos
