// The in-place mirror of a whole image spread over the module's processors: qx::MirrorInStripes.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

// An in-place mirror primitive of the image primitives (Mirror_8u_C1IR, ...).
template <class T>
using TMirrorFn = ip::Status (*)(T* pSrcDst, int step, ip::Size roi, int axis);

// Mirrors the image at `pImage` (`roi` pixels of `pixelBytes` bytes, lines
// `step` bytes apart) in place about `axis`, with the same bytes as one call
// of `mirror` on the whole image, but in image stripes: a left-right flip
// cuts the lines into stripes; a top-down or two-way flip cuts the pairs of
// lines (y, H - 1 - y) into stripes and mirrors each pair as a two-line image
// whose step reaches from one line to the other (the middle line of an odd
// height alone, for a two-way flip). Every line is written by one thread
// only. Arguments the primitive refuses (and steps that would not fit its
// int) go to one call of the primitive on the whole image, which answers
// with its status. Returns the primitive's status.
template <class T>
ip::Status MirrorInStripes(TMirrorFn<T> mirror, T* pImage, int step, ip::Size roi, int pixelBytes, int axis) {
  const bool valid = pImage && roi.width > 0 && roi.height > 0 && step > 0 &&
                     int64_t(step) >= int64_t(roi.width) * pixelBytes &&
                     (axis == ip::AxisHorizontal || axis == ip::AxisVertical || axis == ip::AxisBoth) &&
                     int64_t(roi.height - 1) * step <= INT_MAX;
  if (!valid) {
    return mirror(pImage, step, roi, axis);
  }
  auto* p = reinterpret_cast<uint8_t*>(pImage);
  auto line = [&](int64_t y) { return reinterpret_cast<T*>(p + y * step); };
  if (axis == ip::AxisVertical) {
    const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), roi.width, roi.height);
    return ForEachImageStripe(
        stripes, [&](int32_t y0, int32_t n) { return mirror(line(y0), step, ip::Size{roi.width, n}, axis); });
  }
  const int pairs = roi.height / 2;
  const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), 2 * roi.width, pairs);
  ip::Status status = ForEachImageStripe(stripes, [&](int32_t y0, int32_t n) {
    for (int32_t y = y0; y < y0 + n; ++y) {
      const int farStep = (roi.height - 1 - 2 * y) * step;
      if (const ip::Status s = mirror(line(y), farStep, ip::Size{roi.width, 2}, axis)) return s;
    }
    return 0;
  });
  if (status == 0 && axis == ip::AxisBoth && roi.height % 2 != 0) {
    status = mirror(line(pairs), step, ip::Size{roi.width, 1}, ip::AxisVertical);
  }
  return status;
}

} // namespace qx
