// Tests of the memory pools used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "driver/CMemPool.h"
#include "foundation/Eqx.h"

namespace {

// Blocks taken and given back by several threads: no block is ever handed to
// two holders, none is lost, and the counters end at zero.
TEST(PoolThreads, BlockPoolNeverHandsOneBlockTwice) {
  std::vector<uint8_t> memory(4 * 1024);
  qx::CMemBlockPool pool;
  ASSERT_EQ(0, pool.Init(memory.data(), memory.size(), 1024));
  std::vector<std::thread> threads;
  std::vector<std::atomic<int>> owner(4);
  for (auto& o : owner) {
    o = -1;
  }
  std::atomic<bool> clash{false};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        uint64_t handle = 0, capacity = 0;
        void* p = nullptr;
        try {
          pool.Alloc(&handle, 1000, &capacity, &p);
        } catch (const qx::ENoBufferAvailable&) {
          continue;
        }
        std::atomic<int>& slot = owner[handle];
        int expected = -1;
        if (!slot.compare_exchange_strong(expected, t)) {
          clash = true;
        }
        slot.store(-1);
        pool.Free(handle);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_FALSE(clash.load());
  EXPECT_EQ(0, pool.GetUsedCount());
  EXPECT_EQ(0u, pool.GetUsedBytes());
  std::set<uint64_t> seen;
  for (int i = 0; i < 4; ++i) {
    uint64_t handle = 0, capacity = 0;
    void* p = nullptr;
    pool.Alloc(&handle, 1, &capacity, &p);
    seen.insert(handle);
  }
  EXPECT_EQ(4u, seen.size());
}

// One thread takes ring pieces, another gives them back in order.
TEST(PoolThreads, RingPiecesTakenAndReturnedAcrossThreads) {
  std::vector<uint8_t> memory(1000);
  qx::CRingPool ring;
  ASSERT_TRUE(ring.SetMemory(memory.data(), memory.size()));
  constexpr int kPieces = 5000;
  std::vector<std::atomic<uint64_t>> handles(kPieces);
  std::atomic<int> taken{0};
  std::thread producer([&] {
    for (int i = 0; i < kPieces;) {
      uint64_t handle = 0, capacity = 0;
      void* p = nullptr;
      try {
        ring.Alloc(&handle, 97 + i % 50, &capacity, &p);
      } catch (const qx::ENoBufferAvailable&) {
        std::this_thread::yield();
        continue;
      }
      handles[i].store(handle);
      taken.store(++i);
    }
  });
  for (int i = 0; i < kPieces; ++i) {
    while (taken.load() <= i) {
      std::this_thread::yield();
    }
    ring.Free(handles[i].load());
  }
  producer.join();
  EXPECT_EQ(0, ring.GetUsedCount());
  EXPECT_EQ(0u, ring.GetUsedBytes());
  EXPECT_EQ(ring.GetHead(), ring.GetTail());
  EXPECT_EQ(0, ring.GetWrapCount());
}

} // namespace
