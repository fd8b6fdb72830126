// qx-test-labels: threads
// Test of the service methods called from several threads while their devices are destroyed.
#include <atomic>
#include <thread>

#include "tests/board/BoardTestSupport.h"

namespace {

using ServiceThreadTest = qxtest::BoardTest;

// Catches a device destroyed under a running method, and SPI connections changed by two threads at once: every
// thread keeps opening, reading and closing until its methods answer that the device is gone.
TEST_F(ServiceThreadTest, ServiceMethodsRaceTheEndOfTheirDevices) {
  ASSERT_EQ(5, Enumerate());
  const CCompHandle list = DeviceList("VE000100002");
  const CCompHandle config = Entry(list, 23);
  const CCompHandle read = Entry(list, 24);
  constexpr int kThreads = 4;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      bool counted = false;
      for (;;) {
        int result = 0;
        const qx::ValueRecord on = qx::IntRecord(1);
        const qx::ValueRecord off = qx::IntRecord(0);
        PropLibCallMethod(config.GetHandle(), &on, 1, &result, 1);
        if (result == -2111) break;
        PropLibCallMethod(read.GetHandle(), nullptr, 0, &result, 1);
        PropLibCallMethod(config.GetHandle(), &off, 1, &result, 1);
        if (!counted) {
          counted = true;
          ++started;
        }
      }
    });
  while (started.load() < kThreads) std::this_thread::yield();
  enumerator.reset();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(-2111, qxtest::CallMethod(read, {}));
}

} // namespace
