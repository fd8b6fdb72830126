// Bayer test images in layouts, and the Bayer filter's result by the reference loops.
#include "tests/processing/BayerTestImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/CBuffer.h"

namespace qxtest {

// Lays mosaics out in memory as camera-style buffers, works out the bytes a Bayer conversion
// should give, and flattens a real result into the same form. A TBayerLayout holds the input,
// ExpectedBayerResult picks the reference routine from output format and mode, and ReadResult uses
// the expectation's kind and sample size to walk the converted layout. Both byte vectors leave out
// row padding, so they can be compared directly. Here two 12-bit samples share three bytes, with
// the low nibbles in the middle one: 0xABC and 0x123 become AB C3 12.
std::vector<uint8_t> PackMono12V2(const TMosaic& m) {
  const size_t n = m.samples.size();
  std::vector<uint8_t> out((3 * n + 1) / 2);
  for (size_t i = 0; i < n; ++i) {
    const int v = m.samples[i];
    uint8_t* g = &out[3 * (i / 2)];
    if (i % 2 == 0) {
      g[0] = static_cast<uint8_t>(v >> 4);
      g[1] = static_cast<uint8_t>((g[1] & 0x0F) | ((v & 0x0F) << 4));
    } else {
      g[1] = static_cast<uint8_t>((g[1] & 0xF0) | (v & 0x0F));
      g[2] = static_cast<uint8_t>(v >> 4);
    }
  }
  return out;
}

// Attaches the buffer, allocates and locks it before taking the pointer that the samples are
// written through. A negative parity leaves the parity attribute unset.
TBayerLayout::TBayerLayout(int format, const TMosaic& m, int parity) : layout(static_cast<qx::BufferPixelFormat>(format)) {
  layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  layout.Allocate(static_cast<qx::BufferPixelFormat>(format), m.width, m.height);
  layout.GetBuffer()->Lock();
  if (parity >= 0) {
    layout.SetAttribute(qx::ilaBayerMosaicParity, parity);
  }
  auto* p = static_cast<uint8_t*>(layout.GetBufferPointer());
  if (format == qx::ibpfMono12Packed_V2) {
    const std::vector<uint8_t> packed = PackMono12V2(m);
    // The packed samples run on from row to row with no padding, so they are copied as one block
    // and the line pitch is not used.
    std::memcpy(p, packed.data(), packed.size());
    return;
  }
  // Other formats store each sample low byte first and start each row at the line pitch.
  const int bytes = qx::CImageLayout2D::GetBytesPerPixel(static_cast<qx::BufferPixelFormat>(format));
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      for (int k = 0; k < bytes; ++k)
        p[static_cast<int64_t>(y) * layout.GetLinePitch(0) + x * bytes + k] = static_cast<uint8_t>(m.At(x, y) >> (8 * k));
}

std::vector<uint8_t> TBayerLayout::Bytes() const {
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  return std::vector<uint8_t>(p, p + layout.GetPayloadSize());
}

// Fixed-point gain in sixteenths: the gain is truncated to a multiplier, so 1.3 becomes 20.
// Columns in whole groups of four round to nearest with ties to even, while the remaining width %
// 4 columns truncate. With multiplier 20, sample 11 gives 220 / 16 = 13 rest 12, hence 14 in a
// group but 13 in the tail; sample 10 gives 12 rest 8 and stays 12.
TMosaic ReferenceBayerGain(const TMosaic& m, int parity, const std::array<double, 4>& gains, int maximum) {
  TMosaic out = m;
  const int64_t typeMax = maximum > 255 ? 65535 : 255;
  const int tailStart = m.width - m.width % 4;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const int colour = BayerColour(parity, x, y);
      // Red can sit in either of the first two columns, so both are tested. Greens in red rows use
      // gain 1 and the other greens gain 3.
      const bool redRow = BayerColour(parity, 0, y) == 0 || BayerColour(parity, 1, y) == 0;
      const int channel = colour == 0 ? 0 : colour == 2 ? 2 : redRow ? 1 : 3;
      const int64_t multiplier =
          std::clamp(static_cast<int64_t>(std::trunc(gains[channel] * 16.0)), int64_t{0}, typeMax);
      const int64_t product = m.At(x, y) * multiplier;
      int64_t v = product / 16;
      const int64_t rest = product % 16;
      if (x < tailStart && (rest > 8 || (rest == 8 && v % 2 == 1))) ++v;
      out.samples[static_cast<size_t>(y) * m.width + x] = static_cast<int>(std::min<int64_t>(v, maximum));
    }
  return out;
}

