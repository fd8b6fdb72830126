// The Bayer conversion filter: execution steps, dispatch by output format and mode, and the Bayer gains.
#include "filters/sensor/CFltBayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "driver/CDriver.h"
#include "filters/format/PixelLoops.h"
#include "filters/sensor/CFltColorTwist.h"
#include "filters/sensor/CFltGainOffsetKnee.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// The width and height that source and destination have in common.
std::pair<int, int> CommonSize(const TIMAGE& src, const TIMAGE& dst) {
  // Kernels get this smaller size, so they stay within both images when the output is larger or
  // smaller than the source.
  return {static_cast<int>(std::min(src.width, dst.width)), static_cast<int>(std::min(src.height, dst.height))};
}

// The two modes that write one output row per two source rows. Dispatch uses this to keep the
// twist away from them and to admit only them to planar output.
bool IsPackedMode(int32_t mode) { return mode == bcmPackedInterpolation || mode == bcmLinearPacked; }

} // namespace

// The filter keeps the address of the step's owning pointer, not the table itself. The step may
// therefore fill or replace the table later, and DoExecute tests both levels for null on every
// image.
CFltBayer::CFltBayer(std::unique_ptr<CGainOffsetLUT>* ppGainTable, CImageLayout2D& unpackLayout)
    : CFltBase("BayerConversion", true), m_ppGainTable(ppGainTable), m_pUnpackLayout(&unpackLayout) {
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16}) {
    AddSupportedInputFormat(format);
  }
  SetTargetFormat(ibpfRGBx888Packed);
}

// A matching pixel format alone is not enough: a plain mono image without the mosaic parity is
// turned down before the base class looks at the format.
bool CFltBayer::IsInputFormatSupported(const CImageLayout2D* pLayout) const {
  if (!pLayout || !pLayout->HasAttribute(ilaBayerMosaicParity)) {
    return false;
  }
  return CFltBase::IsInputFormatSupported(pLayout);
}

