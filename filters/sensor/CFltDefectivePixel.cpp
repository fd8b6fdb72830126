// The defective-pixel filter: calibration runs, the two replacements and storing and loading the list.
#include "filters/sensor/CFltDefectivePixel.h"

#include <algorithm>

#include "driver/CDriver.h"
#include "filters/sensor/BayerGroups.h"
#include "filters/sensor/CalibrationRecord.h"
#include "filters/sensor/PixelCorrectionKernels.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

namespace {

// Reads one sample of 1 or 2 bytes. The pitch is in bytes, so only x is scaled by the sample size,
// and the offset is formed in 64 bits.
uint32_t Sample(const uint8_t* p, int sampleBytes, int64_t pitch, int x, int y) {
  const uint8_t* s = p + y * pitch + int64_t(x) * sampleBytes;
  return sampleBytes == 1 ? s[0] : *reinterpret_cast<const uint16_t*>(s);
}

void SetSample(uint8_t* p, int sampleBytes, int64_t pitch, int x, int y, uint32_t v) {
  uint8_t* s = p + y * pitch + int64_t(x) * sampleBytes;
  if (sampleBytes == 1) {
    s[0] = uint8_t(v);
  } else {
    *reinterpret_cast<uint16_t*>(s) = uint16_t(v);
  }
}

} // namespace

// The list is kept by pointer and shared; DoExecute holds its mutex while it works on the entries.
CFltDefectivePixel::CFltDefectivePixel(CDefectList* pList) : CFltBase("DefectivePixel", true), m_pList(pList) {
  for (BufferPixelFormat f : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16}) {
    AddSupportedInputFormat(f);
  }
}

// Replaces each listed pixel from its neighbours d columns away in the same line, in two passes:
// the first collects the values, the second writes them. The value -1 marks an entry that stays as
// it is, which no real sample can equal.
void CFltDefectivePixel::Replace3x1Average(uint8_t* pImage, int sampleBytes, int width, int height, int64_t pitch,
                                           int d, const std::vector<TDefect>& list) {
  // Every neighbour is read before any listed pixel is written, so two listed neighbours never interfere. A few
  // thousand pixels at most: one thread.
  std::vector<int64_t> values(list.size(), -1);
  const int64_t n = int64_t(list.size());
  for (int64_t i = 0; i < n; ++i) {
    const TDefect& e = list[size_t(i)];
    // Entries outside this image are skipped. The comparison is unsigned and comes before the
    // casts, so a huge coordinate can't turn into a negative int.
    if (e.x >= uint32_t(width) || e.y >= uint32_t(height)) continue;
    const int x = int(e.x);
    const int y = int(e.y);
    const bool hasL = x - d >= 0;
    const bool hasR = x + d < width;
    // Both neighbours exist: their mean, rounded down, so 100 and 103 give 101.
    if (hasL && hasR && x < width - d && x >= d) {
      values[size_t(i)] = (int64_t(Sample(pImage, sampleBytes, pitch, x - d, y)) +
                           Sample(pImage, sampleBytes, pitch, x + d, y)) / 2;
    } else if (hasR && x < d) {
      // Too close to the left edge, so the right neighbour is copied. Where neither side exists,
      // as with d = 2 in an image two pixels wide, no branch applies and the pixel keeps its
      // value.
      values[size_t(i)] = Sample(pImage, sampleBytes, pitch, x + d, y);
    } else if (hasL) {
      values[size_t(i)] = Sample(pImage, sampleBytes, pitch, x - d, y);
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    if (values[size_t(i)] >= 0) {
      SetSample(pImage, sampleBytes, pitch, int(list[size_t(i)].x), int(list[size_t(i)].y), uint32_t(values[size_t(i)]));
    }
  }
}

// Replaces each listed pixel by the median of up to eight neighbours at distance d, leaving out
// the pixel itself. Unlike the 3x1 average it writes at once, so a later entry reads the already
// replaced value of an earlier neighbour and the order of the list matters.
void CFltDefectivePixel::Replace3x3Median(uint8_t* pImage, int sampleBytes, int width, int height, int64_t pitch,
                                          int d, const std::vector<TDefect>& list) {
  for (const TDefect& e : list) {
    if (e.x >= uint32_t(width) || e.y >= uint32_t(height)) continue;
    const int x = int(e.x);
    const int y = int(e.y);
    // Column and row bands: -1 left/top, 1 right/bottom, 0 middle (the first matching test wins).
    const int cb = x < d ? -1 : (x >= width - d ? 1 : 0);
    // The bands decide which neighbours count: eight inside, five along an edge, three in a
    // corner.
    const int rb = y < d ? -1 : (y >= height - d ? 1 : 0);
    uint32_t samples[8];
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || (cb == -1 && dx < 0) || (cb == 1 && dx > 0) || (rb == -1 && dy < 0) ||
            (rb == 1 && dy > 0)) {
          continue;
        }
        const int nx = x + dx * d;
        const int ny = y + dy * d;
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue; // an image narrower than 2d + 1
        samples[n++] = Sample(pImage, sampleBytes, pitch, nx, ny);
      }
    }
    // No neighbour lies in the image, so the pixel stays unchanged.
    if (n == 0) continue;
    for (int i = 1; i < n; ++i) { // at most eight samples: an insertion sort
      for (int j = i; j > 0 && samples[j - 1] > samples[j]; --j) std::swap(samples[j - 1], samples[j]);
    }
    // An odd count takes the middle sample, index 2 of five. An even count takes the mean of the
    // two middle ones, indices 3 and 4 of eight, rounded down.
    const uint32_t v = (n & 1) ? samples[(n - 1) / 2] : uint32_t((uint64_t(samples[n / 2 - 1]) + samples[n / 2]) / 2);
    SetSample(pImage, sampleBytes, pitch, x, y, v);
  }
}

