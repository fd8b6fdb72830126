// The channel-split filter: output format and geometry, the buffer, the pieces of every format, single channels.
#include "filters/format/CFltChannelSplit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "filters/format/ChannelCopies.h"
#include "filters/format/ChannelSplitKernels.h"
#include "filters/format/StripedPrimitives.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

// Rearranges the channels of an image into one single-channel image: all pieces one below the
// other or side by side, or one chosen channel alone. DoExecute derives the output format and
// size, installs the buffer and hands over to DoExecuteChannelSplit or DoExecuteExtractSingle,
// which select a copy routine by pixel format. Both write through m_pResultLayout, which DoExecute
// must have set and checked first. OutputGeometry sizes the buffer those two fill, so a change to
// the placement of pieces has to be made on both sides.
const char* const kDoExecute = "qx::CFltChannelSplit::DoExecute";
const char* const kSplit = "qx::CFltChannelSplit::DoExecuteChannelSplit";
const char* const kExtract = "qx::CFltChannelSplit::DoExecuteExtractSingle";
const char* const kCopyChannel = "qx::CFltChannelSplit::CopyChannel";
const char* const kProcessC3 = "qx::CFltChannelSplit::Process_xu_C3_Data";

// Any non-zero status raises, a positive one included; the name of the call goes into the message.
void Check(ip::Status status, const char* where, const char* call) {
  if (status != 0) {
    RaiseIPPError(where, status, std::string("(") + call + ")");
  }
}

// The layout's attribute makes the difference, not the format: the same Mono8 image is split into
// quadrants with the attribute and copied whole without it.
bool IsBayer(const CImageLayout2D& layout) {
  return CImageLayout2D::GetChannelCount(layout.GetPixelFormat()) == 1 && layout.HasAttribute(ilaBayerMosaicParity);
}

bool IsYUV422(BufferPixelFormat format) {
  switch (format) {
  case ibpfYUV422Packed:
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_UYVY_10Packed:
  case ibpfYUV422Planar: return true;
  default: return false;
  }
}

uint8_t* Data(const CImageLayout2D& layout) { return static_cast<uint8_t*>(layout.GetBufferPointer()); }

// Throws qx::EImageProcessing unless the layout's memory holds every line (every plane) of its image.
void CheckImageMemory(const CImageLayout2D& layout, const char* which) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  const int width = layout.GetWidth();
  const int height = layout.GetHeight();
  // The packed 12-bit samples run on across line ends without a line pitch, so the whole payload
  // is checked as one single line.
  if (format == ibpfMono12Packed_V2) {
    const auto bytes = static_cast<int64_t>(CImageLayout2D::ComputePayloadSize(format, width, height));
    CheckImageLines(layout, kDoExecute, which, 0, bytes, bytes, 1);
    return;
  }
  const int channels = CImageLayout2D::GetChannelCount(format);
  // Only a planar format with several channels has an offset and a pitch for each plane; every
  // other image is checked as one plane.
  const int planes = CImageLayout2D::IsPlanarFormat(format) && channels > 1 ? channels : 1;
  for (int k = 0; k < planes; ++k) {
    CheckImageLines(layout, kDoExecute, which, layout.GetChannelOffset(k), layout.GetLinePitch(k),
                    CImageLayout2D::GetDefaultLinePitch(format, width, k), height);
  }
}

// Zeros the whole result, where its pieces do not cover it: no byte of an older image stays.
void ClearResult(CImageLayout2D& output) {
  // This wipes the entire payload, so it has to run before the first piece is copied.
  std::memset(Data(output), 0,
              CImageLayout2D::ComputePayloadSize(output.GetPixelFormat(), output.GetWidth(), output.GetHeight()));
}

// One region copied with a copy of the image primitives, in stripes; an empty region copies nothing.
template <class T>
void CopyChannel(const uint8_t* pSrc, int width, int height, int64_t srcStep, uint8_t* pDst, int64_t dstStep,
                 TChannelCopyFn<T> copy, const char* where = kCopyChannel, const char* call = "pCopyFunc") {
  // Empty regions do occur: the chroma of a 4:2:2 image one pixel wide has a width of 1 / 2 = 0.
  if (width <= 0 || height <= 0) {
    return;
  }
  // Both steps count bytes, whatever T is, while the size counts samples.
  Check(CopyInStripes(copy, reinterpret_cast<const T*>(pSrc), int(srcStep), reinterpret_cast<T*>(pDst), int(dstStep),
                      ip::Size{width, height}),
        where, call);
}

