// The device family's name and the names of the log writers of the module and of each board.
#pragma once

#include <string>

namespace qx {

// "qxVANTIKOR": the family name; the module-wide log writer is named with it.
std::string GetDeviceFamilyName();

// The name of a board's log writer: the family name followed by the board's
// index among the enumerated device interfaces, in decimal without padding
// ("qxVANTIKOR0" ... "qxVANTIKOR255").
std::string GetDeviceLogWriterName(int boardIndex);

} // namespace qx
