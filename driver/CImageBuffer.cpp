// The "ImageBuffer" template and the per-request image description with dirty-bit publishing.
#include "driver/CImageBuffer.h"

#include <limits>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// Publishes the description of a captured image as properties, writing as few of them as possible.
// A template list is built once from a table, and each request works on its own copy.
// SetImageLayout turns a layout into a set of values, compares them with the cache and marks
// differences in a bit mask; UpdateProps later writes the marked properties from the cache. Marks
// pile up between passes and are cleared only after a pass that wrote everything. The enum
// positions serve both as bit numbers and as list positions, so they must stay below 32 and match
// the template.
constexpr uint32_t Bit(int property) {
  return 1u << property;
}

// Marked as a whole when the channel count changes: WriteDirty then resizes the per-channel
// properties, so each of their values has to be written again, even one that is equal to its
// cached predecessor.
constexpr uint32_t kChannelGroup = Bit(ibpChannelCount) | Bit(ibpChannelDesc) | Bit(ibpPixelPitch) |
                                   Bit(ibpLinePitch) | Bit(ibpChannelBitDepth) | Bit(ibpChannelOffset);

// One entry of the template: position, name, value type, flags, default
// (none for the pointers), representation (0: none set), documentation.
struct PropertyDef {
  // Must be the ImageBufferProperty value: GetProperty builds a handle from that number alone,
  // without looking up the name.
  int position;
  const char* name;
  int32_t type;
  unsigned flags;
  bool hasDefault;
  // Used for integer entries only; a string entry with a default starts as the empty string, and
  // the pointers get none.
  int defaultValue;
  int representation;
  const char* doc;
};

// In the order of creation.
const PropertyDef kProperties[] = {
  {ibpMemoryMode, "MemoryMode", vtInt, 5, true, 0, 2, "The memory mode this request is configured for"},
  {ibpPixelFormat, "PixelFormat", vtInt, 5, true, 0, 0, "The pixel format of this request"},
  {ibpData, "Data", vtPointer, 5, false, 0, 1, "The address of the first byte of captured data in memory"},
  {ibpSize, "Size", vtInt, 5, true, 0, 1, "The size of the captured image(in bytes)"},
  {ibpFooter, "Footer", vtPointer, 5, false, 0, 2, "The base address of the image footer(0 if there is no footer)"},
  {ibpFooterSize, "FooterSize", vtInt, 5, true, 0, 2,
   "The size of the image footer(in bytes)(0 if there is no footer)"},
  {ibpPixelPitch, "PixelPitch", vtInt, 1, true, 0, 1,
   "The distance between two consecutive pixels of the image(in bytes)"},
  {ibpChannelCount, "ChannelCount", vtInt, 5, true, 1, 0, "The number of channels of the image"},
  {ibpChannelOffset, "ChannelOffset", vtInt, 1, true, 0, 1,
   "The offset of a channel relative to the frst byte of the first channel of the image(in bytes)"},
  {ibpChannelBitDepth, "ChannelBitDepth", vtInt, 1, true, 0, 1,
   "The amount of bits occupied by each pixel in a channel(in bits)"},
  {ibpLinePitch, "LinePitch", vtInt, 1, true, 0, 1,
   "The distance between two consecutive lines of the image(in bytes)"},
  {ibpChannelDesc, "ChannelDesc", vtString, 1, true, 0, 0, "A string describing each channel of the image"},
  {ibpBytesPerPixel, "BytesPerPixel", vtInt, 5, true, 0, 1, "The size of a single pixel(in bytes)"},
  {ibpOffsetX, "OffsetX", vtInt, 5, true, 0, 0, "The horizontal offset from the origin to the AOI(in pixel)"},
  {ibpOffsetY, "OffsetY", vtInt, 5, true, 0, 0, "The vertical offset from the origin to the AOI(in pixel)"},
  {ibpWidth, "Width", vtInt, 5, true, 0, 0, "The width of the image(in pixel)"},
  {ibpHeight, "Height", vtInt, 5, true, 0, 0, "The height of the image(in pixel)"},
  {ibpWidthTotal, "WidthTotal", vtInt, 5, true, 0, 1,
   "If this buffer is part of a larger image, this property will contain the full image width"},
  {ibpHeightTotal, "HeightTotal", vtInt, 5, true, 0, 1,
   "If this buffer is part of a larger image, this property will contain the full image height"},
  {ibpBayerMosaicParity, "BayerMosaicParity", vtInt, 5, true, -1, 1,
   "The type of color filter that is applied to the image"},
};

