// The format conversion filter: supported formats, the output-buffer rule, the execution frame and the routes
// of the Mono8, Mono12Packed_V2, 8-bit RGB and BGR101010Packed_V2 sources (the YUV sources' routes are in
// FormatConvertYUV.cpp).
#include "filters/format/CFltFormatConvert.h"

#include "driver/BufferInstallationScope.h"
#include "driver/CDriver.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/PackedFormats.h"
#include "foundation/Eqx.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

using namespace fmt;

// The formats that keep one sample in a 16-bit word. They differ in how many bits are significant,
// so a shift in place turns one into another, and NeedsOutputBuffer relies on that for pairs
// within this group.
bool IsMono16(int f) { return f == ibpfMono10 || f == ibpfMono12 || f == ibpfMono14 || f == ibpfMono16; }
// The same idea for three samples a pixel: such a line can be handled as a mono line of 3 * width
// 16-bit samples.
bool IsRGB16(int f) {
  return f == ibpfRGB101010Packed || f == ibpfRGB121212Packed || f == ibpfRGB141414Packed || f == ibpfRGB161616Packed;
}
// The destinations every supported source reaches.
bool IsDestination(int f) {
  // A range test, so it depends on the numeric order of the format enumeration: a format added
  // between the two ends becomes a destination unless it is excluded here, and then every route
  // needs a case or a fallback for it.
  return f >= ibpfMono8 && f <= ibpfYUV444_10Packed && f != ibpfYUV444Planar && f != ibpfMono32 && f != 19;
}
// True for a pair in either direction and also when a equals b, so one call covers both ways of an
// in-place exchange.
bool BothIn(int a, int b, int x, int y) { return (a == x || a == y) && (b == x || b == y); }

// Builds the name for an error text. A number without a known name makes GetPixelFormatAsString
// throw; catching that here and falling back to the decimal number keeps the "Cannot convert"
// message from being replaced by a different exception.
std::string FormatName(int format) {
  try {
    return CImageLayout2D::GetPixelFormatAsString(static_cast<BufferPixelFormat>(format));
  } catch (const Eqx&) {
    return std::to_string(format);
  }
}

// The formats the filter takes, in the order they are registered.
constexpr int kSupported[] = {
    ibpfMono8,           ibpfMono10,          ibpfMono12,           ibpfNonStandardMono12Packed_V1,
    ibpfMono12Packed_V2, ibpfMono14,          ibpfMono16,           ibpfBGR888Packed,
    ibpfBGR101010Packed_V2, ibpfRGB888Packed, ibpfRGBx888Packed,    ibpfRGBx888Planar,
    ibpfYUV422Packed,    ibpfYUV422_UYVYPacked, ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed,
    ibpfYUV422Planar,    ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed,
    ibpfYUV444_10Packed, ibpfRGB101010Packed, ibpfRGB121212Packed,  ibpfRGB141414Packed,
    ibpfRGB161616Packed,
};

// Throws qx::EImageProcessing unless the input's memory holds every line of every plane its format has.
void CheckInput(const CImageLayout2D& in, const char* where) {
  const BufferPixelFormat f = in.GetPixelFormat();
  // The sizes are 64-bit so that the products below cannot wrap: the fourth plane of a 30000 x
  // 30000 image starts at 3 * 900,000,000 = 2,700,000,000, which a 32-bit int cannot hold.
  const int64_t w = in.GetWidth(), h = in.GetHeight();
  if (f == ibpfMono12Packed_V2) {
    // The packed image is checked as one single line as long as its whole payload, so no line
    // pitch enters the check for this format.
    const auto payload = static_cast<int64_t>(CImageLayout2D::ComputePayloadSize(f, w, h));
    CheckImageLines(in, where, "input", 0, payload, payload, 1);
  } else if (f == ibpfRGBx888Planar) {
    // All four planes must be present, the unused fourth included. Planes are placed width *
    // height apart: for 640 x 480 they start at 0, 307200, 614400 and 921600.
    for (int k = 0; k < 4; ++k) CheckImageLines(in, where, "input", k * w * h, in.GetLinePitch(0), w, h);
  } else if (f == ibpfYUV422Planar) {
    for (int k = 0; k < 3; ++k) {
      // Chroma lines need half the width, rounded down: a width of 5 asks for 5 luma bytes but 2
      // bytes each of U and V. Every plane has the full height and its own offset and pitch.
      CheckImageLines(in, where, "input", in.GetChannelOffset(k), in.GetLinePitch(k), k == 0 ? w : w / 2, h);
    }
  } else {
    CheckImageLines(in, where, "input", 0, in.GetLinePitch(0), w * CImageLayout2D::GetBytesPerPixel(f), h);
  }
}

} // namespace