// Three-sample pixels into three pieces: source sample order[k] becomes piece k.
template <class T>
void Process_xu_C3_Data(const uint8_t* pSrc, int width, int height, int64_t srcStep, uint8_t* const pPieces[3],
                        int64_t dstStep, const int order[3]) {
  TPlanesCopyFn<T, 3> copy;
  if constexpr (sizeof(T) == 1) {
    copy = &ip::Copy_8u_C3P3R;
  } else {
    copy = &ip::Copy_16u_C3P3R;
  }
  T* planes[3];
  // The primitive writes memory sample j to planes[j], so the order is inverted here. With {1, 0,
  // 2}, planes[1] is piece 0 and planes[0] is piece 1: the second sample in memory becomes the
  // first piece. The order must be a permutation of 0 to 2, or a plane pointer stays unset.
  for (int k = 0; k < 3; ++k) planes[order[k]] = reinterpret_cast<T*>(pPieces[k]);
  Check(PlanesInStripes<T, 3>(copy, reinterpret_cast<const T*>(pSrc), int(srcStep), planes, int(dstStep),
                              ip::Size{width, height}),
        kProcessC3, "pCopyFunc");
}

// Being noreturn, it can end a switch branch of a function that returns bool without a return
// statement after it.
[[noreturn]] void RaiseInvalidInput(BufferPixelFormat format, const std::string& filter) {
  std::string message;
  StringPrintf(message, "Invalid input format(%s) reached filter %s",
               CImageLayout2D::GetPixelFormatAsString(format).c_str(), filter.c_str());
  throw EInvalidInputFormat(message);
}

// The memory order of the three samples of a three-sample format (piece k is sample order[k]); null for others.
const int* ThreeSampleOrder(BufferPixelFormat format) {
  // The arrays are static because their addresses are returned. Callers also use the null result
  // as the test for formats that need a branch of their own.
  static const int kReversed[3] = {2, 1, 0}, kInOrder[3] = {0, 1, 2}, kUYV[3] = {1, 0, 2};
  switch (format) {
  case ibpfRGB888Packed:
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: return kReversed;
  case ibpfBGR888Packed:
  case ibpfYUV444Packed:
  case ibpfYUV444_10Packed: return kInOrder;
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444_UYV_10Packed: return kUYV;
  default: return nullptr;
  }
}

// Byte offsets of Y, U and V in the first pixel pair of a packed 4:2:2 format.
void YUV422Offsets(BufferPixelFormat format, int& y, int& u, int& v) {
  // The offsets count bytes, so those of the 10-bit formats, with two bytes a sample, are twice
  // the 8-bit ones: 0, 1, 3 becomes 0, 2, 6. Any format not named ends in the default, so callers
  // pass packed 4:2:2 formats only.
  switch (format) {
  case ibpfYUV422Packed: y = 0, u = 1, v = 3; break;
  case ibpfYUV422_UYVYPacked: y = 1, u = 0, v = 2; break;
  case ibpfYUV422_10Packed: y = 0, u = 2, v = 6; break;
  default: y = 2, u = 0, v = 4; break; // YUV422_UYVY_10Packed
  }
}

} // namespace

// A multi-channel format added to this list also needs a branch in DoExecuteChannelSplit and in
// DoExecuteExtractSingle; without one it reaches their default and raises EInvalidInputFormat.
CFltChannelSplit::CFltChannelSplit() : CFltBase("ChannelSplit", false) {
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16, ibpfBGR888Packed,
                     ibpfBGR101010Packed_V2, ibpfRGBx888Packed, ibpfRGB888Packed, ibpfRGB101010Packed,
                     ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed, ibpfRGBx888Planar,
                     ibpfYUV422Packed, ibpfYUV422_10Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed,
                     ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed,
                     ibpfYUV422Planar}) {
    AddSupportedInputFormat(format);
  }
}

// A planar image split vertically needs no buffer, because DoExecute only describes the same
// memory anew as a taller Mono8 image.
bool CFltChannelSplit::NeedsOutputBufferFor(int format) const {
  return IsEnabled() && !(format == ibpfRGBx888Planar && m_splitMode == smVertical);
}

// Answers for the format the request was prepared with. DoExecute asks again with the format that
// arrives and settles a difference between the two.
int CFltChannelSplit::NeedsOutputBuffer() const { return NeedsOutputBufferFor(m_preparedInputFormat) ? 1 : 0; }

