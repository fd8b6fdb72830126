// The sharpen filter: qx::CFltSharpen, a 3 x 3 sharpening of Mono8 and RGBx888Packed images.
#pragma once

#include <cstdint>

#include "processing/CFltBase.h"

namespace qx {

// Sharpens the interior of a Mono8 or RGBx888Packed image into its output
// layout and copies the outermost rows and columns unfiltered. Colour images
// are sharpened channel by channel (method 0) or through YUV 4:2:2, only the
// luminance sharpened (method 1, the Y method). Owned by the Bayer-conversion
// step's per-request data beside the Bayer filter; the two work layouts
// belong to the step and are used one execution at a time, without a lock.
// Runs in the chain's thread; the input is only read.
class CFltSharpen : public CFltBase {
public:
  // `yuvWork` is used as YUV444Planar, `rgbWork` as RGBx888Packed (Y method).
  CFltSharpen(CImageLayout2D& yuvWork, CImageLayout2D& rgbWork);

  int NeedsOutputBuffer() const override { return IsEnabled() ? 1 : 0; }

  int32_t m_method = 0;

  // Sharpens `source` into `destination` (Mono8, same size).
  static void Mono8(const CImageLayout2D& source, CImageLayout2D& destination);

protected:
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  // One plane of bytes: the interior sharpened, the border copied.
  static void Mono8(const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch, int width, int height);
  void RGBx888Packed(const CImageLayout2D& input);
  void RGBx888Packed_YMethod(const CImageLayout2D& input, CDriver* pDriver);

  CImageLayout2D* m_pYuvWork;
  CImageLayout2D* m_pRgbWork;
  int32_t m_size[2] = {0, 0};
};

} // namespace qx
