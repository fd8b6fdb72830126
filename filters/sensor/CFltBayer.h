// The Bayer conversion filter: qx::CFltBayer, its white balance and its demosaic kernels.
#pragma once

#include <cstdint>
#include <memory>

#include "filters/sensor/BayerImage.h"
#include "filters/sensor/CGainOffsetLUT.h"
#include "processing/CFltBase.h"

class LogMsgWriter;

namespace qx {

class CFltColorTwist;

namespace bayer {
// Work on the output lines y0 .. y1 - 1 that a kernel has just written, in the thread that wrote them; a kernel
// hands on every line of its area once, in runs. Without a function nothing runs.
struct TLinesWritten {
  void (*pFn)(void* pWork, int y0, int y1) = nullptr;
  void* pWork = nullptr;
  void operator()(int y0, int y1) const {
    if (pFn) pFn(pWork, y0, y1);
  }
};
} // namespace bayer

// Conversion modes of the Bayer filter ("BayerConversionMode" without "Auto").
enum TBayerConversionMode : int32_t {
  bcmLinearInterpolation = 0,
  bcmAdaptiveEdgeSensing = 1,
  bcmPackedInterpolation = static_cast<int32_t>(0x80000000u),
  bcmLinearPacked = static_cast<int32_t>(0x80000001u),
};

// Outcome of the last white-balance calibration, as "WBResult" publishes it.
enum TWhiteBalanceResult : int32_t { wbrUnknown = 0, wbrOK = 1, wbrUnknownError = 2 };

// Turns a raw Bayer image (a mono format whose layout carries the mosaic
// parity as attribute 0) into a colour image, a luminance image or the four
// mosaic components as planes. Owned by the Bayer-conversion step's
// per-request data; the step writes the settings in the thread that prepares
// the request and DoExecute runs in the chain's thread, its kernels forking
// OpenMP loops that end before it returns. The gain table and the Mono12
// unpack layout belong to the step and are shared without a lock (the chain
// runs one image at a time).
class CFltBayer : public CFltBase {
public:
  // `ppGainTable` is the address of the step's owning pointer of the shared
  // tables; `unpackLayout` the step's Mono12 layout for packed input.
  CFltBayer(std::unique_ptr<CGainOffsetLUT>* ppGainTable, CImageLayout2D& unpackLayout);

  bool IsInputFormatSupported(const CImageLayout2D* pLayout) const override;
  int NeedsOutputBuffer() const override { return IsEnabled() ? 1 : 0; }

  // -------- settings the step writes
  int32_t m_conversionMode = bcmLinearInterpolation;
  int32_t m_rawToPlanes = 0;
  double m_totalGain = 1.0;
  double m_offset = 0.0;
  double m_whiteBalanceGains[3] = {1.0, 1.0, 1.0}; // red, green, blue
  double m_uvSaturation = 1.0;
  double m_saturation = 1.0;
  bool m_gainsChanged = false;
  bool m_ownSharpening = false;
  int32_t m_calibrationRequest = 0;
  // 0 Centered, 1 Full, 2 UseAoi; then x, y, width, height.
  int32_t m_whiteBalanceAoiMode = 0;
  int32_t m_aoiX = 0;
  int32_t m_aoiY = 0;
  int32_t m_aoiWidth = 50;
  int32_t m_aoiHeight = 50;
  // -------- what a calibration leaves for the step
  // Set when a calibration ran (read and cleared by the step), with its outcome.
  bool m_whiteBalanceResultReady = false;
  int32_t m_whiteBalanceResult = wbrUnknown;

  int GetTableDepth() const { return m_tableDepth; }

  // The colour twist behind this filter, which takes the colour image it delivers with nothing between (null:
  // none). A linear or edge-sensing conversion into a packed colour format then twists each run of lines with
  // the twist's lines as soon as it has written them, while they are in the cache, and marks the image as
  // twisted for it; the bytes are those of the conversion followed by the twist. The step sets it while it
  // prepares the request.
  void SetTwistBehind(CFltColorTwist* pTwist) { m_pTwistBehind = pTwist; }
  CFltColorTwist* GetTwistBehind() const { return m_pTwistBehind; }

  using TLinesWritten = bayer::TLinesWritten;

  // Multiplies the raw samples of `input` in place by the gain of their
  // Bayer colour (total gain x white-balance gain, from the table object),
  // through the gain and offset filter's Bayer gain operations.
  void ApplyGain(CDriver* pDriver, CImageLayout2D& input, int parity);
  // Rebuilds the shared tables from this filter's gains (after a white-balance
  // calibration when one is requested) and clears the gains-changed flag.
  void SetNewGainOffset(const CImageLayout2D& input, LogMsgWriter* pLog);
  // Recomputes the AOI from its mode and the current output layout's size;
  // the result always lies inside the output (empty when the output is).
  void UpdateWhiteBalanceAOI();

