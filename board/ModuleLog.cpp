// The module-wide log writer, built by the library's static initialisation.
#include "board/ModuleLog.h"

#include "foundation/DeviceFamily.h"

namespace qx {

namespace {

struct ModuleLog {
  LogMsgWriter writer{GetDeviceFamilyName().c_str(), "qxDebugFlags.qxd"};
  ModuleLog() { writer.redirectFoundationLog(); }
};

ModuleLog g_moduleLog;

} // namespace

LogMsgWriter& ModuleLogWriter() { return g_moduleLog.writer; }

} // namespace qx
