// The flat-field filter: fixed-point gains against the mean by colour, and their application.
#include "filters/sensor/CFltFlatField.h"

#include "filters/sensor/BayerGroups.h"
#include "filters/sensor/PixelCorrectionKernels.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

namespace {

// floor(scale x m / d), d the average or, for an average of 0, the mean (gain 1.0).
uint32_t Gain(uint32_t scale, uint32_t mean, uint32_t average) {
  // With scale 256, mean 100 and average 80 the gain is 25600 / 80 = 320, which is 1.25 in fixed
  // point. For an average of 0 the mean cancels out and the scale itself is left. Callers must
  // pass a mean of at least 1, or both choices of divisor could be 0.
  const uint64_t d = average ? average : mean;
  // The product is formed in 64 bits so that no pair of 32-bit inputs can wrap; only the quotient
  // is clamped to 32 bits.
  const uint64_t g = uint64_t(scale) * mean / d;
  return g > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(g);
}

} // namespace

void CFltFlatField::CalculateCorrectionImageGrey(LogMsgWriter* pLog, uint32_t scale) {
  const auto* p = static_cast<const uint8_t*>(m_pCorrection->GetBufferPointer());
  if (p == nullptr) {
    if (pLog) pLog->writeError("%s: ERROR! Invalid data pointer.\n", "qx::CFltFlatField::CalculateCorrectionImageGrey");
    return;
  }
  const int width = m_pCorrection->GetWidth();
  const int height = m_pCorrection->GetHeight();
  // The mean has to be complete before the loop starts, because the loop overwrites the averages
  // it is taken from.
  uint32_t mean = ImageMean(p, m_pCorrection->GetLinePitch(0), width, height);
  if (mean == 0) mean = 1;
  ForEachLine(width, height, [&](int y) {
    uint32_t* v = CorrectionLine<uint32_t>(y);
    // Gains replace averages in place, so a second call without a new calibration run would take
    // gains for averages.
    for (int x = 0; x < width; ++x) v[x] = Gain(scale, mean, v[x]);
  });
}

void CFltFlatField::CalculateCorrectionImage(LogMsgWriter*, int parity, uint32_t scale) {
  const auto* p = static_cast<const uint8_t*>(m_pCorrection->GetBufferPointer());
  const int width = m_pCorrection->GetWidth();
  const int height = m_pCorrection->GetHeight();
  uint32_t means[3];
  BayerGroupMeans(p, m_pCorrection->GetLinePitch(0), width, height, parity, means);
  for (uint32_t& m : means) {
    if (m == 0) m = 1; // also a colour without pixels (an image one pixel wide or one line high)
  }
  ForEachLine(width, height, [&](int y) {
    uint32_t* v = CorrectionLine<uint32_t>(y);
    // The pixel's Bayer class is reduced to one of three colour groups, so each pixel is measured
    // against the mean of its own colour only.
    for (int x = 0; x < width; ++x) v[x] = Gain(scale, means[BayerGroup(BayerClass(parity, x, y))], v[x]);
  });
}

void CFltFlatField::Correct(CDriver* pDriver, CImageLayout2D& input, int dx, int dy, bool lineScan, bool bayer) {
  const int bytes = SampleBytes(pDriver, input, "qx::CFltFlatField::DoExecute", "during calculation");
  const int bits = CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0);
  const uint32_t maximum = (1u << bits) - 1u;
  const int cw = m_pCorrection->GetWidth();
  const int ch = m_pCorrection->GetHeight();
  // The narrow copy is rebuilt before the line loop and only when it does not fit this size and
  // sample maximum, so that the parallel lines just read it.
  if (m_pNarrow && !m_pNarrow->Fits(cw, ch, int32_t(maximum))) {
    BuildNarrowGains(CorrectionLine<uint32_t>(0), m_pCorrection->GetLinePitch(0), cw, ch, bits, *m_pNarrow);
  }
  // A copy whose bits are 0 is passed over, and the lines then multiply by the 32-bit gains.
  const TNarrowCorrection* pNarrow = m_pNarrow && m_pNarrow->bits != 0 ? m_pNarrow : nullptr;
  auto* pImage = static_cast<uint8_t*>(input.GetBufferPointer());
  const int64_t pitch = input.GetLinePitch(0);
  const int width = input.GetWidth();
  const int height = input.GetHeight();
  // Every line at its own pitch, the gains at the correction image's (the narrow copy's lines without padding).
  ForEachLine(width, height, [&](int i) {
    const int r = lineScan ? (bayer ? (i & 1) : 0) : i + dy;
    uint8_t* line = pImage + i * pitch;
    auto* line16 = reinterpret_cast<uint16_t*>(line);
    if (pNarrow) {
      const uint16_t* g = pNarrow->Gains16(r) + dx;
      bytes == 1 ? MultiplyCorrectionLine8u(line, g, width, bits, maximum)
                 : MultiplyCorrectionLine16u(line16, g, width, bits, maximum);
    } else {
      const uint32_t* g = CorrectionLine<uint32_t>(r) + dx;
      bytes == 1 ? MultiplyCorrectionLine8u(line, g, width, bits, maximum)
                 : MultiplyCorrectionLine16u(line16, g, width, bits, maximum);
    }
  });
}

} // namespace qx