CImageLayout2D* CFltBayer::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltBayer::DoExecute";
  int32_t parity = 0;
  // Without a parity the image is no mosaic, so it passes through unchanged and still locked.
  if (!pInput->GetAttribute(ilaBayerMosaicParity, &parity)) {
    return pInput;
  }
  if (!pDriver || !m_ppGainTable || !*m_ppGainTable) {
    throw EImageProcessing(std::string(kWhere) + ": no driver or gain table");
  }
  const int width = pInput->GetWidth();
  const int height = pInput->GetHeight();
  const int outputFormat = m_targetFormat;
  // Splitting into planes copies single samples and needs no neighbours, so only that route is
  // exempt from the 2 x 2 minimum of the demosaic kernels. It needs both the setting and a
  // single-channel output format.
  const bool planes = m_rawToPlanes == 1 && CImageLayout2D::GetChannelCount(static_cast<BufferPixelFormat>(
                                                outputFormat)) == 1;
  if (!planes && (width < 2 || height < 2)) {
    throw EImageProcessing(std::string(kWhere) + ": a Bayer image needs at least 2 x 2 pixels");
  }
  // Nothing is installed before this point; from here every failure gives
  // back what was installed and leaves the input as it came (locked).
  CImageLayout2D* pWork = pInput;
  bool unpacked = false;
  bool outputInstalled = false;
  bool twisted = false;
  try {
    if (pInput->GetPixelFormat() == ibpfMono12Packed_V2) {
      // Two pixels take three bytes, rounded up for an odd count: 5 x 3 pixels give (45 + 1) / 2 =
      // 23 bytes. The cast to 64 bits comes first, so the product cannot overflow an int.
      const uint64_t needed = (3 * static_cast<uint64_t>(width) * height + 1) / 2;
      if (!pInput->GetBufferPointer() || pInput->GetPayloadSize() < needed) {
        throw EImageProcessing(std::string(kWhere) + ": the packed input holds no image");
      }
      pDriver->InstallBuffer(m_pUnpackLayout, ibpfMono12, width, height, false, 0, 0, 0, true);
      unpacked = true;
      // The unpacked image stands in for the input from here on, so it must carry the same
      // attributes; the output copies them from it below.
      m_pUnpackLayout->SetAttributes(pInput->GetAttributes());
      UnpackMono12Packed(static_cast<const uint8_t*>(pInput->GetBufferPointer()), width,
                         static_cast<uint8_t*>(m_pUnpackLayout->GetBufferPointer()), m_pUnpackLayout->GetLinePitch(0),
                         width, height);
      pWork = m_pUnpackLayout;
    }
    // Set before the tables are rebuilt, because a calibration takes the size of its scratch image
    // and its measuring area from this layout.
    m_pResultLayout = &m_outputLayout;
    // The filter's own output keeps its memory from image to image (it grows for a larger image): memory taken
    // fresh for every image would be faulted in page by page while the kernel writes it.
    pDriver->InstallBuffer(pRequest, m_pResultLayout, outputFormat, width, height, false, 0, 0, 0);
    outputInstalled = true;
    m_pResultLayout->SetAttributes(pWork->GetAttributes());
    CGainOffsetLUT& lut = **m_ppGainTable;
    // Taken from the working image, so packed input counts as 12 bits after unpacking, and the
    // tables are built for the samples the kernels really read.
    const int depth = CImageLayout2D::GetChannelBitDepth(pWork->GetPixelFormat(), 0);
    // The parity first: a calibration converts this frame.
    lut.SetParity(parity);
    // The tables are shared, so an unchanged setting is no proof that they fit. A rebuild is also
    // due when they were built for another depth, say 10 bits before a 12-bit frame, or hold
    // another filter's gains.
    if (m_gainsChanged || m_calibrationRequest == 1 || lut.GetBits() != depth || !TableHolds(lut)) {
      SetNewGainOffset(*pWork, pDriver->GetLogWriter());
    }
    m_tableDepth = depth;
    const CImage src(*pWork);
    // The output is complete when this returns, so the buffers it read can be released below.
    twisted = Dispatch(pDriver, *pWork, src, parity);
  } catch (...) {
    if (outputInstalled) {
      m_pResultLayout->UnlockBuffer();
    }
    if (unpacked) {
      m_pUnpackLayout->UnlockBuffer();
    }
    throw;
  }
  if (unpacked) {
    m_pUnpackLayout->UnlockBuffer();
  }
  pInput->UnlockBuffer();
  // The output is no longer a mosaic. Were the parity left on it, IsInputFormatSupported could
  // take a mono result for a raw image again.
  m_pResultLayout->RemoveAttribute(ilaBayerMosaicParity);
  // Dispatch reports true only when it built a twist from m_pTwistBehind, so the pointer is not
  // null here. The mark tells the twist that its work on this image is already done.
  if (twisted) {
    m_pTwistBehind->SetTwistedInFront(m_pResultLayout);
  }
  return m_pResultLayout;
}

// Compares exactly, which works because SetNewGainOffset stores the very same product. Depth and
// parity are not covered; DoExecute handles those itself.
bool CFltBayer::TableHolds(const CGainOffsetLUT& lut) const {
  for (int c = 0; c < 3; ++c) {
    if (lut.GetGain(c) != m_totalGain * m_whiteBalanceGains[c] || lut.GetOffset(c) != m_offset) {
      return false;
    }
  }
  return true;
}

