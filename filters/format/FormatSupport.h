// What the format converters share: image access through a layout and the striped run of a primitive.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "driver/CImageLayout2D.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"
#include "processing/CFltBase.h"

namespace qx::fmt {

// Positions of red, green, blue in a pixel of blue, green, red (RGB888Packed and the 16-bit RGB formats) and
// of red, green, blue; positions of Y, U, V in a UYV and a YUV pixel; one mono sample for all three.
inline constexpr std::array<int, 3> kBGR = {2, 1, 0};
inline constexpr std::array<int, 3> kRGB = {0, 1, 2};
inline constexpr std::array<int, 3> kUYV = {1, 0, 2};
inline constexpr std::array<int, 3> kYUV = {0, 1, 2};
inline constexpr std::array<int, 3> kMono = {0, 0, 0};

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// First byte of a layout's image (null without a buffer), as T.
template <class T = std::uint8_t>
T* Data(const CImageLayout2D& layout) {
  return static_cast<T*>(layout.GetBufferPointer());
}
// Line y of an image whose lines are `pitch` bytes apart.
template <class T>
T* Line(T* pData, int pitch, int y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(pData) + static_cast<std::int64_t>(pitch) * y);
}
// Plane k of a planar layout (plane 0 is the image itself).
inline std::uint8_t* Plane(const CImageLayout2D& layout, int k) {
  return Data(layout) + layout.GetChannelOffset(k);
}
inline int Pitch(const CImageLayout2D& layout, int channel = 0) { return layout.GetLinePitch(channel); }
inline int Depth(int format) { return CImageLayout2D::GetChannelBitDepth(static_cast<BufferPixelFormat>(format), 0); }

// The status of memory that cannot be had (the image primitives' numbering).
inline constexpr int kStsNoMemErr = -9;

// At least `bytes` of scratch memory of the calling thread, 64-byte aligned, kept until the thread ends and
// reused by its next call; null when it cannot be had. Its contents are undefined.
std::uint8_t* ThreadScratch(std::size_t bytes);

// Runs work(firstLine, lineCount, step) -> status once per image stripe of a width x height region, spread
// over the OpenMP threads. A stripe that runs several primitives one after the other sets `step` to the index
// of the one it calls next (it starts at 0), so that the first failing stripe's status goes to
// qx::RaiseIPPError with `where` and "(<name of the primitive that failed>)". A region without lines runs
// nothing.
template <size_t N, class Work>
void StripedSteps(const char* where, const std::array<const char*, N>& primitives, int width, int height,
                  Work&& work) {
  std::atomic<int> failedStep{0};
  auto run = [&](int firstLine, int lines) {
    int step = 0;
    const int status = work(firstLine, lines, step);
    if (status != 0) failedStep.store(step, std::memory_order_relaxed);
    return status;
  };
  const ImageStripeInfo info = CalculateImageStripes(ModuleProcessorCount(), width, height);
  const int status = ForEachImageStripe(info, run);
  if (status != 0) {
    const int step = failedStep.load(std::memory_order_relaxed);
    RaiseIPPError(where, status, std::string("(") + primitives[static_cast<size_t>(step)] + ")");
  }
}

// One primitive per stripe: work(firstLine, lineCount) -> status.
template <class Work>
void Striped(const char* where, const char* primitive, int width, int height, Work&& work) {
  StripedSteps<1>(where, {primitive}, width, height, [&](int firstLine, int lines, int&) { return work(firstLine, lines); });
}

// Runs line(y) for every line y of a width x height image, the lines cut into image stripes spread over the
// module's threads; every line runs once, on one thread.
template <class LineWork>
void ForEachLine(int width, int height, LineWork&& line) {
  const ImageStripeInfo info = CalculateImageStripes(ModuleProcessorCount(), width, height);
  ForEachImageStripe(info, [&](int firstLine, int lines) {
    for (int y = firstLine; y < firstLine + lines; ++y) line(y);
    return 0;
  });
}

// ForEachLine with a scratch area of `scratchBytes` for each line: line(y, scratch) runs for every line; the
// scratch is the running thread's own (kept for its next lines and calls, so a walk allocates nothing once
// its threads have run). A line work that returns a status ends its stripe at the first non-zero one; the
// result is the status of the lowest failing stripe (0 when every line ran; kStsNoMemErr when a thread's
// scratch cannot be had).
template <class LineWork>
int ForEachLineScratch(int width, int height, std::size_t scratchBytes, LineWork&& line) {
  const ImageStripeInfo info = CalculateImageStripes(ModuleProcessorCount(), width, height);
  if (info.stripeCount <= 0 || height <= 0) return 0;
  return ForEachImageStripe(info, [&](int firstLine, int lines) {
    std::uint8_t* own = ThreadScratch(scratchBytes);
    if (own == nullptr) return kStsNoMemErr;
    for (int y = firstLine; y < firstLine + lines; ++y) {
      if constexpr (std::is_void_v<decltype(line(y, own))>) {
        line(y, own);
      } else if (const int status = line(y, own)) {
        return status;
      }
    }
    return 0;
  });
}

// The region of `lines` lines from the size record's width.
inline ip::Size Rows(int width, int lines) { return ip::Size{width, lines}; }

}  // namespace qx::fmt
