// Image primitives spread over the module's processors in image stripes: in-place mirrors, channel and plane copies.
#pragma once

#include <climits>
#include <cstdint>
#include <type_traits>

#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

// An in-place mirror primitive of the image primitives (Mirror_8u_C1IR, ...).
template <class T>
using TMirrorFn = ip::Status (*)(T* pSrcDst, int step, ip::Size roi, int axis);
// A copy between two images of one plane or channel each (Copy_8u_C1R, Copy_8u_C3C1R, ...).
template <class T>
using TChannelCopyFn = ip::Status (*)(const T* pSrc, int srcStep, T* pDst, int dstStep, ip::Size roi);
// A copy of packed pixels into N planes with one step (Copy_8u_C3P3R, ...).
template <class T, int N>
using TPlanesCopyFn = ip::Status (*)(const T* pSrc, int srcStep, T* const pDst[N], int dstStep, ip::Size roi);

namespace stripes_detail {
template <class T>
T* Line(T* p, int64_t step, int64_t y) {
  using B = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<B*>(p) + y * step);
}
inline ImageStripeInfo Stripes(ip::Size roi) {
  return CalculateImageStripes(ModuleProcessorCount(), roi.width, roi.height);
}
// A copy's stripes read at least this many bytes each: a small frame's copy is over in a few dozen
// microseconds, and each stripe more is a thread more to wake and wait for. Cold 641x479 frames split into
// planes on every thread, medians: at load 25, RGB888 in 5 stripes 0.74 of the time of the 15 of the stripe
// rule, in 7 0.84, in 1 (one thread) level; at load 9 every count from 5 to 15 within 5 % for RGB888, while
// RGBx888 took 1.09 of the time in 5 stripes and 0.95 in 10.
inline constexpr int64_t kMinCopyStripeBytes = int64_t{128} << 10;

// The stripe rule's stripes, or fewer where they would read less than kMinCopyStripeBytes each (lines of
// `lineBytes` bytes): as many stripes of equal line counts as the frame has such runs, at least one.
inline ImageStripeInfo CopyStripes(ip::Size roi, int64_t lineBytes) {
  const ImageStripeInfo rule = Stripes(roi);
  const int64_t runs = lineBytes * roi.height / kMinCopyStripeBytes;
  if (runs >= rule.stripeCount) {
    return rule;
  }
  const int32_t lines = runs <= 1 ? roi.height : int32_t((roi.height + runs - 1) / runs);
  const int32_t count = (roi.height + lines - 1) / lines;
  return {count, lines, roi.height - (count - 1) * lines};
}
} // namespace stripes_detail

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
  using stripes_detail::Line;
  const bool valid = pImage && roi.width > 0 && roi.height > 0 && step > 0 &&
                     int64_t(step) >= int64_t(roi.width) * pixelBytes &&
                     (axis == ip::AxisHorizontal || axis == ip::AxisVertical || axis == ip::AxisBoth) &&
                     int64_t(roi.height - 1) * step <= INT_MAX;
  if (!valid) {
    return mirror(pImage, step, roi, axis);
  }
  if (axis == ip::AxisVertical) {
    return ForEachImageStripe(stripes_detail::Stripes(roi), [&](int32_t y0, int32_t n) {
      return mirror(Line(pImage, step, y0), step, ip::Size{roi.width, n}, axis);
    });
  }
  const int pairs = roi.height / 2;
  ip::Status status = ForEachImageStripe(stripes_detail::Stripes(ip::Size{2 * roi.width, pairs}),
                                         [&](int32_t y0, int32_t n) {
                                           for (int32_t y = y0; y < y0 + n; ++y) {
                                             const int farStep = (roi.height - 1 - 2 * y) * step;
                                             const ip::Status s =
                                                 mirror(Line(pImage, step, y), farStep, ip::Size{roi.width, 2}, axis);
                                             if (s != 0) return s;
                                           }
                                           return 0;
                                         });
  if (status == 0 && axis == ip::AxisBoth && roi.height % 2 != 0) {
    status = mirror(Line(pImage, step, pairs), step, ip::Size{roi.width, 1}, ip::AxisVertical);
  }
  return status;
}

// A channel or plane copy in image stripes, each stripe one call; the status
// of the lowest failing stripe (an empty region: the primitive's own).
template <class T>
ip::Status CopyInStripes(TChannelCopyFn<T> copy, const T* pSrc, int srcStep, T* pDst, int dstStep, ip::Size roi) {
  using stripes_detail::Line;
  if (roi.width <= 0 || roi.height <= 0) {
    return copy(pSrc, srcStep, pDst, dstStep, roi);
  }
  return ForEachImageStripe(stripes_detail::Stripes(roi), [&](int32_t y0, int32_t n) {
    return copy(Line(pSrc, srcStep, y0), srcStep, Line(pDst, dstStep, y0), dstStep, ip::Size{roi.width, n});
  });
}

// A packed-to-planes copy in image stripes (every plane with `dstStep`).
template <class T, int N>
ip::Status PlanesInStripes(TPlanesCopyFn<T, N> copy, const T* pSrc, int srcStep, T* const pDst[N], int dstStep,
                           ip::Size roi) {
  using stripes_detail::Line;
  if (roi.width <= 0 || roi.height <= 0) {
    return copy(pSrc, srcStep, pDst, dstStep, roi);
  }
  return ForEachImageStripe(stripes_detail::CopyStripes(roi, int64_t(roi.width) * N * int64_t(sizeof(T))), [&](int32_t y0, int32_t n) {
    T* planes[N];
    for (int k = 0; k < N; ++k) planes[k] = pDst[k] ? Line(pDst[k], dstStep, y0) : nullptr;
    return copy(Line(pSrc, srcStep, y0), srcStep, planes, dstStep, ip::Size{roi.width, n});
  });
}

} // namespace qx
