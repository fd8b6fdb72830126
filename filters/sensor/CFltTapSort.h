// The tap-sort filter: qx::CFltTapSort puts the pixels of a multi-tap CameraLink read-out into pixel order.
#pragma once

#include "filters/sensor/TapReadout.h"
#include "filters/sensor/TapSortKernels.h"
#include "processing/CFltBase.h"

namespace qx {

// Sorts a multi-tap image (Mono8, Mono10 to Mono16, RGB888Packed) into pixel
// order by the camera's tap geometry, in place or into its output layout. It
// changes neither format nor size. Owned by the tap-sort step's per-request
// data; the step writes the geometry and the in-place flag in the preparing
// thread, DoExecute runs in the chain's thread with one parallel loop over
// image stripes (no lock: stripes never share a line, and each has its own
// scratch line).
class CFltTapSort : public CFltBase {
public:
  CFltTapSort();

  // 1 when enabled, the read-out can be sorted and the sort does not work in
  // place (the in-place flag is clear, or the groups span two lines).
  int NeedsOutputBuffer() const override;

  void SetGeometry(int tapsX, int tapsY) {
    m_tapsX = tapsX;
    m_tapsY = tapsY;
  }
  void SetInPlace(bool inPlace) { m_inPlace = inPlace; }
  int GetTapsX() const { return m_tapsX; }
  int GetTapsY() const { return m_tapsY; }
  bool IsInPlace() const { return m_inPlace; }

  // The kernels by pixel size and tap count: sort `image` by `readout` (whose
  // tap count must be the kernel's), in place when `inPlace` is set.
  static void SortTaps2_8u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps3_8u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps4_8u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps8_8u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps2_16u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps3_16u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps4_16u(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps2_8u_C3(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);
  static void SortTaps2_8u_C4(const TTapSortImage& image, const TTapReadout& readout, bool inPlace);

  using TKernel = void (*)(const TTapSortImage&, const TTapReadout&, bool);
  // The kernel for a supported input format and tap count; null when the
  // format has none for that many taps (0 taps included).
  static TKernel SelectKernel(int pixelFormat, int tapCount);

protected:
  // Sorts the input. A read-out the kernels cannot sort for the input's
  // format (a geometry without a read-out order, too many taps for the
  // format) is logged and the input passes on unchanged, with its lock;
  // a format outside the six throws qx::EInvalidInputFormat; an input
  // without memory for its lines throws qx::EImageProcessing.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  int m_tapsX = 0;
  int m_tapsY = 0;
  bool m_inPlace = false;
};

} // namespace qx
