// Image layouts: per-format facts, geometry, sizing and attributes.
#include "driver/CImageLayout2D.h"

#include <limits>

#include "driver/CBuffer.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// Holds the facts of each pixel format in one table and derives pitches, channel offsets and
// payload sizes from them. The static functions look a format up and throw for one without
// geometry. The layout classes combine these facts with a width, a height and an optional owned
// buffer that has room for payload plus footer. Allocate validates a new geometry, grows the
// buffer and only then stores the new values, so a refused size leaves the layout as it was. Line
// pitches are stored per channel and can be overridden until the next format change or allocation.
enum FormatClass : unsigned {
  fcPlanar = 1u,
  fcRGB = 2u,
  fcYUV = 4u,
};

// Selects the calculation in GetChannelOffset. It has no influence on the payload size, which
// comes from payloadMul or packed12.
enum PlaneRule {
  prNone,          // one interleaved plane: every channel offset is 0
  prEqualPlanes,   // `planes` planes of W*H bytes
  prYUV422Planar,  // Y W*H, U W*H/2, V W*H/2
};

// Everything the vocabulary fixes about one format. Pitches are
// width * num / den per channel; the payload is W*H*payloadMul, or
// (3*W*H + 1) / 2 for the 12-bit packed formats.
struct FormatInfo {
  const char* name; // published name; null: not a format
  // False for names that describe no memory arrangement, such as Raw and Auto. They can be turned
  // into strings, but a size or pitch query throws.
  bool geometry;
  int channels;
  int bits;
  // Not a basis for buffer sizes: Mono12Packed_V2 says 2 here but takes 1.5 bytes per pixel, and
  // RGBx888Planar says 3 but takes 4.
  int bytesPerPixel;
  int pixelPitch[3];
  int pitchNum[3];
  int pitchDen[3];
  // 0 for the packed 12-bit formats, where ComputePayloadSize takes its other branch and does not
  // read it.
  int payloadMul;
  bool packed12;
  PlaneRule planeRule;
  // May exceed the channel count: RGBx888Planar has three channels but four planes, and the fourth
  // still counts in the payload.
  int planes;
  const char* desc[3];
  // Combination of FormatClass bits. The packed 12-bit formats have none, so IsPlanarFormat is
  // false for them although it is true for the other Mono formats.
  unsigned classes;
};

// One channel, with pixel pitch and bytes per pixel equal: Mono10 at width 640 has a line pitch of
// 1280. The format name doubles as the channel description.
#define QX_MONO(name, bits, bpp)                                                         \
  { name, true, 1, bits, bpp, {bpp, bpp, bpp}, {bpp, bpp, bpp}, {1, 1, 1}, bpp, false,     \
    prNone, 1, {name, name, name}, fcPlanar }
// Three channels interleaved in one plane. They share pixel and line pitch, so RGB888Packed at
// width 640 gives 1920 for each.
#define QX_PACKED(name, bits, bpp, d0, d1, d2, cls)                                     \
  { name, true, 3, bits, bpp, {bpp, bpp, bpp}, {bpp, bpp, bpp}, {1, 1, 1}, bpp, false,    \
    prNone, 1, {d0, d1, d2}, cls }
#define QX_NOGEOMETRY(name)                                                              \
  { name, false, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, false, prNone, 0,           \
    {nullptr, nullptr, nullptr}, 0 }

