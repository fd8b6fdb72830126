// The format conversion's converters from RGB sources, the BGR888Packed converters and the routes of the
// 16-bit RGB sources (RGB101010Packed to RGB161616Packed and the unpacked BGR101010Packed_V2 image).
#include <algorithm>

#include "driver/BufferInstallationScope.h"
#include "filters/format/CFltFormatConvert.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/PackedFormats.h"
#include "filters/format/PixelConverters.h"

namespace qx {

namespace {

using namespace fmt;
// Converts RGB images between packed, planar, grey and YUV layouts. The route function at the end
// picks a path by target format: it works on the 16-bit samples where the target allows, and
// otherwise narrows them into intermediate image 0 and hands that to an 8-bit converter. The
// converters run in stripes of lines, and some reorder their source in place, so a source may not
// be reusable afterwards. In memory RGB888Packed lies blue, green, red and BGR888Packed red,
// green, blue; plane 0 of the planar format is red. That decides which converters swap channels.
constexpr int kSwapRedBlue[3] = {2, 1, 0};

// The three planes of a planar layout in the order given, each at line y.
struct TPlanes {
  // Entry i is the plane named i-th in the order, not plane i; entries beyond the list stay null.
  // There is room for four.
  u8* p[4];
  // Bytes from line to line, for the plane at the same index of p.
  int step[4];
  // With ownPitches each plane is walked at its own pitch, as the 4:2:2 planes need; without it
  // all use plane 0's pitch, which suits the calls that take a single step. Built anew for each
  // stripe, since the pointers already stand at line y.
  TPlanes(const CImageLayout2D& layout, std::initializer_list<int> order, bool ownPitches, int y) : p{}, step{} {
    int i = 0;
    for (int k : order) {
      step[i] = Pitch(layout, ownPitches ? k : 0);
      p[i] = Line(Plane(layout, k), step[i], y);
      ++i;
    }
  }
};

} // namespace

// ---------------------------------------------------------------- 8-bit RGB converters

void CFltFormatConvert::SwapChannels(CImageLayout2D& layout, const std::array<int, 3>& order) {
  // Reorders in place: channel c of each pixel takes the value that channel order[c] had before.
  u8* p = Data<u8>(layout);
  const int pitch = Pitch(layout);
  fmt::Striped("qx::CFltFormatConvert::DoExecute", "ippiSwapChannels_8u_C3IR", m_width, m_height,
               [&](int y, int lines) {
                 return ip::SwapChannels_8u_C3IR(Line(p, pitch, y), pitch, Rows(m_width, lines), order.data());
               });
}

// Exchanges the first and third byte in place. The exchange is its own inverse, so the same call
// turns either byte order into the other.
void CFltFormatConvert::RGB888PackedToBGR888Packed(CImageLayout2D& layout) {
  u8* p = Data<u8>(layout);
  const int pitch = Pitch(layout);
  fmt::Striped("qx::CFltFormatConvert::RGB888PackedToBGR888Packed", "ippiSwapChannels_8u_C3IR", m_width, m_height,
               [&](int y, int lines) {
                 return ip::SwapChannels_8u_C3IR(Line(p, pitch, y), pitch, Rows(m_width, lines), kSwapRedBlue);
               });
}

void CFltFormatConvert::RGB888PackedToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGB888PackedToRGBx888Packed", "ippiCopy_8u_C3AC4R", m_width, m_height,
               [&](int y, int lines) {
                 // The AC4 form handles three channels only: the colour bytes keep their order and
                 // no value is supplied here for the fourth.
                 return ip::Copy_8u_C3AC4R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGB888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src);
  fmt::Striped("qx::CFltFormatConvert::RGB888PackedToRGBx888Planar", "ippiCopy_8u_C3P3R", m_width, m_height,
               [&](int y, int lines) {
                 // The source starts with blue, so its first byte goes to plane 2 and its third,
                 // red, to plane 0. A fourth plane would not be written.
                 const TPlanes planes(dst, {2, 1, 0}, false, y);
                 return ip::Copy_8u_C3P3R(Line(s, sp, y), sp, planes.p, planes.step[0], Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGB888PackedToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  // Not const: the source is reordered in place and is left red first. A caller that needs it blue
  // first afterwards has to swap it back.
  u8* s = Data<u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::StripedSteps<2>("qx::CFltFormatConvert::RGB888PackedToYUV422Packed",
                       {"ippiSwapChannels_8u_C3IR", "ippiRGBToYUV422_8u_C3C2R"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         // The conversion expects red first, so the swap of a stripe has to come
                         // before it. Both run on the same lines, so no stripe depends on another.
                         if (ip::Status st = ip::SwapChannels_8u_C3IR(Line(s, sp, y), sp, Rows(m_width, lines),
                                                                      kSwapRedBlue)) {
                           return st;
                         }
                         // Set before the call, so that a failure is reported under the second
                         // name of the list and not the first.
                         step = 1;
                         return ip::RGBToYUV422_8u_C3C2R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
                       });
}

void CFltFormatConvert::RGB888PackedToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  // Reordered in place here too, so the source is red first afterwards.
  u8* s = Data<u8>(src);
  const int sp = Pitch(src);
  fmt::StripedSteps<2>("qx::CFltFormatConvert::RGB888PackedToYUV422Planar",
                       {"ippiSwapChannels_8u_C3IR", "ippiRGBToYUV422_8u_C3P3R"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         if (ip::Status st = ip::SwapChannels_8u_C3IR(Line(s, sp, y), sp, Rows(m_width, lines),
                                                                      kSwapRedBlue)) {
                           return st;
                         }
                         step = 1;
                         // Luma and chroma planes can differ in pitch, so each keeps its own and
                         // the whole step array is passed on.
                         const TPlanes planes(dst, {0, 1, 2}, true, y);
                         return ip::RGBToYUV422_8u_C3P3R(Line(s, sp, y), sp, planes.p, planes.step,
                                                         Rows(m_width, lines));
                       });
}

// Weighs three channels into one grey sample of the source's depth; bringing that to another depth
// is left to the caller. The order names the channel that holds red, then green, then blue. A
// 16-bit source takes intermediate image 0 for itself, so neither src nor dst may be that image
// then.
void CFltFormatConvert::RGBPackedToMonoNoAlpha(CImageLayout2D& src, CImageLayout2D& dst, CDriver* pDriver,
                                               const std::array<int, 3>& order) {
  static const char* const kWhere = "qx::CFltFormatConvert::RGBPackedToMonoNoAlpha";
  // These two orders have a grey function of their own and need no reordering pass.
  const bool keepOrder = order[0] == 0 && order[1] == 1 && order[2] == 2;
  const bool blueFirst = order[0] == 2 && order[1] == 1 && order[2] == 0;
  if (Depth(src.GetPixelFormat()) == 8) {
    u8* s = Data<u8>(src);
    u8* d = Data<u8>(dst);
    const int sp = Pitch(src), dp = Pitch(dst);
    if (keepOrder || blueFirst) {
      // Red, green, blue or blue, green, red: one pass that weighs each byte where it lies, the source as it was.
      const auto grey = blueFirst ? ip::BGRToGray_8u_C3C1R : ip::RGBToGray_8u_C3C1R;
      fmt::Striped(kWhere, blueFirst ? "ippiBGRToGray_8u_C3C1R" : "ippiRGBToGray_8u_C3C1R", m_width, m_height,
                   [&](int y, int lines) {
                     return grey(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
                   });
      return;
    }
    fmt::StripedSteps<2>(kWhere, {"ippiSwapChannels_8u_C3IR", "ippiRGBToGray_8u_C3C1R"}, m_width, m_height,
                         [&](int y, int lines, int& step) {
                           // Any other order is first brought to red, green, blue in the source
                           // itself, which stays reordered.
                           if (ip::Status st = ip::SwapChannels_8u_C3IR(Line(s, sp, y), sp, Rows(m_width, lines),
                                                                        order.data())) {
                             return st;
                           }
                           step = 1;
                           return ip::RGBToGray_8u_C3C1R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
                         });
    return;
  }
  // The 16-bit source stays as it is: its reordered copy goes to the first intermediate image.
  CImageLayout2D& i0 = Intermediate(0);
  // The buffer has the source's format and size, and must stay installed until the stripes below
  // are done.
  BufferInstallationScope s0(pDriver, &i0, src.GetPixelFormat(), src.GetWidth(), src.GetHeight());
  const u16* s = Data<const u16>(src);
  u16* t = Data<u16>(i0);
  u16* d = Data<u16>(dst);
  const int sp = Pitch(src), tp = Pitch(i0), dp = Pitch(dst);
  fmt::StripedSteps<2>(kWhere, {"ippiSwapChannels_16u_C3R", "ippiRGBToGray_16u_C3C1R"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         // Swaps from source to copy, unlike the 8-bit path; the grey pass then
                         // reads the copy at its own pitch tp.
                         if (ip::Status st = ip::SwapChannels_16u_C3R(Line(s, sp, y), sp, Line(t, tp, y), tp,
                                                                      Rows(m_width, lines), order.data())) {
                           return st;
                         }
                         step = 1;
                         return ip::RGBToGray_16u_C3C1R(Line(t, tp, y), tp, Line(d, dp, y), dp, Rows(m_width, lines));
                       });
}

void CFltFormatConvert::RGBx888PackedToMono8(CImageLayout2D& src, CImageLayout2D& dst) {
  // Blue, green, red and a fourth byte: weighed where they lie, in one pass.
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGBx888PackedToMono8", "ippiBGRToGray_8u_AC4C1R", m_width, m_height,
               [&](int y, int lines) {
                 return ip::BGRToGray_8u_AC4C1R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PackedToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGBx888PackedToRGB888Packed", "ippiCopy_8u_AC4C3R", m_width, m_height,
               [&](int y, int lines) {
                 // Drops the fourth byte of each pixel; blue, green and red keep their order.
                 return ip::Copy_8u_AC4C3R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PackedToBGR888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::StripedSteps<2>("qx::CFltFormatConvert::RGBx888PackedToBGR888Packed",
                       {"ippiCopy_8u_AC4C3R", "ippiSwapChannels_8u_C3IR"}, m_width, m_height,
                       [&](int y, int lines, int& step) {
                         // The fourth byte is dropped first, so the swap can run in place on the
                         // destination and the source stays unchanged.
                         if (ip::Status st = ip::Copy_8u_AC4C3R(Line(s, sp, y), sp, Line(d, dp, y), dp,
                                                                Rows(m_width, lines))) {
                           return st;
                         }
                         step = 1;
                         return ip::SwapChannels_8u_C3IR(Line(d, dp, y), dp, Rows(m_width, lines), kSwapRedBlue);
                       });
}

void CFltFormatConvert::RGBx888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src);
  // Every plane at the destination's own pitch.
  fmt::Striped("qx::CFltFormatConvert::RGBx888PackedToRGBx888Planar", "ippiCopy_8u_C4P4R", m_width, m_height,
               [&](int y, int lines) {
                 // Blue, green, red and the fourth byte go to planes 2, 1, 0 and 3, so the
                 // destination must have four planes.
                 const TPlanes planes(dst, {2, 1, 0, 3}, false, y);
                 return ip::Copy_8u_C4P4R(Line(s, sp, y), sp, planes.p, planes.step[0], Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PlanarToBGR888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  u8* d = Data<u8>(dst);
  const int dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGBx888PlanarToBGR888Packed", "ippiCopy_8u_P3C3R", m_width, m_height,
               [&](int y, int lines) {
                 // Planes 0, 1, 2 are red, green, blue, which is already the byte order of
                 // BGR888Packed.
                 const TPlanes planes(src, {0, 1, 2}, false, y);
                 const u8* const p[3] = {planes.p[0], planes.p[1], planes.p[2]};
                 return ip::Copy_8u_P3C3R(p, planes.step[0], Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PlanarToRGB888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  u8* d = Data<u8>(dst);
  const int dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGBx888PlanarToRGB888Packed", "ippiCopy_8u_P3C3R", m_width, m_height,
               [&](int y, int lines) {
                 // Taken in reverse, so that blue from plane 2 becomes the first byte of each
                 // pixel.
                 const TPlanes planes(src, {2, 1, 0}, false, y);
                 const u8* const p[3] = {planes.p[0], planes.p[1], planes.p[2]};
                 return ip::Copy_8u_P3C3R(p, planes.step[0], Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PlanarToRGBx888Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  u8* d = Data<u8>(dst);
  const int dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::RGBx888PlanarToRGBx888Packed", "ippiCopy_8u_P4C4R", m_width, m_height,
               [&](int y, int lines) {
                 // Blue first as in the three-byte format, with plane 3 as the fourth byte; the
                 // source must therefore have that plane.
                 const TPlanes planes(src, {2, 1, 0, 3}, false, y);
                 const u8* const p[4] = {planes.p[0], planes.p[1], planes.p[2], planes.p[3]};
                 return ip::Copy_8u_P4C4R(p, planes.step[0], Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::RGBx888PlanarToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  fmt::Striped("qx::CFltFormatConvert::RGBx888PlanarToYUV422Planar", "ippiRGBToYUV422_8u_P3R", m_width, m_height,
               [&](int y, int lines) {
                 // The call takes one step for all source planes but a step for each destination
                 // plane, hence the different pitch flags.
                 const TPlanes in(src, {0, 1, 2}, false, y);
                 const TPlanes out(dst, {0, 1, 2}, true, y);
                 const u8* const p[3] = {in.p[0], in.p[1], in.p[2]};
                 return ip::RGBToYUV422_8u_P3R(p, in.step[0], out.p, out.step, Rows(m_width, lines));
               });
}

// ---------------------------------------------------------------- BGR888Packed (red, green, blue) converters

void CFltFormatConvert::BGR888PackedToRGBx888Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src);
  fmt::Striped("qx::CFltFormatConvert::BGR888PackedToRGBx888Planar", "ippiCopy_8u_C3P3R", m_width, m_height,
               [&](int y, int lines) {
                 // Red comes first in the source, so the channels go to the planes in their
                 // natural order.
                 const TPlanes planes(dst, {0, 1, 2}, false, y);
                 return ip::Copy_8u_C3P3R(Line(s, sp, y), sp, planes.p, planes.step[0], Rows(m_width, lines));
               });
}

void CFltFormatConvert::BGR888PackedToYUV444Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::BGR888PackedToYUV444Packed", "ippiRGBToYUV_8u_C3R", m_width, m_height,
               [&](int y, int lines) {
                 // The source is already red first, as the conversion expects, so no swap is
                 // needed and the source is only read.
                 return ip::RGBToYUV_8u_C3R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::BGR888PackedToYUV422Packed(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  u8* d = Data<u8>(dst);
  const int sp = Pitch(src), dp = Pitch(dst);
  fmt::Striped("qx::CFltFormatConvert::BGR888PackedToYUV422Packed", "ippiRGBToYUV422_8u_C3C2R", m_width, m_height,
               [&](int y, int lines) {
                 // The same conversion as from RGB888Packed without the swap, so this source keeps
                 // its contents.
                 return ip::RGBToYUV422_8u_C3C2R(Line(s, sp, y), sp, Line(d, dp, y), dp, Rows(m_width, lines));
               });
}

void CFltFormatConvert::BGR888PackedToYUV422Planar(CImageLayout2D& src, CImageLayout2D& dst) {
  const u8* s = Data<const u8>(src);
  const int sp = Pitch(src);
  fmt::Striped("qx::CFltFormatConvert::BGR888PackedToYUV422Planar", "ippiRGBToYUV422_8u_C3P3R", m_width, m_height,
               [&](int y, int lines) {
                 // Each plane at its own pitch, as the chroma planes need not share that of the
                 // luma plane.
                 const TPlanes planes(dst, {0, 1, 2}, true, y);
                 return ip::RGBToYUV422_8u_C3P3R(Line(s, sp, y), sp, planes.p, planes.step, Rows(m_width, lines));
               });
}

// ---------------------------------------------------------------- 16-bit RGB sources

void CFltFormatConvert::Handle2ByteRGBConversions(CDriver* pDriver, CImageLayout2D& src) {
  const int t = m_targetFormat;
  const int w = m_width, h = m_height;
  const int d = Depth(src.GetPixelFormat());
  CImageLayout2D& i0 = Intermediate(0);
  CImageLayout2D& i1 = Intermediate(1);
  // Brings every sample of the source to `depth` bits in place, labelled `format`.
  auto toDepth = [&](int depth, int format) {
    // A packed line is 3 * w samples, so the mono shift treats every channel alike: 16 to 10 bits
    // shifts right by 6, and 65535 becomes 1023. Equal depths leave samples and label as they are.
    if (d != depth) Mono16ToMono16(src, 3 * w, h, depth - d, format);
  };
  switch (t) {
  case ibpfMono8: {
    // Image 1 takes the grey result because the grey conversion uses image 0 for its reordered
    // copy.
    BufferInstallationScope s1(pDriver, &i1, ibpfMono16, w, h);
    RGBPackedToMonoNoAlpha(src, i1, pDriver, kBGR);
    // Shifts out the bits above eight: for a 12-bit source the shift is 4, and 4095 becomes 255.
    Mono16ToMono8(i1, Out(), w, h, d - 8);
    return;
  }
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16:
    RGBPackedToMonoNoAlpha(src, Out(), pDriver, kBGR);
    // The grey samples still have the source's depth: 12 bits to Mono10 shifts by -2 in place. The
    // call also labels the image with the target format.
    if (d != Depth(t)) Mono16ToMono16(Out(), w, h, Depth(t) - d, t);
    return;
  // Both formats lie blue, green, red, so narrowing 3 * w samples a line is the whole conversion.
  case ibpfRGB888Packed: Mono16ToMono8(src, Out(), 3 * w, h, d - 8); return;
  case ibpfBGR888Packed:
    Mono16ToMono8(src, Out(), 3 * w, h, d - 8);
    // Swapped after narrowing, in the output, so the 16-bit source is left as it was.
    RGB888PackedToBGR888Packed(Out());
    return;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  // The result stays in src; nothing is written to Out() on this route.
  case ibpfRGB161616Packed: toDepth(Depth(t), t); return;
  case ibpfMono12Packed_V2: {
    BufferInstallationScope s1(pDriver, &i1, ibpfMono12, w, h);
    RGBPackedToMonoNoAlpha(src, i1, pDriver, kBGR);
    // Must come before the packing, which takes 12-bit samples: a 16-bit source is shifted right
    // by 4, a 10-bit one left by 2.
    if (d != 12) Mono16ToMono16(i1, w, h, 12 - d, ibpfMono12);
    Mono12ToMono12Packed_V2(i1, Out(), w, h);
    return;
  }
  case ibpfBGR101010Packed_V2:
    // Each packed field holds 10 bits, so the samples are brought to 0 ... 1023 first. This
    // changes the source.
    toDepth(10, ibpfRGB101010Packed);
    Pack16uToBGR101010Packed_V2(src, Out(), w, h, kBGR, 3);
    return;
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed:
    toDepth(10, ibpfRGB101010Packed);
    // Converted pixel by pixel at 10 bits, three samples in and three out, without passing through
    // 8 bits. Only the output positions differ between the two targets.
    ConvertPixels16u(src, Out(), kBGR, t == ibpfYUV444_10Packed ? kYUV : kUYV, 3, 3, &RGBToYUVPixel16u);
    return;
  default: break;
  }
  // The other destinations start from the 8-bit blue-green-red image.
  BufferInstallationScope s0(pDriver, &i0, ibpfRGB888Packed, w, h);
  // After this the 16-bit samples are no longer needed, which lets the 10-bit 4:2:2 route below
  // overwrite src.
  Mono16ToMono8(src, i0, 3 * w, h, d - 8);
  switch (t) {
  case ibpfRGBx888Packed: RGB888PackedToRGBx888Packed(i0, Out()); break;
  case ibpfYUV422Packed:
  case ibpfYUV422_UYVYPacked:
    // This leaves i0 red first, which does no harm as no later step of the case reads it.
    RGB888PackedToYUV422Packed(i0, Out());
    if (t == ibpfYUV422_UYVYPacked) YUV422PackedFormatFlip(Out());
    break;
  case ibpfRGBx888Planar: RGB888PackedToRGBx888Planar(i0, Out()); break;
  case ibpfYUV422Planar: RGB888PackedToYUV422Planar(i0, Out()); break;
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed:
    // The source's own buffer takes the 8-bit 4:2:2 image on its way to 10 bits.
    ChangePixelFormat(src, ibpfYUV422Packed);
    // The 4:2:2 image needs two bytes a pixel where the source had six, so it fits the buffer. The
    // label is changed first because the flip below goes by the layout's format.
    RGB888PackedToYUV422Packed(i0, src);
    // Flipped while still 8-bit, so the widening that follows serves both orders.
    if (t == ibpfYUV422_UYVY_10Packed) YUV422PackedFormatFlip(src);
    // A line has 2 * w samples, luma and chroma alternating. The shift of 2 takes 255 to 1020 and
    // neutral chroma 128 to 512, the middle of the 10-bit range.
    Mono8ToMono16(src, Out(), 2 * w, h, 2);
    break;
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed:
    // The YUV conversion reads red first, so the intermediate image is swapped, not the source.
    RGB888PackedToBGR888Packed(i0);
    BGR888PackedToYUV444Packed(i0, Out());
    // The converter writes Y, U, V; the other order is made in the output afterwards.
    if (t == ibpfYUV444_UYVPacked) SwapChannels(Out(), kUYV);
    break;
  // An unsupported target is refused only here, after the narrowing into i0 has run.
  default: RaiseCannotConvert(src.GetPixelFormat(), t);
  }
}

} // namespace qx
