// The format conversion's routes of the YUV sources: 4:2:2 packed (both orders, 8 and 10 bits), 4:2:2 planar
// and 4:4:4 packed (both orders, 8 and 10 bits).
#include "driver/BufferInstallationScope.h"
#include "filters/format/CFltFormatConvert.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/PackedFormats.h"
#include "filters/format/YUVFormats.h"

namespace qx {

namespace {

using namespace fmt;

bool BothIn(int a, int b, int x, int y) { return (a == x || a == y) && (b == x || b == y); }
bool IsYUV444(int f) {
  return f == ibpfYUV444Packed || f == ibpfYUV444_UYVPacked || f == ibpfYUV444_10Packed || f == ibpfYUV444_UYV_10Packed;
}

} // namespace

// Every route reads the source in its own order and depth, so the input buffer is rewritten only by the
// in-place order exchanges, whose pairs cannot fail once DoExecute has checked the input.
void CFltFormatConvert::HandleYUVSource(CDriver* pDriver, CImageLayout2D& in, CImageLayout2D& out) {
  const int s = in.GetPixelFormat();
  const int t = m_targetFormat;
  TYUVFormat source;
  TYUVFormat destination;
  if (!DescribeYUV(s, source)) {
    RaiseCannotConvert(s, t);
  }
  if (BothIn(s, t, ibpfYUV422Packed, ibpfYUV422_UYVYPacked) ||
      BothIn(s, t, ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed)) {
    YUV422PackedFormatFlip(in);
    return;
  }
  if (BothIn(s, t, ibpfYUV444Packed, ibpfYUV444_UYVPacked)) {
    SwapChannels(in, kUYV);
    return;
  }
  switch (t) {
  case ibpfMono8:
    // The first plane of a planar image is its luma: the relabelled input is the result.
    if (s != ibpfYUV422Planar) YUVToMono(in, out);
    return;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: YUVToMono(in, out); return;
  case ibpfMono12Packed_V2: {
    CImageLayout2D& i0 = Intermediate(0);
    BufferInstallationScope s0(pDriver, &i0, ibpfMono12, m_width, m_height);
    YUVToMono(in, i0);
    Mono12ToMono12Packed_V2(i0, out, m_width, m_height);
    return;
  }
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfRGBx888Packed:
  case ibpfRGBx888Planar: YUVToRGB8(in, out); return;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
  case ibpfBGR101010Packed_V2:
    if (source.depth == 8) YUVToRGB8(in, out);
    else YUVToRGB16(in, out);
    return;
  default: break;
  }
  if (!DescribeYUV(t, destination)) {
    RaiseCannotConvert(s, t);
  }
  if (source.sampling == EYUVSampling::Packed422 && IsYUV444(t)) {
    YUV422PackedToYUV444Packed(in, out);
  } else {
    YUVToYUV(in, out);
  }
}

} // namespace qx