// Formats 0 to 28, by value.
const FormatInfo kFormats[] = {
  QX_NOGEOMETRY("Raw"),                                                     // 0
  QX_MONO("Mono8", 8, 1),                                                   // 1
  QX_MONO("Mono16", 16, 2),                                                 // 2
  QX_PACKED("RGBx888Packed", 8, 4, "R", "G", "B", fcRGB),                   // 3
  { "YUV422Packed", true, 3, 8, 2, {2, 4, 4}, {2, 2, 2}, {1, 1, 1}, 2, false, prNone, 1,
    {"Y", "U", "V"}, fcYUV },                                               // 4
  { "RGBx888Planar", true, 3, 8, 3, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 4, false, prEqualPlanes, 4,
    {"R", "G", "B"}, fcPlanar | fcRGB },                                    // 5
  QX_MONO("Mono10", 10, 2),                                                 // 6
  QX_MONO("Mono12", 12, 2),                                                 // 7
  QX_MONO("Mono14", 14, 2),                                                 // 8
  QX_PACKED("RGB888Packed", 8, 3, "R", "G", "B", fcRGB),                    // 9
  { "YUV444Planar", true, 3, 8, 3, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 3, false, prEqualPlanes, 3,
    {"Y", "U", "V"}, fcPlanar | fcYUV },                                    // 10
  QX_MONO("Mono32", 32, 4),                                                 // 11
  { "YUV422Planar", true, 3, 8, 2, {1, 1, 1}, {1, 1, 1}, {1, 2, 2}, 2, false, prYUV422Planar, 3,
    {"Y", "U", "V"}, fcPlanar | fcYUV },                                    // 12
  QX_PACKED("RGB101010Packed", 10, 6, "R", "G", "B", fcRGB),                // 13
  QX_PACKED("RGB121212Packed", 12, 6, "R", "G", "B", fcRGB),                // 14
  QX_PACKED("RGB141414Packed", 14, 6, "R", "G", "B", fcRGB),                // 15
  QX_PACKED("RGB161616Packed", 16, 6, "R", "G", "B", fcRGB),                // 16
  { "YUV422_UYVYPacked", true, 3, 8, 2, {4, 2, 4}, {2, 2, 2}, {1, 1, 1}, 2, false, prNone, 1,
    {"U", "Y", "V"}, fcYUV },                                               // 17
  { "Mono12Packed_V2", true, 1, 12, 2, {2, 2, 2}, {3, 3, 3}, {2, 2, 2}, 0, true, prNone, 1,
    {"Mono12Packed_V2", "Mono12Packed_V2", "Mono12Packed_V2"}, 0 },         // 18
  { nullptr, false, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, false, prNone, 0,
    {nullptr, nullptr, nullptr}, 0 },                                       // 19: not a format
  { "YUV422_10Packed", true, 3, 10, 4, {4, 8, 8}, {4, 4, 4}, {1, 1, 1}, 4, false, prNone, 1,
    {"Y", "U", "V"}, fcYUV },                                               // 20
  { "YUV422_UYVY_10Packed", true, 3, 10, 4, {8, 4, 8}, {4, 4, 4}, {1, 1, 1}, 4, false, prNone, 1,
    {"U", "Y", "V"}, fcYUV },                                               // 21
  QX_PACKED("BGR888Packed", 8, 3, "B", "G", "R", fcRGB),                    // 22
  QX_PACKED("BGR101010Packed_V2", 10, 4, "B", "G", "R", fcRGB),             // 23
  QX_PACKED("YUV444_UYVPacked", 8, 3, "U", "Y", "V", fcYUV),                // 24
  QX_PACKED("YUV444_UYV_10Packed", 10, 6, "U", "Y", "V", fcYUV),            // 25
  QX_PACKED("YUV444Packed", 8, 3, "Y", "U", "V", fcYUV),                    // 26
  QX_PACKED("YUV444_10Packed", 10, 6, "Y", "U", "V", fcYUV),                // 27
  QX_NOGEOMETRY("LAST"),                                                    // 28
};
// Auto and the V1 packed format have entries outside the value-indexed table; Find tests for them
// before it uses a value as an index.
const FormatInfo kAuto = QX_NOGEOMETRY("Auto");
const FormatInfo kMono12PackedV1 = { "Mono12Packed_V1", true, 1, 12, 2, {2, 2, 2}, {3, 3, 3}, {2, 2, 2}, 0,
  true, prNone, 1, {"Mono12Packed_V1", "Mono12Packed_V1", "Mono12Packed_V1"}, 0 };

#undef QX_MONO
#undef QX_PACKED
#undef QX_NOGEOMETRY

// The facts of a named format, or null for a value that is not one.
const FormatInfo* Find(BufferPixelFormat format) {
  if (format == ibpfAuto) {
    return &kAuto;
  }
  if (format == ibpfNonStandardMono12Packed_V1) {
    return &kMono12PackedV1;
  }
  // The table is indexed by the enum value, so a new format needs its entry at exactly that
  // position. The range test must precede the index, and the null name filters out the gap at 19.
  if (format >= 0 && format <= ibpfLAST && kFormats[format].name != nullptr) {
    return &kFormats[format];
  }
  return nullptr;
}

// Being noreturn, it lets callers use the looked-up pointer right after their null check.
[[noreturn]] void RaiseUnhandled(const char* function, BufferPixelFormat format) {
  std::string message;
  StringPrintf(message, "An unhandled format was encountered in '%s': %d",
               (std::string("qx::CImageLayout2D::") + function).c_str(), static_cast<int>(format));
  throw EImageLayout(message);
}

