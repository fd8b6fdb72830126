// The tap-sort filter: choosing the kernel, the output buffer, and sorting.
#include "filters/sensor/CFltTapSort.h"

#include <new>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "foundation/Eqx.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

// Sorts with the kernel of `Taps` taps of `SampleBytes`-byte pixels.
template <int SampleBytes, int Taps>
void SortTaps(const TTapSortImage& image, const TTapReadout& readout, bool inPlace) {
  // The template arguments are checked against both the read-out and the image before
  // MakeTapSortPlan fills the plan, so a kernel called directly with the wrong data throws instead
  // of stepping through lines with the wrong pixel size. SortTaps<2, 4> given 1-byte samples, for
  // instance, stops here.
  TTapSortPlan plan;
  if (readout.tapCount != Taps || image.sampleBytes != SampleBytes ||
      !MakeTapSortPlan(readout, SampleBytes, image.width, image.height, plan)) {
    throw EImageProcessing("qx::CFltTapSort::SortTaps: the read-out does not fit the kernel");
  }
  SortTapImage(image, plan, inPlace);
}

} // namespace

CFltTapSort::CFltTapSort() : CFltBase("TapSort", false) {
  // Keep this list in step with SelectKernel: a format accepted here without a case there is
  // passed on unsorted.
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfRGB888Packed, ibpfRGBx888Packed}) {
    AddSupportedInputFormat(format);
  }
}

// Each wrapper gives one instantiation a plain address of type TKernel. The first template
// argument is bytes per pixel, the second the taps, so SortTaps2_8u_C3 is SortTaps<3, 2>.
void CFltTapSort::SortTaps2_8u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<1, 2>(i, r, p); }
void CFltTapSort::SortTaps3_8u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<1, 3>(i, r, p); }
void CFltTapSort::SortTaps4_8u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<1, 4>(i, r, p); }
void CFltTapSort::SortTaps8_8u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<1, 8>(i, r, p); }
void CFltTapSort::SortTaps2_16u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<2, 2>(i, r, p); }
void CFltTapSort::SortTaps3_16u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<2, 3>(i, r, p); }
void CFltTapSort::SortTaps4_16u(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<2, 4>(i, r, p); }
void CFltTapSort::SortTaps2_8u_C3(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<3, 2>(i, r, p); }
void CFltTapSort::SortTaps2_8u_C4(const TTapSortImage& i, const TTapReadout& r, bool p) { SortTaps<4, 2>(i, r, p); }

// Null is an ordinary answer that both callers handle: NeedsOutputBuffer then reports 0, and
// DoExecute returns its input.
CFltTapSort::TKernel CFltTapSort::SelectKernel(int pixelFormat, int tapCount) {
  switch (pixelFormat) {
  case ibpfMono8:
    switch (tapCount) {
    case 2: return &SortTaps2_8u;
    case 3: return &SortTaps3_8u;
    case 4: return &SortTaps4_8u;
    case 8: return &SortTaps8_8u;
    default: return nullptr;
    }
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16:
    switch (tapCount) {
    case 2: return &SortTaps2_16u;
    case 3: return &SortTaps3_16u;
    case 4: return &SortTaps4_16u;
    default: return nullptr;
    }
  case ibpfRGB888Packed: return tapCount == 2 ? &SortTaps2_8u_C3 : nullptr;
  case ibpfRGBx888Packed: return tapCount == 2 ? &SortTaps2_8u_C4 : nullptr;
  default: return nullptr;
  }
}

int CFltTapSort::NeedsOutputBuffer() const {
  if (!IsEnabled()) {
    return 0;
  }
  // The size does not change which taps there are, nor the lines per group.
  const TTapReadout readout = GetTapReadout(m_tapsX, m_tapsY, 0, 0);
  // DoExecute overwrites m_targetFormat with each input's format, so the answer holds for the
  // format last stored there.
  if (!SelectKernel(m_targetFormat, readout.tapCount)) {
    return 0;
  }
  // This must agree with the inPlace decision in DoExecute. With the flag set and two lines per
  // group the result is still 1, because such a sort goes to the output layout.
  return !m_inPlace || readout.linesPerGroup > 1 ? 1 : 0;
}

CImageLayout2D* CFltTapSort::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltTapSort::DoExecute";
  ValidateInputFormat(pInput);
  const BufferPixelFormat format = pInput->GetPixelFormat();
  m_targetFormat = format;
  m_outputLayout.Allocate(format, 0, 0);
  const int width = pInput->GetWidth();
  const int height = pInput->GetHeight();
  const TTapReadout readout = GetTapReadout(m_tapsX, m_tapsY, width, height);
  const TKernel kernel = SelectKernel(format, readout.tapCount);
  if (!kernel) {
    // Nothing to sort with: the image goes on as it came.
    if (LogMsgWriter* pLog = pDriver ? pDriver->GetLogWriter() : nullptr) {
      pLog->writeError("%s: Unsupported number of taps(%d) specified for pixel format %s.\n", kWhere, readout.tapCount,
                       CImageLayout2D::GetPixelFormatAsString(format).c_str());
    }
    return pInput;
  }
  const int sampleBytes = CImageLayout2D::GetBytesPerPixel(format);
  // Widening before the multiplication keeps large lines from overflowing int: 2^30 pixels of 4
  // bytes are 2^32 bytes.
  const int64_t lineBytes = static_cast<int64_t>(width) * sampleBytes;
  // The input is checked before a buffer is installed, so a failure here leaves nothing to give
  // back.
  CheckImageLines(*pInput, kWhere, "input", 0, pInput->GetLinePitch(0), lineBytes, height);
  const bool inPlace = m_inPlace && readout.linesPerGroup == 1;
  if (inPlace) {
    // Source and destination become the same memory, and the return below hands back the input
    // itself.
    m_pResultLayout = pInput;
  } else {
    if (!pDriver) {
      throw EImageProcessing(std::string(kWhere) + ": no driver to install the output buffer");
    }
    m_pResultLayout = &m_outputLayout;
    pDriver->InstallBuffer(pRequest, m_pResultLayout, format, width, height, true, 0, 0, 0);
  }
  try {
    if (!inPlace) {
      m_pResultLayout->SetAttributes(pInput->GetAttributes());
      // The output is checked inside the try block so that a failure also releases the installed
      // buffer.
      CheckImageLines(*m_pResultLayout, kWhere, "output", 0, m_pResultLayout->GetLinePitch(0), lineBytes, height);
    }
    TTapSortImage image;
    image.pSource = static_cast<const uint8_t*>(pInput->GetBufferPointer());
    image.sourcePitch = pInput->GetLinePitch(0);
    image.pDestination = static_cast<uint8_t*>(m_pResultLayout->GetBufferPointer());
    image.destinationPitch = m_pResultLayout->GetLinePitch(0);
    image.width = width;
    image.height = height;
    image.sampleBytes = sampleBytes;
    kernel(image, readout, inPlace);
  } catch (...) {
    // The input goes on: the output buffer installed for it is given back.
    if (!inPlace) {
      m_pResultLayout->UnlockBuffer();
    }
    // Rethrowing inside the handler allows a test of the exception's type: std::bad_alloc becomes
    // EImageProcessing, and anything else leaves unchanged.
    try {
      throw;
    } catch (const std::bad_alloc&) {
      throw EImageProcessing(std::string(kWhere) + ": not enough memory for the line buffers");
    }
  }
  // The input is unlocked only after a successful sort into another buffer. When sorting in place
  // it is the result, so its lock must go on with it.
  if (!inPlace) {
    pInput->UnlockBuffer();
  }
  return m_pResultLayout;
}

} // namespace qx
