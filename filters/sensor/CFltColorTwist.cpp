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

CFltColorTwist::CLines::CLines(const CFltColorTwist& filter, CImageLayout2D& image) {
  filter.ValidateInputFormat(&image);
  const BufferPixelFormat format = image.GetPixelFormat();
  const TTwist twist = TwistOf(format);
  m_width = image.GetWidth();
  const int height = image.GetHeight();
  if (twist == TTwist::None || m_width <= 0 || height <= 0) {
    return;
  }
  m_kind = static_cast<int>(twist);

  // The matrix of this run, taken once. BGR888Packed holds red first: its
  // rows and weights run the other way, the offsets stay with their rows.
  // An RGB888Packed image that leaves red first takes the rows the other
  // way and keeps the weights' order.
  const bool reversed = format == ibpfBGR888Packed;
  const bool redFirst = filter.m_redFirst && format == ibpfRGB888Packed;
  for (int i = 0; i < 3; ++i) {
    const int row = reversed || redFirst ? 2 - i : i;
    for (int j = 0; j < 3; ++j) {
      m_weights[i][j] = static_cast<float>(filter.m_matrix.m[row][reversed ? 2 - j : j]);
    }
    m_weights[i][3] = static_cast<float>(filter.m_matrix.m[row][3]);
  }

  // The lines must lie in the image's memory (a pitch shorter than a line is
  // the primitives' to refuse).
  m_pData = static_cast<uint8_t*>(image.GetBufferPointer());
  m_pitch = image.GetLinePitch(0);
  const int64_t lineBytes =
      twist == TTwist::Planes ? m_width : int64_t(m_width) * CImageLayout2D::GetBytesPerPixel(format);
  if (m_pitch >= lineBytes) {
    // Every plane's lines; the last plane lies furthest in.
    const int64_t lastPlane = twist == TTwist::Planes ? image.GetChannelOffset(2) : 0;
    CheckImageLines(image, kWhere, "input", lastPlane, m_pitch, lineBytes, height);
  }
  m_planes[0] = image.GetChannelOffset(2);
  m_planes[1] = image.GetChannelOffset(1);
  m_planes[2] = image.GetChannelOffset(0);
  // 10 to 14 bits: results above the depth's largest sample are clamped to it.
  const int bits = CImageLayout2D::GetChannelBitDepth(format, 0);
  m_clamp = twist == TTwist::Words && bits < 16;
  m_top = static_cast<uint16_t>((1u << bits) - 1u);
}

void CFltColorTwist::CLines::Twist(int firstLine, int lines) const noexcept {
  const int64_t start = int64_t(firstLine) * m_pitch;
  uint8_t* const pLine = m_pData + start;
  const ip::Size roi{m_width, lines};
  ip::Status status = ip::StsNoErr;
  bool clampRefused = false;
  switch (static_cast<TTwist>(m_kind)) {
  case TTwist::Bytes: status = ip::ColorTwist32f_8u_C3IR(pLine, m_pitch, roi, m_weights); break;
  case TTwist::BytesX: status = ip::ColorTwist32f_8u_AC4IR(pLine, m_pitch, roi, m_weights); break;
  case TTwist::Planes: {
    ip::u8* const p3[3] = {m_pData + m_planes[0] + start, m_pData + m_planes[1] + start, m_pData + m_planes[2] + start};
    status = ip::ColorTwist32f_8u_IP3R(p3, m_pitch, roi, m_weights);
    break;
  }
  case TTwist::Words: {
    auto* const pWords = reinterpret_cast<ip::u16*>(pLine);
    status = ip::ColorTwist32f_16u_C3IR(pWords, m_pitch, roi, m_weights);
    if (status == ip::StsNoErr && m_clamp) {
      status = ip::Threshold_GT_16u_C1IR(pWords, m_pitch, {3 * m_width, lines}, m_top);
      clampRefused = true;
    }
    break;
  }
  case TTwist::None: break;
  }
  if (status == ip::StsNoErr) {
    return;
  }
  // The lowest lines' refusal wins, whichever thread records it first.
  const uint64_t key = (uint64_t(uint32_t(firstLine)) << 1 | (clampRefused ? 1 : 0)) << 32 | uint32_t(status);
  uint64_t seen = m_refusal.load(std::memory_order_relaxed);
  while (key < seen && !m_refusal.compare_exchange_weak(seen, key, std::memory_order_relaxed)) {
  }
}

void CFltColorTwist::CLines::ThrowIfRefused() const {
  const uint64_t key = m_refusal.load(std::memory_order_relaxed);
  if (key == ~uint64_t{0}) {
    return;
  }
  const auto status = static_cast<ip::Status>(static_cast<int32_t>(static_cast<uint32_t>(key)));
  const char* pCall = "ColorTwist32f_16u_C3IR";
  switch (static_cast<TTwist>(m_kind)) {
  case TTwist::Bytes: pCall = "ColorTwist32f_8u_C3IR"; break;
  case TTwist::BytesX: pCall = "ColorTwist32f_8u_AC4IR"; break;
  case TTwist::Planes: pCall = "ColorTwist32f_8u_IP3R"; break;
  default:
    if ((key >> 32) & 1) pCall = "Threshold_GT_16u_C1IR";
    break;
  }
  Check(status, pCall);
}

CImageLayout2D* CFltColorTwist::DoExecute(CDriver*, CProcHead*, CImageLayout2D* pInput) {
  const bool twistedInFront = pInput == m_pTwistedInFront;
  m_pTwistedInFront = nullptr;
  const CLines lines(*this, *pInput);
  m_pResultLayout = pInput;
  if (!lines.TwistsSamples()) {
    return pInput;
  }
  if (!twistedInFront) {
    RunImageStripes(CalculateImageStripes(ModuleProcessorCount(), pInput->GetWidth(), pInput->GetHeight()),
                    [&](int32_t firstLine, int32_t count) { lines.Twist(firstLine, count); });
    lines.ThrowIfRefused();
  }
  if (m_redFirst && pInput->GetPixelFormat() == ibpfRGB888Packed) {
    CFltFormatConvert::ChangePixelFormat(*pInput, ibpfBGR888Packed);
  }
  return pInput;
}

} // namespace qx