CFltFormatConvert::CFltFormatConvert() : CFltBase("FormatConvert", true) {
  for (int format : kSupported) {
    AddSupportedInputFormat(format);
  }
  SetTargetFormat(ibpfRGBx888Packed);
}

CFltFormatConvert::~CFltFormatConvert() = default;

// Source and destination are tested independently: each accepted source goes with each accepted
// destination, equal formats included. The dispatch in DoExecute and the switch in each route must
// therefore keep up with both lists.
bool CFltFormatConvert::CanConvert(int a, int b) {
  if (!IsDestination(b)) {
    return false;
  }
  if (a == ibpfMono8 || IsMono16(a) || a == ibpfMono12Packed_V2 || IsRGB16(a) || a == ibpfBGR101010Packed_V2) {
    return true;
  }
  switch (a) {
  case ibpfRGBx888Packed:
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfRGBx888Planar:
  case ibpfYUV422Packed:
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed:
  case ibpfYUV422Planar:
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed:
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: return true;
  default: return false;
  }
}

// A 0 has several meanings: no route exists, the formats are equal, or the input buffer itself
// becomes the result. The pairs listed keep the size of their samples and need at most an exchange
// or a shift, apart from planar 4:2:2 to Mono8, where the luma plane alone is kept. A caller that
// must tell a refused pair from an in-place one asks CanConvert.
int CFltFormatConvert::NeedsOutputBuffer(int a, int b) {
  if (!CanConvert(a, b)) return 0;
  if (BothIn(a, b, ibpfYUV422Packed, ibpfYUV422_UYVYPacked)) return 0;
  if (BothIn(a, b, ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed)) return 0;
  if (BothIn(a, b, ibpfYUV444_UYVPacked, ibpfYUV444Packed)) return 0;
  if (BothIn(a, b, ibpfRGB888Packed, ibpfBGR888Packed)) return 0;
  if (a == ibpfYUV422Planar && b == ibpfMono8) return 0;
  if (IsMono16(a) && IsMono16(b)) return 0;
  if (IsRGB16(a) && IsRGB16(b)) return 0;
  return a == b ? 0 : 1;
}

// A forecast from the announced input format. While that is still -1, CanConvert refuses it and
// the answer is 0.
int CFltFormatConvert::NeedsOutputBuffer() const {
  return IsEnabled() ? NeedsOutputBuffer(m_inputFormat, m_targetFormat) : 0;
}

void CFltFormatConvert::ChangePixelFormat(CImageLayout2D& layout, int format) {
  // A relabelled image keeps its lines where they are: an input captured with padded lines would otherwise be
  // read at the new format's default pitch. Only a pitch too short for the new format's line is replaced.
  const int pitch = layout.GetLinePitch(0);
  const auto f = static_cast<BufferPixelFormat>(format);
  layout.SetPixelFormat(f);
  // SetPixelFormat has just rebuilt the pitches, which is why the old one was saved first. Layouts
  // with several planes keep the rebuilt values, since one saved pitch cannot describe them all.
  // Example: a 100 pixel line of 4-byte pixels relabelled as Mono12 needs 200 bytes, but the old
  // pitch of 400 is put back, so line n still starts at n * 400.
  const bool onePlane = CImageLayout2D::GetChannelCount(f) == 1 || !CImageLayout2D::IsPlanarFormat(f);
  if (onePlane && f != ibpfMono12Packed_V2 && pitch > layout.GetLinePitch(0)) {
    layout.SetLinePitch(0, pitch);
  }
}