// Adds the defects of one calibration image to the list. Earlier entries stay, so repeated runs
// accumulate, until the list reaches kCalibrationLimit.
void CFltDefectivePixel::DetectDefectivePixels(const CImageLayout2D& input, std::vector<TDefect>& list) const {
  if (list.size() >= CDefectList::kCalibrationLimit) {
    return;
  }
  const auto* p = static_cast<const uint8_t*>(input.GetBufferPointer());
  const int sampleBytes = CImageLayout2D::GetBytesPerPixel(input.GetPixelFormat());
  const int64_t pitch = input.GetLinePitch(0);
  const int width = input.GetWidth();
  const int height = input.GetHeight();
  // Cold pixels are measured against the mean of their colour (by the Bayer parity; one colour for mono data).
  int32_t parity = -1;
  // A parity outside 0 to 3 is treated like mono data: one group, one mean.
  const bool bayer = input.GetAttribute(ilaBayerMosaicParity, &parity) && parity >= 0 && parity <= 3;
  const auto groupOf = [&](int x, int y) { return bayer ? BayerGroup(BayerClass(parity, x, y)) : 0; };
  uint64_t thresholds[3] = {0, 0, 0};
  if (m_mode == dpmCalibrateCold) {
    uint64_t sums[3] = {0, 0, 0};
    uint64_t counts[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        sums[groupOf(x, y)] += Sample(p, sampleBytes, pitch, x, y);
        ++counts[groupOf(x, y)];
      }
    // The deviation is a percentage below the mean: 20 with a group mean of 1000 gives a threshold
    // of 800. At 100 the threshold is 0 and no unsigned sample falls below it. A group without
    // pixels also gets 0, which avoids dividing by zero.
    const uint64_t keep = uint64_t(100 - std::clamp(m_coldDeviation, 0, 100));
    for (int g = 0; g < 3; ++g) thresholds[g] = counts[g] ? keep * (sums[g] / counts[g]) / 100 : 0;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t s = Sample(p, sampleBytes, pitch, x, y);
      // Leaky pixels are measured against a fixed limit, cold ones against their group's
      // threshold; a sample equal to either is not defective.
      const bool defective = m_mode == dpmCalibrateLeaky ? s > m_leakyLimit : s < thresholds[groupOf(x, y)];
      if (!defective) continue;
      const TDefect entry{uint32_t(x), uint32_t(y)};
      // A pixel found in an earlier image is not entered twice. The search is linear, and the
      // limit on the list bounds its cost.
      if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(entry);
        if (list.size() >= CDefectList::kCalibrationLimit) return;
      }
    }
  }
}

