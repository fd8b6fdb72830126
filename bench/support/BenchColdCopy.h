// A cold memcpy of one frame's bytes: the copy the capture roads are measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qxbench {

// Every copy starts cold: the calls rotate over more buffers than the last-level cache holds.
inline constexpr size_t kColdBytes = size_t(96) << 20;

// Times memcpy of `bytes` bytes, rotating over buffers of kColdBytes in all; bytes per second and "fps" (copies
// per second).
inline void RunColdMemcpy(benchmark::State& state, size_t bytes) {
  const size_t count = std::max<size_t>(2, kColdBytes / bytes + 1);
  std::vector<std::vector<uint8_t>> src(count, std::vector<uint8_t>(bytes, 1)), dst(count, std::vector<uint8_t>(bytes, 2));
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(dst[i].data(), src[i].data(), bytes);
    benchmark::ClobberMemory();
    i = (i + 1) % count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace qxbench