// The formats "PixelFormat" offers, in the order of its translations.
const BufferPixelFormat kPublishedFormats[] = {
  ibpfRaw, ibpfMono8, ibpfMono10, ibpfMono12, ibpfNonStandardMono12Packed_V1, ibpfMono12Packed_V2, ibpfMono14,
  ibpfMono16, ibpfBGR888Packed, ibpfBGR101010Packed_V2, ibpfRGB888Packed, ibpfRGB101010Packed,
  ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed, ibpfRGBx888Packed, ibpfRGBx888Planar,
  ibpfYUV422Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed, ibpfYUV444_UYVPacked,
  ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar,
};

// Gives the enumerated properties their readable names; other positions are left as they are. Each
// entry of kPublishedFormats must be a format known to CImageLayout2D, since the name lookup
// throws for an unknown value and would end the template's construction.
void AddTranslations(const CCompHandle& property, int position) {
  if (position == ibpMemoryMode) {
    property.AddDictEntry("Auto", ibmmAuto).AddDictEntry("User", ibmmUser);
  } else if (position == ibpPixelFormat) {
    for (const BufferPixelFormat format : kPublishedFormats) {
      property.AddDictEntry(CImageLayout2D::GetPixelFormatAsString_Stripped(format), format);
    }
  } else if (position == ibpBayerMosaicParity) {
    property.AddDictEntry("Undefined", -1)
      .AddDictEntry("Green-red", 0)
      .AddDictEntry("Red-green", 1)
      .AddDictEntry("Blue-green", 2)
      .AddDictEntry("Green-blue", 3);
  }
}

// Works because GetAttribute leaves the variable alone when the key is absent, so the fallback
// survives.
int32_t AttributeOr(const CImageLayout2D& layout, int32_t key, int32_t fallback) {
  int32_t value = fallback;
  layout.GetAttribute(key, &value);
  return value;
}

// A size must fit the published 32-bit property, or it is refused.
void CheckPublishable(uint64_t size, const char* what) {
  // 2147483647 bytes pass, 2147483648 are refused. The narrowing casts in WriteDirty rely on this
  // check.
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    std::string message;
    StringPrintf(message, "The image %s of %llu bytes cannot be published in '%s': it exceeds %d bytes", what,
                 static_cast<unsigned long long>(size), "qx::CImageBuffer::SetImageLayout",
                 std::numeric_limits<int32_t>::max());
    throw EImageLayout(message);
  }
}

} // namespace

CCompHandle CreateImageBufferTemplate(const CCompHandle& parent) {
  const CCompHandle list = parent.CreateList("ImageBuffer", 0, 1, -1);
  list.SetDocString("The list contains features describing the captured image data");
  for (const PropertyDef& def : kProperties) {
    // The explicit position makes creation order irrelevant to the handles: "PixelFormat" is
    // created second but sits at position 11.
    const CCompHandle property = list.CreateProperty(def.name, def.type, def.flags, 1, std::string(), def.position);
    if (def.representation != 0) {
      property.SetRepresentation(def.representation);
    }
    AddTranslations(property, def.position);
    if (def.hasDefault) {
      if (def.type == vtString) {
        property.WriteString(std::string());
      } else {
        property.WriteInt(def.defaultValue);
      }
    }
    property.SetDocString(def.doc);
  }
  return list;
}

// ---------------------------------------------------------------- CImageBuffer

CImageBuffer::CImageBuffer(const CCompHandle& templateList, const CCompHandle& requestList, const std::string& name,
                           LogMsgWriter* pLog)
    : m_hList(requestList.CreateListCopy(templateList, name, 2)), m_hFirst(m_hList.FirstChild()), m_pLog(pLog) {
  // Sets no marks. The cached channel count starts at 0, so the first layout, or the first pass
  // without one, differs from it and marks the whole channel group.
  ResetChannelInfo();
}

