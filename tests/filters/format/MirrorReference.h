// The plain mirror the mirror tests compare with: every channel of a format as a run of samples per line.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/CImageLayout2D.h"

namespace qxtest {

// One image in memory as a layout describes it: bytes from the first image
// byte, with the layout's geometry.
struct TMirrorImage {
  qx::BufferPixelFormat format = qx::ibpfMono8;
  int width = 0;
  int height = 0;
  int pitch = 0; // line pitch of channel 0 (planar formats: their default pitches)
  std::vector<uint8_t> bytes;
};

// An image of `format` whose every byte is a hash of its position; packed
// lines are padded by `extraPitch` bytes.
TMirrorImage MakeMirrorImage(qx::BufferPixelFormat format, int width, int height, int extraPitch);

// The image flipped sample by sample: channel c of the format (0 grey, red
// or Y; 1 green or U; 2 blue or V) with modes[c] (bit 0 top-down, bit 1
// left-right), every channel on its own. With `wholeImage` a packed 4:2:2
// image moves its lumas in whole pixel pairs (an odd last pixel stays);
// otherwise the luma is one run of W samples. A mono image takes modes[0].
TMirrorImage ReferenceMirror(const TMirrorImage& image, const int modes[3], bool wholeImage);

} // namespace qxtest