// A single-channel format is kept, packed Mono12 included. Otherwise the bit depth of the first
// channel decides, and a depth not listed gives Mono8.
BufferPixelFormat CFltChannelSplit::OutputFormat(BufferPixelFormat format) {
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    return format;
  }
  switch (CImageLayout2D::GetChannelBitDepth(format, 0)) {
  case 10: return ibpfMono10;
  case 12: return ibpfMono12;
  case 14: return ibpfMono14;
  case 16: return ibpfMono16;
  default: return ibpfMono8;
  }
}

// The factor by which a split stretches the image, not always the number of channels. A Bayer
// mosaic gives 2 because its four half-size quadrants double one side and halve the other; 4:2:2
// gives 2 because U and V, each half as wide, share the second piece.
int CFltChannelSplit::Pieces(const CImageLayout2D& layout) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    return IsBayer(layout) ? 2 : 1;
  }
  if (format == ibpfRGBx888Packed) {
    return 4;
  }
  return IsYUV422(format) ? 2 : 3;
}

// The highest index is 3 for the quadrants of a mosaic and for the four samples of RGBx888Packed,
// 0 for plain mono and 2 otherwise. An index out of range moves to the nearest end: -1 gives 0,
// and 7 gives 2 for an RGB image.
int CFltChannelSplit::ClampChannelIndex(const CImageLayout2D& layout, int index) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  int last = 2;
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    last = IsBayer(layout) ? 3 : 0;
  } else if (format == ibpfRGBx888Packed) {
    last = 3;
  }
  return std::clamp(index, 0, last);
}

void CFltChannelSplit::OutputGeometry(const CImageLayout2D& layout, int mode, int channelIndex, int& width,
                                      int& height) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  const unsigned w = static_cast<unsigned>(layout.GetWidth()), h = static_cast<unsigned>(layout.GetHeight());
  const unsigned n = static_cast<unsigned>(Pieces(layout));
  unsigned ow = w, oh = h;
  // A 640 x 480 mosaic becomes 320 x 960 vertically, 1280 x 240 horizontally and 320 x 240 for a
  // single quadrant. Plain mono has n = 1 and keeps its size in every mode.
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    switch (mode) {
    case smVertical: ow = w / n, oh = n * h; break;
    case smHorizontal: ow = n * w, oh = h / n; break;
    default: ow = w / n, oh = h / n; break;
    }
  } else if (mode == smVertical) {
    oh = n * h;
  } else if (mode == smHorizontal) {
    ow = n * w;
  } else if (IsYUV422(format)) {
    // Only extraction gets here. Y keeps the full width, and it has index 1 in the UYVY formats
    // and 0 in the others; U and V are half as wide. The index is clamped just as in
    // DoExecuteExtractSingle, so the buffer fits the channel copied there.
    const int k = ClampChannelIndex(layout, channelIndex);
    const bool uyvy = format == ibpfYUV422_UYVYPacked || format == ibpfYUV422_UYVY_10Packed;
    if (k != (uyvy ? 1 : 0)) ow = w / 2;
  }
  width = static_cast<int>(ow);
  height = static_cast<int>(oh);
}

// smExtractSingle passes the range test in DoExecute but raises here, since pieces can be placed
// in two directions only.
void CFltChannelSplit::CheckSplitMode() const {
  if (m_splitMode != smVertical && m_splitMode != smHorizontal) {
    throw EImageProcessing("Invalid channel split mode for this code branch(internal error)");
  }
}

