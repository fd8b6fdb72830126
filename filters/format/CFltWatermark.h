// The watermark filter: qx::CFltWatermark draws a cross-hair into the samples of an image.
#pragma once

#include <cstdint>

#include "processing/CFltBase.h"

namespace qx {

// Marks an image in place with a cross-hair: a vertical bar over the whole
// height and a horizontal bar over the whole width, crossing at the centre or
// at the user's position. A marked sample gains a quarter of its value range
// (wrapping at the top), is inverted, or takes the user's value for its
// channel. Format and size stay; no output buffer. Owned by the watermark
// step's per-request data: the step writes the settings in the preparing
// thread, DoExecute draws in the chain's thread (serially: it touches about
// (W + H) x thickness pixels). No lock.
class CFltWatermark : public CFltBase {
public:
  CFltWatermark();

  int NeedsOutputBuffer() const override { return 0; }

  // The settings, as the step copies them before every request.
  struct TSettings {
    int layout = 0;       // 0 cross-hair; anything else draws nothing
    int positionMode = 0; // 0 centred, 1 at (userX, userY), else at (0, 0)
    int userX = 0;
    int userY = 0;
    int colourMode = 0;   // 0 add a quarter of the range, 1 invert, 2 user value; others as 0
    int userColour[4] = {0, 0, 0, 0}; // per sample of a pixel, in memory order
    int thicknessMode = 0; // 0 one pixel, 1 `thickness`
    int thickness = 1;
  };
  TSettings& Settings() { return m_settings; }
  const TSettings& Settings() const { return m_settings; }

  // One drawing: `C` samples of `sampleBytes` bytes per pixel changed, pixels
  // `pixelStep` bytes apart, lines `pitch` bytes apart, from `pBase`.
  struct TCanvas {
    uint8_t* pBase;
    int width;
    int height;
    int64_t pitch;
    int samples;
    int pixelStep;
    int bitDepth;
  };
  // The crossing's top-left corner for an image of width x height.
  void CrossingCorner(int width, int height, int& x0, int& y0) const;
  // The cross-hair drawn with 8-bit and 16-bit samples.
  void DrawCrossHair_8u(const TCanvas& canvas, int x0, int y0) const;
  void DrawCrossHair_16u(const TCanvas& canvas, int x0, int y0) const;

protected:
  // Draws into the input and returns it; a format without a drawing throws
  // qx::EInvalidInputFormat, an image whose memory does not hold its lines
  // qx::EImageProcessing (nothing drawn).
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  template <class T>
  void Draw(const TCanvas& canvas, int x0, int y0) const;

  TSettings m_settings;
};

} // namespace qx
