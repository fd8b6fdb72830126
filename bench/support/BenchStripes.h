// The image stripes a peer's rows are cut into for the benchmarks' all-threads runs: the converters' own.
#pragma once

#include "platform/imgprim/ImageStripes.h"

namespace qxbench {

// Runs f(firstLine, lines) over the converters' image stripes on their threads (all threads), or once over the
// whole image (one thread).
template <class F>
void Blocks(int width, int height, bool allThreads, F f) {
  if (!allThreads) {
    f(0, height);
    return;
  }
  qx::ForEachImageStripe(qx::CalculateImageStripes(qx::ModuleProcessorCount(), width, height), [&](int y0, int n) {
    f(y0, n);
    return 0;
  });
}

}  // namespace qxbench