CImageLayout2D* CFltChannelSplit::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  const BufferPixelFormat format = pInput->GetPixelFormat();
  const BufferPixelFormat target = OutputFormat(format);
  m_targetFormat = target;
  m_outputLayout.Allocate(target, 0, 0);
  m_pResultLayout = &m_outputLayout;
  // The range test relies on smVertical being the lowest and smExtractSingle the highest of the
  // mode values.
  if (m_splitMode < smVertical || m_splitMode > smExtractSingle) {
    throw EImageProcessing("Invalid channel split mode for this code branch(internal error)");
  }
  // Checked before a buffer is installed, so an input with too little memory raises with no output
  // buffer to give back.
  CheckImageMemory(*pInput, "input");
  // The image that arrived decides, not the format the request was prepared with.
  const bool install = NeedsOutputBufferFor(format);
  // This happens, for example, when the request was prepared for a packed format and RGBx888Planar
  // arrives in vertical mode: a buffer was counted for this step, but none is needed.
  if (!install && NeedsOutputBufferFor(m_preparedInputFormat) && pRequest &&
      pRequest->GetUserLayout().HasBuffer() && pRequest->m_pendingOutputBuffers > 0) {
    // The buffer the request holds ready for this step is not taken: the next step's turn.
    --pRequest->m_pendingOutputBuffers;
  }
  if (install) {
    if (!pDriver) {
      throw EImageProcessing(std::string(kDoExecute) + ": no driver to install the output buffer");
    }
    int width = 0, height = 0;
    OutputGeometry(*pInput, m_splitMode, m_channelIndex, width, height);
    pDriver->InstallBuffer(pRequest, m_pResultLayout, target, width, height, false, 0, 0, 0);
  }
  try {
    bool wrote = false;
    if (install) {
      CheckImageMemory(*m_pResultLayout, "output");
      // The result holds separated channels, so it must not be taken for a mosaic by whatever
      // tests this attribute next.
      m_pResultLayout->RemoveAttribute(ilaBayerMosaicParity);
      wrote = m_splitMode == smExtractSingle ? DoExecuteExtractSingle(*pInput) : DoExecuteChannelSplit(*pInput);
    } else {
      // The planes of RGBx888Planar lie one below the other already.
      pInput->Allocate(ibpfMono8, pInput->GetWidth(), 3 * pInput->GetHeight());
    }
    // Exactly one of the two buffers goes on. Once the pieces are written the input is unlocked;
    // otherwise an installed output is unlocked and the input itself becomes the result.
    if (wrote) {
      pInput->UnlockBuffer();
    } else {
      if (install) m_pResultLayout->UnlockBuffer();
      m_pResultLayout = pInput;
    }
    if (m_deinterlace) {
      // Two consecutive lines are now described as one line of double width: 640 x 480 becomes
      // 1280 x 240. An odd last line drops out of the image through the integer division.
      m_pResultLayout->Allocate(m_pResultLayout->GetPixelFormat(), 2 * m_pResultLayout->GetWidth(),
                                m_pResultLayout->GetHeight() / 2);
    }
  } catch (const EFilter&) {
    // If the result is already the input, the installed buffer was unlocked above and must not be
    // unlocked a second time.
    if (install && m_pResultLayout != pInput) m_pResultLayout->UnlockBuffer();
    throw;
  }
  return m_pResultLayout;
}

void CFltChannelSplit::CopyMonoData(const CImageLayout2D& input, CImageLayout2D& output) {
  const BufferPixelFormat format = input.GetPixelFormat();
  if (format == ibpfMono12Packed_V2) {
    // Without a line pitch the payload is copied in one go; the smaller of the two sizes keeps the
    // copy within both images.
    const uint64_t bytes = std::min(CImageLayout2D::ComputePayloadSize(format, input.GetWidth(), input.GetHeight()),
                                    CImageLayout2D::ComputePayloadSize(output.GetPixelFormat(), output.GetWidth(),
                                                                       output.GetHeight()));
    std::memcpy(Data(output), Data(input), bytes);
    return;
  }
  if (CImageLayout2D::GetBytesPerPixel(format) == 1) {
    CopyChannel<ip::u8>(Data(input), input.GetWidth(), input.GetHeight(), input.GetLinePitch(0), Data(output),
                        output.GetLinePitch(0), &ip::Copy_8u_C1R);
  } else {
    CopyChannel<ip::u16>(Data(input), input.GetWidth(), input.GetHeight(), input.GetLinePitch(0), Data(output),
                         output.GetLinePitch(0), &ip::Copy_16u_C1R);
  }
}

