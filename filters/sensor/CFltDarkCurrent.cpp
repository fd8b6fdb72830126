// The dark-current filter: deviations from the dark level by colour, and their subtraction.
#include "filters/sensor/CFltDarkCurrent.h"

#include "filters/sensor/BayerGroups.h"
#include "filters/sensor/PixelCorrectionKernels.h"

namespace qx {

// The correction buffer holds each pixel's averaged dark level on entry and its signed deviation
// on return. The mean has to be taken before the first subtraction, because the same samples are
// read for it and then overwritten: with a mean of 64, an average of 70 becomes 6 and one of 61
// becomes -3.
void CFltDarkCurrent::CalculateCorrectionImageGrey(LogMsgWriter*, uint32_t) {
  const auto* p = static_cast<const uint8_t*>(m_pCorrection->GetBufferPointer());
  const int width = m_pCorrection->GetWidth();
  const int height = m_pCorrection->GetHeight();
  const int32_t mean = int32_t(ImageMean(p, m_pCorrection->GetLinePitch(0), width, height));
  for (int y = 0; y < height; ++y) {
    int32_t* v = CorrectionLine<int32_t>(y);
    for (int x = 0; x < width; ++x) v[x] -= mean;
  }
}

// Works like the grey variant, but with one mean per colour group, so differing dark levels of the
// colours don't end up in the correction. The group of a pixel follows from the parity and its
// position, and must be the same grouping that BayerGroupMeans used.
void CFltDarkCurrent::CalculateCorrectionImage(LogMsgWriter*, int parity, uint32_t) {
  const auto* p = static_cast<const uint8_t*>(m_pCorrection->GetBufferPointer());
  const int width = m_pCorrection->GetWidth();
  const int height = m_pCorrection->GetHeight();
  uint32_t means[3];
  BayerGroupMeans(p, m_pCorrection->GetLinePitch(0), width, height, parity, means);
  for (int y = 0; y < height; ++y) {
    int32_t* v = CorrectionLine<int32_t>(y);
    for (int x = 0; x < width; ++x) v[x] -= int32_t(means[BayerGroup(BayerClass(parity, x, y))]);
  }
}

void CFltDarkCurrent::Correct(CDriver* pDriver, CImageLayout2D& input, int dx, int dy, bool lineScan, bool bayer) {
  const int bytes = SampleBytes(pDriver, input, "qx::CFltDarkCurrent::DoExecute", "during calculation");
  // Largest sample of the format, for example 4095 at 12 bits; results are clamped to it.
  const int32_t maximum = int32_t((1u << CImageLayout2D::GetChannelBitDepth(input.GetPixelFormat(), 0)) - 1u);
  const int cw = m_pCorrection->GetWidth();
  const int ch = m_pCorrection->GetHeight();
  // The narrow copy depends on the correction's size and on this maximum, so it is rebuilt only
  // when either no longer fits. This must happen before the lines run, since they all read it.
  if (m_pNarrow && !m_pNarrow->Fits(cw, ch, maximum)) {
    BuildNarrowCorrection(CorrectionLine<int32_t>(0), m_pCorrection->GetLinePitch(0), cw, ch, maximum, *m_pNarrow);
  }
  // A narrow copy with 0 bits is unusable, and the 32-bit correction is read instead.
  const TNarrowCorrection* pNarrow = m_pNarrow && m_pNarrow->bits != 0 ? m_pNarrow : nullptr;
  auto* pImage = static_cast<uint8_t*>(input.GetBufferPointer());
  const int64_t pitch = input.GetLinePitch(0);
  const int width = input.GetWidth();
  const int height = input.GetHeight();
  ForEachLine(width, height, [&](int i) {
    const int r = lineScan ? (bayer ? (i & 1) : 0) : i + dy;
    uint8_t* line = pImage + i * pitch;
    auto* line16 = reinterpret_cast<uint16_t*>(line);
    if (pNarrow == nullptr) {
      const int32_t* c = CorrectionLine<int32_t>(r) + dx;
      bytes == 1 ? SubtractCorrectionLine8u(line, c, width, maximum)
                 : SubtractCorrectionLine16u(line16, c, width, maximum);
    } else if (pNarrow->bits == 8) {
      const int8_t* c = pNarrow->Line8(r) + dx;
      bytes == 1 ? SubtractCorrectionLine8u(line, c, width, maximum)
                 : SubtractCorrectionLine16u(line16, c, width, maximum);
    } else {
      const int16_t* c = pNarrow->Line16(r) + dx;
      bytes == 1 ? SubtractCorrectionLine8u(line, c, width, maximum)
                 : SubtractCorrectionLine16u(line16, c, width, maximum);
    }
  });
}

} // namespace qx
