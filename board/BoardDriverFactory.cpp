// The construction of the board driver object, and the factory "DriverInit" calls.
#include "board/BoardDriverFactory.h"

#include <atomic>

#include "board/CVantikor.h"
#include "board/DeviceVANTIKOR.h"

namespace qx {

namespace {
std::atomic<BoardDriverFactory> g_factory{nullptr};
} // namespace

std::unique_ptr<CDriver> CreateBoardDriver(DeviceVANTIKOR& device) { return std::make_unique<CVantikor>(device); }

BoardDriverFactory SetBoardDriverFactory(BoardDriverFactory factory) {
  const BoardDriverFactory previous = g_factory.exchange(factory);
  return previous != nullptr ? previous : CreateBoardDriver;
}

BoardDriverFactory GetBoardDriverFactory() {
  const BoardDriverFactory factory = g_factory.load();
  return factory != nullptr ? factory : CreateBoardDriver;
}

} // namespace qx
