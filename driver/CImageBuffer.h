// qx::CImageBuffer: a request's published "Image" list, kept in step with its layout through dirty bits.
#pragma once

#include <cstdint>
#include <string>

#include "driver/BufferPixelFormat.h"
#include "foundation/CCompHandle.h"

class LogMsgWriter;

namespace qx {

class CImageLayout2D;

// Entries of the "ImageBuffer" template (and of every request's copy), by position.
enum ImageBufferProperty : int {
  ibpMemoryMode = 0,
  ibpData = 1,
  ibpSize = 2,
  ibpFooter = 3,
  ibpFooterSize = 4,
  ibpWidthTotal = 5,
  ibpHeightTotal = 6,
  ibpWidth = 7,
  ibpHeight = 8,
  ibpOffsetX = 9,
  ibpOffsetY = 10,
  ibpPixelFormat = 11,
  ibpBytesPerPixel = 12,
  ibpBayerMosaicParity = 13,
  ibpChannelCount = 14,
  ibpChannelDesc = 15,
  ibpPixelPitch = 16,
  ibpLinePitch = 17,
  ibpChannelBitDepth = 18,
  ibpChannelOffset = 19,
};

// Values of "MemoryMode".
enum ImageBufferMemoryMode : int {
  ibmmAuto = 0,
  ibmmUser = 1,
};

// Builds the template list "ImageBuffer" in `parent` (the driver's hidden
// template list) and returns its handle.
CCompHandle CreateImageBufferTemplate(const CCompHandle& parent);

// The per-request description of the delivered image: owns nothing but its
// cache; the published list "Image" belongs to the request's list. Every
// published value is cached with one dirty bit per property; SetImageLayout
// only marks what changed and UpdateProps writes the marked properties in one
// pass. No lock: it runs on the thread that currently owns the request (the
// acquisition or worker thread after capture, the application thread for a
// layout-only request); SetUserBufferWritable is called with the request's
// own lock held. The property library serialises the writes themselves.
class CImageBuffer {
public:
  static constexpr int kMaxChannels = 4;

  // Copies `templateList` into `requestList` at position 2 under `name`.
  CImageBuffer(const CCompHandle& templateList, const CCompHandle& requestList, const std::string& name,
               LogMsgWriter* pLog);
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;
  virtual ~CImageBuffer();

  // Takes the values of `pLayout` into the cache and marks those that
  // changed; null forgets the layout (the cache stays). Throws
  // qx::EImageLayout, before anything changes, for a payload or footer that
  // does not fit the published 32-bit "Size" / "FooterSize".
  void SetImageLayout(const CImageLayout2D* pLayout);
  const CImageLayout2D* GetImageLayout() const { return m_pLayout; }
  // Writes every marked property; without a layout first resets the cache to
  // an empty image. Returns the number of library writes made. A library
  // error stops the pass, is logged, and leaves every mark set for the next
  // call (then 0 is returned).
  int UpdateProps();

  void SetChannelDesc(const std::string& text, int channel);
  void ResetChannelInfo();
  // Makes "MemoryMode", "Data" and "Size" writable (true) or read-only for the application.
  void SetUserBufferWritable(bool writable);
  // The application wrote "Data" and "Size" itself while it configured the
  // request: the cache no longer tells what is published, so the next pass
  // writes both again.
  void MarkUserValuesDirty();

  int GetMemoryMode() const;
  void* GetData() const;
  int GetSize() const;

  CCompHandle GetList() const { return m_hList; }
  // Entry `property` of the "Image" list (same list as the first entry).
  CCompHandle GetProperty(ImageBufferProperty property) const {
    return CCompHandle(static_cast<int>((static_cast<uint32_t>(m_hFirst.GetHandle()) & 0xFFFF0000u) |
                                        static_cast<uint32_t>(property)));
  }
  uint32_t GetDirtyBits() const { return m_dirty; }

private:
  // Every published value, as cached.
  struct Values {
    void* data = nullptr;
    uint64_t size = 0;
    void* footer = nullptr;
    uint64_t footerSize = 0;
    int32_t offsetX = 0, offsetY = 0, width = 0, height = 0, widthTotal = 0, heightTotal = 0;
    int32_t channelCount = 0;
    BufferPixelFormat pixelFormat = ibpfRaw;
    int32_t bytesPerPixel = 0;
    int32_t linePitch[kMaxChannels] = {};
    int32_t pixelPitch[kMaxChannels] = {};
    int32_t channelOffset[kMaxChannels] = {};
    int32_t bitDepth[kMaxChannels] = {};
    std::string channelDesc[kMaxChannels];
    int32_t bayerParity = -1;
  };

  // The values that describe `layout` (data kept from the cache without a buffer).
  Values Describe(const CImageLayout2D& layout) const;
  // The values of no image; Data and Size stay in user memory mode.
  Values DescribeEmpty() const;
  // Stores `values` and marks every property whose value changed.
  void Take(const Values& values);
  // The writes of UpdateProps; returns their number.
  int WriteDirty();

  const CImageLayout2D* m_pLayout = nullptr;
  CCompHandle m_hList;
  CCompHandle m_hFirst;
  uint32_t m_dirty = 0;
  Values m_cache;
  LogMsgWriter* m_pLog;
};

} // namespace qx
