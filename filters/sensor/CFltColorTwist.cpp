// The colour-twist filter: the input check, the single-precision matrix and the striped twist of each format.
#include "filters/sensor/CFltColorTwist.h"

#include <cstdint>
#include <string>

#include "filters/format/CFltFormatConvert.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/qximgprim.h"
#include "processing/ImageMemory.h"
#include "processing/ImageStripeLoop.h"

namespace qx {

namespace {

const char* const kWhere = "qx::CFltColorTwist::DoExecute";

// How a format is twisted.
enum class TTwist {
  None,      // one channel: passes unchanged
  Bytes,     // three bytes per pixel
  BytesX,    // four bytes per pixel, the fourth kept
  Planes,    // three byte planes
  Words,     // three 16-bit samples per pixel
};

TTwist TwistOf(BufferPixelFormat format) {
  switch (format) {
  case ibpfMono8:
  case ibpfMono10:
  case ibpfMono12:
  case ibpfNonStandardMono12Packed_V1:
  case ibpfMono12Packed_V2:
  case ibpfMono14:
  case ibpfMono16: return TTwist::None;
  case ibpfRGB888Packed:
  case ibpfBGR888Packed: return TTwist::Bytes;
  case ibpfRGBx888Packed: return TTwist::BytesX;
  case ibpfRGBx888Planar: return TTwist::Planes;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: return TTwist::Words;
  default: throw EInvalidInputFormat("ColorTwist");
  }
}

// Raises a refused primitive call of a stripe as the filter's error.
void Check(ip::Status status, const char* call) {
  if (status != ip::StsNoErr) {
    RaiseIPPError(kWhere, status, std::string("(") + call + ")");
  }
}

} // namespace

CFltColorTwist::CFltColorTwist() : CFltBase("ColorTwist", false) {
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfNonStandardMono12Packed_V1, ibpfMono12Packed_V2,
                     ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed, ibpfRGBx888Packed,
                     ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
                     ibpfRGBx888Planar}) {
    AddSupportedInputFormat(format);
  }
}

CImageLayout2D* CFltColorTwist::DoExecute(CDriver*, CProcHead*, CImageLayout2D* pInput) {
  ValidateInputFormat(pInput);
  const BufferPixelFormat format = pInput->GetPixelFormat();
  const TTwist twist = TwistOf(format);
  m_pResultLayout = pInput;
  const int width = pInput->GetWidth();
  const int height = pInput->GetHeight();
  if (twist == TTwist::None || width <= 0 || height <= 0) {
    return pInput;
  }

  // The matrix of this run, taken once. BGR888Packed holds red first: its
  // rows and weights run the other way, the offsets stay with their rows.
  // An RGB888Packed image that leaves red first takes the rows the other
  // way and keeps the weights' order.
  float F[3][4];
  const bool reversed = format == ibpfBGR888Packed;
  const bool redFirst = m_redFirst && format == ibpfRGB888Packed;
  for (int i = 0; i < 3; ++i) {
    const int row = reversed || redFirst ? 2 - i : i;
    for (int j = 0; j < 3; ++j) {
      F[i][j] = static_cast<float>(m_matrix.m[row][reversed ? 2 - j : j]);
    }
    F[i][3] = static_cast<float>(m_matrix.m[row][3]);
  }

  // The lines must lie in the image's memory (a pitch shorter than a line is
  // the primitives' to refuse).
  auto* const pData = static_cast<uint8_t*>(pInput->GetBufferPointer());
  const int pitch = pInput->GetLinePitch(0);
  const int64_t lineBytes = twist == TTwist::Planes
                                ? width
                                : int64_t(width) * CImageLayout2D::GetBytesPerPixel(format);
  if (pitch >= lineBytes) {
    // Every plane's lines; the last plane lies furthest in.
    const int64_t lastPlane = twist == TTwist::Planes ? pInput->GetChannelOffset(2) : 0;
    CheckImageLines(*pInput, kWhere, "input", lastPlane, pitch, lineBytes, height);
  }

  const int64_t planes[3] = {pInput->GetChannelOffset(2), pInput->GetChannelOffset(1), pInput->GetChannelOffset(0)};
  // 10 to 14 bits: results above the depth's largest sample are clamped to it.
  const int bits = CImageLayout2D::GetChannelBitDepth(format, 0);
  const bool clamp = twist == TTwist::Words && bits < 16;
  const auto top = static_cast<ip::u16>((1u << bits) - 1u);
  const ImageStripeInfo stripes = CalculateImageStripes(ModuleProcessorCount(), width, height);
  RunImageStripes(stripes, [&](int32_t firstLine, int32_t lines) {
    const int64_t start = int64_t(firstLine) * pitch;
    uint8_t* const pLine = pData + start;
    const ip::Size roi{width, lines};
    switch (twist) {
    case TTwist::Bytes: Check(ip::ColorTwist32f_8u_C3IR(pLine, pitch, roi, F), "ColorTwist32f_8u_C3IR"); break;
    case TTwist::BytesX: Check(ip::ColorTwist32f_8u_AC4IR(pLine, pitch, roi, F), "ColorTwist32f_8u_AC4IR"); break;
    case TTwist::Planes: {
      ip::u8* const p3[3] = {pData + planes[0] + start, pData + planes[1] + start, pData + planes[2] + start};
      Check(ip::ColorTwist32f_8u_IP3R(p3, pitch, roi, F), "ColorTwist32f_8u_IP3R");
      break;
    }
    case TTwist::Words: {
      auto* const pWords = reinterpret_cast<ip::u16*>(pLine);
      Check(ip::ColorTwist32f_16u_C3IR(pWords, pitch, roi, F), "ColorTwist32f_16u_C3IR");
      if (clamp) {
        Check(ip::Threshold_GT_16u_C1IR(pWords, pitch, {3 * width, lines}, top), "Threshold_GT_16u_C1IR");
      }
      break;
    }
    case TTwist::None: break;
    }
  });
  if (redFirst) {
    CFltFormatConvert::ChangePixelFormat(*pInput, ibpfBGR888Packed);
  }
  return pInput;
}

} // namespace qx