// The facts of a format with geometry; throws for any other value.
const FormatInfo& Geometry(BufferPixelFormat format, const char* function) {
  const FormatInfo* pInfo = Find(format);
  if (pInfo == nullptr || !pInfo->geometry) {
    RaiseUnhandled(function, format);
  }
  return *pInfo;
}

// Channel 0, 1, 2 of the per-channel columns; channels beyond 2 take the last column.
int Column(int channel) {
  return channel <= 0 ? 0 : (channel >= 2 ? 2 : channel);
}

// 64 bits wide, so that a pitch is compared before it is narrowed.
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

} // namespace

// ---------------------------------------------------------------- per-format facts

int CImageLayout2D::GetBytesPerPixel(BufferPixelFormat format) {
  return Geometry(format, "GetBytesPerPixel").bytesPerPixel;
}

int CImageLayout2D::GetChannelCount(BufferPixelFormat format) {
  return Geometry(format, "GetChannelCount").channels;
}

// The channel is ignored because the table holds one depth for all channels of a format.
int CImageLayout2D::GetChannelBitDepth(BufferPixelFormat format, int /*channel*/) {
  return Geometry(format, "GetChannelBitDepth").bits;
}

bool CImageLayout2D::IsPlanarFormat(BufferPixelFormat format) {
  return (Geometry(format, "IsPlanarFormat").classes & fcPlanar) != 0;
}

bool CImageLayout2D::IsRGBFormat(BufferPixelFormat format) {
  return (Geometry(format, "IsRGBFormat").classes & fcRGB) != 0;
}

bool CImageLayout2D::IsYUVFormat(BufferPixelFormat format) {
  return (Geometry(format, "IsYUVFormat").classes & fcYUV) != 0;
}

// True for RGB101010Packed (10 bits), false for RGB888Packed (8 bits). A format without geometry
// does not yield false but throws in IsRGBFormat.
bool CImageLayout2D::IsHighBitDepthRGBFormat(BufferPixelFormat format) {
  if (!IsRGBFormat(format)) {
    return false;
  }
  const int bits = GetChannelBitDepth(format, 0);
  return bits > 8 && bits <= 16;
}

// Uses Find and not Geometry, so Raw and Auto have names too.
std::string CImageLayout2D::GetPixelFormatAsString(BufferPixelFormat format) {
  const FormatInfo* pInfo = Find(format);
  if (pInfo == nullptr) {
    RaiseUnhandled("GetPixelFormatAsString", format);
  }
  // The table calls this format "Mono12Packed_V1"; adding the prefix to that would not give the
  // enumerator's name.
  if (format == ibpfNonStandardMono12Packed_V1) {
    return "ibpfNonStandardMono12Packed_V1";
  }
  return std::string("ibpf") + pInfo->name;
}

std::string CImageLayout2D::GetPixelFormatAsString_Stripped(BufferPixelFormat format) {
  const FormatInfo* pInfo = Find(format);
  if (pInfo == nullptr) {
    RaiseUnhandled("GetPixelFormatAsString_Stripped", format);
  }
  return pInfo->name;
}

int64_t CImageLayout2D::GetDefaultLinePitch(BufferPixelFormat format, int64_t width, int channel) {
  const FormatInfo& info = Geometry(format, "GetDefaultLinePitch");
  // Only this format reports a bad channel with -1; for the others Column clamps the number, so -1
  // reads column 0 and 5 reads column 2.
  if (info.planeRule == prYUV422Planar && (channel < 0 || channel > 2)) {
    return -1;
  }
  const int c = Column(channel);
  // Multiplies before dividing, and the division truncates: Mono12Packed_V2 at width 5 gives 15 /
  // 2 = 7, and a chroma line of YUV422Planar at width 641 gives 320.
  return width * info.pitchNum[c] / info.pitchDen[c];
}

int CImageLayout2D::GetPixelPitch(BufferPixelFormat format, int channel) {
  return Geometry(format, "GetPixelPitch").pixelPitch[Column(channel)];
}