  // -------- dispatchers: common width and height, parity from the table object
  static void ConvertLinearRGBx888Packed(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                         const TLinesWritten& written = {});
  static void ConvertLinearRGB888Packed(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                        const TLinesWritten& written = {});
  static void ConvertLinearRGB16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                 const TLinesWritten& written = {});
  static void ConvertLinearPacked8(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst);
  static void ConvertLinearPacked16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst);
  static void ConvertPackedInterpolation8(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst);
  static void ConvertPackedInterpolation16(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst);
  static void ConvertEdgeSensing(const CGainOffsetLUT& lut, const TIMAGE& src, TIMAGE& dst,
                                 const TLinesWritten& written = {});

  // -------- linear demosaic (areas of at least 2 x 2; pitches in bytes, steps in samples)
  // Colour output blue, green, red; step 3 or 4 (the fourth sample is never written); `written` runs on the
  // lines of the output as they are done.
  static void LinearToRGB_8u_LUT(int parity, const uint16_t* pRed, const uint16_t* pGreen, const uint16_t* pBlue,
                                 int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                                 int dstPitch, int step, const TLinesWritten& written = {});
  static void LinearToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                             int dstPitch, int step, const TLinesWritten& written = {});
  // `tableMax` is the largest table index: a larger value reads that entry.
  static void LinearToRGB_16u_LUT(int parity, const uint16_t* pRed, const uint16_t* pGreen, const uint16_t* pBlue,
                                  int width, int height, const uint16_t* pSrc, int srcPitch, uint16_t* pDst,
                                  int dstPitch, int step, int tableMax, const TLinesWritten& written = {});
  static void LinearToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch, uint16_t* pDst,
                              int dstPitch, int step, const TLinesWritten& written = {});
  // Luminance (18 G + 9 R + 3 B) >> 5 of the interpolated colours.
  static void LinearToMono_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                              int dstPitch);
  static void LinearToMono_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                               uint16_t* pDst, int dstPitch);

  // -------- packed demosaic: one output row per two source rows (areas of at least 2 x 2)
  static void LinearPackedToRGB_8u_Gain(int parity, float redGain, float greenGain, float blueGain, int width,
                                        int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst, int dstPitch,
                                        int bits, int step);
  static void LinearPackedToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch,
                                   uint8_t* pDst, int dstPitch, int step);
  static void LinearPackedToPlanar_8u_Gain(int parity, float redGain, float greenGain, float blueGain, int width,
                                           int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                                           int dstPitch, int bits);
  static void LinearPackedToRGB_16u_Gain(int parity, float redGain, float greenGain, float blueGain, int width,
                                         int height, const uint16_t* pSrc, int srcPitch, uint16_t* pDst,
                                         int dstPitch, int bits, int step);
  static void LinearPackedToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                    uint16_t* pDst, int dstPitch, int step);
  static void PackedInterpolationToRGB_8u_Gain(int parity, float redGain, float greenGain, float blueGain, int width,
                                               int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                                               int dstPitch, int bits, int step);
  static void PackedInterpolationToRGB_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch,
                                          uint8_t* pDst, int dstPitch, int step);
  static void PackedInterpolationToPlanar_8u_Gain(int parity, float redGain, float greenGain, float blueGain,
                                                  int width, int height, const uint8_t* pSrc, int srcPitch,
                                                  uint8_t* pDst, int dstPitch, int bits);
  static void PackedInterpolationToRGB_16u_Gain(int parity, float redGain, float greenGain, float blueGain,
                                                int width, int height, const uint16_t* pSrc, int srcPitch,
                                                uint16_t* pDst, int dstPitch, int bits, int step);
  static void PackedInterpolationToRGB_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                           uint16_t* pDst, int dstPitch, int step);

  // -------- adaptive edge sensing (areas of at least 2 x 2): bilinear border, green along the
  // smaller gradient, red and blue from colour differences. Three channel pointers, one step; `written` runs on
  // the lines of the output as they are done.
  static void EdgeSensingToRGB_8u(const uint8_t* pSrc, int srcPitch, int bits, int parity, uint8_t* pRed,
                                  uint8_t* pGreen, uint8_t* pBlue, int dstPitch, int step, int width, int height,
                                  const TLinesWritten& written = {});
  static void EdgeSensingToRGB_16u(const uint16_t* pSrc, int srcPitch, int bits, int parity, uint16_t* pRed,
                                   uint16_t* pGreen, uint16_t* pBlue, int dstPitch, int step, int width, int height,
                                   const TLinesWritten& written = {});

  // -------- raw to planes: red top left, blue top right (at half the pitch), the greens of
  // the red rows bottom left and of the blue rows bottom right (from row height / 2).
  static void RawToPlanes_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                             int dstPitch);
  static void RawToPlanes_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                              uint8_t* pDst, int dstPitch);

protected:
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  // True when the shared tables hold this filter's gains and offset (another
  // setting's filter may have rebuilt them since).
  bool TableHolds(const CGainOffsetLUT& lut) const;
  // Runs a white-balance calibration on `input` (step 1 of SetNewGainOffset).
  void CalibrateWhiteBalance(const CImageLayout2D& input, LogMsgWriter* pLog);
  // The conversion of `src` into the installed output by format and mode; true when the twist behind took
  // every line of the output as it was written.
  bool Dispatch(CDriver* pDriver, CImageLayout2D& input, const CImage& src, int parity);

  std::unique_ptr<CGainOffsetLUT>* m_ppGainTable;
  CImageLayout2D* m_pUnpackLayout;
  CFltColorTwist* m_pTwistBehind = nullptr;
  int32_t m_tableDepth = 8;
};

// The n lowest bits set (1 for n <= 1, 0xFFFF for n >= 16).
int32_t LowBitsMask(int n);

// The means of red (channel 2), green (1) and blue (0) over the rectangle
// (64-bit sums, truncating division); an output pointer may be null. False
// (nothing stored) for an empty or out-of-image rectangle or a layout other
// than 4 x 8 bits or 3 x 16 bits.
bool CalculateChannelMeans(const TIMAGE& image, int x, int y, int width, int height, int32_t* pRed, int32_t* pGreen,
                           int32_t* pBlue);
// Gains that bring each mean to the largest one (a mean of 0 counts as 1);
// returns the largest mean, or -1 (no gain written) when the means cannot be
// taken.
int32_t CalculateWhiteBalanceGains(const TIMAGE& image, int x, int y, int width, int height, double* pRed,
                                   double* pGreen, double* pBlue);

} // namespace qx