// Copies quadrant q of the mosaic to the given line and column of the output, both counted in
// samples. Bit 1 of q selects the odd lines and bit 0 the odd columns, so q = 2 takes the even
// columns of the odd lines.
void CFltChannelSplit::CopyBayerChannel(const CImageLayout2D& input, CImageLayout2D& output, int q, int line,
                                        int column) {
  const int width = input.GetWidth(), height = input.GetHeight();
  if (input.GetPixelFormat() == ibpfMono12Packed_V2) {
    const int64_t samples = int64_t(output.GetWidth()) * output.GetHeight();
    if (samples % 2 != 0) {
      // The low nibble of the last byte follows the last sample: zero, not an older image's.
      Data(output)[3 * samples / 2] &= 0xF0;
    }
    CopyPacked12Quadrant(Data(input), width, height, q, Data(output), output.GetWidth(), line, column);
    return;
  }
  const int64_t s = input.GetLinePitch(0), p = output.GetLinePitch(0);
  const int b = CImageLayout2D::GetBytesPerPixel(input.GetPixelFormat());
  const uint8_t* pSrc = Data(input) + (q / 2) * s + (q % 2) * b;
  uint8_t* pDst = Data(output) + line * p + int64_t(column) * b;
  if (b == 1) {
    CopyChannel<ip::u8>(pSrc, width / 2, height / 2, 2 * s, pDst, p, &SplitChannel2_8u);
  } else if (b == 2) {
    CopyChannel<ip::u16>(pSrc, width / 2, height / 2, 2 * s, pDst, p, &SplitChannel2_16u);
  } else {
    throw EImageProcessing("Invalid bit depth for this code branch(internal error)");
  }
}

void CFltChannelSplit::SplitBayerData(const CImageLayout2D& input, CImageLayout2D& output) {
  CheckSplitMode();
  const int qw = input.GetWidth() / 2, qh = input.GetHeight() / 2;
  if (input.GetWidth() % 2 != 0 || input.GetHeight() % 2 != 0) {
    // The quadrants leave lines or columns of the result: they hold zeros, not an older image.
    ClearResult(output);
  }
  const bool vertical = m_splitMode == smVertical;
  const int b = CImageLayout2D::GetBytesPerPixel(input.GetPixelFormat());
  // Packed samples do not all begin on a byte, so they cannot use the plane pointers below and go
  // quadrant by quadrant. Empty quadrants take this way too, which keeps an empty region from the
  // one-pass kernels.
  if (input.GetPixelFormat() == ibpfMono12Packed_V2 || qw == 0 || qh == 0) {
    for (int q = 0; q < 4; ++q) {
      CopyBayerChannel(input, output, q, vertical ? q * qh : 0, vertical ? 0 : q * qw);
    }
    return;
  }
  if (b != 1 && b != 2) {
    throw EImageProcessing("Invalid bit depth for this code branch(internal error)");
  }
  // Each line pair gives all four quadrants in one pass: the even and odd columns of both lines.
  const int64_t s = input.GetLinePitch(0), p = output.GetLinePitch(0);
  auto start = [&](int q) { return Data(output) + (vertical ? q * qh * p : int64_t(q) * qw * b); };
  const ip::Size roi{qw, qh};
  ip::Status status;
  if (b == 1) {
    ip::u8* const planes[4] = {start(0), start(1), start(2), start(3)};
    status = SplitQuadrants_8u_C1P4R(Data(input), int(s), planes, int(p), roi);
  } else {
    ip::u16* const planes[4] = {reinterpret_cast<ip::u16*>(start(0)), reinterpret_cast<ip::u16*>(start(1)),
                                reinterpret_cast<ip::u16*>(start(2)), reinterpret_cast<ip::u16*>(start(3))};
    status = SplitQuadrants_16u_C1P4R(reinterpret_cast<const ip::u16*>(Data(input)), int(s), planes, int(p), roi);
  }
  Check(status, kCopyChannel, "pCopyFunc");
}

