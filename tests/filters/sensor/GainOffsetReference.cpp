// Test images of any buffer pixel format and the plain gain and offset of their samples, pass after pass.
#include "tests/filters/sensor/GainOffsetReference.h"

#include <algorithm>
#include <cmath>

#include "driver/CBuffer.h"

namespace qxtest {

using qx::BufferPixelFormat;
using qx::CImageLayout2D;

namespace {

// Channel 0's depth stands for the whole format here: the sample maximum and the choice between
// one and two bytes per sample both come from it.
int Bits(BufferPixelFormat f) { return CImageLayout2D::GetChannelBitDepth(f, 0); }
// Formats of several planes (a mono format counts as one plane).
bool Planes(BufferPixelFormat f) { return CImageLayout2D::IsPlanarFormat(f) && CImageLayout2D::GetChannelCount(f) > 1; }

// Where the samples of a line lie: `samples` per line, position k of a pattern of `period` belongs to channel
// `channel[k]` (-1: left alone).
struct TShape {
  int samples;
  int period;
  int channel[4];
  bool tail; // a pattern of four with a tail of width mod 4 samples
};

// Mono formats take the default branch, where gain and offset 0 govern every sample. Planar colour
// formats also land there, but the callers walk those plane by plane and don't use the shape.
TShape ShapeOf(BufferPixelFormat f, int width) {
  switch (f) {
  // The fourth byte still counts as a sample, so positions stay in step. Its -1 later becomes
  // offset 0 and multiplier 16, which leave it unchanged.
  case qx::ibpfRGBx888Packed: return {4 * width, 4, {2, 1, 0, -1}, false};
  case qx::ibpfRGB888Packed:
  case qx::ibpfRGB101010Packed:
  case qx::ibpfRGB121212Packed:
  case qx::ibpfRGB141414Packed:
  case qx::ibpfRGB161616Packed: return {3 * width, 3, {2, 1, 0, -1}, false};
  case qx::ibpfBGR888Packed:
  case qx::ibpfYUV444Packed:
  case qx::ibpfYUV444_10Packed: return {3 * width, 3, {0, 1, 2, -1}, false};
  case qx::ibpfYUV444_UYVPacked:
  case qx::ibpfYUV444_UYV_10Packed: return {3 * width, 3, {1, 0, 2, -1}, false};
  // One pattern of four samples covers two pixels, so channel 0 appears twice in it while channels
  // 1 and 2 appear once each.
  case qx::ibpfYUV422Packed:
  case qx::ibpfYUV422_10Packed: return {2 * width, 4, {0, 1, 0, 2}, true};
  case qx::ibpfYUV422_UYVYPacked:
  case qx::ibpfYUV422_UYVY_10Packed: return {2 * width, 4, {1, 0, 2, 0}, true};
  default: return {width, 1, {0, -1, -1, -1}, false};
  }
}

// One line's samples.
struct TLine {
  uint8_t* p;
  int bytes;
  // Two-byte samples are put together low byte first, whatever the byte order of the host, and Set
  // writes them back the same way.
  uint32_t Get(int x) const { return bytes == 1 ? p[x] : p[2 * x] | p[2 * x + 1] << 8; }
  void Set(int x, uint32_t v) const {
    if (bytes == 1) {
      p[x] = uint8_t(v);
    } else {
      p[2 * x] = uint8_t(v);
      p[2 * x + 1] = uint8_t(v >> 8);
    }
  }
};

// The gain becomes a whole number of sixteenths: 1.5 gives 24, and anything finer than 1/16 is
// dropped. The limits are tested on the double, before the cast, so a negative gain gives 0 and
// 16.0 with a typeMax of 255 gives 255 instead of 256.
uint32_t Multiplier(double gain, uint32_t typeMax) {
  const double m = std::trunc(gain * 16);
  return m <= 0 ? 0 : (m >= typeMax ? typeMax : uint32_t(m));
}

// Truncation is toward zero, so 10 % and -10 % of 255 give 25 and -25. Dividing before multiplying
// matters: 255 / 100.0 * 100 falls just below 255 in doubles and yields 254.
int OffsetValue(double percent, uint32_t maximum) { return int(std::trunc((maximum / 100.0) * percent)); }

// A region of lines (first, step, count) of one plane.
struct TRegion {
  uint8_t* base;
  int64_t pitch;
  int first;
  int step;
  int count;
  int samples;
  int bytes;
  TLine Line(int i) const { return {base + (first + int64_t(i) * step) * pitch, bytes}; }
};

// An offset pass: values[k] at positions with channel index k (per sample `channelOf`), the add pass then the clip
// then the subtract pass; the tail samples take the same rule.
template <class ValueOf>
void OffsetPass(const TRegion& r, ValueOf valueOf, bool anyPositive, bool anyNegative, uint32_t maximum) {
  const uint32_t typeMax = r.bytes == 1 ? 255 : 65535;
  for (int i = 0; i < r.count; ++i) {
    const TLine line = r.Line(i);
    for (int x = 0; x < r.samples; ++x) {
      int64_t v = line.Get(x);
      const int value = valueOf(x);
      if (anyPositive) {
        if (value > 0) v = std::min<int64_t>(v + value, typeMax);
        // Once any value of the pass is positive, this clip reaches every sample of the region,
        // including those whose own value is 0 or negative. At 10 bits, 1000 + 100 passes the
        // 16-bit limit and is cut to 1023 here.
        if (r.bytes == 2 && maximum < 65535) v = std::min<int64_t>(v, maximum);
      }
      if (anyNegative && value < 0) v = std::max<int64_t>(v + value, 0);
      line.Set(x, uint32_t(v));
    }
  }
}

// A gain pass: multiplier of each sample, rounded half to even (tail samples of a pattern truncated and clipped),
// then the clip at the maximum when `clip`.
template <class MulOf>
void GainPass(const TRegion& r, MulOf mulOf, bool clip, int tailStart, uint32_t maximum) {
  const uint32_t typeMax = r.bytes == 1 ? 255 : 65535;
  for (int i = 0; i < r.count; ++i) {
    const TLine line = r.Line(i);
    for (int x = 0; x < r.samples; ++x) {
      const uint64_t t = uint64_t(line.Get(x)) * mulOf(x);
      uint64_t v;
      if (x >= tailStart) {
        // The tail drops the fraction and is held to the maximum whatever `clip` says: 5 at
        // multiplier 24 is 120 sixteenths, or 7.5, and becomes 7.
        v = std::min<uint64_t>(t >> 4, maximum);
      } else {
        v = t >> 4;
        const uint64_t rest = t & 15;
        // Here 7.5 goes up to the even 8, while 2.5 (40 sixteenths) stays at 2.
        if (rest > 8 || (rest == 8 && (v & 1))) ++v;
        v = std::min<uint64_t>(v, typeMax);
        if (clip) v = std::min<uint64_t>(v, maximum);
      }
      line.Set(x, uint32_t(v));
    }
  }
}

} // namespace

TFormatImage::TFormatImage(BufferPixelFormat format, int width, int height, int extraPitch, uint32_t seed)
    : layout(std::make_unique<CImageLayout2D>(format)) {
  layout->Allocate(format, width, height);
  uint64_t size = CImageLayout2D::ComputePayloadSize(format, width, height);
  if (extraPitch != 0 && !Planes(format)) {
    // Padding of whole samples: lines of 16-bit samples start at even addresses.
    const int sample = Bits(format) > 8 ? 2 : 1;
    layout->SetLinePitch(0, layout->GetLinePitch(0) + (extraPitch + sample - 1) / sample * sample);
    // The payload size computed above assumes the unpadded pitch, so it has to follow the new one
    // before the bytes are allocated.
    size = uint64_t(layout->GetLinePitch(0)) * height;
  }
  // Bytes that no sample covers keep this filler. SameSamples compares the whole vector, so a
  // stray write into line padding shows up as a difference.
  bytes.assign(size, 0xEE);
  const int bits = Bits(format);
  const uint32_t maximum = (1u << bits) - 1;
  // The sequence depends on the seed alone, so two images built with equal arguments start out
  // identical. The tests rely on this to compare the filtered image with the reference.
  uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state, maximum] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) & maximum;
  };
  const int planes = Planes(format) ? CImageLayout2D::GetChannelCount(format) : 1;
  const int sampleBytes = bits > 8 ? 2 : 1;
  for (int k = 0; k < planes; ++k) {
    const int64_t pitch = layout->GetLinePitch(k);
    // A plane is filled across its full pitch, one sample per byte, and ReferenceGainOffset
    // processes the same span.
    const int samples = planes > 1 ? int(pitch) : ShapeOf(format, width).samples;
    for (int y = 0; y < height; ++y) {
      const TLine line{bytes.data() + layout->GetChannelOffset(k) + y * pitch, sampleBytes};
      for (int x = 0; x < samples; ++x) line.Set(x, next());
    }
  }
  layout->SetPayloadSize(size);
  // The layout works on the memory of `bytes`, so the vector must not be resized or reallocated
  // from here on.
  layout->SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(bytes.data(), bytes.size()));
}