void CFltFormatConvert::RaiseCannotConvert(int sourceFormat, int destinationFormat) {
  throw EImageProcessing("Cannot convert " + FormatName(sourceFormat) + " to " + FormatName(destinationFormat));
}

// Refuses what cannot be done, installs an output if the pair needs one, lets the source family's
// route run, then settles which layout goes on. m_pResultLayout is set before the route starts
// when there is an output, because the two 2-byte routes get no output argument and reach it
// through Out(). The returned layout is either the filter's own output or pInput itself,
// relabelled.
CImageLayout2D* CFltFormatConvert::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltFormatConvert::DoExecute";
  CImageLayout2D& in = *pInput;
  const int source = in.GetPixelFormat();
  const int destination = m_targetFormat;
  // Nothing to convert: the image passes through untouched, before the driver and the memory are
  // looked at, so this path also works without a driver.
  if (source == destination) {
    m_pResultLayout = pInput;
    return pInput;
  }
  // An impossible pair is refused before any step of a route changes the input.
  if (!CanConvert(source, destination)) {
    RaiseCannotConvert(source, destination);
  }
  if (!pDriver) {
    throw EImageProcessing(std::string(kWhere) + ": no driver to install the image buffers");
  }
  // Memory that does not hold the image it describes is refused before a converter reads past it.
  CheckInput(in, kWhere);
  // The converters without size arguments work on this size record, so it must be set before any
  // route runs; the output and the scratch images are installed with the same size.
  m_width = in.GetWidth();
  m_height = in.GetHeight();
  // Decided on the image that arrived, not the one announced: a route that writes an output gets one.
  const bool output = NeedsOutputBuffer(source, destination) != 0;
  if (output) {
    m_pResultLayout = &m_outputLayout;
    // The own output keeps its memory from image to image (it grows for a larger image), so that a converter
    // does not fault fresh memory in page by page.
    pDriver->InstallBuffer(pRequest, m_pResultLayout, destination, m_width, m_height, false, 0, 0, 0);
    // The result describes the same picture, so it starts with the input's attributes; the Bayer
    // parity among them is taken off again below if the result is a colour image.
    m_pResultLayout->SetAttributes(in.GetAttributes());
  }
  try {
    CImageLayout2D& out = output ? Out() : in;
    if (source == ibpfMono8) {
      HandleMono8(pDriver, in, out);
    } else if (IsMono16(source)) {
      Handle2ByteMonoConversions(pDriver, in);
    } else if (source == ibpfMono12Packed_V2) {
      HandleMono12Packed_V2(pDriver, in, out);
    } else if (source == ibpfRGBx888Packed) {
      HandleRGBx888Packed(pDriver, in, out);
    } else if (source == ibpfRGB888Packed || source == ibpfBGR888Packed) {
      Handle3ByteRGB(pDriver, in, out);
    } else if (source == ibpfRGBx888Planar) {
      HandleRGBx888Planar(pDriver, in, out);
    } else if (source == ibpfBGR101010Packed_V2) {
      HandleBGR101010Packed_V2(pDriver, in, out);
    } else if (IsRGB16(source)) {
      Handle2ByteRGBConversions(pDriver, in);
    } else {
      // CanConvert has already refused unknown sources, so what reaches this branch is one of the
      // YUV formats. A new source family needs its own branch above, or it would be read as YUV.
      HandleYUVSource(pDriver, in, out);
    }
  } catch (const EFilter& e) {
    if (LogMsgWriter* pLog = pDriver->GetLogWriter()) {
      pLog->writeError("%s: ERROR!!! internal error: %d(%s).\n", kWhere, e.GetCode(), e.GetMessage().c_str());
    }
    // Only a buffer installed by this call is given back. Without one the route was working in the
    // input, which stays with the caller, and the exception goes on to the caller in both cases.
    if (output) {
      Out().UnlockBuffer();
    }
    throw;
  }
  CImageLayout2D* pResult;
  if (output) {
    // The input is released only now, after the route has finished reading from it; from here on
    // the chain continues with the output.
    in.UnlockBuffer();
    pResult = m_pResultLayout;
  } else {
    ChangePixelFormat(in, destination);
    m_pResultLayout = pInput;
    pResult = pInput;
  }
  // Several channels a pixel means the samples no longer form a mosaic. A mono result keeps the
  // parity, because a change of depth leaves every sample at its place in the pattern.
  if (CImageLayout2D::GetChannelCount(pResult->GetPixelFormat()) > 1) {
    pResult->RemoveAttribute(ilaBayerMosaicParity);
  }
  return pResult;
}

