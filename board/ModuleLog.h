// The module-wide log writer of the driver library.
#pragma once

#include "foundation/LogMsgWriter.h"

namespace qx {

// The writer named after the device family ("qxVANTIKOR"), built while the library loads and destroyed when it
// unloads; it also takes the foundation helpers' warnings. The entry points and the enumerator write to it. Any
// thread may write through it.
LogMsgWriter& ModuleLogWriter();

} // namespace qx
