// The Bayer image descriptor: made from a layout or with memory of its own.
#include "filters/sensor/BayerImage.h"

#include "driver/CImageLayout2D.h"

namespace qx {

CImage::CImage(const CImageLayout2D& layout) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  const int channels = CImageLayout2D::GetChannelCount(format);
  // Channel 0's depth stands for all channels, so three channels of 8 bits give 24.
  bitsPerPixel = static_cast<uint16_t>(CImageLayout2D::GetChannelBitDepth(format, 0) * channels);
  channelCount = static_cast<uint16_t>(channels);
  width = static_cast<uint32_t>(layout.GetWidth());
  height = static_cast<uint32_t>(layout.GetHeight());
  bytesPerPixel = static_cast<uint16_t>(layout.GetPixelPitch(0));
  linePitch = layout.GetLinePitch(0);
  // The layout's buffer is borrowed, not copied, so it must outlive this image.
  pData = static_cast<uint8_t*>(layout.GetBufferPointer());
  if (!pData) {
    // The layout's pitch is replaced by a tight one, because AllocateOwn reserves no padding
    // between lines.
    linePitch = static_cast<int32_t>(width * bytesPerPixel);
    AllocateOwn();
  }
}

CImage::CImage(uint32_t w, uint32_t h, uint16_t bpp, uint16_t bits, uint16_t channels) {
  width = w;
  height = h;
  bytesPerPixel = bpp;
  bitsPerPixel = bits;
  channelCount = channels;
  linePitch = static_cast<int32_t>(w * bpp);
  AllocateOwn();
}

void CImage::AllocateOwn() {
  // Widening the first factor makes the whole product 64-bit.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * bytesPerPixel;
  // With a zero dimension nothing is allocated, pData stays null and OwnsData() returns false.
  if (bytes == 0) {
    pData = nullptr;
    return;
  }
  m_owned = std::make_unique<uint8_t[]>(bytes);
  pData = m_owned.get();
}

} // namespace qx
