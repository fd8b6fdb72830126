// The construction of the board driver object, and the factory "DriverInit" calls.
#include "board/BoardDriverFactory.h"

#include <atomic>

#include "board/DeviceVANTIKOR.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {
constexpr int kNotImplemented = -2127;
std::atomic<BoardDriverFactory> g_factory{nullptr};
} // namespace

std::unique_ptr<CDriver> CreateBoardDriver(DeviceVANTIKOR& device) {
  throw Eqx("The board driver for device " + device.GetDeviceListEntry(DeviceBase::dlSerial).ReadString() +
                " is not available in this driver library",
            kNotImplemented);
}

BoardDriverFactory SetBoardDriverFactory(BoardDriverFactory factory) {
  const BoardDriverFactory previous = g_factory.exchange(factory);
  return previous != nullptr ? previous : CreateBoardDriver;
}

BoardDriverFactory GetBoardDriverFactory() {
  const BoardDriverFactory factory = g_factory.load();
  return factory != nullptr ? factory : CreateBoardDriver;
}

} // namespace qx
