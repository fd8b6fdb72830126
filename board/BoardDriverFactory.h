// The construction of the board driver object that "DriverInit" builds on a device.
#pragma once

#include <memory>

#include "driver/CDriver.h"

namespace qx {

class DeviceVANTIKOR;

// Makes the board driver on `device` (its whole published tree, the kernel connection, the chain, the worker) or
// throws the qx::Eqx that ended the construction; the construction undoes what it started. Once "DriverInit" has
// taken the driver, the published tree owns it: "DriverClose" deletes it through qx::DestroyDriverInstance.
using BoardDriverFactory = std::unique_ptr<CDriver> (*)(DeviceVANTIKOR& device);

// The board's own driver, qx::CVantikor, opened on `device`.
std::unique_ptr<CDriver> CreateBoardDriver(DeviceVANTIKOR& device);

// The factory "DriverInit" calls (CreateBoardDriver unless replaced; tests replace it). Returns the previous one;
// null restores CreateBoardDriver. Set it while no "DriverInit" runs.
BoardDriverFactory SetBoardDriverFactory(BoardDriverFactory factory);
BoardDriverFactory GetBoardDriverFactory();

} // namespace qx