// Expects the output installed at full source height and the tables up to date. The packed modes
// shorten the output layout themselves after their kernel has run.
bool CFltBayer::Dispatch(CDriver* pDriver, CImageLayout2D& input, const CImage& src, int parity) {
  static const char* const kWhere = "qx::CFltBayer::DoExecute";
  CImageLayout2D& output = *m_pResultLayout;
  const BufferPixelFormat format = output.GetPixelFormat();
  const int depth = CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0);
  const CGainOffsetLUT& lut = **m_ppGainTable;
  // A failure here leaves the output to DoExecute, which gives its buffer back.
  const auto invalidFormat = [&]() {
    std::string message;
    StringPrintf(message, "Invalid output format(%s) reached filter %s",
                 CImageLayout2D::GetPixelFormatAsString(format).c_str(), m_name.c_str());
    throw EInvalidOutputFormat(message);
  };
  switch (format) {
  case ibpfMono8:
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: {
    CImage dst(output);
    const auto [w, h] = CommonSize(src, dst);
    // Only the sample size is matched, one byte against two. 12-bit input to Mono16 passes, while
    // 12-bit input to Mono8 or 8-bit input to Mono10 throws.
    if ((format == ibpfMono8) != (depth <= 8)) {
      throw EImageProcessing(std::string(kWhere) + ": the mono output's depth differs from the input's");
    }
    if (format == ibpfMono8) {
      // Both mono routes take the parity directly and are handed neither gains nor tables.
      if (m_rawToPlanes == 1) {
        RawToPlanes_8u(parity, w, h, src.pData, src.linePitch, dst.pData, dst.linePitch);
      } else {
        LinearToMono_8u(parity, w, h, src.pData, src.linePitch, dst.pData, dst.linePitch);
      }
    } else if (m_rawToPlanes == 1) {
      RawToPlanes_16u(parity, w, h, reinterpret_cast<const uint16_t*>(src.pData), src.linePitch, dst.pData,
                      dst.linePitch);
    } else {
      LinearToMono_16u(parity, w, h, reinterpret_cast<const uint16_t*>(src.pData), src.linePitch,
                       reinterpret_cast<uint16_t*>(dst.pData), dst.linePitch);
    }
    return false;
  }
  case ibpfRGBx888Packed:
  case ibpfRGB888Packed:
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: {
    const bool eightBit = format == ibpfRGBx888Packed || format == ibpfRGB888Packed;
    if (eightBit != (depth <= 8)) {
      // The 8-bit kernels read one byte per sample and the 16-bit ones write
      // two per channel: no conversion between the depths.
      std::string message;
      StringPrintf(message, "%s: no conversion of %d-bit samples to %s", kWhere, depth,
                   CImageLayout2D::GetPixelFormatAsString(format).c_str());
      throw EImageProcessing(message);
    }
    CImage dst(output);
    // The twist behind takes each run of lines of a linear or edge-sensing conversion while it is in the cache.
    std::optional<CFltColorTwist::CLines> twist;
    TLinesWritten written;
    // Packed modes are left out because their kernels take no callback and their output rows do
    // not match the source lines.
    if (m_pTwistBehind && (m_conversionMode == bcmAdaptiveEdgeSensing || !IsPackedMode(m_conversionMode))) {
      // `written` keeps a bare pointer to this object, so the optional is declared outside the
      // block and outlives the kernel call. The end line is exclusive: a run from 16 to 32 becomes
      // Twist(16, 16).
      twist.emplace(*m_pTwistBehind, output);
      written = {[](void* pWork, int y0, int y1) { static_cast<CFltColorTwist::CLines*>(pWork)->Twist(y0, y1 - y0); },
                 &*twist};
    }
    switch (m_conversionMode) {
    case bcmAdaptiveEdgeSensing:
      // The edge-sensing kernels receive no gains, so the raw samples are scaled first, in the
      // working image itself. Running this twice on one image would apply the gains twice.
      ApplyGain(pDriver, input, parity);
      ConvertEdgeSensing(lut, src, dst, written);
      // Asked only once the kernel is done, since the callback runs in the threads that write the
      // lines and an exception must not leave an OpenMP loop. A throw here reaches the cleanup in
      // DoExecute.
      if (twist) {
        twist->ThrowIfRefused();
      }
      return twist.has_value();
    case bcmPackedInterpolation:
      eightBit ? ConvertPackedInterpolation8(lut, src, dst) : ConvertPackedInterpolation16(lut, src, dst);
      break;
    case bcmLinearPacked:
      eightBit ? ConvertLinearPacked8(lut, src, dst) : ConvertLinearPacked16(lut, src, dst);
      break;
    // Linear interpolation, and also the fallback for a mode value that is not listed.
    // IsPackedMode is false for such a value too, so the choice of twist and of kernel agree.
    default: {
      if (format == ibpfRGBx888Packed) {
        ConvertLinearRGBx888Packed(lut, src, dst, written);
      } else if (format == ibpfRGB888Packed) {
        ConvertLinearRGB888Packed(lut, src, dst, written);
      } else {
        ConvertLinearRGB16(lut, src, dst, written);
      }
      if (twist) {
        twist->ThrowIfRefused();
      }
      return twist.has_value();
    }
    }
    // The packed kernels filled one row per two source rows, so the layout is cut to half height:
    // 1081 lines become 540. This has to follow the conversion, because CommonSize would otherwise
    // see the halved height and convert only half of the source.
    output.Allocate(format, output.GetWidth(), output.GetHeight() / 2);
    return false;
  }
  case ibpfRGBx888Planar: {
    // The planar format has kernels for the two packed modes only, so linear and edge sensing are
    // refused.
    if (!IsPackedMode(m_conversionMode)) {
      throw EImageProcessing("Invalid bayer conversion mode selected");
    }
    if (depth > 8) {
      throw EImageProcessing(std::string(kWhere) + ": no planar conversion of samples deeper than 8 bits");
    }
    // Rows are used in pairs, so an odd last line is dropped: 1081 becomes 1080, which yields 540
    // output rows. The common height is rounded again below because the source may be the shorter
    // one.
    const int evenHeight = output.GetHeight() & ~1;
    CImage dst(output);
    dst.height = static_cast<uint32_t>(evenHeight);
    const auto [w, commonHeight] = CommonSize(src, dst);
    const int h = commonHeight & ~1;
    const auto g = [&](int c) { return static_cast<float>(lut.GetGain(c)); };
    if (m_conversionMode == bcmPackedInterpolation) {
      PackedInterpolationToPlanar_8u_Gain(parity, g(0), g(1), g(2), w, h, src.pData, src.linePitch, dst.pData,
                                          dst.linePitch, 8);
    } else {
      LinearPackedToPlanar_8u_Gain(parity, g(0), g(1), g(2), w, h, src.pData, src.linePitch, dst.pData,
                                   dst.linePitch, 8);
    }
    output.Allocate(format, output.GetWidth(), evenHeight / 2);
    return false;
  }
  // The lambda throws, so control does not reach the return below.
  default: invalidFormat();
  }
  return false;
}