// ---------------------------------------------------------------- Mono8

void CFltFormatConvert::HandleMono8(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  CImageLayout2D& i0 = Intermediate(0);
  switch (t) {
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  // The shift moves the 8-bit value to the top of the new range: for Mono12 it is 4, so 255
  // becomes 4080; for Mono16 it is 8, so 255 becomes 65280.
  case ibpfMono16: Mono8ToMono16(in, out, w, h, Depth(t) - 8); break;
  case ibpfRGBx888Packed: Mono8ToRGBx888Packed(in, out); break;
  case ibpfYUV422Packed: Mono8ToYUV422Packed(in, out); break;
  case ibpfRGBx888Planar: Mono8ToRGBx888Planar(in, out); break;
  case ibpfRGB888Packed:
  // One converter serves both orders, since a grey pixel has three equal samples.
  case ibpfBGR888Packed: Mono8ToRGB888Packed(in, out); break;
  case ibpfYUV422Planar: Mono8ToYUV422Planar(in, out); break;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: {
    BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
    Mono8ToRGB888Packed(in, i0);
    // The three-sample grey line is widened as a mono line of 3 * w samples, 1920 for a width of
    // 640.
    Mono8ToMono16(i0, out, 3 * w, h, Depth(t) - 8);
    break;
  }
  case ibpfYUV422_UYVYPacked:
    Mono8ToYUV422Packed(in, out);
    YUV422PackedFormatFlip(out);
    break;
  case ibpfMono12Packed_V2: {
    BufferInstallationScope s0(pDriver, &i0, ibpfMono12, w, h);
    Mono8ToMono16(in, i0, w, h, 4);
    // The packer reads 12-bit values in 16-bit words, so the samples are first widened by 4 bits:
    // 200 becomes 3200.
    Mono12ToMono12Packed_V2(i0, out, w, h);
    break;
  }
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed: {
    BufferInstallationScope s0(pDriver, &i0, ibpfYUV422Packed, w, h);
    Mono8ToYUV422Packed(in, i0);
    if (t == ibpfYUV422_UYVY_10Packed) YUV422PackedFormatFlip(i0);
    // Both 4:2:2 orders have two samples a pixel, hence 2 * w. Luma and chroma are scaled alike by
    // the shift of 2, which takes neutral chroma from 128 to 512, the middle of the 10-bit range.
    // The order exchange is done before, on the smaller 8-bit samples.
    Mono8ToMono16(i0, out, 2 * w, h, 2);
    break;
  }
  case ibpfBGR101010Packed_V2: Mono8ToBGR101010Packed_V2(in, out, w, h); break;
  case ibpfYUV444_UYVPacked: Mono8ToYUV444Packed(in, out, kUYV, w, h); break;
  case ibpfYUV444Packed: Mono8ToYUV444Packed(in, out, kYUV, w, h); break;
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: {
    BufferInstallationScope s0(pDriver, &i0, static_cast<BufferPixelFormat>(t), w, h);
    Mono8ToYUV444Packed(in, i0, t == ibpfYUV444_10Packed ? kYUV : kUYV, w, h);
    // The 8-bit 4:4:4 samples lie in the first 3w bytes of every intermediate line.
    Mono8ToMono16(i0, out, 3 * w, h, 2);
    break;
  }
  default: RaiseCannotConvert(in.GetPixelFormat(), t);
  }
}

// ---------------------------------------------------------------- Mono12Packed_V2

