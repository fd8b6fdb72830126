// The mirror filter: whole-image flips, planes, the per-channel path through the work plane, the Bayer parity.
#include "filters/format/CFltMirror.h"

#include <string>

#include "driver/BufferInstallationScope.h"
#include "filters/format/ChannelCopies.h"
#include "filters/format/StripedPrimitives.h"
#include "filters/format/GeometryFormats.h"
#include "foundation/Eqx.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

// These names go into the errors raised by Check and CheckImageLines to tell where the work
// stopped.
const char* const kApplyFilter = "qx::CFltMirror::ApplyFilter";
const char* const kDoExecute = "qx::CFltMirror::DoExecute";

// Raises a failed primitive's status as the filter's error.
void Check(ip::Status status, const char* where, const char* call) {
  // Any nonzero status throws, positive values included. What earlier primitives wrote to the
  // image stays written.
  if (status != 0) {
    RaiseIPPError(where, status, std::string("(") + call + ")");
  }
}

// The offset is in bytes and is added before the cast, so it must not be scaled by the size of T.
template <class T>
T* At(void* pBase, int64_t offset) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(pBase) + offset);
}

// One channel of a packed format on the per-channel path.
struct TChannelCut {
  // Counted in bytes, while the distance between samples is counted in samples: the last chroma of
  // YUV422_10Packed is sample 3 of its group and so starts at byte 6.
  int offset;       // bytes from a line's start to the channel's first sample
  int sampleBytes;  // 1 or 2
  int samples;      // samples between two of the channel's: 2 (4:2:2 luma), 3 or 4
  bool halfWidth;   // the channel has W / 2 samples a line (4:2:2 chroma)
  // An index into m_channelMode. It differs from the position in memory where a format stores its
  // channels in another order.
  int modeChannel;  // whose mode it takes
};

// The three channels of a packed format; false for a format without them.
bool ChannelCuts(BufferPixelFormat format, TChannelCut (&cuts)[3]) {
  auto set = [&](TChannelCut a, TChannelCut b, TChannelCut c) {
    cuts[0] = a;
    cuts[1] = b;
    cuts[2] = c;
    return true;
  };
  switch (format) {
  // Memory runs opposite to the mode order here: byte 0 of a pixel takes mode 2 and byte 2 takes
  // mode 0.
  case ibpfRGB888Packed: return set({0, 1, 3, false, 2}, {1, 1, 3, false, 1}, {2, 1, 3, false, 0});
  case ibpfBGR888Packed:
  case ibpfYUV444Packed: return set({0, 1, 3, false, 0}, {1, 1, 3, false, 1}, {2, 1, 3, false, 2});
  case ibpfYUV444_UYVPacked: return set({0, 1, 3, false, 1}, {1, 1, 3, false, 0}, {2, 1, 3, false, 2});
  // Pixels are four samples apart but only three are cut, so the fourth byte is neither split out
  // nor written back on this path.
  case ibpfRGBx888Packed: return set({0, 1, 4, false, 2}, {1, 1, 4, false, 1}, {2, 1, 4, false, 0});
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: return set({0, 2, 3, false, 2}, {2, 2, 3, false, 1}, {4, 2, 3, false, 0});
  case ibpfYUV444_10Packed: return set({0, 2, 3, false, 0}, {2, 2, 3, false, 1}, {4, 2, 3, false, 2});
  case ibpfYUV444_UYV_10Packed: return set({0, 2, 3, false, 1}, {2, 2, 3, false, 0}, {4, 2, 3, false, 2});
  // Four samples hold two pixels: luma at 0 and 2, chroma at 1 and 3. For a width of 6, luma has
  // six samples at bytes 0, 2, 4 up to 10, and the first chroma has three at bytes 1, 5 and 9.
  case ibpfYUV422Packed: return set({0, 1, 2, false, 0}, {1, 1, 4, true, 1}, {3, 1, 4, true, 2});
  case ibpfYUV422_UYVYPacked: return set({1, 1, 2, false, 0}, {0, 1, 4, true, 1}, {2, 1, 4, true, 2});
  case ibpfYUV422_10Packed: return set({0, 2, 2, false, 0}, {2, 2, 4, true, 1}, {6, 2, 4, true, 2});
  case ibpfYUV422_UYVY_10Packed: return set({2, 2, 2, false, 0}, {0, 2, 4, true, 1}, {4, 2, 4, true, 2});
  default: return false;
  }
}

