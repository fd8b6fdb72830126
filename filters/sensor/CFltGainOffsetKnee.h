// The gain and offset filter: qx::CFltGainOffsetKnee applies a master offset, a gain and an offset per channel.
#pragma once

#include "filters/sensor/GainOffsetKernels.h"
#include "processing/CFltBase.h"

namespace qx {

// Raises or lowers the black level and scales the contrast of an image in
// place, channel by channel (by colour on one-channel Bayer images): first the
// master offset on every sample, then the gain of each channel in sixteenths,
// then the offset of each channel in percent of full scale, each saturating
// (10- to 14-bit samples clipped at their maximum). Owned by the gain and
// offset step's per-request data; the step writes the settings in the
// preparing thread, DoExecute runs in the chain's thread with one parallel
// loop over the image's stripes. No lock.
class CFltGainOffsetKnee : public CFltBase {
public:
  CFltGainOffsetKnee();

  int NeedsOutputBuffer() const override { return 0; }

  // Gains as factors (1.0 leaves a channel alone), offsets in percent of full scale.
  void SetGain(int channel, double gain) { m_gain[channel & 3] = gain; }
  void SetOffset(int channel, double percent) { m_offset[channel & 3] = percent; }
  void SetMasterOffset(double percent) { m_masterOffset = percent; }
  double GetGain(int channel) const { return m_gain[channel & 3]; }
  double GetOffset(int channel) const { return m_offset[channel & 3]; }
  double GetMasterOffset() const { return m_masterOffset; }

  // The gains of a one-channel Bayer image by colour (channel 0 red, 1 green of
  // the red lines, 2 blue, 3 green of the blue lines), 8-bit and 10- to 16-bit;
  // parity 0 Green-red, 1 Red-green, 2 Blue-green, 3 Green-blue. Throws
  // qx::EImageProcessing for an image without memory or a parity outside 0..3.
  static void ApplyGain_8u_Bayer(const CImageLayout2D& layout, int parity, const double gains[4]);
  static void ApplyGain_16u_Bayer(const CImageLayout2D& layout, int parity, const double gains[4]);

  // The offset of `percent` in sample units for samples up to `maximum`: trunc(maximum / 100.0 x percent).
  static int OffsetValue(double percent, uint32_t maximum);

protected:
  // Corrects the input in place and returns it. Throws qx::EInvalidInputFormat
  // for a format outside the filter's set or a Bayer parity outside 0..3, and
  // qx::EImageProcessing for an input without memory; nothing is changed then.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  // The program for a packed pixel of `period` samples (3, or 4 with the fourth left alone) whose channel i
  // lies at position order[i].
  void PackedProgram(TGainOffsetProgram& program, int period, const int (&order)[3], uint32_t maximum) const;

  double m_gain[4] = {1.0, 1.0, 1.0, 1.0};
  double m_offset[4] = {0.0, 0.0, 0.0, 0.0};
  double m_masterOffset = 0.0;
};

} // namespace qx
