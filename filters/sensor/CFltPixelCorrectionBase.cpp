// The pixel-correction filter base: calibration runs, the region check, the transmission of the correction image.
#include "filters/sensor/CFltPixelCorrectionBase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "filters/sensor/PixelCorrectionKernels.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {

// The result of GetAttribute is ignored and the value starts at 0, so an image without offsets is
// taken to lie at the origin of the sensor.
int32_t AttributeOr0(const CImageLayout2D& layout, int32_t key) {
  int32_t value = 0;
  layout.GetAttribute(key, &value);
  return value;
}

// Returns null without a driver, so callers test the writer before they use it.
LogMsgWriter* LogOf(CDriver* pDriver) { return pDriver ? pDriver->GetLogWriter() : nullptr; }

} // namespace

CFltPixelCorrectionBase::CFltPixelCorrectionBase(CImageLayout2D* pCorrection, std::string name)
    : CFltBase(std::move(name), false), m_pCorrection(pCorrection) {
  for (BufferPixelFormat f : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16}) {
    AddSupportedInputFormat(f);
  }
}

void CFltPixelCorrectionBase::SizeCorrectionImage(CImageLayout2D& image, int width, int height) {
  if (!image.HasBuffer()) {
    image.SetBuffer(std::make_unique<CPoolBuffer>(64, false, 0));
  }
  image.Allocate(ibpfMono32, width, height);
}

int CFltPixelCorrectionBase::ParityOf(const CImageLayout2D& layout) {
  int32_t parity = -1;
  // A parity outside 0..3 counts as not Bayer and is handled as mono, where the gain and offset
  // filter would refuse it.
  if (!layout.GetAttribute(ilaBayerMosaicParity, &parity) || parity < 0 || parity > 3) {
    return -1;
  }
  return parity;
}

int CFltPixelCorrectionBase::SampleBytes(CDriver* pDriver, const CImageLayout2D& input, const char* where,
                                         const char* what) const {
  const int bytes = CImageLayout2D::GetBytesPerPixel(input.GetPixelFormat());
  if (bytes != 1 && bytes != 2) {
    if (LogMsgWriter* pLog = LogOf(pDriver)) {
      pLog->writeError("%s: Invalid value for parameter bytesPerPixel %s: %d. Can't process data\n", where, what, bytes);
    }
    throw EInvalidInputFormat(m_name);
  }
  return bytes;
}

void CFltPixelCorrectionBase::SumCorrectionData(CDriver* pDriver, const CImageLayout2D& input, bool reset) {
  // The sample size is checked first, so an unsupported format throws before the attributes or
  // sums of the correction image change.
  const int bytes = SampleBytes(pDriver, input, "qx::CFltPixelCorrectionBase::SumCorrectionData", "during calibration");
  const bool lineScan = input.GetScanModeAttribute() == 1;
  const int parity = ParityOf(input);
  const int width = input.GetWidth();
  int height = input.GetHeight();
  if (lineScan) {
    // One correction line (mono) or two (Bayer, by line parity), never more than the input has.
    height = std::min(height, parity >= 0 ? 2 : 1);
    // The attributes record what kind of calibration this is. Mode On later compares the scan mode
    // with that of the input, so values left from an earlier calibration of the other kind have to
    // be removed.
    m_pCorrection->SetAttribute(ilaScanMode, 1);
    if (parity >= 0) {
      m_pCorrection->SetAttribute(ilaBayerMosaicParity, parity);
    } else {
      m_pCorrection->RemoveAttribute(ilaBayerMosaicParity);
    }
  } else {
    m_pCorrection->RemoveAttribute(ilaScanMode);
    m_pCorrection->RemoveAttribute(ilaBayerMosaicParity);
  }
  CorrectionChanged();
  // This comparison must come before SizeCorrectionImage, which makes the sizes equal. After a
  // change of size the sums are cleared even without a reset, because the old ones belong to other
  // pixel positions.
  const bool resized = m_pCorrection->GetWidth() != width || m_pCorrection->GetHeight() != height ||
                       m_pCorrection->GetBufferPointer() == nullptr;
  SizeCorrectionImage(*m_pCorrection, width, height);
  auto* pSums = static_cast<uint8_t*>(m_pCorrection->GetBufferPointer());
  if (pSums == nullptr) {
    throw EImageProcessing(m_name + ": no memory for the calibration sums");
  }
  if (reset || resized) {
    std::memset(pSums, 0, size_t(m_pCorrection->GetLinePitch(0)) * size_t(height));
  }
  const auto* pIn = static_cast<const uint8_t*>(input.GetBufferPointer());
  const int64_t inPitch = input.GetLinePitch(0);
  // Each pass of the loop writes only its own correction line, so the threads share no sums. For
  // line-scan images only the first one or two input lines are added.
  ForEachLine(width, height, [&](int r) {
    uint32_t* sum = CorrectionLine<uint32_t>(r);
    const uint8_t* line = pIn + r * inPitch;
    if (bytes == 1) {
      for (int c = 0; c < width; ++c) sum[c] += line[c];
    } else {
      const auto* line16 = reinterpret_cast<const uint16_t*>(line);
      // A 32-bit sum holds 65537 images of full-scale 16-bit samples, as 65535 x 65537 is exactly
      // 2^32 - 1; a longer run at full scale would wrap.
      for (int c = 0; c < width; ++c) sum[c] += line16[c];
    }
  });
}