CImageBuffer::~CImageBuffer() = default;

// Computes the new values without touching the object, which lets SetImageLayout fail with nothing
// changed. The size checks come first, before any value is used.
CImageBuffer::Values CImageBuffer::Describe(const CImageLayout2D& layout) const {
  CheckPublishable(layout.GetPayloadSize(), "size");
  CheckPublishable(layout.GetFooterSize(), "footer size");
  // Starting from the cache keeps what is not set below: the data pointer when the layout has no
  // buffer, and the entries of channels beyond the new count.
  Values v = m_cache;
  const CBuffer* pBuffer = layout.GetBuffer();
  if (pBuffer != nullptr) {
    v.data = layout.GetBufferPointer();
  }
  v.size = layout.GetPayloadSize();
  // The footer lies directly behind the payload: data at 0x1000 with 307200 (0x4B000) bytes puts
  // it at 0x4C000. Without a buffer it is null, even though the data pointer is kept from the
  // cache.
  v.footer = (pBuffer != nullptr && v.data != nullptr) ? static_cast<uint8_t*>(v.data) + v.size : nullptr;
  v.footerSize = layout.GetFooterSize();
  v.width = layout.GetWidth();
  v.height = layout.GetHeight();
  v.offsetX = AttributeOr(layout, ilaOffsetX, 0);
  v.offsetY = AttributeOr(layout, ilaOffsetY, 0);
  // Without these attributes the image counts as its own whole, so the totals equal width and
  // height.
  v.widthTotal = AttributeOr(layout, ilaWidthTotal, v.width);
  v.heightTotal = AttributeOr(layout, ilaHeightTotal, v.height);
  const BufferPixelFormat format = layout.GetPixelFormat();
  v.channelCount = CImageLayout2D::GetChannelCount(format);
  v.pixelFormat = format;
  v.bytesPerPixel = CImageLayout2D::GetBytesPerPixel(format);
  for (int i = 0; i < v.channelCount && i < kMaxChannels; ++i) {
    v.linePitch[i] = layout.GetLinePitch(i);
    v.channelDesc[i] = layout.GetChannelDesc(i);
    // Fits: the offset lies inside the payload, which fits 32 bits.
    v.channelOffset[i] = static_cast<int32_t>(layout.GetChannelOffset(i));
    v.bitDepth[i] = CImageLayout2D::GetChannelBitDepth(format, i);
    v.pixelPitch[i] = layout.GetPixelPitch(i);
  }
  v.bayerParity = AttributeOr(layout, ilaBayerMosaicParity, -1);
  return v;
}

CImageBuffer::Values CImageBuffer::DescribeEmpty() const {
  Values v = m_cache;
  // The mode is read from the published property, since the cache does not hold it. That read can
  // raise a library error, which UpdateProps catches because it calls this inside its try block.
  if (GetMemoryMode() != ibmmUser) {
    v.data = nullptr;
    v.size = 0;
  }
  v.footer = nullptr;
  v.footerSize = 0;
  v.offsetX = v.offsetY = v.width = v.height = v.widthTotal = v.heightTotal = 0;
  v.pixelFormat = ibpfRaw;
  v.bytesPerPixel = 0;
  // One channel, as in the template's default, so only the entries of channel 0 need clearing;
  // later ones are not written while the count is 1.
  v.channelCount = 1;
  v.linePitch[0] = v.channelOffset[0] = v.bitDepth[0] = v.pixelPitch[0] = 0;
  v.channelDesc[0].clear();
  v.bayerParity = -1;
  return v;
}