// Offsets assume planes without padding; line pitches set by hand are not considered. For
// YUV422Planar at 640x480 the planes start at 0, 307200 and 460800. Interleaved formats return 0
// for whatever channel is asked.
int64_t CImageLayout2D::GetChannelOffset(BufferPixelFormat format, int64_t width, int64_t height, int channel) {
  const FormatInfo& info = Geometry(format, "GetChannelOffset");
  const int64_t plane = width * height;
  switch (info.planeRule) {
  case prNone:
    return 0;
  case prEqualPlanes:
    return (channel >= 0 && channel < info.planes) ? channel * plane : -1;
  case prYUV422Planar:
    switch (channel) {
    case 0: return 0;
    case 1: return plane;
    case 2: return (3 * plane) / 2;
    default: return -1;
    }
  }
  return -1;
}

uint64_t CImageLayout2D::ComputePayloadSize(BufferPixelFormat format, int64_t width, int64_t height) {
  // The messages name Allocate, which uses this function as its size check.
  const FormatInfo& info = Geometry(format, "Allocate");
  // Must come before the casts below, which would turn a negative size into a huge one. Zero is
  // accepted and gives a payload of 0.
  if (width < 0 || height < 0) {
    std::string message;
    StringPrintf(message, "Invalid image size %lldx%lld encountered in '%s' for format '%s'",
                 static_cast<long long>(width), static_cast<long long>(height), "qx::CImageLayout2D::Allocate",
                 GetPixelFormatAsString(format).c_str());
    throw EImageLayout(message);
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (info.packed12) {
    // Two pixels share three bytes and an odd count is rounded up: 5 pixels need (15 + 1) / 2 = 8
    // bytes.
    return (3 * pixels + 1) / 2;
  }
  return pixels * static_cast<uint64_t>(info.payloadMul);
}

std::string CImageLayout2D::GetChannelDesc(BufferPixelFormat format, int channel) {
  const FormatInfo& info = Geometry(format, "GetChannelDesc");
  // Single-channel formats return their one description for every channel number; only the
  // three-channel formats check the range.
  if (info.channels == 1) {
    return info.desc[0];
  }
  if (channel < 0 || channel > 2) {
    std::string message;
    StringPrintf(message, "Invalid channel(%d) encountered in '%s' for format '%s'", channel,
                 "qx::CImageLayout2D::GetChannelDesc", GetPixelFormatAsString(format).c_str());
    throw EImageLayout(message);
  }
  return info.desc[channel];
}

// ---------------------------------------------------------------- CImageLayout

CImageLayout::CImageLayout() = default;

CImageLayout::~CImageLayout() = default;

// Reserves room for the footer as well as the payload. Without a buffer there is nothing to grow;
// the size is caught up when SetBuffer installs one.
bool CImageLayout::GrowBuffer(uint64_t payload) {
  if (!m_buffer) {
    return false;
  }
  return m_buffer->EnsureCapacity(m_footerSize + payload);
}

bool CImageLayout::SetPayloadSize(uint64_t size) {
  // Grown before the size is stored, so that an exception from the buffer leaves the old size in
  // place.
  const bool reallocated = GrowBuffer(size);
  m_payloadSize = size;
  return reallocated;
}

// Takes ownership and destroys any buffer held before. The new one is grown to the current payload
// at once; null is allowed and leaves the layout without memory.
bool CImageLayout::SetBuffer(std::unique_ptr<CBuffer> buffer) {
  m_buffer = std::move(buffer);
  return GrowBuffer(m_payloadSize);
}

// The caller becomes the owner. The payload size stays, so a buffer set later is grown to the same
// size.
std::unique_ptr<CBuffer> CImageLayout::DetachBuffer() {
  return std::move(m_buffer);
}

void* CImageLayout::GetBufferPointer() const {
  return m_buffer ? m_buffer->GetBufferPointer() : nullptr;
}

void CImageLayout::UnlockBuffer() {
  if (!m_buffer || m_buffer->GetLockCount() < 1) {
    return;
  }
  // Unlock runs in any case, and the delete flag matters only when it returns 0. After the reset
  // GetBufferPointer returns null, so pointers fetched earlier must no longer be used.
  if (m_buffer->Unlock() == 0 && m_buffer->GetDeleteWhenUnlocked()) {
    m_buffer.reset();
  }
}

// ---------------------------------------------------------------- CImageLayout2D

CImageLayout2D::CImageLayout2D(BufferPixelFormat format) : m_format(format) {
  // Width and height start at 0, which gives one zero pitch per channel. A format without
  // geometry, such as Raw, throws here, as it does in Allocate and SetPixelFormat.
  int32_t pitches[3] = {0, 0, 0};
  StorePitches(DefaultPitches(format, 0, pitches), pitches);
}

CImageLayout2D::~CImageLayout2D() = default;

int CImageLayout2D::GetDefaultLinePitch(int channel) const {
  // Allocate refuses sizes whose pitches do not fit 32 bits.
  return static_cast<int>(GetDefaultLinePitch(m_format, m_width, channel));
}

int CImageLayout2D::GetLinePitch(int channel) const {
  // A channel the format does not have yields -1 rather than an exception.
  if (channel < 0 || channel >= GetChannelCount(m_format) || static_cast<size_t>(channel) >= m_linePitches.size()) {
    return -1;
  }
  return m_linePitches[static_cast<size_t>(channel)];
}

// Ignores channels that do not exist. Neither payload size nor buffer follows the new pitch, and
// the next Allocate or SetPixelFormat replaces it with the default.
void CImageLayout2D::SetLinePitch(int channel, int pitch) {
  if (channel >= 0 && static_cast<size_t>(channel) < m_linePitches.size()) {
    m_linePitches[static_cast<size_t>(channel)] = pitch;
  }
}

// Fills the caller's array and leaves the layout alone, so it can serve as a check before a
// change. Three entries suffice because no format has more channels.
int CImageLayout2D::DefaultPitches(BufferPixelFormat format, int width, int32_t (&pitches)[3]) {
  const int channels = GetChannelCount(format);
  for (int i = 0; i < channels; ++i) {
    const int64_t pitch = GetDefaultLinePitch(format, width, i);
    // RGB161616Packed takes 6 bytes per pixel: width 357913941 gives 2147483646 and passes, one
    // pixel more gives 2147483652 and is refused.
    if (pitch > kMaxInt32) {
      std::string message;
      StringPrintf(message, "Invalid image width %d encountered in '%s' for format '%s': line pitch %lld",
                   width, "qx::CImageLayout2D::Allocate", GetPixelFormatAsString(format).c_str(),
                   static_cast<long long>(pitch));
      throw EImageLayout(message);
    }
    pitches[i] = static_cast<int32_t>(pitch);
  }
  return channels;
}

void CImageLayout2D::StorePitches(int channels, const int32_t (&pitches)[3]) {
  if (static_cast<size_t>(channels) != m_linePitches.size()) {
    m_linePitches.assign(static_cast<size_t>(channels), 0);
  }
  for (int i = 0; i < channels; ++i) {
    m_linePitches[static_cast<size_t>(i)] = pitches[i];
  }
}

// For RGB888Packed at 640x480 this stores a payload of 921600 bytes and three pitches of 1920. The
// result is what GrowBuffer returned, so it is false when the layout has no buffer.
bool CImageLayout2D::Allocate(BufferPixelFormat format, int width, int height) {
  // Check everything before anything changes.
  const uint64_t payload = ComputePayloadSize(format, width, height);
  int32_t pitches[3] = {0, 0, 0};
  const int channels = DefaultPitches(format, width, pitches);
  // The buffer grows first: when its memory is refused, the layout keeps its size.
  const bool reallocated = GrowBuffer(payload);
  m_format = format;
  m_width = width;
  m_height = height;
  StorePitches(channels, pitches);
  m_payloadSize = payload;
  return reallocated;
}

// Keeps width, height, payload size and buffer; only format and pitches change. Going from Mono8
// to RGB888Packed at width 640 raises the pitch from 640 to 1920 but reserves no memory, which
// takes a call to Allocate.
void CImageLayout2D::SetPixelFormat(BufferPixelFormat format) {
  int32_t pitches[3] = {0, 0, 0};
  const int channels = DefaultPitches(format, m_width, pitches);
  m_format = format;
  StorePitches(channels, pitches);
}

// When the key is absent the target stays untouched; callers preset it with their default and rely
// on that. A null pointer just asks whether the key exists.
bool CImageLayout2D::GetAttribute(int32_t key, int32_t* pValue) const {
  const auto it = m_attributes.find(key);
  if (it == m_attributes.end()) {
    return false;
  }
  if (pValue != nullptr) {
    *pValue = it->second;
  }
  return true;
}

int32_t CImageLayout2D::GetScanModeAttribute() const {
  // The result when no scan mode was stored.
  int32_t value = 0;
  GetAttribute(ilaScanMode, &value);
  return value;
}

} // namespace qx