void CFltPixelCorrectionBase::AverageCorrectionLayout(LogMsgWriter* pLog, int endCount) {
  // Keeps the division below from dividing by zero; the sums then stay as they are.
  if (endCount <= 0) {
    if (pLog) {
      pLog->writeError("%s: Invalid parameter: Calibration end count %d.\n",
                       "qx::CFltPixelCorrectionBase::AverageCorrectionLayout", endCount);
    }
    return;
  }
  const int width = m_pCorrection->GetWidth();
  const int height = m_pCorrection->GetHeight();
  const uint32_t n = uint32_t(endCount);
  ForEachLine(width, height, [&](int r) {
    uint32_t* v = CorrectionLine<uint32_t>(r);
    // Integer division drops the remainder: a sum of 1003 over 10 images becomes 100.
    for (int c = 0; c < width; ++c) v[c] /= n;
  });
}

void CFltPixelCorrectionBase::UpdateCalibration(CDriver* pDriver, const CImageLayout2D* pInput, int endCount) {
  // Without memory in the correction image there are no sums to turn into correction values.
  if (pInput == nullptr || m_pCorrection->GetBufferPointer() == nullptr) {
    return;
  }
  LogMsgWriter* pLog = LogOf(pDriver);
  // The values are about to be rewritten in place, so the narrow copy must be rebuilt before it is
  // used again.
  CorrectionChanged();
  // Averaging has to come first, since the calculation reads the averages from the correction
  // image and overwrites them with its results.
  AverageCorrectionLayout(pLog, endCount);
  // The scale follows the depth of the input, for example 4096 for 12 bits, and becomes the
  // fixed-point value of a gain of 1.0 in the flat-field filter.
  const uint32_t scale = 1u << CImageLayout2D::GetChannelBitDepth(pInput->GetPixelFormat(), 0);
  const int parity = ParityOf(*pInput);
  if (parity >= 0) {
    CalculateCorrectionImage(pLog, parity, scale);
  } else {
    CalculateCorrectionImageGrey(pLog, scale);
  }
  // The region of the run's last image becomes the region of the calibration, against which
  // ValidateROI measures later inputs. The offsets are set before the attributes are counted
  // because they are stored with the record.
  m_pCorrection->SetAttribute(ilaOffsetX, AttributeOr0(*pInput, ilaOffsetX));
  m_pCorrection->SetAttribute(ilaOffsetY, AttributeOr0(*pInput, ilaOffsetY));
  const size_t n = m_pCorrection->GetAttributes().size();
  if (n > size_t(kMaxStoredAttributes)) {
    if (pLog) {
      pLog->writeError("%s: Too many attributes(%zu) detected while there is only storage space for %d\n",
                       m_name.c_str(), n, kMaxStoredAttributes);
    }
    // Only storing is skipped here, as below without a driver; the correction values are already
    // complete in memory.
    return;
  }
  if (pDriver == nullptr) {
    return;
  }
  const std::vector<uint8_t> payload = BuildCorrectionImagePayload(
      m_pCorrection->GetWidth(), m_pCorrection->GetHeight(), m_pCorrection->GetAttributes(),
      static_cast<const uint8_t*>(m_pCorrection->GetBufferPointer()), m_pCorrection->GetLinePitch(0),
      StoredSampleBytes(), SignedSamples());
  CDeviceSpecificDataReader(pDriver).Write(EntryIndex(), payload.data(), payload.size());
}

int CFltPixelCorrectionBase::ValidateROI(const CImageLayout2D* pInput) {
  const int xi = AttributeOr0(*pInput, ilaOffsetX);
  const int yi = AttributeOr0(*pInput, ilaOffsetY);
  const int xc = AttributeOr0(*m_pCorrection, ilaOffsetX);
  const int yc = AttributeOr0(*m_pCorrection, ilaOffsetY);
  const int64_t w = pInput->GetWidth();
  const int64_t h = pInput->GetHeight();
  // The size is adopted only when the payload matches exactly at four bytes per pixel: a 640 x 480
  // input needs 1228800 bytes. The product is formed in 64 bits.
  if (m_pCorrection->GetWidth() == 0 && m_pCorrection->GetHeight() == 0 && m_pCorrection->GetBufferPointer() &&
      m_pCorrection->GetPayloadSize() != 0 && m_pCorrection->GetPayloadSize() == uint64_t(w * h * 4)) {
    m_pCorrection->Allocate(ibpfMono32, int(w), int(h));
    CorrectionChanged();
  }
  // Read only now, because the step above may just have given the correction image its size.
  const int64_t cw = m_pCorrection->GetWidth();
  const int64_t ch = m_pCorrection->GetHeight();
  const bool hasValues = m_pCorrection->GetBufferPointer() != nullptr;
  // The input must lie wholly inside the calibrated columns. With xc 100 and cw 800, an input at
  // 300 may be 600 wide (200 + 600 = 800) but not 601. The 64-bit sum cannot overflow.
  const bool xCovered = xi >= xc && int64_t(xi) - xc + w <= cw;
  const bool yCovered = yi >= yc && int64_t(yi) - yc + h <= ch;
  const int scanMode = pInput->GetScanModeAttribute();
  // A line-scan input uses one correction line, or two for Bayer data of two lines or more.
  const bool linesCovered = ch >= std::min<int64_t>(h, ParityOf(*pInput) >= 0 ? 2 : 1);
  // The vertical offset does not count for line-scan inputs, whose lines all use the same one or
  // two correction rows.
  if (hasValues && xCovered && (scanMode == 1 ? linesCovered : yCovered)) {
    return scanMode;
  }
  std::string message;
  StringPrintf(message,
               "%s: Cannot process data. The ROI of the input image(%d, %d(%dx%d)) does not intersect with the ROI of "
               "the correction image(%d, %d(%dx%d))",
               m_name.c_str(), xi, yi, int(w), int(h), xc, yc, int(cw), int(ch));
  throw EImageProcessing(message);
}