void CFltFormatConvert::HandleMono12Packed_V2(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  // A 16-bit mono destination has room for the unpacked samples, so the output itself is the
  // working image and the depth is then adjusted inside it.
  if (IsMono16(m_targetFormat)) {
    Mono12Packed_V2ToMono12(in, out, m_width, m_height);
    Handle2ByteMonoConversions(pDriver, out);
    return;
  }
  // Other destinations continue as if the source had been Mono12. The unpacked image takes scratch
  // entry 1, which leaves entry 0 free for the rest of the route, and the result is written
  // through Out().
  CImageLayout2D& i1 = Intermediate(1);
  BufferInstallationScope s1(pDriver, &i1, ibpfMono12, m_width, m_height);
  Mono12Packed_V2ToMono12(in, i1, m_width, m_height);
  Handle2ByteMonoConversions(pDriver, i1);
}

// ---------------------------------------------------------------- RGBx888Packed

void CFltFormatConvert::HandleRGBx888Packed(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  CImageLayout2D& i0 = Intermediate(0);
  CImageLayout2D& i1 = Intermediate(1);
  switch (t) {
  case ibpfMono8: RGBx888PackedToMono8(in, out); return;
  case ibpfRGBx888Planar: RGBx888PackedToRGBx888Planar(in, out); return;
  case ibpfRGB888Packed: RGBx888PackedToRGB888Packed(in, out); return;
  case ibpfBGR888Packed: RGBx888PackedToBGR888Packed(in, out); return;
  // The last argument is the number of bytes from one source pixel to the next: 4 here, 3 in
  // Handle3ByteRGB.
  case ibpfBGR101010Packed_V2: Pack8uToBGR101010Packed_V2(in, out, w, h, kBGR, 4); return;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: {
    BufferInstallationScope s0(pDriver, &i0, ibpfMono8, w, h);
    RGBx888PackedToMono8(in, i0);
    Mono8ToMono16(i0, out, w, h, Depth(t) - 8);
    return;
  }
  case ibpfMono12Packed_V2: {
    BufferInstallationScope s0(pDriver, &i0, ibpfMono8, w, h);
    RGBx888PackedToMono8(in, i0);
    BufferInstallationScope s1(pDriver, &i1, ibpfMono12, w, h);
    Mono8ToMono16(i0, i1, w, h, 4);
    Mono12ToMono12Packed_V2(i1, out, w, h);
    return;
  }
  default: break;
  }
  // Every other destination is the blue-green-red image's.
  BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
  // The scratch image must stay installed until Handle3ByteRGB returns. That method recognises it
  // by its address and then uses the other entry for its own work.
  RGBx888PackedToRGB888Packed(in, i0);
  Handle3ByteRGB(pDriver, i0, out);
}

// ---------------------------------------------------------------- RGB888Packed and BGR888Packed