// The split and merge copies of a channel cut.
template <class T>
struct TChannelCopies;
template <>
struct TChannelCopies<ip::u8> {
  // Any count other than 2 or 3 takes the four-channel copy. The caller has already moved the
  // pointer to the channel's own first sample, so the copy needs no channel number.
  static TChannelCopyFn<ip::u8> Split(int samples) {
    return samples == 2 ? &SplitChannel2_8u : samples == 3 ? &ip::Copy_8u_C3C1R : &ip::Copy_8u_C4C1R;
  }
  static TChannelCopyFn<ip::u8> Merge(int samples) {
    return samples == 2 ? &MergeChannel2_8u : samples == 3 ? &ip::Copy_8u_C1C3R : &ip::Copy_8u_C1C4R;
  }
  static constexpr TMirrorFn<ip::u8> kMirror = &ip::Mirror_8u_C1IR;
};
template <>
struct TChannelCopies<ip::u16> {
  static TChannelCopyFn<ip::u16> Split(int samples) {
    return samples == 2 ? &SplitChannel2_16u : samples == 3 ? &ip::Copy_16u_C3C1R : &ip::Copy_16u_C4C1R;
  }
  static TChannelCopyFn<ip::u16> Merge(int samples) {
    return samples == 2 ? &MergeChannel2_16u : samples == 3 ? &ip::Copy_16u_C1C3R : &ip::Copy_16u_C1C4R;
  }
  static constexpr TMirrorFn<ip::u16> kMirror = &ip::Mirror_16u_C1IR;
};

// One channel flipped through the work plane: split out, mirrored, merged back.
template <class T>
void PackedChannelMirror(uint8_t* pChannel, int step, uint8_t* pWork, int workStep, int width, int height, int mode,
                         int samples) {
  static const char* const kWhere = "qx::CFltMirror::PackedChannelMirror";
  // Mode 0 must stop here, because AxisOf would turn it into a top-down flip. The width is 0 for
  // the halved chroma of an image one pixel wide.
  if (mode == 0 || width <= 0) {
    return;
  }
  const ip::Size roi{width, height};
  T* pPlane = reinterpret_cast<T*>(pWork);
  T* pSamples = reinterpret_cast<T*>(pChannel);
  // The three steps depend on their order: the plane is filled, flipped, then written back over
  // the same samples. The merge touches this channel's samples only, so its neighbours in each
  // pixel keep their values.
  Check(CopyInStripes(TChannelCopies<T>::Split(samples), pSamples, step, pPlane, workStep, roi), kWhere,
        "pSplitFn");
  Check(MirrorInStripes(TChannelCopies<T>::kMirror, pPlane, workStep, roi, int(sizeof(T)), CFltMirror::AxisOf(mode)),
        kWhere, "pMirrorFn");
  Check(CopyInStripes(TChannelCopies<T>::Merge(samples), pPlane, workStep, pSamples, step, roi), kWhere, "pMergeFn");
}

// The whole image of a packed or mono layout flipped by one primitive.
template <class T>
void MirrorWhole(CImageLayout2D& layout, TMirrorFn<T> mirror, int pixelBytes, int axis, const char* call) {
  const int width = layout.GetWidth();
  const int step = layout.GetLinePitch(0);
  // The line check comes before the primitive, so a layout too small for its lines is refused with
  // no pixel changed.
  CheckImageLines(layout, kApplyFilter, "input", 0, step, int64_t(width) * pixelBytes, layout.GetHeight());
  Check(MirrorInStripes(mirror, static_cast<T*>(layout.GetBufferPointer()), step, ip::Size{width, layout.GetHeight()},
                        pixelBytes, axis),
        kApplyFilter, call);
}

} // namespace