void CFltBayer::ConvertLinearRGBx888Packed(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                       const TLinesWritten& written) {
  const auto [w, h] = CommonSize(src, dst);
  // With unity gains the samples need no table lookup and the plain kernel is used. Tables 0, 1
  // and 2 are red, green and blue, in the order of the white-balance gains.
  if (lut.HasUnityGains()) {
    LinearToRGB_8u(lut.GetParity(), w, h, src.pData, src.linePitch, dst.pData, dst.linePitch, 4, written);
  } else {
    LinearToRGB_8u_LUT(lut.GetParity(), lut.GetTable(0), lut.GetTable(1), lut.GetTable(2), w, h, src.pData,
                       src.linePitch, dst.pData, dst.linePitch, 4, written);
  }
}

// Differs from the RGBx variant only in the step of 3 samples per pixel.
void CFltBayer::ConvertLinearRGB888Packed(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                       const TLinesWritten& written) {
  const auto [w, h] = CommonSize(src, dst);
  if (lut.HasUnityGains()) {
    LinearToRGB_8u(lut.GetParity(), w, h, src.pData, src.linePitch, dst.pData, dst.linePitch, 3, written);
  } else {
    LinearToRGB_8u_LUT(lut.GetParity(), lut.GetTable(0), lut.GetTable(1), lut.GetTable(2), w, h, src.pData,
                       src.linePitch, dst.pData, dst.linePitch, 3, written);
  }
}

