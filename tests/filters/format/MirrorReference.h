// The plain mirror the mirror tests compare with: every channel of a format as a run of samples per line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// One channel of an image: `count` samples of `sampleBytes` bytes a line,
// `stride` bytes apart, from byte `offset`, lines `pitch` bytes apart;
// `channel` 0 grey, red or Y, 1 green or U, 2 blue or V.
struct TChannelRun {
  int64_t offset;
  int sampleBytes;
  int stride;
  int count;
  int pitch;
  int channel;
};
// The channels of the image's format. With `wholePairs` a packed 4:2:2
// luma counts whole pixel pairs only (an odd last pixel is left out).
std::vector<TChannelRun> ChannelRuns(const TMirrorImage& image, bool wholePairs);

// An image of `format` whose every byte is a hash of its position; packed
// lines are padded by `extraPitch` bytes.
TMirrorImage MakeMirrorImage(qx::BufferPixelFormat format, int width, int height, int extraPitch);

// One format of a table of cases, with its name.
struct TFormatCase {
  std::string name;
  qx::BufferPixelFormat format;
};
// The formats that the mirror and the watermark filters take.
std::vector<TFormatCase> GeometryFormatCases();

// A layout over a copy of `image`, in a heap buffer of its own.
std::unique_ptr<qx::CImageLayout2D> MakeLayout(const TMirrorImage& image);

// The image flipped sample by sample: channel c of the format (0 grey, red
// or Y; 1 green or U; 2 blue or V) with modes[c] (bit 0 top-down, bit 1
// left-right), every channel on its own. With `wholeImage` a packed 4:2:2
// image moves its lumas in whole pixel pairs (an odd last pixel stays);
// otherwise the luma is one run of W samples. A mono image takes modes[0].
TMirrorImage ReferenceMirror(const TMirrorImage& image, const int modes[3], bool wholeImage);

} // namespace qxtest