void CFltFormatConvert::Handle3ByteRGB(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  // A source that is itself the first scratch image (the blue-green-red image of an RGBx888 source) leaves
  // the second one for the route's own scratch.
  const bool fromScratch = &in == &Intermediate(0);
  CImageLayout2D& i0 = Intermediate(fromScratch ? 1 : 0);
  // The same image as i0 when the source is scratch entry 0. Only Mono12Packed_V2 needs both at
  // once, and both RGBx888 routes deal with that destination before they call here. A new case
  // that uses i0 and i1 together must be kept from those callers in the same way.
  CImageLayout2D& i1 = Intermediate(1);
  // BGR888Packed holds red, green, blue (the colour converters' own order), RGB888Packed blue, green, red.
  const bool redFirst = in.GetPixelFormat() == ibpfBGR888Packed;
  const std::array<int, 3>& order = redFirst ? kRGB : kBGR;
  auto toYUV422 = [&](CImageLayout2D& dst) {
    if (redFirst) BGR888PackedToYUV422Packed(in, dst);
    else RGB888PackedToYUV422Packed(in, dst);
  };
  switch (t) {
  case ibpfMono8: RGBPackedToMonoNoAlpha(in, out, pDriver, order); break;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: {
    BufferInstallationScope s0(pDriver, &i0, ibpfMono8, w, h);
    RGBPackedToMonoNoAlpha(in, i0, pDriver, order);
    Mono8ToMono16(i0, out, w, h, Depth(t) - 8);
    break;
  }
  case ibpfMono12Packed_V2: {
    // (The RGBx888 sources pack their grey image themselves.)
    BufferInstallationScope s0(pDriver, &i0, ibpfMono8, w, h);
    RGBPackedToMonoNoAlpha(in, i0, pDriver, order);
    BufferInstallationScope s1(pDriver, &i1, ibpfMono12, w, h);
    Mono8ToMono16(i0, i1, w, h, 4);
    Mono12ToMono12Packed_V2(i1, out, w, h);
    break;
  }
  case ibpfRGBx888Packed:
    // The exchange is done in the source buffer, so that the one expanding converter, which
    // expects blue first, serves both sources.
    if (redFirst) RGB888PackedToBGR888Packed(in);
    RGB888PackedToRGBx888Packed(in, out);
    break;
  case ibpfYUV422Packed:
  case ibpfYUV422_UYVYPacked:
    toYUV422(out);
    if (t == ibpfYUV422_UYVYPacked) YUV422PackedFormatFlip(out);
    break;
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed: {
    BufferInstallationScope s0(pDriver, &i0, ibpfYUV422Packed, w, h);
    toYUV422(i0);
    if (t == ibpfYUV422_UYVY_10Packed) YUV422PackedFormatFlip(i0);
    Mono8ToMono16(i0, out, 2 * w, h, 2);
    break;
  }
  case ibpfRGBx888Planar:
    if (redFirst) BGR888PackedToRGBx888Planar(in, out);
    else RGB888PackedToRGBx888Planar(in, out);
    break;
  case ibpfYUV422Planar:
    if (redFirst) BGR888PackedToYUV422Planar(in, out);
    else RGB888PackedToYUV422Planar(in, out);
    break;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
    // The 16-bit RGB destinations hold blue first too. A red-first pixel 10, 20, 30 becomes 30,
    // 20, 10 and, widened to 12 bits, 480, 320, 160.
    if (redFirst) RGB888PackedToBGR888Packed(in);
    Mono8ToMono16(in, out, 3 * w, h, Depth(t) - 8);
    break;
  case ibpfRGB888Packed:
  // Equal formats never get this far and the RGBx888 routes write these two themselves, so this is
  // the exchange between the two orders, done in the input buffer with no output installed.
  case ibpfBGR888Packed: RGB888PackedToBGR888Packed(in); break;
  case ibpfBGR101010Packed_V2: Pack8uToBGR101010Packed_V2(in, out, w, h, order, 3); break;
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed:
    // The condition is the reverse of the one above: the 4:4:4 converter wants red first, so here
    // the blue-first source is exchanged.
    if (!redFirst) RGB888PackedToBGR888Packed(in);
    BGR888PackedToYUV444Packed(in, out);
    // The converter writes Y, U, V; the swap takes byte 0 from position 1 and byte 1 from position
    // 0, so 90, 110, 140 becomes 110, 90, 140.
    if (t == ibpfYUV444_UYVPacked) SwapChannels(out, kUYV);
    break;
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: {
    if (!redFirst) RGB888PackedToBGR888Packed(in);
    BufferInstallationScope s0(pDriver, &i0, ibpfYUV444Packed, w, h);
    BGR888PackedToYUV444Packed(in, i0);
    if (t == ibpfYUV444_UYV_10Packed) SwapChannels(i0, kUYV);
    Mono8ToMono16(i0, out, 3 * w, h, 2);
    break;
  }
  default: RaiseCannotConvert(in.GetPixelFormat(), t);
  }
}

// ---------------------------------------------------------------- RGBx888Planar

