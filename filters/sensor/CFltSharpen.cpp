// The sharpen filter: the interior through the image primitives' 3 x 3 sharpen, the border copied, and the Y method.
#include "filters/sensor/CFltSharpen.h"

#include "driver/BufferInstallationScope.h"
#include "driver/CDriver.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

using TCopy = ip::Status (*)(const ip::u8*, int, ip::u8*, int, ip::Size);

void Check(ip::Status status, const char* where, const char* call) {
  if (status != ip::StsNoErr) {
    RaiseIPPError(where, status, std::string("(") + call + ")");
  }
}

// Rows 0 and height - 1 and columns 0 and width - 1 of `pSrc` into `pDst`;
// `lastColumn` is the byte offset of the last column.
void CopyBorder(TCopy copy, const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch, int width, int height,
                int lastColumn) {
  static const char* const kWhere = "qx::CFltSharpen::CopyBorder";
  const int64_t lastRow = static_cast<int64_t>(height) - 1;
  Check(copy(pSrc, srcPitch, pDst, dstPitch, {width, 1}), kWhere, "pFn");
  Check(copy(pSrc + lastRow * srcPitch, srcPitch, pDst + lastRow * dstPitch, dstPitch, {width, 1}), kWhere, "pFn");
  Check(copy(pSrc, srcPitch, pDst, dstPitch, {1, height}), kWhere, "pFn");
  Check(copy(pSrc + lastColumn, srcPitch, pDst + lastColumn, dstPitch, {1, height}), kWhere, "pFn");
}

// The interior region: columns 1 .. width - 2 of rows 1 .. height - 2, so the
// filter's ring of neighbours stays inside the image (an image of fewer than
// 3 rows or columns gives an empty region, which the primitive refuses).
ip::Size Interior(int width, int height) { return {width - 2, height - 2}; }
// The first pixel of the interior, or the image's own first pixel when there
// is no interior (the primitive then refuses the region before reading).
template <class T>
T* InteriorStart(T* p, int pitch, int pixelBytes, int width, int height) {
  return width < 3 || height < 3 ? p : p + pitch + pixelBytes;
}

} // namespace

CFltSharpen::CFltSharpen(CImageLayout2D& yuvWork, CImageLayout2D& rgbWork)
    : CFltBase("Sharpen", false), m_pYuvWork(&yuvWork), m_pRgbWork(&rgbWork) {
  AddSupportedInputFormat(ibpfMono8);
  AddSupportedInputFormat(ibpfRGBx888Packed);
}

CImageLayout2D* CFltSharpen::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltSharpen::DoExecute";
  ValidateInputFormat(pInput);
  if (!pDriver) {
    throw EImageProcessing(std::string(kWhere) + ": no driver to install the output buffer");
  }
  m_size[0] = pInput->GetWidth();
  m_size[1] = pInput->GetHeight();
  const BufferPixelFormat format = pInput->GetPixelFormat();
  m_targetFormat = format;
  m_outputLayout.Allocate(format, 0, 0);
  m_pResultLayout = &m_outputLayout;
  pDriver->InstallBuffer(pRequest, m_pResultLayout, format, m_size[0], m_size[1], true, 0, 0, 0);
  try {
    m_pResultLayout->SetAttributes(pInput->GetAttributes());
    if (!pInput->GetBufferPointer() || !m_pResultLayout->GetBufferPointer()) {
      throw EImageProcessing(std::string(kWhere) + ": an image without memory");
    }
    if (format == ibpfMono8) {
      Mono8(*pInput, *m_pResultLayout);
    } else if (m_method == 1) {
      RGBx888Packed_YMethod(*pInput, pDriver);
    } else {
      RGBx888Packed(*pInput);
    }
  } catch (...) {
    // The input goes on: the output buffer installed for it is given back.
    m_pResultLayout->UnlockBuffer();
    throw;
  }
  pInput->UnlockBuffer();
  return m_pResultLayout;
}

void CFltSharpen::Mono8(const CImageLayout2D& source, CImageLayout2D& destination) {
  Mono8(static_cast<const uint8_t*>(source.GetBufferPointer()), source.GetLinePitch(0),
        static_cast<uint8_t*>(destination.GetBufferPointer()), destination.GetLinePitch(0), source.GetWidth(),
        source.GetHeight());
}

