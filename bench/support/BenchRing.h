// Rings of frames for the filter benchmarks: enough source and destination frames that every call starts cold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qxbench {

// How many frames of `bytes` make at least 128 MiB (more than the last-level cache), three at least.
inline size_t RingFrameCount(size_t bytes) {
  return std::max<size_t>(3, (size_t(128) << 20) / std::max<size_t>(bytes, 1) + 1);
}

// Fills `size` bytes with the benchmarks' noise, continuing from `state` (start at 1).
inline void FillNoise(uint8_t* data, size_t size, uint32_t& state) {
  for (size_t b = 0; b < size; ++b) {
    state = state * 1664525u + 1013904223u;
    data[b] = static_cast<uint8_t>(state >> 24);
  }
}

// Source frames of noise and zeroed destination frames, at least 128 MiB each way.
struct TRing {
  std::vector<std::vector<uint8_t>> sources, destinations;
  size_t next = 0;
  TRing(size_t sourceBytes, size_t destinationBytes) {
    const size_t count = RingFrameCount(sourceBytes);
    sources.assign(count, std::vector<uint8_t>(sourceBytes));
    destinations.assign(count, std::vector<uint8_t>(destinationBytes, 0));
    uint32_t state = 1;
    for (auto& frame : sources) FillNoise(frame.data(), frame.size(), state);
  }
  size_t Advance() { return next = (next + 1) % sources.size(); }
};

}  // namespace qxbench