// Only adds marks and never removes one. If a width goes from 640 to 800 and back to 640 before
// UpdateProps runs, the mark stays and 640 is written once more.
void CImageBuffer::Take(const Values& v) {
  Values& c = m_cache;
  const auto mark = [this](bool changed, int property) {
    if (changed) {
      m_dirty |= Bit(property);
    }
  };
  mark(v.data != c.data, ibpData);
  mark(v.size != c.size, ibpSize);
  mark(v.footer != c.footer, ibpFooter);
  mark(v.footerSize != c.footerSize, ibpFooterSize);
  mark(v.offsetX != c.offsetX, ibpOffsetX);
  mark(v.offsetY != c.offsetY, ibpOffsetY);
  mark(v.width != c.width, ibpWidth);
  mark(v.height != c.height, ibpHeight);
  mark(v.widthTotal != c.widthTotal, ibpWidthTotal);
  mark(v.heightTotal != c.heightTotal, ibpHeightTotal);
  // Needed besides the comparisons below, which see only the channels of the new image. Going from
  // three channels to one must still shrink the published value arrays.
  if (v.channelCount != c.channelCount) {
    m_dirty |= kChannelGroup;
  }
  mark(v.pixelFormat != c.pixelFormat, ibpPixelFormat);
  mark(v.bytesPerPixel != c.bytesPerPixel, ibpBytesPerPixel);
  for (int i = 0; i < v.channelCount && i < kMaxChannels; ++i) {
    mark(v.linePitch[i] != c.linePitch[i], ibpLinePitch);
    mark(v.channelDesc[i] != c.channelDesc[i], ibpChannelDesc);
    mark(v.channelOffset[i] != c.channelOffset[i], ibpChannelOffset);
    mark(v.bitDepth[i] != c.bitDepth[i], ibpChannelBitDepth);
    mark(v.pixelPitch[i] != c.pixelPitch[i], ibpPixelPitch);
  }
  mark(v.bayerParity != c.bayerParity, ibpBayerMosaicParity);
  // Must come last: the comparisons above need the old values.
  c = v;
}

void CImageBuffer::SetImageLayout(const CImageLayout2D* pLayout) {
  if (pLayout == nullptr) {
    // The cache keeps the old image until the next UpdateProps, which sees the null pointer and
    // publishes an empty one.
    m_pLayout = nullptr;
    return;
  }
  const Values values = Describe(*pLayout); // may throw: nothing has changed yet
  // A plain pointer to a layout owned elsewhere. UpdateProps only tests it for null and writes
  // from the cache, so later changes to the layout are not published until SetImageLayout is
  // called again.
  m_pLayout = pLayout;
  Take(values);
}

// Writes from the cache and leaves the marks alone; UpdateProps clears them once this returns. A
// library error leaves through here as an exception, with the earlier properties already written.
int CImageBuffer::WriteDirty() {
  const Values& c = m_cache;
  int writes = 0;
  const auto dirty = [this](int property) { return (m_dirty & Bit(property)) != 0; };
  const auto writeInt = [&](int property, int32_t value, int index = 0) {
    GetProperty(static_cast<ImageBufferProperty>(property)).WriteInt(value, index);
    ++writes;
  };
  const auto writePointer = [&](int property, void* value) {
    GetProperty(static_cast<ImageBufferProperty>(property)).WritePointer(value);
    ++writes;
  };
  if (dirty(ibpPixelFormat)) writeInt(ibpPixelFormat, c.pixelFormat);
  if (dirty(ibpData)) writePointer(ibpData, c.data);
  // Size and FooterSize fit 32 bits: SetImageLayout refuses any other.
  if (dirty(ibpSize)) writeInt(ibpSize, static_cast<int32_t>(c.size));
  if (dirty(ibpFooter)) writePointer(ibpFooter, c.footer);
  if (dirty(ibpFooterSize)) writeInt(ibpFooterSize, static_cast<int32_t>(c.footerSize));
  if (dirty(ibpOffsetX)) writeInt(ibpOffsetX, c.offsetX);
  if (dirty(ibpOffsetY)) writeInt(ibpOffsetY, c.offsetY);
  if (dirty(ibpWidth)) writeInt(ibpWidth, c.width);
  if (dirty(ibpHeight)) writeInt(ibpHeight, c.height);
  if (dirty(ibpWidthTotal)) writeInt(ibpWidthTotal, c.widthTotal);
  if (dirty(ibpHeightTotal)) writeInt(ibpHeightTotal, c.heightTotal);
  if (dirty(ibpBytesPerPixel)) writeInt(ibpBytesPerPixel, c.bytesPerPixel);
  // The value arrays are resized before the loop below writes by index. Changing from Mono8 to
  // RGB888Packed costs 21 writes for this group: 1 for the count, 5 resizes and 5 properties times
  // 3 channels.
  if (dirty(ibpChannelCount)) {
    writeInt(ibpChannelCount, c.channelCount);
    for (const int property : {ibpPixelPitch, ibpLinePitch, ibpChannelOffset, ibpChannelBitDepth, ibpChannelDesc}) {
      GetProperty(static_cast<ImageBufferProperty>(property)).SetValueCount(c.channelCount);
      ++writes;
    }
  }
  // A mark covers a property, not a channel: if one line pitch of a three-channel image changes,
  // all three are written.
  for (int i = 0; i < c.channelCount && i < kMaxChannels; ++i) {
    if (dirty(ibpPixelPitch)) writeInt(ibpPixelPitch, c.pixelPitch[i], i);
    if (dirty(ibpLinePitch)) writeInt(ibpLinePitch, c.linePitch[i], i);
    if (dirty(ibpChannelOffset)) writeInt(ibpChannelOffset, c.channelOffset[i], i);
    if (dirty(ibpChannelBitDepth)) writeInt(ibpChannelBitDepth, c.bitDepth[i], i);
    if (dirty(ibpChannelDesc)) {
      GetProperty(ibpChannelDesc).WriteString(c.channelDesc[i], i);
      ++writes;
    }
  }
  if (dirty(ibpBayerMosaicParity)) writeInt(ibpBayerMosaicParity, c.bayerParity);
  return writes;
}

