// The channel-split filter: qx::CFltChannelSplit re-arranges the channels of an image into one mono image.
#pragma once

#include <cstdint>

#include "processing/CFltBase.h"

namespace qx {

// Re-arranges a multi-channel image, or the four 2 x 2 phase quadrants of a
// Bayer mosaic, into a single-channel image of one channel's depth: the
// pieces one below the other (Vertical), side by side (Horizontal), or one
// chosen channel alone (ExtractSingle); optionally the lines of the result
// described as odd and even halves (deinterlacing, no data moved). The result
// goes into a buffer installed for the request, except a vertical split of
// RGBx888Planar, whose planes already lie one below the other. Owned by the
// channel-split step's per-request data: the step writes the settings in the
// preparing thread, DoExecute runs in the chain's thread with parallel loops
// over image stripes. No lock.
class CFltChannelSplit : public CFltBase {
public:
  enum TMode { smVertical = 0, smHorizontal = 1, smExtractSingle = 2 };

  CFltChannelSplit();

  // 1 when enabled, except for a vertical split of a prepared RGBx888Planar
  // input: what the request is told to hold ready. DoExecute decides again on
  // the image that arrives.
  int NeedsOutputBuffer() const override;

  void SetPreparedInputFormat(int format) { m_preparedInputFormat = format; }
  void SetSplitMode(int mode) { m_splitMode = mode; }
  void SetChannelIndex(int index) { m_channelIndex = index; }
  void SetDeinterlace(bool deinterlace) { m_deinterlace = deinterlace; }
  int GetPreparedInputFormat() const { return m_preparedInputFormat; }
  int GetSplitMode() const { return m_splitMode; }
  int GetChannelIndex() const { return m_channelIndex; }
  bool GetDeinterlace() const { return m_deinterlace; }

  // The mono format the pieces of `format` have.
  static BufferPixelFormat OutputFormat(BufferPixelFormat format);
  // The pieces Vertical and Horizontal place for a layout: 2 per dimension
  // for Bayer data (a mono layout with the parity attribute), else 1 for
  // mono, 4 for RGBx888Packed, 2 for the YUV 4:2:2 formats, else 3.
  static int Pieces(const CImageLayout2D& layout);
  // The channel index that ExtractSingle uses: `index` clamped into the
  // format's range (0 to 3 for Bayer data and RGBx888Packed, 0 for other
  // mono images, 0 to 2 else).
  static int ClampChannelIndex(const CImageLayout2D& layout, int index);
  // Width and height of the result of `mode` for a layout.
  static void OutputGeometry(const CImageLayout2D& layout, int mode, int channelIndex, int& width, int& height);

protected:
  // Splits the input into the result layout and returns it (the input,
  // relabelled, for the planar vertical split). A failed copy leaves as
  // qx::EImageProcessing with the output's buffer released; a mode other
  // than 0 to 2 is one too.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  bool DoExecuteChannelSplit(CImageLayout2D& input);
  bool DoExecuteExtractSingle(CImageLayout2D& input);
  void SplitBayerData(const CImageLayout2D& input, CImageLayout2D& output);
  void CopyBayerChannel(const CImageLayout2D& input, CImageLayout2D& output, int quadrant, int line, int column);
  void CopyMonoData(const CImageLayout2D& input, CImageLayout2D& output);
  void CheckSplitMode() const;
  bool NeedsOutputBufferFor(int format) const;

  int m_preparedInputFormat = -1;
  int m_splitMode = smVertical;
  int m_channelIndex = 0;
  bool m_deinterlace = false;
};

} // namespace qx
