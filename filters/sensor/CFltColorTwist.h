// The colour-twist filter: qx::CFltColorTwist applies one 3 x 4 colour matrix to every pixel of a colour image.
#pragma once

#include <atomic>
#include <cstdint>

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
  // The twist of the lines of one image as this filter's run twists them (its matrix, the image's format), for
  // the filter's own stripes and for a filter in front that writes the image stripe by stripe and twists each
  // stripe while it is still in the cache. Twist may run on several threads at once on distinct lines.
  class CLines {
  public:
    // Checks the image as DoExecute does: a format the filter does not take throws
    // qx::EInvalidInputFormat, lines that do not fit the buffer qx::EImageProcessing.
    CLines(const CFltColorTwist& filter, CImageLayout2D& image);
    CLines(const CLines&) = delete;
    CLines& operator=(const CLines&) = delete;
    // False for a one-channel format or an empty image: Twist changes nothing.
    bool TwistsSamples() const { return m_kind != 0; }
    // Twists lines firstLine .. firstLine + lines - 1 in place. Never throws: a primitive that refuses the
    // lines is kept for ThrowIfRefused (the refusal of the lowest lines).
    void Twist(int firstLine, int lines) const noexcept;
    // Raises the kept refusal as the filter's qx::EImageProcessing; nothing when every call succeeded.
    void ThrowIfRefused() const;

  private:
    int m_kind = 0;
    float m_weights[3][4] = {};
    uint8_t* m_pData = nullptr;
    int m_pitch = 0;
    int m_width = 0;
    int64_t m_planes[3] = {};
    bool m_clamp = false;
    uint16_t m_top = 0;
    // The refusal of the lowest lines: twice the first line (plus 1 for the clamp's call) in the high word, the
    // status in the low word; all ones while none was refused.
    mutable std::atomic<uint64_t> m_refusal{~uint64_t{0}};
  };

  CFltColorTwist();

  int NeedsOutputBuffer() const override { return 0; }

  void SetMatrix(const TColorTwistMatrix& matrix) { m_matrix = matrix; }
  const TColorTwistMatrix& GetMatrix() const { return m_matrix; }
  // With `redFirst` an RGB888Packed image leaves as BGR888Packed: each pixel's twisted samples are stored in
  // the other order (the rows of the matrix taken last first, every sum formed as for RGB888Packed), so the
  // bytes are those of the twist followed by the exchange of red and blue.
  void SetRedFirst(bool redFirst) { m_redFirst = redFirst; }
  bool IsRedFirst() const { return m_redFirst; }
  // The filter in front has twisted every line of `pImage` with CLines of this filter (null: none). The next
  // run on that image only completes it (the format it leaves as); any run forgets the mark, and so does
  // the next preparation (ForgetTwistedInFront), so a mark never outlives the image it was set for.
  void SetTwistedInFront(const CImageLayout2D* pImage) { m_pTwistedInFront = pImage; }
  void ForgetTwistedInFront() { m_pTwistedInFront = nullptr; }

protected:
  // Twists the input in place and returns it (as the last result); an image
  // the filter in front marked as twisted keeps its samples. A format
  // outside the supported set throws qx::EInvalidInputFormat; an image whose
  // lines do not fit its buffer, or a primitive that refuses a stripe, throws
  // qx::EImageProcessing once every stripe has ended (stripes already worked
  // stay worked).
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  TColorTwistMatrix m_matrix;
  bool m_redFirst = false;
  const CImageLayout2D* m_pTwistedInFront = nullptr;
};

} // namespace qx