// Does nothing without a driver. A failed write that raises Eqx is logged and swallowed, so the
// calibration run still returns its image and the list in memory stays usable.
void CFltDefectivePixel::StoreDefectList(CDriver* pDriver, const std::vector<TDefect>& list) const {
  if (pDriver == nullptr) {
    return;
  }
  LogMsgWriter* pLog = pDriver->GetLogWriter();
  size_t dropped = 0;
  const std::vector<uint8_t> payload = BuildDefectListPayload(list, dropped);
  if (dropped != 0 && pLog) {
    pLog->writeError("%s: %zu defective pixels lie beyond column or row %u and are not stored.\n",
                     "qx::CFltDefectivePixel::DoExecute", dropped, kMaxStoredCoordinate);
  }
  try {
    CDeviceSpecificDataReader(pDriver).Write(dseDefectivePixels, payload.data(), payload.size());
  } catch (const Eqx& e) {
    if (pLog) {
      pLog->writeError("%s: ERROR!!! The defect list could not be stored: %s(%d).\n", "qx::CFltDefectivePixel::DoExecute",
                       e.GetMessage().c_str(), e.GetCode());
    }
  }
}

// Parses into a local vector first, so a payload that is refused leaves the current list
// untouched.
bool CFltDefectivePixel::LoadDefectList(const uint8_t* pPayload, size_t size) {
  std::vector<TDefect> entries;
  if (!ParseDefectListPayload(pPayload, size, entries)) {
    return false;
  }
  m_pList->Replace(std::move(entries));
  return true;
}

CImageLayout2D* CFltDefectivePixel::DoExecute(CDriver* pDriver, CProcHead*, CImageLayout2D* pInput) {
  ValidateInputFormat(pInput);
  SetTargetFormat(pInput->GetPixelFormat());
  auto* p = static_cast<uint8_t*>(pInput->GetBufferPointer());
  if (p == nullptr) {
    throw EImageProcessing(m_name + ": the image has no memory");
  }
  CheckWholeSamples(m_name.c_str(), p, pInput->GetLinePitch(0), pInput->GetPixelFormat());
  // In Bayer data the nearest pixel of the same colour in a line or column is two away, so
  // neighbours are taken at distance 2; otherwise at 1.
  const int d = pInput->HasAttribute(ilaBayerMosaicParity) ? 2 : 1;
  const int sampleBytes = CImageLayout2D::GetBytesPerPixel(pInput->GetPixelFormat());
  // Held until the end, so the list can't change under a replacement, and a calibration stores
  // exactly the entries it has just extended.
  std::lock_guard<std::mutex> lock(m_pList->Mutex());
  std::vector<TDefect>& list = m_pList->Entries();
  switch (m_mode) {
  case dpmReplace3x1Average:
    Replace3x1Average(p, sampleBytes, pInput->GetWidth(), pInput->GetHeight(), pInput->GetLinePitch(0), d, list);
    break;
  case dpmReplace3x3Median:
    Replace3x3Median(p, sampleBytes, pInput->GetWidth(), pInput->GetHeight(), pInput->GetLinePitch(0), d, list);
    break;
  case dpmCalibrateLeaky:
  case dpmCalibrateCold:
    // Calibration only reads the image. The whole list is stored after every calibration image,
    // even when nothing was added.
    DetectDefectivePixels(*pInput, list);
    StoreDefectList(pDriver, list);
    break;
  default: break;
  }
  m_pResultLayout = pInput;
  return pInput;
}

} // namespace qx