namespace {

void Put(std::vector<uint8_t>& bytes, int sampleBytes, int v) {
  for (int k = 0; k < sampleBytes; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void PutColour(TBayerExpectation& e, const TColourImage& c) {
  for (const auto& p : c.pixels)
    for (int k = 0; k < 3; ++k) Put(e.bytes, e.sampleBytes, p[k]);
}

} // namespace

// Gains reach only the colour and planar results, and the offset only the table path at the end.
TBayerExpectation ExpectedBayerResult(const TMosaic& m, int parity, int depth, int outputFormat, int32_t mode,
                                      int rawToPlanes, double totalGain, std::array<double, 3> wb, double offset) {
  TBayerExpectation e;
  e.format = outputFormat;
  e.width = m.width;
  e.height = m.height;
  e.sampleBytes = depth > 8 ? 2 : 1;
  const int maximum = (1 << depth) - 1;
  const double products[3] = {totalGain * wb[0], totalGain * wb[1], totalGain * wb[2]};
  // The products are compared, not the factors, so a total gain of 2 with all balances at 0.5
  // counts as unity.
  const bool unity = products[0] == 1.0 && products[1] == 1.0 && products[2] == 1.0;
  const bool packedMode = mode == static_cast<int32_t>(0x80000000u) || mode == static_cast<int32_t>(0x80000001u);
  const auto packed = [&](bool gains, const TMosaic& mosaic) {
    const TPackedGains g{gains, static_cast<float>(products[0]), static_cast<float>(products[1]),
                         static_cast<float>(products[2]), depth > 8 ? maximum : 255};
    return mode == static_cast<int32_t>(0x80000000u) ? ReferencePackedInterpolation(mosaic, parity, g)
                                                     : ReferenceLinearPacked(mosaic, parity, g);
  };
  if (qx::CImageLayout2D::GetChannelCount(static_cast<qx::BufferPixelFormat>(outputFormat)) == 1) {
    e.kind = TBayerExpectation::kMono;
    if (rawToPlanes == 1) {
      const int pitch = m.width * e.sampleBytes;
      // The destination starts zeroed and has no row padding, so its bytes already have the form
      // ReadResult produces.
      std::vector<uint8_t> zero(static_cast<size_t>(pitch) * m.height, 0);
      e.bytes = ReferenceRawToPlanes(m, parity, e.sampleBytes, pitch, zero);
    } else {
      for (int v : ReferenceLuma(m, parity)) Put(e.bytes, e.sampleBytes, v);
    }
    return e;
  }
  if (outputFormat == qx::ibpfRGBx888Planar) {
    e.kind = TBayerExpectation::kPlanar;
    TMosaic even = m;
    // An odd last row is dropped before interpolation, so height 5 becomes 4, and the samples are
    // cut to match.
    even.height &= ~1;
    even.samples.resize(static_cast<size_t>(even.width) * even.height);
    // Gains are passed as enabled even at unity, and every mode other than 0x80000000 takes the
    // linear packed routine here.
    const TColourImage c = packed(true, even);
    e.height = c.height;
    // Planes are written whole, from colour index 2 down to 0, which must match the channel order
    // ReadResult reads.
    for (int k = 2; k >= 0; --k)
      for (const auto& p : c.pixels) Put(e.bytes, 1, p[k]);
    return e;
  }
  e.kind = TBayerExpectation::kColour;
  TColourImage c;
  if (mode == 1) {
    // This mode applies gain to the raw mosaic before interpolating, with the same product for
    // both greens.
    const TMosaic gained =
        ReferenceBayerGain(m, parity, {products[0], products[1], products[2], products[1]}, maximum);
    c = ReferenceEdgeSensing(gained, parity, maximum);
  } else if (packedMode) {
    c = packed(!unity, m);
  } else if (unity) {
    c = ReferenceLinear(m, parity);
  } else {
    const std::vector<int> tables[3] = {ReferenceTable(depth, products[0], offset),
                                        ReferenceTable(depth, products[1], offset),
                                        ReferenceTable(depth, products[2], offset)};
    c = ReferenceLinear(m, parity, tables);
  }
  // The height comes from the interpolated image, which need not keep all the mosaic's rows.
  e.height = c.height;
  PutColour(e, c);
  return e;
}

// Size comes from the layout itself, so a wrongly sized result shows up as a different byte count.
// A null buffer pointer gives an empty vector.
std::vector<uint8_t> ReadResult(const qx::CImageLayout2D& layout, const TBayerExpectation& e) {
  std::vector<uint8_t> out;
  const auto* base = static_cast<const uint8_t*>(layout.GetBufferPointer());
  if (!base) return out;
  const int pitch = layout.GetLinePitch(0);
  const int width = layout.GetWidth(), height = layout.GetHeight();
  switch (e.kind) {
  case TBayerExpectation::kMono:
    for (int y = 0; y < height; ++y) out.insert(out.end(), base + int64_t{y} * pitch, base + int64_t{y} * pitch + width * e.sampleBytes);
    break;
  case TBayerExpectation::kPlanar:
    for (int k = 0; k < 3; ++k) {
      const uint8_t* plane = base + layout.GetChannelOffset(k);
      for (int y = 0; y < height; ++y) out.insert(out.end(), plane + int64_t{y} * pitch, plane + int64_t{y} * pitch + width);
    }
    break;
  case TBayerExpectation::kColour: {
    // Only the first three samples of each pixel are copied; stepping by the pixel pitch skips any
    // further bytes, such as a fourth channel.
    const int step = layout.GetPixelPitch(0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out.insert(out.end(), base + int64_t{y} * pitch + int64_t{x} * step,
                   base + int64_t{y} * pitch + int64_t{x} * step + 3 * e.sampleBytes);
    break;
  }
  }
  return out;
}

} // namespace qxtest