CFltMirror::CFltMirror(CImageLayout2D* pWorkLayout) : CFltBase("Mirror", false), m_pWorkLayout(pWorkLayout) {
  for (int format : kGeometryFilterFormats) {
    AddSupportedInputFormat(format);
  }
}

// The axis is the line the image is turned about, so a top-down flip is horizontal and a
// left-right flip vertical. Mode 0 has no axis of its own and also gives horizontal, so this
// function cannot express "off".
int CFltMirror::AxisOf(int mode) {
  switch (mode) {
  case 2: return ip::AxisVertical;
  case 3: return ip::AxisBoth;
  default: return ip::AxisHorizontal;
  }
}

int CFltMirror::RemapBayerParity(int parity, bool leftRight, bool topDown) {
  // With no flip the value passes through as it is, even one outside 0 to 3.
  if (!leftRight && !topDown) {
    return parity;
  }
  if (parity < 0 || parity > 3) {
    return -1;
  }
  // Bit 0 of the parity stands for the column shift and bit 1 for the line shift, so each flip
  // toggles one bit. Parity 1 with both flags becomes 0 after the first step and 2 after the
  // second.
  if (leftRight) parity ^= 1;
  if (topDown) parity ^= 2;
  return parity;
}

CImageLayout2D* CFltMirror::DoExecute(CDriver* pDriver, CProcHead*, CImageLayout2D* pInput) {
  const BufferPixelFormat format = pInput->GetPixelFormat();
  m_targetFormat = format;
  m_outputLayout.Allocate(format, 0, 0);
  m_pResultLayout = pInput;
  const int width = pInput->GetWidth();
  const int height = pInput->GetHeight();
  // An image without pixels returns here, before any line check or work buffer is needed.
  if (width <= 0 || height <= 0) {
    return pInput; // nothing to flip
  }
  if (CImageLayout2D::GetChannelCount(format) == 1) {
    // A mono image has channel 0 alone (the grey channel): its mode applies.
    if (m_channelMode[0] != 0) {
      ApplyFilter(*pInput, m_channelMode[0]);
    }
  } else if (CImageLayout2D::IsPlanarFormat(format)) {
    MirrorPlanes(*pInput);
  } else if (m_channelMode[1] == m_channelMode[0] && m_channelMode[2] == m_channelMode[0]) {
    ApplyFilter(*pInput, m_channelMode[0]);
  } else {
    MirrorChannels(pDriver, *pInput);
  }
  return pInput;
}

void CFltMirror::ApplyFilter(CImageLayout2D& layout, int mode) {
  const int axis = AxisOf(mode);
  switch (layout.GetPixelFormat()) {
  case ibpfMono8: MirrorWhole<ip::u8>(layout, &ip::Mirror_8u_C1IR, 1, axis, "ippiMirror_8u_C1IR"); break;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: MirrorWhole<ip::u16>(layout, &ip::Mirror_16u_C1IR, 2, axis, "ippiMirror_16u_C1IR"); break;
  case ibpfRGBx888Packed: MirrorWhole<ip::u8>(layout, &ip::Mirror_8u_AC4IR, 4, axis, "ippiMirror_8u_AC4IR"); break;
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed: MirrorWhole<ip::u8>(layout, &ip::Mirror_8u_C3IR, 3, axis, "ippiMirror_8u_C3IR"); break;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: MirrorWhole<ip::u16>(layout, &ip::Mirror_16u_C3IR, 6, axis, "ippiMirror_16u_C3IR"); break;
  case ibpfYUV422Packed:
  case ibpfYUV422_10Packed: {
    // Position i takes the sample at kOrder[i], so the lumas at 0 and 2 change places and the
    // chromas stay. Pairs Y0 U0 Y1 V0, Y2 U1 Y3 V1 are mirrored to Y2 U1 Y3 V1, Y0 U0 Y1 V0; the
    // reorder then gives Y3 U1 Y2 V1, Y1 U0 Y0 V0.
    static const int kOrder[4] = {2, 1, 0, 3};
    ProcessYUV422PackedData(layout, kOrder, mode);
    break;
  }
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_UYVY_10Packed: {
    // In the UYVY order the lumas are samples 1 and 3, so these two are exchanged.
    static const int kOrder[4] = {0, 3, 2, 1};
    ProcessYUV422PackedData(layout, kOrder, mode);
    break;
  }
  default: throw EInvalidInputFormat(m_name);
  }
  const int width = layout.GetWidth();
  const int height = layout.GetHeight();
  int32_t parity = 0;
  // Reached only after the flip has succeeded, so a primitive that throws leaves the attribute as
  // it was.
  if (layout.GetAttribute(ilaBayerMosaicParity, &parity)) {
    // A flip across an odd number of columns or lines keeps the colour of the first pixel.
    const bool leftRight = axis != ip::AxisHorizontal && width % 2 == 0;
    const bool topDown = axis != ip::AxisVertical && height % 2 == 0;
    layout.SetAttribute(ilaBayerMosaicParity, RemapBayerParity(parity, leftRight, topDown));
  }
}

