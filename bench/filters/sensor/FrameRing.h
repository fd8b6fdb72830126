// A ring of frames larger than the last-level cache, so that every benchmark iteration takes a frame from memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qxbench {

// The frame sizes of the filter benchmarks: a small odd size, 1080p and 12 MP.
struct TFrame {
  const char* name;
  int width;
  int height;
};
inline constexpr TFrame kFrames[] = {{"641x479", 641, 479}, {"1920x1080", 1920, 1080}, {"4096x3072", 4096, 3072}};

// Source and destination frames of at least 128 MiB each way, the sources filled with pseudo-random bytes.
struct TRing {
  std::vector<std::vector<uint8_t>> sources, destinations;
  size_t next = 0;
  explicit TRing(size_t frameBytes, bool withDestinations = true) {
    const size_t count = std::max<size_t>(3, (size_t(128) << 20) / frameBytes + 1);
    sources.assign(count, std::vector<uint8_t>(frameBytes));
    if (withDestinations) destinations.assign(count, std::vector<uint8_t>(frameBytes));
    uint32_t state = 1;
    for (auto& frame : sources) {
      for (auto& b : frame) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
      }
    }
    for (auto& frame : destinations) std::memset(frame.data(), 0, frame.size());
  }
  size_t Advance() { return next = (next + 1) % sources.size(); }
};

} // namespace qxbench