bool TFormatImage::SameSamples(const TFormatImage& other, std::string& difference) const {
  const auto at = std::mismatch(bytes.begin(), bytes.end(), other.bytes.begin(), other.bytes.end());
  if (at.first == bytes.end()) return true;
  const int64_t offset = at.first - bytes.begin();
  const int64_t pitch = layout->GetLinePitch(0);
  difference = "byte " + std::to_string(offset) + " (line " + std::to_string(offset / pitch) + ", byte " +
               std::to_string(offset % pitch) + "): " + std::to_string(*at.first) + " vs " +
               std::to_string(*at.second);
  return false;
}

// Changes image.bytes in place along one of three paths: separate planes, Bayer lines, or
// interleaved samples. The pass order affects the result: a Mono8 sample of 100 with master 10 and
// gain 2 becomes 125, then 250, whereas gain first would give 225.
void ReferenceGainOffset(TFormatImage& image, int parity, const TGainOffsetSettings& s) {
  CImageLayout2D& layout = *image.layout;
  const BufferPixelFormat f = layout.GetPixelFormat();
  const int bits = Bits(f);
  const uint32_t maximum = (1u << bits) - 1;
  const int bytes = bits > 8 ? 2 : 1;
  const uint32_t typeMax = bytes == 1 ? 255 : 65535;
  const int master = OffsetValue(s.master, maximum);
  int value[4];
  uint32_t mul[4];
  for (int i = 0; i < 4; ++i) {
    value[i] = OffsetValue(s.offset[i], maximum);
    mul[i] = Multiplier(s.gain[i], typeMax);
  }
  const int w = layout.GetWidth();
  const int h = layout.GetHeight();
  uint8_t* base = image.bytes.data();
  if (Planes(f)) {
    for (int k = 0; k < 3; ++k) {
      const int pitch = layout.GetLinePitch(k);
      const TRegion r{base + layout.GetChannelOffset(k), pitch, 0, 1, h, pitch, 1};
      OffsetPass(r, [&](int) { return master; }, master > 0, master < 0, maximum);
      if (s.gain[k] != 1.0) GainPass(r, [&](int) { return mul[k]; }, false, pitch, maximum);
      OffsetPass(r, [&](int) { return value[k]; }, value[k] > 0, value[k] < 0, maximum);
    }
    return;
  }
  const int64_t pitch = layout.GetLinePitch(0);
  if (parity >= 0) {
    // Indexed by parity, then by even or odd line, then by even or odd column. For parity 1, pixel
    // (2, 0) uses gain 0 and pixel (2, 1) uses gain 3.
    static const int kPairs[4][2][2] = {{{1, 0}, {2, 3}}, {{0, 1}, {3, 2}}, {{2, 3}, {1, 0}}, {{3, 2}, {0, 1}}};
    const TRegion all{base, pitch, 0, 1, h, w, bytes};
    OffsetPass(all, [&](int) { return master; }, master > 0, master < 0, maximum);
    for (int set = 0; set < 2; ++set) {
      const int* pair = kPairs[parity][set];
      // Five lines split into three even and two odd ones. An image of one line leaves the odd set
      // empty, and its passes do nothing.
      const TRegion r{base, pitch, set, 2, set == 0 ? (h + 1) / 2 : h / 2, w, bytes};
      if (mul[pair[0]] != 16 || mul[pair[1]] != 16) {
        // The clip is decided for each line set from its own two multipliers, so a gain above 1 on
        // the even lines does not clip the odd ones.
        const bool clip = bytes == 2 && (mul[pair[0]] > 16 || mul[pair[1]] > 16);
        GainPass(r, [&](int x) { return mul[pair[x & 1]]; }, clip, w - w % 4, maximum);
      }
    }
    for (int set = 0; set < 2; ++set) {
      const int* pair = kPairs[parity][set];
      const TRegion r{base, pitch, set, 2, set == 0 ? (h + 1) / 2 : h / 2, w, bytes};
      OffsetPass(r, [&](int x) { return value[pair[x & 1]]; }, value[pair[0]] > 0 || value[pair[1]] > 0,
                 value[pair[0]] < 0 || value[pair[1]] < 0, maximum);
    }
    return;
  }
  const TShape shape = ShapeOf(f, w);
  const TRegion r{base, pitch, 0, 1, h, shape.samples, bytes};
  const auto channelOf = [&](int x) { return shape.channel[x % shape.period]; };
  // A 4:2:2 line of width 3 has six samples, so its tail starts at sample 4. For the other shapes
  // the start lies past the last sample and everything is rounded.
  const int tailStart = shape.tail ? shape.samples - shape.samples % 4 : shape.samples;
  OffsetPass(r, [&](int x) { return channelOf(x) < 0 ? 0 : master; }, master > 0, master < 0, maximum);
  // Which gains the format's path consults: one channel, three, or the pattern of four.
  bool anyAbove = false;
  bool run = false;
  for (int k = 0; k < shape.period; ++k) {
    const int c = shape.channel[k];
    if (c < 0) continue;
    anyAbove = anyAbove || mul[c] > 16;
    // Patterns of four compare the truncated multiplier, so a gain of 1.03 counts as 1 and skips
    // the pass. Other shapes compare the gain itself; the pass then runs with multiplier 16 and
    // changes no value.
    run = run || (shape.tail ? mul[c] != 16 : s.gain[c] != 1.0);
  }
  if (run) {
    // One multiplier above 16 turns on the clip for all channels of a two-byte format, not just
    // for the channel it belongs to.
    GainPass(r, [&](int x) { return channelOf(x) < 0 ? 16u : mul[channelOf(x)]; }, bytes == 2 && anyAbove,
             tailStart, maximum);
  }
  bool anyPositive = false;
  bool anyNegative = false;
  for (int k = 0; k < shape.period; ++k) {
    const int c = shape.channel[k];
    if (c < 0) continue;
    anyPositive = anyPositive || value[c] > 0;
    anyNegative = anyNegative || value[c] < 0;
  }
  // Both flags cover the whole pattern, so a positive offset on one channel also brings the clip
  // at the maximum to the others.
  OffsetPass(r, [&](int x) { return channelOf(x) < 0 ? 0 : value[channelOf(x)]; }, anyPositive, anyNegative,
             maximum);
}

} // namespace qxtest
