// Waiting in a test for what another thread makes true, with a limit.
#pragma once

#include <chrono>
#include <thread>

namespace qxtest {

// Tests `done` every few milliseconds until it holds or `limit` has passed: whether it held.
template <class Done>
bool AwaitCondition(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace qxtest