// The pointers change to 16-bit samples but the pitches remain in bytes; only the step of 3 counts
// samples.
void CFltBayer::ConvertLinearRGB16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                   const TLinesWritten& written) {
  const auto [w, h] = CommonSize(src, dst);
  const auto* s = reinterpret_cast<const uint16_t*>(src.pData);
  auto* d = reinterpret_cast<uint16_t*>(dst.pData);
  if (lut.HasUnityGains()) {
    LinearToRGB_16u(lut.GetParity(), w, h, s, src.linePitch, d, dst.linePitch, 3, written);
  } else {
    // The largest index goes along because a 16-bit word can hold more than the sample depth
    // allows: with tables for 10 bits, a stray 1500 must not read past their end.
    LinearToRGB_16u_LUT(lut.GetParity(), lut.GetTable(0), lut.GetTable(1), lut.GetTable(2), w, h, s, src.linePitch,
                        d, dst.linePitch, 3, lut.GetMaxIndex(), written);
  }
}

void CFltBayer::ConvertLinearPacked8(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst) {
  const auto [w, h] = CommonSize(src, dst);
  if (lut.HasUnityGains()) {
    LinearPackedToRGB_8u(lut.GetParity(), w, h, src.pData, src.linePitch, dst.pData, dst.linePitch,
                         dst.bytesPerPixel);
  } else {
    // The packed kernels multiply by the gains directly instead of using the tables. At 8 bits the
    // bytes per pixel equal the step in samples, so RGB and RGBx share this call.
    LinearPackedToRGB_8u_Gain(lut.GetParity(), static_cast<float>(lut.GetGain(0)), static_cast<float>(lut.GetGain(1)),
                              static_cast<float>(lut.GetGain(2)), w, h, src.pData, src.linePitch, dst.pData,
                              dst.linePitch, 8, dst.bytesPerPixel);
  }
}

void CFltBayer::ConvertLinearPacked16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst) {
  const auto [w, h] = CommonSize(src, dst);
  const auto* s = reinterpret_cast<const uint16_t*>(src.pData);
  auto* d = reinterpret_cast<uint16_t*>(dst.pData);
  if (lut.HasUnityGains()) {
    LinearPackedToRGB_16u(lut.GetParity(), w, h, s, src.linePitch, d, dst.linePitch, dst.bytesPerPixel / 2);
  } else {
    // The bit depth comes from the source's single channel, 12 / 1 = 12 for Mono12. The step is
    // the pixel size in samples, 6 bytes / 2 = 3.
    LinearPackedToRGB_16u_Gain(lut.GetParity(), static_cast<float>(lut.GetGain(0)),
                               static_cast<float>(lut.GetGain(1)), static_cast<float>(lut.GetGain(2)), w, h, s,
                               src.linePitch, d, dst.linePitch, src.bitsPerPixel / src.channelCount,
                               dst.bytesPerPixel / 2);
  }
}

void CFltBayer::ConvertPackedInterpolation8(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst) {
  const auto [w, h] = CommonSize(src, dst);
  if (lut.HasUnityGains()) {
    PackedInterpolationToRGB_8u(lut.GetParity(), w, h, src.pData, src.linePitch, dst.pData, dst.linePitch,
                                dst.bytesPerPixel);
  } else {
    // Same argument scheme as ConvertLinearPacked8: direct gains, 8 bits per sample, and a step of
    // 3 or 4 taken from the destination.
    PackedInterpolationToRGB_8u_Gain(lut.GetParity(), static_cast<float>(lut.GetGain(0)),
                                     static_cast<float>(lut.GetGain(1)), static_cast<float>(lut.GetGain(2)), w, h,
                                     src.pData, src.linePitch, dst.pData, dst.linePitch, 8, dst.bytesPerPixel);
  }
}