bool CFltChannelSplit::DoExecuteChannelSplit(CImageLayout2D& input) {
  CImageLayout2D& output = *m_pResultLayout;
  const BufferPixelFormat format = input.GetPixelFormat();
  const int w = input.GetWidth(), h = input.GetHeight();
  const int64_t s = input.GetLinePitch(0), p = output.GetLinePitch(0);
  const uint8_t* src = Data(input);
  uint8_t* dst = Data(output);
  const bool vertical = m_splitMode == smVertical;
  const int e = CImageLayout2D::GetBytesPerPixel(output.GetPixelFormat());
  // Piece k of a split into pieces of the input's size.
  auto piece = [&](int k) { return dst + (vertical ? k * h * p : int64_t(k) * w * e); };
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    if (IsBayer(input)) {
      SplitBayerData(input, output);
    } else {
      CopyMonoData(input, output);
    }
    return true;
  }
  if (const int* order = ThreeSampleOrder(format)) {
    CheckSplitMode();
    uint8_t* const pieces[3] = {piece(0), piece(1), piece(2)};
    // Three bytes a pixel mean 8-bit samples; the deeper three-sample formats hold each sample in
    // 16 bits.
    if (CImageLayout2D::GetBytesPerPixel(format) == 3) {
      Process_xu_C3_Data<ip::u8>(src, w, h, s, pieces, p, order);
    } else {
      Process_xu_C3_Data<ip::u16>(src, w, h, s, pieces, p, order);
    }
    return true;
  }
  // 4:2:2: Y at the start, W samples wide; U and V half as wide, side by side below it or to its right.
  auto chroma = [&](int k) {
    return vertical ? dst + h * p + int64_t(k) * (w / 2) * e : dst + int64_t(w + k * (w / 2)) * e;
  };
  switch (format) {
  case ibpfRGBx888Packed: {
    CheckSplitMode();
    // The primitive writes memory sample j to planes[j], so piece 0 receives sample 2, piece 2
    // receives sample 0, and the fourth sample stays last.
    ip::u8* const planes[4] = {piece(2), piece(1), piece(0), piece(3)};
    Check(PlanesInStripes<ip::u8, 4>(&ip::Copy_8u_C4P4R, src, int(s), planes, int(p), ip::Size{w, h}), kSplit,
          "ippiCopy_8u_C4P4R");
    return true;
  }
  case ibpfBGR101010Packed_V2: {
    CheckSplitMode();
    uint8_t* const pieces[3] = {piece(0), piece(1), piece(2)};
    SplitPacked10Fields(src, s, pieces, p, w, h);
    return true;
  }
  case ibpfRGBx888Planar:
    // Only a horizontal split reaches this branch through DoExecute, which handles the vertical
    // one without a copy.
    CheckSplitMode();
    for (int k = 0; k < 3; ++k) {
      CopyChannel<ip::u8>(src + input.GetChannelOffset(2 - k), w, h, input.GetLinePitch(2 - k), piece(k), p,
                          &ip::Copy_8u_C1R, kSplit, "ippiCopy_8u_C1R");
    }
    return true;
  case ibpfYUV422Planar:
    CheckSplitMode();
    if (w % 2 != 0) ClearResult(output); // the half-width chroma leave a column
    CopyChannel<ip::u8>(src, w, h, input.GetLinePitch(0), dst, p, &ip::Copy_8u_C1R, kSplit, "ippiCopy_8u_C1R");
    for (int k = 0; k < 2; ++k) {
      CopyChannel<ip::u8>(src + input.GetChannelOffset(1 + k), w / 2, h, input.GetLinePitch(1 + k), chroma(k), p,
                          &ip::Copy_8u_C1R, kSplit, "ippiCopy_8u_C1R");
    }
    return true;
  case ibpfYUV422Packed:
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed: {
    int y = 0, u = 0, v = 0;
    YUV422Offsets(format, y, u, v);
    // With w = 5 each chroma line has 2 samples, so vertically U and V fill 4 of the 5 columns
    // below Y. Clearing has to come before the Y copy, which it would otherwise erase.
    if (w % 2 != 0) ClearResult(output); // the half-width chroma leave a column
    if (e == 1) {
      // Two pixels share four samples, two of Y and one each of U and V. Y is therefore every
      // second sample from its offset, and U and V are every fourth from theirs, over half the
      // width.
      CopyChannel<ip::u8>(src + y, w, h, s, dst, p, &SplitChannel2_8u, kSplit, "ippiCopy_8u_C2C1R");
      CheckSplitMode();
      CopyChannel<ip::u8>(src + u, w / 2, h, s, chroma(0), p, &ip::Copy_8u_C4C1R, kSplit, "ippiCopy_8u_C4C1R");
      CopyChannel<ip::u8>(src + v, w / 2, h, s, chroma(1), p, &ip::Copy_8u_C4C1R, kSplit, "ippiCopy_8u_C4C1R");
    } else {
      CopyChannel<ip::u16>(src + y, w, h, s, dst, p, &SplitChannel2_16u, kSplit, "ippiCopy_16u_C2C1R");
      CheckSplitMode();
      CopyChannel<ip::u16>(src + u, w / 2, h, s, chroma(0), p, &ip::Copy_16u_C4C1R, kSplit, "ippiCopy_16u_C4C1R");
      CopyChannel<ip::u16>(src + v, w / 2, h, s, chroma(1), p, &ip::Copy_16u_C4C1R, kSplit, "ippiCopy_16u_C4C1R");
    }
    return true;
  }
  default:
    if (CImageLayout2D::GetChannelCount(format) == 1) return false;
    RaiseInvalidInput(format, m_name);
  }
}