void CFltPixelCorrectionBase::CopyCorrectionImage(CDriver* pDriver, CImageLayout2D& input) {
  const int scanMode = ValidateROI(&input);
  const int dx = AttributeOr0(input, ilaOffsetX) - AttributeOr0(*m_pCorrection, ilaOffsetX);
  // For line scan the row is chosen by line parity alone, so no vertical shift applies.
  const int dy = scanMode == 1 ? 0 : AttributeOr0(input, ilaOffsetY) - AttributeOr0(*m_pCorrection, ilaOffsetY);
  const int bytes = SampleBytes(pDriver, input, "qx::CFltPixelCorrectionBase::CopyCorrectionImage",
                                "during copying correction data");
  const bool bayer = ParityOf(input) >= 0;
  auto* pOut = static_cast<uint8_t*>(input.GetBufferPointer());
  const int64_t pitch = input.GetLinePitch(0);
  const int width = input.GetWidth();
  const int height = input.GetHeight();
  ForEachLine(width, height, [&](int i) {
    // The row choice must stay the same as in the flat-field filter's Correct, so that the
    // transmitted image shows the values that would be applied to each pixel.
    const int r = scanMode == 1 ? (bayer ? (i & 1) : 0) : i + dy;
    const uint32_t* c = CorrectionLine<uint32_t>(r) + dx;
    uint8_t* line = pOut + i * pitch;
    if (bytes == 1) {
      // The conversion keeps the low 8 bits and does not clamp: a correction value of 300 is
      // written as 44. The 16-bit branch keeps the low 16 bits in the same way.
      for (int j = 0; j < width; ++j) line[j] = uint8_t(c[j]);
    } else {
      auto* line16 = reinterpret_cast<uint16_t*>(line);
      for (int j = 0; j < width; ++j) line16[j] = uint16_t(c[j]);
    }
  });
}

CImageLayout2D* CFltPixelCorrectionBase::DoExecute(CDriver* pDriver, CProcHead*, CImageLayout2D* pInput) {
  ValidateInputFormat(pInput);
  if (pInput->GetBufferPointer() == nullptr) {
    throw EImageProcessing(m_name + ": the image has no memory");
  }
  CheckWholeSamples(m_name.c_str(), pInput->GetBufferPointer(), pInput->GetLinePitch(0), pInput->GetPixelFormat());
  // The two cases that end a run only add their image here. Averaging and storing happen in
  // UpdateCalibration, which has to be called after this image has passed.
  switch (m_mode) {
  case pcmCalibrate:
  case pcmCalibrateLast: SumCorrectionData(pDriver, *pInput, false); break;
  case pcmCalibrateFirst:
  case pcmCalibrateSingle: SumCorrectionData(pDriver, *pInput, true); break;
  case pcmTransmitCorrectionData: CopyCorrectionImage(pDriver, *pInput); break;
  case pcmOn: {
    const int scanMode = ValidateROI(pInput);
    // Correction also demands the scan mode of the calibration, which transmission does not: a
    // line-scan calibration holds at most two rows and cannot serve an area image.
    if (scanMode != m_pCorrection->GetScanModeAttribute()) {
      throw EInvalidInputFormat(m_name);
    }
    // The input's place relative to the calibrated region; ValidateROI has made sure that dx is
    // not negative and that dx plus the width stays within the correction line.
    const int dx = AttributeOr0(*pInput, ilaOffsetX) - AttributeOr0(*m_pCorrection, ilaOffsetX);
    const int dy = scanMode == 1 ? 0 : AttributeOr0(*pInput, ilaOffsetY) - AttributeOr0(*m_pCorrection, ilaOffsetY);
    Correct(pDriver, *pInput, dx, dy, scanMode == 1, ParityOf(*pInput) >= 0);
    break;
  }
  // Mode Off and unknown values leave the pixels untouched, and the input is still returned as the
  // result.
  default: break;
  }
  m_pResultLayout = pInput;
  return pInput;
}

} // namespace qx
