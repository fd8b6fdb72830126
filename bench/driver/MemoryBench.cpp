// Benchmarks of the per-request memory path: pools, layout reuse and the request queues.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "driver/CMemPool.h"
#include "driver/CRequestQueue.h"

namespace {

// One block handed out and given back: must cost constant work under one lock.
void BM_BlockPoolAllocFree(benchmark::State& state) {
  std::vector<uint8_t> memory(64 * 4096);
  qx::CMemBlockPool pool;
  pool.Init(memory.data(), memory.size(), 4096);
  uint64_t handle = 0, capacity = 0;
  void* p = nullptr;
  for (auto _ : state) {
    pool.Alloc(&handle, 4096, &capacity, &p);
    benchmark::DoNotOptimize(p);
    pool.Free(handle);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockPoolAllocFree);

// A ring kept half full, pieces given back in order.
void BM_RingPoolAllocFree(benchmark::State& state) {
  std::vector<uint8_t> memory(1 << 20);
  qx::CRingPool ring;
  ring.SetMemory(memory.data(), memory.size());
  uint64_t handles[8];
  uint64_t capacity = 0;
  void* p = nullptr;
  for (int i = 0; i < 8; ++i) {
    ring.Alloc(&handles[i], 60000, &capacity, &p);
  }
  int oldest = 0;
  for (auto _ : state) {
    ring.Free(handles[oldest]);
    ring.Alloc(&handles[oldest], 60000, &capacity, &p);
    benchmark::DoNotOptimize(p);
    oldest = (oldest + 1) % 8;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingPoolAllocFree);

// A layout reused for requests of one size never touches the heap.
void BM_LayoutReuse(benchmark::State& state) {
  qx::CImageLayout2D layout(qx::ibpfMono8);
  layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  layout.Allocate(qx::ibpfRGB888Packed, 1920, 1080);
  for (auto _ : state) {
    benchmark::DoNotOptimize(layout.Allocate(qx::ibpfRGB888Packed, 1920, 1080));
    benchmark::DoNotOptimize(layout.GetBufferPointer());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutReuse);

// One item through a queue (push, then pop without waiting).
void BM_QueuePushPop(benchmark::State& state) {
  qx::CRequestQueue queue;
  qx::CRQItem item(qx::rqfResult);
  item.SetPayload(qx::RQResult{7, nullptr});
  for (auto _ : state) {
    queue.Push(item);
    queue.WaitPop(0, &item);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuePushPop);

} // namespace

BENCHMARK_MAIN();