int CImageBuffer::UpdateProps() {
  try {
    // Repeated passes without a layout cost little: the first stores the empty values, and later
    // ones find no difference and write nothing.
    if (m_pLayout == nullptr) {
      Take(DescribeEmpty());
    }
    const int writes = WriteDirty();
    // Reached only after a complete pass. After an error the marks remain, so the next call also
    // repeats the properties that had already been written.
    m_dirty = 0;
    return writes;
  } catch (const Eqx& e) {
    if (m_pLog != nullptr) {
      m_pLog->writeError("%s: ERROR!!! Writing image buffer properties failed(%s/%d)\n",
                         "qx::CImageBuffer::UpdateProps", e.GetMessage().c_str(), e.GetCode());
    }
    // The caller cannot tell this 0 from a pass that had nothing to write; only the log shows the
    // difference.
    return 0;
  }
}

// Accepts channels 0 to 3 and ignores others. The text lasts until the next SetImageLayout, which
// takes the layout's own descriptions for its channels. Without a layout, UpdateProps clears the
// text of channel 0 before writing, and a channel at or beyond the current count is cached but not
// written.
void CImageBuffer::SetChannelDesc(const std::string& text, int channel) {
  if (channel < 0 || channel >= kMaxChannels) {
    return;
  }
  if (m_cache.channelDesc[channel] != text) {
    m_cache.channelDesc[channel] = text;
    m_dirty |= Bit(ibpChannelDesc);
  }
}

// Clears the cache without marking anything, so the published values stay as they are. The next
// layout is compared with these zeros and marks each property that has a non-zero value.
void CImageBuffer::ResetChannelInfo() {
  for (int i = 0; i < kMaxChannels; ++i) {
    m_cache.pixelPitch[i] = m_cache.linePitch[i] = m_cache.channelOffset[i] = m_cache.bitDepth[i] = 0;
    m_cache.channelDesc[i].clear();
  }
}

// Sets marks only. The values written are those in the cache when the next pass runs.
void CImageBuffer::MarkUserValuesDirty() { m_dirty |= Bit(ibpData) | Bit(ibpSize); }

void CImageBuffer::SetUserBufferWritable(bool writable) {
  for (const ImageBufferProperty property : {ibpMemoryMode, ibpData, ibpSize}) {
    GetProperty(property).SetFlags(writable, cfWriteAccess);
  }
}

// This and the two getters below read the published property instead of the cache, because the
// application may have written it.
int CImageBuffer::GetMemoryMode() const {
  return GetProperty(ibpMemoryMode).ReadInt(0);
}

void* CImageBuffer::GetData() const {
  return GetProperty(ibpData).ReadPointer(0);
}

int CImageBuffer::GetSize() const {
  return GetProperty(ibpSize).ReadInt(0);
}

} // namespace qx
