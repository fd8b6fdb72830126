// The plain mirror of the mirror tests.
#include "tests/filters/format/MirrorReference.h"

#include <algorithm>
#include <cstring>

#include "driver/CBuffer.h"
#include "filters/format/GeometryFormats.h"

namespace qxtest {

// Builds test images and mirrors them sample by sample, slowly but simply, as the expected result
// for real mirror filters. All knowledge of memory order sits in this function, which turns a
// format into runs of samples; ReferenceMirror then flips each run without looking at the format
// again. MakeMirrorImage supplies the bytes and MakeLayout copies them into a layout that a filter
// can take. A format with no entry here gives no runs, so its mirror is an unchanged copy.
std::vector<TChannelRun> ChannelRuns(const TMirrorImage& im, bool wholeImage) {
  const int w = im.width, p = im.pitch;
  const int64_t plane = int64_t(w) * im.height;
  switch (im.format) {
  case qx::ibpfMono8: return {{0, 1, 1, w, p, 0}};
  case qx::ibpfMono10:
  case qx::ibpfMono12:
  case qx::ibpfMono14:
  case qx::ibpfMono16: return {{0, 2, 2, w, p, 0}};
  // Blue, green, red in memory; BGR888Packed red, green, blue.
  case qx::ibpfRGB888Packed: return {{2, 1, 3, w, p, 0}, {1, 1, 3, w, p, 1}, {0, 1, 3, w, p, 2}};
  case qx::ibpfRGBx888Packed: return {{2, 1, 4, w, p, 0}, {1, 1, 4, w, p, 1}, {0, 1, 4, w, p, 2}};
  case qx::ibpfBGR888Packed: return {{0, 1, 3, w, p, 0}, {1, 1, 3, w, p, 1}, {2, 1, 3, w, p, 2}};
  case qx::ibpfRGB101010Packed:
  case qx::ibpfRGB121212Packed:
  case qx::ibpfRGB141414Packed:
  case qx::ibpfRGB161616Packed: return {{4, 2, 6, w, p, 0}, {2, 2, 6, w, p, 1}, {0, 2, 6, w, p, 2}};
  // Y, U, V; the UYV formats U, Y, V.
  case qx::ibpfYUV444Packed: return {{0, 1, 3, w, p, 0}, {1, 1, 3, w, p, 1}, {2, 1, 3, w, p, 2}};
  case qx::ibpfYUV444_UYVPacked: return {{1, 1, 3, w, p, 0}, {0, 1, 3, w, p, 1}, {2, 1, 3, w, p, 2}};
  case qx::ibpfYUV444_10Packed: return {{0, 2, 6, w, p, 0}, {2, 2, 6, w, p, 1}, {4, 2, 6, w, p, 2}};
  case qx::ibpfYUV444_UYV_10Packed: return {{2, 2, 6, w, p, 0}, {0, 2, 6, w, p, 1}, {4, 2, 6, w, p, 2}};
  default: break;
  }
  // Width 5 gives 4 lumas in whole pairs and 5 otherwise. Chroma counts are w / 2 in both modes,
  // here 2.
  const int lumas = wholeImage ? 2 * (w / 2) : w;
  switch (im.format) {
  // Y0 U Y1 V, U Y0 V Y1, and the same with 16-bit samples.
  case qx::ibpfYUV422Packed: return {{0, 1, 2, lumas, p, 0}, {1, 1, 4, w / 2, p, 1}, {3, 1, 4, w / 2, p, 2}};
  case qx::ibpfYUV422_UYVYPacked: return {{1, 1, 2, lumas, p, 0}, {0, 1, 4, w / 2, p, 1}, {2, 1, 4, w / 2, p, 2}};
  case qx::ibpfYUV422_10Packed: return {{0, 2, 4, lumas, p, 0}, {2, 2, 8, w / 2, p, 1}, {6, 2, 8, w / 2, p, 2}};
  case qx::ibpfYUV422_UYVY_10Packed: return {{2, 2, 4, lumas, p, 0}, {0, 2, 8, w / 2, p, 1}, {4, 2, 8, w / 2, p, 2}};
  // Planes: red, green, blue (a fourth plane stays); Y, U, V with half-width chroma.
  case qx::ibpfRGBx888Planar: return {{0, 1, 1, w, w, 0}, {plane, 1, 1, w, w, 1}, {2 * plane, 1, 1, w, w, 2}};
  case qx::ibpfYUV422Planar:
    // Planar runs step by plane width, not by im.pitch. For 4 x 2 pixels the luma fills bytes 0 to
    // 7, U starts at 8 and V at 12, with 2 bytes per chroma line.
    return {{0, 1, 1, w, w, 0}, {plane, 1, 1, w / 2, w / 2, 1}, {(3 * plane) / 2, 1, 1, w / 2, w / 2, 2}};
  default: return {};
  }
}

namespace {

// Depends on the index alone, so every run of the tests sees the same image. The unsigned
// arithmetic wraps by design.
uint8_t Hash(size_t i) {
  uint32_t h = uint32_t(i) * 0x9E3779B1u + 0x7F4A7C15u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return uint8_t(h);
}

} // namespace

TMirrorImage MakeMirrorImage(qx::BufferPixelFormat format, int width, int height, int extraPitch) {
  TMirrorImage im;
  im.format = format;
  im.width = width;
  im.height = height;
  const bool planar = qx::CImageLayout2D::IsPlanarFormat(format);
  // extraPitch is dropped for planar formats because their runs assume lines without padding.
  im.pitch = int(qx::CImageLayout2D::GetDefaultLinePitch(format, width, 0)) + (planar ? 0 : extraPitch);
  const uint64_t payload = qx::CImageLayout2D::ComputePayloadSize(format, width, height);
  // The pitch describes channel 0 only, so planar images are sized by the payload, which counts
  // all planes. Packed ones take the larger size, leaving room for the padding of every line.
  im.bytes.resize(planar ? payload : std::max<uint64_t>(uint64_t(im.pitch) * height, payload));
  for (size_t i = 0; i < im.bytes.size(); ++i) im.bytes[i] = Hash(i);
  return im;
}

std::vector<TFormatCase> GeometryFormatCases() {
  std::vector<TFormatCase> cases;
  for (qx::BufferPixelFormat format : qx::kGeometryFilterFormats) {
    cases.push_back({qx::CImageLayout2D::GetPixelFormatAsString_Stripped(format), format});
  }
  return cases;
}

std::unique_ptr<qx::CImageLayout2D> MakeLayout(const TMirrorImage& image) {
  auto pLayout = std::make_unique<qx::CImageLayout2D>(image.format);
  pLayout->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  pLayout->Allocate(image.format, image.width, image.height);
  // Allocate is told only format and size, so the padded pitch and the real byte count are set
  // after it.
  pLayout->SetLinePitch(0, image.pitch);
  pLayout->SetPayloadSize(image.bytes.size());
  std::memcpy(pLayout->GetBufferPointer(), image.bytes.data(), image.bytes.size());
  return pLayout;
}

TMirrorImage ReferenceMirror(const TMirrorImage& image, const int modes[3], bool wholeImage) {
  // Starting from a copy keeps whatever no run covers: line padding, the fourth byte of a pixel,
  // an odd last pixel.
  TMirrorImage out = image;
  for (const TChannelRun& run : ChannelRuns(image, wholeImage)) {
    const int mode = modes[run.channel];
    for (int y = 0; y < image.height; ++y) {
      for (int i = 0; i < run.count; ++i) {
        const int fromY = (mode & 1) ? image.height - 1 - y : y;
        const int fromI = (mode & 2) ? run.count - 1 - i : i;
        std::memcpy(out.bytes.data() + run.offset + int64_t(y) * run.pitch + int64_t(i) * run.stride,
                    image.bytes.data() + run.offset + int64_t(fromY) * run.pitch + int64_t(fromI) * run.stride,
                    size_t(run.sampleBytes));
      }
    }
  }
  return out;
}

} // namespace qxtest
