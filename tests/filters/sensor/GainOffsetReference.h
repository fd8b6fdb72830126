// Test images of any buffer pixel format and the plain gain and offset of their samples, pass after pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"

namespace qxtest {

// One image of a buffer pixel format in test memory: its layout (pitch padded by `extraPitch` bytes rounded up to
// whole samples, planes one
// after another) over a byte vector it owns. Samples are pseudo-random values up to the format's maximum.
struct TFormatImage {
  TFormatImage(qx::BufferPixelFormat format, int width, int height, int extraPitch, uint32_t seed);
  TFormatImage(const TFormatImage&) = delete;
  TFormatImage& operator=(const TFormatImage&) = delete;
  TFormatImage(TFormatImage&&) = default; // the bytes keep their memory, so the layout stays valid
  // The bytes the image's samples occupy (padding excluded) are equal; else `difference` names the first sample.
  bool SameSamples(const TFormatImage& other, std::string& difference) const;

  std::vector<uint8_t> bytes;
  std::unique_ptr<qx::CImageLayout2D> layout;
};

// The settings of the gain and offset filter.
struct TGainOffsetSettings {
  const char* name;
  double gain[4];
  double master;
  double offset[4];
};

// The gain and offset of `image` as the filter's description gives them: the master offset pass, the gain pass
// and the channel offset pass, each over the whole image (line sets for Bayer data), each with its skip and clip
// rules, multipliers saturated and the clip of a gain pattern taken from all four multipliers. `parity` -1: not
// Bayer data.
void ReferenceGainOffset(TFormatImage& image, int parity, const TGainOffsetSettings& settings);

} // namespace qxtest