void CFltBayer::ConvertPackedInterpolation16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst) {
  const auto [w, h] = CommonSize(src, dst);
  const auto* s = reinterpret_cast<const uint16_t*>(src.pData);
  auto* d = reinterpret_cast<uint16_t*>(dst.pData);
  if (lut.HasUnityGains()) {
    PackedInterpolationToRGB_16u(lut.GetParity(), w, h, s, src.linePitch, d, dst.linePitch, dst.bytesPerPixel / 2);
  } else {
    // Depth and step are derived as in ConvertLinearPacked16.
    PackedInterpolationToRGB_16u_Gain(lut.GetParity(), static_cast<float>(lut.GetGain(0)),
                                      static_cast<float>(lut.GetGain(1)), static_cast<float>(lut.GetGain(2)), w, h,
                                      s, src.linePitch, d, dst.linePitch, src.bitsPerPixel / src.channelCount,
                                      dst.bytesPerPixel / 2);
  }
}

void CFltBayer::ConvertEdgeSensing(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                   const TLinesWritten& written) {
  const auto [w, h] = CommonSize(src, dst);
  // Output pixels are ordered blue, green, red. The source is mono, so its bytes per pixel are the
  // size of one channel: red starts at byte 2 for 8-bit samples and at byte 4 for 16-bit ones.
  uint8_t* pRed = dst.pData + 2 * src.bytesPerPixel;
  uint8_t* pGreen = dst.pData + src.bytesPerPixel;
  uint8_t* pBlue = dst.pData;
  if (src.bitsPerPixel < 9) {
    EdgeSensingToRGB_8u(src.pData, src.linePitch, src.bitsPerPixel, lut.GetParity(), pRed, pGreen, pBlue,
                        dst.linePitch, dst.bytesPerPixel, w, h, written);
  } else {
    // The destination step is halved because this kernel counts 16-bit samples, while the pitches
    // stay in bytes.
    EdgeSensingToRGB_16u(reinterpret_cast<const uint16_t*>(src.pData), src.linePitch, src.bitsPerPixel,
                         lut.GetParity(), reinterpret_cast<uint16_t*>(pRed), reinterpret_cast<uint16_t*>(pGreen),
                         reinterpret_cast<uint16_t*>(pBlue), dst.linePitch, dst.bytesPerPixel / 2, w, h, written);
  }
}

// Relies on the table object for the gains, so SetNewGainOffset must have brought it up to date
// first.
void CFltBayer::ApplyGain(CDriver* pDriver, CImageLayout2D& input, int parity) {
  const CGainOffsetLUT& lut = **m_ppGainTable;
  // The fourth entry repeats green, since each 2 x 2 cell of the mosaic holds two green samples.
  const double gains[4] = {lut.GetGain(0), lut.GetGain(1), lut.GetGain(2), lut.GetGain(1)};
  const int depth = CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0);
  if (!input.GetBufferPointer()) {
    return;
  }
  // The demosaic kernels read the parity modulo 4; the gains take the same colours.
  switch (depth) {
  case 8: CFltGainOffsetKnee::ApplyGain_8u_Bayer(input, parity & 3, gains); break;
  case 10:
  case 12:
  case 14:
  case 16: CFltGainOffsetKnee::ApplyGain_16u_Bayer(input, parity & 3, gains); break;
  // The samples stay unscaled and the conversion goes on; the message is written only if the
  // driver offers a log writer.
  default:
    if (LogMsgWriter* pLog = pDriver ? pDriver->GetLogWriter() : nullptr) {
      pLog->writeError("%s: ERROR!!! Unsupported channel bit depth: %d.\n", "qx::CFltBayer::ApplyGain", depth);
    }
    break;
  }
}

void CFltBayer::SetNewGainOffset(const CImageLayout2D& input, LogMsgWriter* pLog) {
  CGainOffsetLUT& lut = **m_ppGainTable;
  const int depth = CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0);
  // Calibration must come first: it replaces the white-balance gains used below and leaves the
  // tables at unity. The request is dropped whatever the outcome, so a failed run is not repeated
  // on the next frame.
  if (m_calibrationRequest == 1) {
    CalibrateWhiteBalance(input, pLog);
    m_calibrationRequest = 0;
  }
  for (int c = 0; c < 3; ++c) {
    // The two gains multiply: a total gain of 2.0 and a red balance of 1.5 store 3.0 for red.
    lut.SetGain(c, m_totalGain * m_whiteBalanceGains[c]);
    lut.SetOffset(c, m_offset);
  }
  // Built after all three channels are set, for the depth of the current frame.
  lut.Build(depth);
  m_gainsChanged = false;
}