void CFltMirror::ProcessYUV422PackedData(CImageLayout2D& layout, const int lumaOrder[4], int mode) {
  static const char* const kWhere = "qx::CFltMirror::ProcessYUV422PackedData";
  // Every pair of pixels is one element of four samples; an odd last pixel stays where it is.
  const ip::Size roi{layout.GetWidth() / 2, layout.GetHeight()};
  const int step = layout.GetLinePitch(0);
  const int axis = AxisOf(mode);
  // Mirroring moves whole pairs, so a left-right flip leaves the two pixels inside each pair in
  // their old order and the lumas must be exchanged. A top-down flip moves lines only and needs no
  // exchange.
  const bool swapLumas = mode == 2 || mode == 3;
  if (roi.width == 0) {
    return;
  }
  // The check uses the line length of the full width, not of the pairs, so it also covers an odd
  // last pixel.
  CheckImageLines(layout, kWhere, "input", 0, step,
                  CImageLayout2D::GetDefaultLinePitch(layout.GetPixelFormat(), layout.GetWidth(), 0), roi.height);
  void* p = layout.GetBufferPointer();
  // The depth decides the sample size: 8 bits make a pair of 4 bytes, while 10 to 16 bits lie in
  // 16-bit words and make a pair of 8 bytes.
  switch (CImageLayout2D::GetChannelBitDepth(layout.GetPixelFormat(), 0)) {
  case 8:
    Check(MirrorInStripes(&ip::Mirror_8u_C4IR, static_cast<ip::u8*>(p), step, roi, 4, axis), kWhere,
          "ippiMirror_8u_C4IR");
    if (swapLumas) {
      Check(ip::SwapChannels_8u_C4IR(static_cast<ip::u8*>(p), step, roi, lumaOrder), kWhere,
            "ippiSwapChannels_8u_C4IR");
    }
    break;
  case 10:
  case 12:
  case 14:
  case 16:
    Check(MirrorInStripes(&ip::Mirror_16u_C4IR, static_cast<ip::u16*>(p), step, roi, 8, axis), kWhere,
          "ippiMirror_16u_C4IR");
    if (swapLumas) {
      Check(ReorderChannels_16u_C4(static_cast<ip::u16*>(p), step, roi, lumaOrder), kWhere,
            "qx::SwapChannels_16u_C4IR");
    }
    break;
  default: break;
  }
}

