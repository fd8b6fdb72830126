// Image layouts: qx::CImageLayout (memory and sizes) and qx::CImageLayout2D (format, geometry, attributes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/BufferPixelFormat.h"

namespace qx {

class CBuffer;

// The memory of one image: the attached buffer (owned), the payload size and
// the footer size behind it. A layout has no lock of its own: it belongs to
// whichever thread currently handles its request (the request engine, the
// chain, the filters).
class CImageLayout {
public:
  CImageLayout();
  CImageLayout(const CImageLayout&) = delete;
  CImageLayout& operator=(const CImageLayout&) = delete;
  // Destroys the attached buffer whatever its lock count.
  virtual ~CImageLayout();

  uint64_t GetPayloadSize() const { return m_payloadSize; }
  uint64_t GetFooterSize() const { return m_footerSize; }
  void SetFooterSize(uint64_t size) { m_footerSize = size; }

  // Stores the payload size and grows an attached buffer to hold data offset,
  // footer, payload and alignment slack. True when the buffer's memory was
  // (re)allocated (old contents are not kept; memory never shrinks). Throws
  // what the buffer's allocation throws, qx::ENoBufferAvailable when it was
  // refused; the payload size is then left as it was.
  bool SetPayloadSize(uint64_t size);

  // Attaches `buffer` (an attached one before it is destroyed) and grows it to
  // the current payload and footer. True when it was (re)allocated; false for null.
  bool SetBuffer(std::unique_ptr<CBuffer> buffer);
  // Gives the attached buffer to the caller; the layout then has none.
  std::unique_ptr<CBuffer> DetachBuffer();
  CBuffer* GetBuffer() const { return m_buffer.get(); }
  bool HasBuffer() const { return m_buffer != nullptr; }

  // First byte of image data (the buffer's aligned pointer); null without a
  // buffer or without memory.
  void* GetBufferPointer() const;

  // Releases one lock of the attached buffer; at 0 a buffer marked
  // delete-when-unlocked is destroyed and detached. Nothing happens without
  // a buffer or with a lock count below 1.
  void UnlockBuffer();

protected:
  // Grows the attached buffer for `payload` bytes of image data (plus footer);
  // does not store the payload size.
  bool GrowBuffer(uint64_t payload);

  std::unique_ptr<CBuffer> m_buffer;
  uint64_t m_payloadSize = 0;
  uint64_t m_footerSize = 0;
};

// One two-dimensional image in memory: buffer pixel format, width, height,
// one line pitch per channel and a map of integer attributes (Bayer parity,
// AOI offsets, total size, scan mode). Channel offsets are computed, never
// stored. The static functions answer every per-format question and throw
// qx::EImageLayout (-4070) for a value without geometry (Auto, Raw, LAST, 19,
// anything outside the vocabulary). No lock: see qx::CImageLayout.
class CImageLayout2D : public CImageLayout {
public:
  using AttributeMap = std::map<int32_t, int32_t>;

  // An empty layout (width and height 0, no buffer) of the given format.
  // Throws qx::EImageLayout for a format without geometry.
  explicit CImageLayout2D(BufferPixelFormat format = ibpfMono8);
  ~CImageLayout2D() override;

  // -------- per-format facts
  static int GetBytesPerPixel(BufferPixelFormat format);
  static int GetChannelCount(BufferPixelFormat format);
  // Significant bits of a channel; the channel does not change the result.
  static int GetChannelBitDepth(BufferPixelFormat format, int channel = 0);
  static bool IsPlanarFormat(BufferPixelFormat format);
  static bool IsRGBFormat(BufferPixelFormat format);
  static bool IsYUVFormat(BufferPixelFormat format);
  // RGB with 9 to 16 bits per channel.
  static bool IsHighBitDepthRGBFormat(BufferPixelFormat format);
  // "ibpfMono8", ..., "ibpfNonStandardMono12Packed_V1"; also Auto, Raw, LAST.
  static std::string GetPixelFormatAsString(BufferPixelFormat format);
  // The published name: "Mono8", ..., "Mono12Packed_V1"; also "Auto", "Raw", "LAST".
  static std::string GetPixelFormatAsString_Stripped(BufferPixelFormat format);
  // Geometry of a format at a width (and height), 64-bit so no image size can wrap.
  static int64_t GetDefaultLinePitch(BufferPixelFormat format, int64_t width, int channel);
  static int GetPixelPitch(BufferPixelFormat format, int channel);
  static int64_t GetChannelOffset(BufferPixelFormat format, int64_t width, int64_t height, int channel);
  // Payload bytes of a W x H image; a negative size throws qx::EImageLayout.
  static uint64_t ComputePayloadSize(BufferPixelFormat format, int64_t width, int64_t height);
  static std::string GetChannelDesc(BufferPixelFormat format, int channel);

  // -------- geometry of this layout
  BufferPixelFormat GetPixelFormat() const { return m_format; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Entries of the line-pitch array (the channel count of the format when it was last set).
  size_t GetPitchCount() const { return m_linePitches.size(); }

  // Pitch Allocate gives a channel (-1 for a YUV422Planar channel outside 0..2).
  int GetDefaultLinePitch(int channel) const;
  // The stored pitch; -1 for a channel below 0 or not below the channel count.
  int GetLinePitch(int channel) const;
  // Overrides one stored pitch (a channel outside the array is ignored).
  void SetLinePitch(int channel, int pitch);
  int GetPixelPitch(int channel) const { return GetPixelPitch(m_format, channel); }
  // Plane offset in bytes; 0 for packed and single-channel formats; -1 past
  // the last plane of a planar format.
  int64_t GetChannelOffset(int channel) const { return GetChannelOffset(m_format, m_width, m_height, channel); }
  std::string GetChannelDesc(int channel) const { return GetChannelDesc(m_format, channel); }

  // Sets format, width and height, rebuilds the pitches and sizes the payload
  // (growing an attached buffer). Everything is checked first: a format
  // without geometry, a negative width or height, or a pitch that does not
  // fit 32 bits throws qx::EImageLayout and changes nothing. True when the
  // buffer had to be (re)allocated.
  bool Allocate(BufferPixelFormat format, int width, int height);
  // Changes the format in place at the present width and height: pitch array
  // resized to the new channel count and set to the default pitches; the
  // payload size is left alone.
  void SetPixelFormat(BufferPixelFormat format);

  // -------- attributes
  void SetAttribute(int32_t key, int32_t value) { m_attributes[key] = value; }
  // True when found; *pValue is written only then.
  bool GetAttribute(int32_t key, int32_t* pValue) const;
  bool HasAttribute(int32_t key) const { return m_attributes.count(key) != 0; }
  bool RemoveAttribute(int32_t key) { return m_attributes.erase(key) != 0; }
  // ilaScanMode, or 0 when absent.
  int32_t GetScanModeAttribute() const;
  const AttributeMap& GetAttributes() const { return m_attributes; }
  // Replaces every attribute by a copy of `attributes`.
  void SetAttributes(const AttributeMap& attributes) { m_attributes = attributes; }

private:
  // The default pitches of a format at a width; returns the channel count.
  // Throws qx::EImageLayout when a pitch does not fit 32 bits.
  static int DefaultPitches(BufferPixelFormat format, int width, int32_t (&pitches)[3]);
  // Stores them, reallocating the array only when the channel count changes.
  void StorePitches(int channels, const int32_t (&pitches)[3]);

  BufferPixelFormat m_format;
  int32_t m_width = 0;
  int32_t m_height = 0;
  AttributeMap m_attributes;
  std::vector<int32_t> m_linePitches;
};

} // namespace qx