// Converts the frame with unity gains into a scratch image, measures the channel means in the AOI
// and derives new white-balance gains. The real output is used only for its size, and on failure
// the previous gains stay.
void CFltBayer::CalibrateWhiteBalance(const CImageLayout2D& input, LogMsgWriter* pLog) {
  CGainOffsetLUT& lut = **m_ppGainTable;
  const int depth = CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0);
  // Every calibration run ends with a result, so the step always learns that it is over.
  m_whiteBalanceResultReady = true;
  // Starts as a failure, so each early return below reports one; only the last step turns it into
  // wbrOK.
  m_whiteBalanceResult = wbrUnknownError;
  if (depth != 8 && depth != 10 && depth != 12 && depth != 14 && depth != 16) {
    return;
  }
  const CImageLayout2D* pOutput = m_pResultLayout;
  if (!pOutput) {
    return;
  }
  const CImage src(input);
  const auto w = static_cast<uint32_t>(pOutput->GetWidth());
  const auto h = static_cast<uint32_t>(pOutput->GetHeight());
  // These are the two layouts CalculateChannelMeans accepts: four 8-bit channels in 4 bytes, or
  // three 16-bit channels in 6 bytes. The bit count follows the real depth, 36 for 12-bit samples.
  CImage dst = depth == 8 ? CImage(w, h, 4, 32, 4)
                          : CImage(w, h, 6, static_cast<uint16_t>(3 * depth), 3);
  if (!src.pData || !dst.pData) {
    if (pLog) {
      pLog->writeError("%s: ERROR!!! Invalid image buffer pointer(imSrc.pData: %p, imDst.pData: %p).\n",
                       "qx::CFltBayer::SetNewGainOffset", static_cast<void*>(src.pData),
                       static_cast<void*>(dst.pData));
    }
    return;
  }
  // The linear kernels need 2 x 2 pixels. DoExecute does not ensure that when the image is only
  // split into planes.
  if (src.width < 2 || src.height < 2 || dst.width < 2 || dst.height < 2) {
    return;
  }
  // The gains must be neutral while measuring. With an old red gain of 1.5 still in the tables,
  // the means would look balanced already and the new gains would come out near 1. The caller
  // restores the real gains afterwards.
  for (int c = 0; c < 3; ++c) {
    lut.SetGain(c, 1.0);
    lut.SetOffset(c, m_offset);
  }
  lut.Build(depth);
  // No line callback is passed, so the twist behind does not alter the colours being measured.
  if (depth == 8) {
    ConvertLinearRGBx888Packed(lut, src, dst);
  } else {
    ConvertLinearRGB16(lut, src, dst);
  }
  // The rectangle must be settled before the means are taken, since one that leaves the image is
  // rejected. An empty one also fails the calibration.
  UpdateWhiteBalanceAOI();
  if (CalculateWhiteBalanceGains(dst, m_aoiX, m_aoiY, m_aoiWidth, m_aoiHeight, &m_whiteBalanceGains[0],
                                 &m_whiteBalanceGains[1], &m_whiteBalanceGains[2]) >= 0) {
    m_whiteBalanceResult = wbrOK;
  }
}