bool CFltChannelSplit::DoExecuteExtractSingle(CImageLayout2D& input) {
  CImageLayout2D& output = *m_pResultLayout;
  const BufferPixelFormat format = input.GetPixelFormat();
  const int w = input.GetWidth(), h = input.GetHeight();
  const int64_t s = input.GetLinePitch(0), p = output.GetLinePitch(0);
  const uint8_t* src = Data(input);
  uint8_t* dst = Data(output);
  // The clamped index serves as quadrant, sample or plane number, depending on the format.
  const int k = ClampChannelIndex(input, m_channelIndex);
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    if (IsBayer(input)) {
      CopyBayerChannel(input, output, k, 0, 0);
    } else {
      CopyMonoData(input, output);
    }
    return true;
  }
  if (const int* order = ThreeSampleOrder(format)) {
    if (CImageLayout2D::GetBytesPerPixel(format) == 3) {
      CopyChannel<ip::u8>(src + order[k], w, h, s, dst, p, &ip::Copy_8u_C3C1R);
    } else {
      // The order counts samples and the source pointer counts bytes, hence the factor 2: channel
      // 0 of a reversed 16-bit format starts at byte 4.
      CopyChannel<ip::u16>(src + 2 * order[k], w, h, s, dst, p, &ip::Copy_16u_C3C1R);
    }
    return true;
  }
  switch (format) {
  case ibpfRGBx888Packed:
    CopyChannel<ip::u8>(src + k, w, h, s, dst, p, &ip::Copy_8u_C4C1R, kExtract, "ippiCopy_8u_C4C1R");
    return true;
  case ibpfBGR101010Packed_V2: {
    // Only the wanted channel gets a destination, at the start of the output; the other two
    // entries are null.
    uint8_t* const pieces[3] = {k == 0 ? dst : nullptr, k == 1 ? dst : nullptr, k == 2 ? dst : nullptr};
    SplitPacked10Fields(src, s, pieces, p, w, h);
    return true;
  }
  case ibpfRGBx888Planar:
  case ibpfYUV422Planar: {
    // Plane 0 of the planar 4:2:2 format is Y at full width; its other planes are half as wide,
    // the width OutputGeometry gave the output.
    const int planeWidth = format == ibpfYUV422Planar && k > 0 ? w / 2 : w;
    CopyChannel<ip::u8>(src + input.GetChannelOffset(k), planeWidth, h, input.GetLinePitch(k), dst, p,
                        &ip::Copy_8u_C1R, kExtract, "ippiCopy_8u_C1R");
    return true;
  }
  case ibpfYUV422Packed:
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVY_10Packed: {
    int y = 0, u = 0, v = 0;
    YUV422Offsets(format, y, u, v);
    const bool uyvy = format == ibpfYUV422_UYVYPacked || format == ibpfYUV422_UYVY_10Packed;
    // Index 0 is Y in the Y-first formats and U in the UYVY formats, where Y has index 1.
    const int which = uyvy ? (k == 0 ? 1 : k == 1 ? 0 : 2) : k; // 0 Y, 1 U, 2 V
    const int offset = which == 0 ? y : which == 1 ? u : v;
    const bool wide = CImageLayout2D::GetChannelBitDepth(format, 0) > 8;
    if (which == 0) {
      if (wide) {
        CopyChannel<ip::u16>(src + offset, w, h, s, dst, p, &SplitChannel2_16u, kExtract, "ippiCopy_16u_C2C1R");
      } else {
        CopyChannel<ip::u8>(src + offset, w, h, s, dst, p, &SplitChannel2_8u, kExtract, "ippiCopy_8u_C2C1R");
      }
    } else if (wide) {
      CopyChannel<ip::u16>(src + offset, w / 2, h, s, dst, p, &ip::Copy_16u_C4C1R, kExtract, "ippiCopy_16u_C4C1R");
    } else {
      CopyChannel<ip::u8>(src + offset, w / 2, h, s, dst, p, &ip::Copy_8u_C4C1R, kExtract, "ippiCopy_8u_C4C1R");
    }
    return true;
  }
  default:
    if (CImageLayout2D::GetChannelCount(format) == 1) return false;
    RaiseInvalidInput(format, m_name);
  }
}

} // namespace qx