void CFltFormatConvert::HandleRGBx888Planar(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  CImageLayout2D& i0 = Intermediate(0);
  CImageLayout2D& i1 = Intermediate(1);
  switch (t) {
  case ibpfRGBx888Packed: RGBx888PlanarToRGBx888Packed(in, out); return;
  case ibpfRGB888Packed: RGBx888PlanarToRGB888Packed(in, out); return;
  case ibpfBGR888Packed: RGBx888PlanarToBGR888Packed(in, out); return;
  case ibpfYUV422Planar: RGBx888PlanarToYUV422Planar(in, out); return;
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed: {
    BufferInstallationScope s0(pDriver, &i0, ibpfBGR888Packed, w, h);
    // Gathering the planes red first gives the 4:4:4 converter its order directly, with no
    // exchange in between.
    RGBx888PlanarToBGR888Packed(in, i0);
    BGR888PackedToYUV444Packed(i0, out);
    if (t == ibpfYUV444_UYVPacked) SwapChannels(out, kUYV);
    return;
  }
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: {
    BufferInstallationScope s0(pDriver, &i0, ibpfBGR888Packed, w, h);
    RGBx888PlanarToBGR888Packed(in, i0);
    BufferInstallationScope s1(pDriver, &i1, ibpfYUV444_UYVPacked, w, h);
    BGR888PackedToYUV444Packed(i0, i1);
    if (t == ibpfYUV444_UYV_10Packed) SwapChannels(i1, kUYV);
    Mono8ToMono16(i1, out, 3 * w, h, 2);
    return;
  }
  case ibpfMono12Packed_V2: {
    // The grey image must outlive the inner block, while the colour image ends with it: scratch
    // entry 0 is installed a second time below, as Mono12, and its first installation has to be
    // over by then.
    BufferInstallationScope s1(pDriver, &i1, ibpfMono8, w, h);
    {
      BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
      RGBx888PlanarToRGB888Packed(in, i0);
      RGBPackedToMonoNoAlpha(i0, i1, pDriver, kBGR);
    }
    BufferInstallationScope s0(pDriver, &i0, ibpfMono12, w, h);
    Mono8ToMono16(i1, i0, w, h, 4);
    Mono12ToMono12Packed_V2(i0, out, w, h);
    return;
  }
  default: break;
  }
  // Every other destination is the blue-green-red image's.
  BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
  RGBx888PlanarToRGB888Packed(in, i0);
  Handle3ByteRGB(pDriver, i0, out);
}

// ---------------------------------------------------------------- BGR101010Packed_V2

void CFltFormatConvert::HandleBGR101010Packed_V2(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  CImageLayout2D& i0 = Intermediate(0);
  CImageLayout2D& i1 = Intermediate(1);
  if (t == ibpfMono8) {
    BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
    BGR101010Packed_V2To8u(in, i0, w, h, kBGR);
    RGBPackedToMonoNoAlpha(i0, out, pDriver, kBGR);
  } else if (IsRGB16(t)) {
    BGR101010Packed_V2To16u(in, out, w, h, kBGR);
    // Unpacking leaves 10-bit values, so the shift is the difference to 10: 2 for 12 bits (1023
    // becomes 4092), 6 for 16 bits (1023 becomes 65472). At 10 bits there is nothing to shift.
    if (Depth(t) != 10) Mono16ToMono16(out, 3 * w, h, Depth(t) - 10, t);
  } else if (t == ibpfMono12Packed_V2) {
    BufferInstallationScope s1(pDriver, &i1, ibpfRGB101010Packed, w, h);
    // The colour samples must be completely unpacked into the scratch image first, because the
    // next steps overwrite the input.
    BGR101010Packed_V2To16u(in, i1, w, h, kBGR);
    // The input's own buffer (4 bytes a pixel) holds the 16-bit grey image.
    ChangePixelFormat(in, ibpfMono12);
    RGBPackedToMonoNoAlpha(i1, in, pDriver, kBGR);
    // The grey values still have 10 bits; shifting by 2 gives the 12-bit range that the packer
    // takes.
    Mono16ToMono16(in, w, h, 2, ibpfMono12);
    Mono12ToMono12Packed_V2(in, out, w, h);
  } else {
    BufferInstallationScope s1(pDriver, &i1, ibpfRGB101010Packed, w, h);
    BGR101010Packed_V2To16u(in, i1, w, h, kBGR);
    // The remaining destinations are reached as from an RGB101010Packed source, at full 10-bit
    // depth; the result goes to Out().
    Handle2ByteRGBConversions(pDriver, i1);
  }
}

} // namespace qx
