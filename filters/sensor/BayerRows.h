// Row addressing shared by the Bayer kernels: line `y` of an image at a pitch in bytes.
#pragma once

#include <cstdint>

#include "platform/imgprim/ImageStripes.h"

namespace qx::bayer {

template <class T>
inline const T* Row(const T* p, int pitch, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + static_cast<int64_t>(pitch) * y);
}
template <class T>
inline T* Row(T* p, int pitch, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + static_cast<int64_t>(pitch) * y);
}

// Calls rows(y0, y1) for runs of the lines first .. last - 1 cut by the image-stripe rule (`width` pixels per
// line); the module's stripe threads take the runs as they come free, so a thread held up elsewhere does not hold
// up the image. The runs cover every line once; no result depends on how they are shared.
template <class Rows>
void ForEachRowRun(int width, int first, int last, Rows&& rows) {
  if (last <= first) {
    return;
  }
  const ImageStripeInfo info = CalculateImageStripes(ModuleProcessorCount(), width, last - first);
  ForEachImageStripe(info, [&](std::int32_t y0, std::int32_t n) {
    rows(first + y0, first + y0 + n);
    return 0;
  });
}

} // namespace qx::bayer