// Writes the resulting rectangle back into the AOI settings, so in every mode the members hold the
// area actually used. Without an output layout they stay as they are.
void CFltBayer::UpdateWhiteBalanceAOI() {
  const CImageLayout2D* pOutput = m_pResultLayout;
  if (!pOutput) {
    return;
  }
  const int32_t w = pOutput->GetWidth();
  const int32_t h = pOutput->GetHeight();
  const auto clampTo = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  switch (m_whiteBalanceAoiMode) {
  case 1:
    m_aoiX = 0;
    m_aoiY = 0;
    m_aoiWidth = w;
    m_aoiHeight = h;
    break;
  case 2:
    // Inside the output whatever the settings hold: the first pixel in it,
    // the size cut at its right and bottom edges.
    m_aoiX = clampTo(m_aoiX, 0, w > 0 ? w - 1 : 0);
    m_aoiY = clampTo(m_aoiY, 0, h > 0 ? h - 1 : 0);
    // Relies on the origin having been clamped first. In an output 640 wide, x = 600 and width 100
    // leave 640 - 600 = 40 columns.
    m_aoiWidth = clampTo(m_aoiWidth, 0, w - m_aoiX);
    m_aoiHeight = clampTo(m_aoiHeight, 0, h - m_aoiY);
    break;
  default:
    // 50 x 50 in the middle, or the whole output when it is smaller.
    m_aoiWidth = w < 50 ? w : 50;
    m_aoiHeight = h < 50 ? h : 50;
    // Centres the area with the size just set: for 640 columns, (640 - 50) / 2 = 295. An output
    // narrower than 50 gives 0.
    m_aoiX = (w - m_aoiWidth) / 2;
    m_aoiY = (h - m_aoiHeight) / 2;
    break;
  }
}

bool CalculateChannelMeans(const TIMAGE& image, int x, int y, int width, int height, int32_t* pRed, int32_t* pGreen,
                           int32_t* pBlue) {
  const bool rgbx8 = image.channelCount == 4 && image.bytesPerPixel == 4;
  const bool rgb16 = image.channelCount == 3 && image.bytesPerPixel == 6;
  // The sums are formed in 64 bits, so a large origin plus size cannot wrap around and pass as
  // inside the image. Requiring a positive size also keeps the pixel count below from being zero.
  if (!image.pData || (!rgbx8 && !rgb16) || x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > image.width || static_cast<int64_t>(y) + height > image.height) {
    return false;
  }
  uint64_t sums[3] = {0, 0, 0};
  for (int row = y; row < y + height; ++row) {
    const uint8_t* p = image.pData + static_cast<int64_t>(image.linePitch) * row;
    for (int column = x; column < x + width; ++column) {
      // Sums follow memory order, blue, green, red; the fourth byte of an RGBx pixel is skipped.
      for (int c = 0; c < 3; ++c) {
        if (rgbx8) {
          sums[c] += p[4 * column + c];
        } else {
          uint16_t v;
          // Copying the two bytes avoids any demand on the alignment of the row.
          std::memcpy(&v, p + 6 * column + 2 * c, sizeof v);
          sums[c] += v;
        }
      }
    }
  }
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Red is the third channel in memory, hence index 2.
  if (pRed) *pRed = static_cast<int32_t>(sums[2] / count);
  if (pGreen) *pGreen = static_cast<int32_t>(sums[1] / count);
  if (pBlue) *pBlue = static_cast<int32_t>(sums[0] / count);
  return true;
}

// Means of 60 red, 120 green and 80 blue give gains of 2.0, 1.0 and 1.5. No gain falls below 1, so
// channels are raised to the brightest one and never lowered.
int32_t CalculateWhiteBalanceGains(const TIMAGE& image, int x, int y, int width, int height, double* pRed,
                                   double* pGreen, double* pBlue) {
  int32_t means[3];
  if (!CalculateChannelMeans(image, x, y, width, height, &means[0], &means[1], &means[2])) {
    return -1;
  }
  int32_t largest = 0;
  for (int32_t& m : means) {
    // Prevents a division by zero. A fully black area therefore succeeds with three gains of 1 and
    // returns 1, which the caller can tell from the -1 of a failure.
    if (m == 0) m = 1;
    if (m > largest) largest = m;
  }
  double* out[3] = {pRed, pGreen, pBlue};
  for (int c = 0; c < 3; ++c) {
    if (out[c]) *out[c] = static_cast<double>(largest) / means[c];
  }
  return largest;
}

} // namespace qx
