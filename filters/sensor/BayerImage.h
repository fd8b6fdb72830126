// The plain image descriptor of the Bayer filter and its kernels: qx::TIMAGE and qx::CImage.
#pragma once

#include <cstdint>
#include <memory>

namespace qx {

class CImageLayout2D;

// One image as the Bayer kernels see it: first pixel, line pitch in bytes,
// size, the distance between pixels in bytes, bits per pixel (channel depth
// x channel count) and channel count. Plain data; the owner of the memory is
// whoever filled it in.
struct TIMAGE {
  virtual ~TIMAGE() = default;
  uint8_t* pData = nullptr;
  int32_t linePitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bytesPerPixel = 0;
  uint16_t bitsPerPixel = 0;
  uint16_t channelCount = 0;
};

// A TIMAGE that may own its pixels: made from a layout (its buffer, or
// width x height x bytes-per-pixel bytes of its own when the layout has no
// memory), or as a fresh image of its own. Lives on the stack of the thread
// that runs the filter.
class CImage : public TIMAGE {
public:
  CImage() = default;
  // Describes the layout (channel 0's depth, pitch and pixel pitch).
  explicit CImage(const CImageLayout2D& layout);
  // An image of its own: width x height pixels of `bytesPerPixel` bytes,
  // zeroed, pitch width x bytesPerPixel.
  CImage(uint32_t width, uint32_t height, uint16_t bytesPerPixel, uint16_t bitsPerPixel, uint16_t channelCount);
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  bool OwnsData() const { return m_owned != nullptr; }

private:
  void AllocateOwn();
  std::unique_ptr<uint8_t[]> m_owned;
};

} // namespace qx
