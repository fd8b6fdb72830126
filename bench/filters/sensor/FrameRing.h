// A ring of frames larger than the last-level cache, so that every benchmark iteration takes a frame from memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/BenchFrames.h"

namespace qxbench {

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
