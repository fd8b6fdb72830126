// The device family's name and the log writer names derived from it.
#include "foundation/DeviceFamily.h"

namespace qx {

std::string GetDeviceFamilyName() { return "qxVANTIKOR"; }

std::string GetDeviceLogWriterName(int boardIndex) { return GetDeviceFamilyName() + std::to_string(boardIndex); }

} // namespace qx