void CFltSharpen::Mono8(const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch, int width, int height) {
  Check(ip::FilterSharpen_8u_C1R(InteriorStart(pSrc, srcPitch, 1, width, height), srcPitch,
                                 InteriorStart(pDst, dstPitch, 1, width, height), dstPitch, Interior(width, height)),
        "qx::CFltSharpen::Mono8", "ippiFilterSharpen_8u_C1R");
  CopyBorder(&ip::Copy_8u_C1R, pSrc, srcPitch, pDst, dstPitch, width, height, width - 1);
}

void CFltSharpen::RGBx888Packed(const CImageLayout2D& input) {
  const auto* pSrc = static_cast<const uint8_t*>(input.GetBufferPointer());
  auto* pDst = static_cast<uint8_t*>(m_pResultLayout->GetBufferPointer());
  const int srcPitch = input.GetLinePitch(0);
  const int dstPitch = m_pResultLayout->GetLinePitch(0);
  const int width = m_size[0];
  const int height = m_size[1];
  Check(ip::FilterSharpen_8u_AC4R(InteriorStart(pSrc, srcPitch, 4, width, height), srcPitch,
                                  InteriorStart(pDst, dstPitch, 4, width, height), dstPitch, Interior(width, height)),
        "qx::CFltSharpen::RGBx888Packed", "ippiFilterSharpen_8u_AC4R");
  CopyBorder(&ip::Copy_8u_C4R, pSrc, srcPitch, pDst, dstPitch, width, height, 4 * width - 4);
}

void CFltSharpen::RGBx888Packed_YMethod(const CImageLayout2D& input, CDriver* pDriver) {
  static const char* const kWhere = "qx::CFltSharpen::RGBx888Packed_YMethod";
  const int width = m_size[0];
  const int height = m_size[1];
  const ip::Size roi{width, height};
  const BufferInstallationScope yuvScope(pDriver, m_pYuvWork, ibpfYUV444Planar, width, height);
  const BufferInstallationScope rgbScope(pDriver, m_pRgbWork, ibpfRGBx888Packed, width, height);
  auto* pYuv = static_cast<uint8_t*>(m_pYuvWork->GetBufferPointer());
  auto* pRgb = static_cast<uint8_t*>(m_pRgbWork->GetBufferPointer());
  if (!pYuv || !pRgb) {
    throw EImageProcessing(std::string(kWhere) + ": no work memory");
  }
  const int rgbPitch = m_pRgbWork->GetLinePitch(0);
  Check(ip::Copy_8u_AC4C3R(static_cast<const uint8_t*>(input.GetBufferPointer()), input.GetLinePitch(0), pRgb,
                           rgbPitch, roi),
        kWhere, "ippiCopy_8u_AC4C3R");
  uint8_t* const planes[3] = {pYuv + m_pYuvWork->GetChannelOffset(0), pYuv + m_pYuvWork->GetChannelOffset(1),
                              pYuv + m_pYuvWork->GetChannelOffset(2)};
  const int planePitches[3] = {m_pYuvWork->GetLinePitch(0), m_pYuvWork->GetLinePitch(1),
                               m_pYuvWork->GetLinePitch(2)};
  Check(ip::RGBToYUV422_8u_C3P3R(pRgb, rgbPitch, planes, planePitches, roi), kWhere, "ippiRGBToYUV422_8u_C3P3R");
  // The sharpened luminance goes into the RGB work memory, which the
  // conversion no longer needs: the input is only read.
  Mono8(planes[0], planePitches[0], pRgb, rgbPitch, width, height);
  const uint8_t* const sources[3] = {pRgb, planes[1], planes[2]};
  const int sourcePitches[3] = {rgbPitch, planePitches[1], planePitches[2]};
  Check(ip::YUV422ToRGB_8u_P3AC4R(sources, sourcePitches, static_cast<uint8_t*>(m_pResultLayout->GetBufferPointer()),
                                  m_pResultLayout->GetLinePitch(0), roi),
        kWhere, "ippiYUV422ToRGB_8u_P3AC4R");
}

} // namespace qx
