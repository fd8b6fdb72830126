// The mirror filter: qx::CFltMirror flips an image, or each colour channel, top-down, left-right or both.
#pragma once

#include "processing/CFltBase.h"

namespace qx {

// Flips an image in its own buffer (the result is the input layout; no
// output buffer): the whole image with one mode when the three channel modes
// agree, each channel with its own mode otherwise (packed formats through a
// work plane on the step's work layout, planar formats plane by plane). A
// mode is a bit mask: 1 top-down, 2 left-right, 3 both, 0 off. A raw Bayer
// image (a mono layout with the parity attribute) keeps its parity true to
// the flipped image. Owned by the mirror step's per-request data; the step
// writes the modes in the preparing thread, DoExecute runs in the chain's
// thread with parallel loops over image stripes. The work layout is the
// step's and shared by all its filters: the chain runs one image at a time.
class CFltMirror : public CFltBase {
public:
  // `pWorkLayout`: the step's scratch layout (borrowed, outlives the filter).
  explicit CFltMirror(CImageLayout2D* pWorkLayout);

  int NeedsOutputBuffer() const override { return 0; }

  void SetChannelModes(int mode0, int mode1, int mode2) {
    m_channelMode[0] = mode0;
    m_channelMode[1] = mode1;
    m_channelMode[2] = mode2;
  }
  int GetChannelMode(int channel) const { return m_channelMode[channel]; }

  // The mirror axis of a mode (qx::ip::AxisHorizontal for 1 and for any
  // value that is not 2 or 3).
  static int AxisOf(int mode);
  // The Bayer parity after a flip: across an even number of columns
  // (`leftRight`) 0 and 1 exchange and 2 and 3; then across an even number of
  // lines (`topDown`) 0 and 2 and 1 and 3. A value outside 0 to 3 becomes -1
  // when either flag is set.
  static int RemapBayerParity(int parity, bool leftRight, bool topDown);

protected:
  // Flips the input in place and returns it. A format without a branch throws
  // qx::EInvalidInputFormat, an image whose memory does not hold its lines or
  // a failed primitive qx::EImageProcessing (the image may then be partly
  // flipped).
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  void ApplyFilter(CImageLayout2D& layout, int mode);
  void ProcessYUV422PackedData(CImageLayout2D& layout, const int lumaOrder[4], int mode);
  void MirrorPlanes(CImageLayout2D& layout);
  void MirrorChannels(CDriver* pDriver, CImageLayout2D& layout);

  CImageLayout2D* m_pWorkLayout;
  int m_channelMode[3] = {0, 0, 0};
};

} // namespace qx