void CFltMirror::MirrorPlanes(CImageLayout2D& layout) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  const int width = layout.GetWidth();
  const int height = layout.GetHeight();
  // Each plane is flipped on its own with the mode of the same index, directly in the image, so
  // planar formats need no work plane even when the modes differ.
  for (int plane = 0; plane < 3; ++plane) {
    const int mode = m_channelMode[plane];
    if (mode == 0) {
      continue;
    }
    // Only the chroma planes of YUV422Planar are narrower: 640 pixels give 320 samples. The height
    // is the same for all planes. A width of 1 gives 0 samples, and that plane is skipped below.
    const int planeWidth = format == ibpfYUV422Planar && plane > 0 ? width / 2 : width;
    const int step = layout.GetLinePitch(plane);
    const int64_t offset = layout.GetChannelOffset(plane);
    if (planeWidth == 0) {
      continue;
    }
    // The plane's offset is part of the check, as the second and third planes start further into
    // the same buffer.
    CheckImageLines(layout, kDoExecute, "input", offset, step, planeWidth, height);
    Check(MirrorInStripes(&ip::Mirror_8u_C1IR, At<ip::u8>(layout.GetBufferPointer(), offset), step,
                          ip::Size{planeWidth, height}, 1, AxisOf(mode)),
          kDoExecute, "ippiMirror_8u_C1IR");
  }
}

void CFltMirror::MirrorChannels(CDriver* pDriver, CImageLayout2D& layout) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  TChannelCut cuts[3];
  // A format without cuts is refused before the work buffer is installed or a pixel is touched.
  if (!ChannelCuts(format, cuts)) {
    throw EInvalidInputFormat(m_name);
  }
  const int width = layout.GetWidth();
  const int height = layout.GetHeight();
  const int step = layout.GetLinePitch(0);
  // One check of the full packed line serves all three channels, since each cut stays within it;
  // the loop below does not check the image again.
  CheckImageLines(layout, kDoExecute, "input", 0, step, CImageLayout2D::GetDefaultLinePitch(format, width, 0), height);
  if (!pDriver || !m_pWorkLayout) {
    throw EImageProcessing(std::string(kDoExecute) + ": no work plane for the channels");
  }
  // The work plane is a mono format of the image's depth, so its samples have the same size as
  // those of the cuts: one byte for 8 bits, two for 10 to 16.
  BufferPixelFormat workFormat = ibpfMono8;
  switch (CImageLayout2D::GetChannelBitDepth(format, 0)) {
  case 10: workFormat = ibpfMono10; break;
  case 12: workFormat = ibpfMono12; break;
  case 14: workFormat = ibpfMono14; break;
  case 16: workFormat = ibpfMono16; break;
  default: break;
  }
  // This object must keep its name and come before the lines below: they read the pitch and
  // pointer of the work layout, and the loop uses that memory until the function ends. An unnamed
  // object would be destroyed at the end of its own statement.
  BufferInstallationScope work(pDriver, m_pWorkLayout, workFormat, width, height);
  const int workStep = m_pWorkLayout->GetLinePitch(0);
  // The plane is sized for the full width, so the halved chroma channels fit as well.
  CheckImageLines(*m_pWorkLayout, kDoExecute, "work", 0, workStep,
                  int64_t(width) * CImageLayout2D::GetBytesPerPixel(workFormat), height);
  auto* pImage = static_cast<uint8_t*>(layout.GetBufferPointer());
  auto* pWork = static_cast<uint8_t*>(m_pWorkLayout->GetBufferPointer());
  // The channels share one plane and run one after another: each is merged back before the next
  // split overwrites the plane. If one throws, the channels before it stay flipped.
  for (const TChannelCut& cut : cuts) {
    const int channelWidth = cut.halfWidth ? width / 2 : width;
    const int mode = m_channelMode[cut.modeChannel];
    if (cut.sampleBytes == 1) {
      // The offset is added while the pointer still counts bytes; the cast to the sample type
      // happens inside the call.
      PackedChannelMirror<ip::u8>(pImage + cut.offset, step, pWork, workStep, channelWidth, height, mode, cut.samples);
    } else {
      PackedChannelMirror<ip::u16>(pImage + cut.offset, step, pWork, workStep, channelWidth, height, mode,
                                   cut.samples);
    }
  }
}

} // namespace qx
