// The frame sizes the filter benchmarks measure: a small odd size, 1080p and a 12-megapixel frame.
#pragma once

namespace qxbench {

struct TFrame {
  const char* name;
  int width;
  int height;
};
inline constexpr TFrame kFrames[] = {{"641x479", 641, 479}, {"1920x1080", 1920, 1080}, {"4096x3072", 4096, 3072}};

}  // namespace qxbench
