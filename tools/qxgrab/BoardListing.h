// The board listing of qxgrab: one line per published device list.
#pragma once

#include <string>
#include <vector>

#include "platform/host/HostComponent.h"

namespace qxgrab {

// A table with a header line and one line per board: serial number, product, firmware version, state, device ID
// and device version, as the device lists publish them (by entry name). With `withDeviceLists` each board's line is
// followed by its whole device list. No boards: "No boards found.\n".
std::string FormatBoardList(const std::vector<qxhost::Component>& devices, bool withDeviceLists);

}  // namespace qxgrab
