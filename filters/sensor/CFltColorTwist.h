// The colour-twist filter: qx::CFltColorTwist applies one 3 x 4 colour matrix to every pixel of a colour image.
#pragma once

#include "processing/CFltBase.h"

namespace qx {

// The 3 x 4 matrix of a colour twist: row i gives the i-th colour sample of a
// pixel in memory order (blue first for RGB888Packed, RGBx888Packed and the
// deeper packed RGB formats, blue first as the filter hands the planes of
// RGBx888Planar), out_i = m[i][0] s0 + m[i][1] s1 + m[i][2] s2 + m[i][3];
// column 3 is the offset in sample units of the image's own depth.
struct TColorTwistMatrix {
  double m[3][4] = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}};
};

// Twists colour images in place (Mono formats pass unchanged) in horizontal
// stripes that run in parallel. Owned by the colour-twist step's per-request
// data: the step writes the matrix and enables the filter while it prepares
// the request, DoExecute runs later in the chain's thread and takes its own
// copy of the matrix before the first stripe, so a request always runs with
// the matrix it was prepared with. No lock: each stripe touches only its own
// lines (of each plane).
class CFltColorTwist : public CFltBase {
public:
  CFltColorTwist();

  int NeedsOutputBuffer() const override { return 0; }

  void SetMatrix(const TColorTwistMatrix& matrix) { m_matrix = matrix; }
  const TColorTwistMatrix& GetMatrix() const { return m_matrix; }
  // With `redFirst` an RGB888Packed image leaves as BGR888Packed: each pixel's twisted samples are stored in
  // the other order (the rows of the matrix taken last first, every sum formed as for RGB888Packed), so the
  // bytes are those of the twist followed by the exchange of red and blue.
  void SetRedFirst(bool redFirst) { m_redFirst = redFirst; }
  bool IsRedFirst() const { return m_redFirst; }

protected:
  // Twists the input in place and returns it (as the last result). A format
  // outside the supported set throws qx::EInvalidInputFormat; an image whose
  // lines do not fit its buffer, or a primitive that refuses a stripe, throws
  // qx::EImageProcessing once every stripe has ended (stripes already worked
  // stay worked).
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  TColorTwistMatrix m_matrix;
  bool m_redFirst = false;
};

} // namespace qx
