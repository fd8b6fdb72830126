// The gain and offset filter: the conversion of its settings into sample values and the dispatch by format.
#include "filters/sensor/CFltGainOffsetKnee.h"

#include <cmath>

#include "filters/sensor/PixelCorrectionKernels.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

constexpr const char* kName = "GainOffsetKnee";

// Describes the image memory as lines of single samples: the width counts samples, not pixels, so
// 640 packed RGB pixels give 1920. A negative pitch selects the layout's first line pitch; planar
// callers pass the offset and pitch of their plane.
TSampleImage SamplesOf(const CImageLayout2D& layout, int samplesPerLine, int64_t offset = 0, int pitch = -1) {
  auto* p = static_cast<uint8_t*>(layout.GetBufferPointer());
  // The pointer is tested before the offset is added, since a null pointer plus an offset would no
  // longer compare as null.
  if (p == nullptr) {
    throw EImageProcessing(std::string(kName) + ": the image has no memory");
  }
  TSampleImage image;
  image.pData = p + offset;
  image.pitch = pitch < 0 ? layout.GetLinePitch(0) : pitch;
  CheckWholeSamples(kName, image.pData, image.pitch, layout.GetPixelFormat());
  image.width = samplesPerLine;
  image.height = layout.GetHeight();
  return image;
}

void Run(const TGainOffsetProgram& program, const TSampleImage& image, int bytes) {
  if (bytes == 1) {
    RunGainOffsetProgram8u(program, image);
  } else {
    RunGainOffsetProgram16u(program, image);
  }
}

void BayerGains(const CImageLayout2D& layout, int parity, const double gains[4], int bytes) {
  const uint32_t maximum = (1u << CImageLayout2D::GetChannelBitDepth(layout.GetPixelFormat(), 0)) - 1u;
  const TSampleImage image = SamplesOf(layout, layout.GetWidth());
  // The kernels report an unknown parity through their result, which is turned into an exception
  // below. Only the 16-bit kernel needs the maximum, because 10- to 14-bit samples do not fill
  // their two bytes.
  const bool known = bytes == 1 ? ApplyBayerGains8u(image, parity, gains)
                                : ApplyBayerGains16u(image, parity, gains, maximum);
  if (!known) {
    throw EImageProcessing(std::string(kName) + ": Bayer parity " + std::to_string(parity) + " is not one of 0..3");
  }
}

} // namespace

CFltGainOffsetKnee::CFltGainOffsetKnee() : CFltBase(kName, false) {
  // Each format listed here has a case in the switch of DoExecute; one added only here would pass
  // the input check and then end in the default case, which throws.
  for (BufferPixelFormat f :
       {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfRGBx888Planar, ibpfRGB888Packed,
        ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
        ibpfBGR888Packed, ibpfYUV422Packed, ibpfYUV422_10Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar}) {
    AddSupportedInputFormat(f);
  }
}

int CFltGainOffsetKnee::OffsetValue(double percent, uint32_t maximum) {
  // Truncation goes towards zero, so both signs behave alike: 10 percent of 255 gives 25 and -10
  // percent gives -25.
  return static_cast<int>(std::trunc((maximum / 100.0) * percent));
}

void CFltGainOffsetKnee::ApplyGain_8u_Bayer(const CImageLayout2D& layout, int parity, const double gains[4]) {
  BayerGains(layout, parity, gains, 1);
}

void CFltGainOffsetKnee::ApplyGain_16u_Bayer(const CImageLayout2D& layout, int parity, const double gains[4]) {
  BayerGains(layout, parity, gains, 2);
}

void CFltGainOffsetKnee::PackedProgram(TGainOffsetProgram& program, int period, const int (&order)[3],
                                       uint32_t maximum) const {
  const int master = OffsetValue(m_masterOffset, maximum);
  // The fourth entry is 0, and its multiplier below is 16 (a gain of 1.0 in sixteenths), so the
  // fourth sample of a four-sample pixel keeps its value. With a period of 3 the fourth entries
  // have no position in the pixel.
  int masters[4] = {master, master, master, 0};
  // The qualifier is needed: inside the class the member SetMasterOffset(double) hides the free
  // function of the same name.
  qx::SetMasterOffset(program, masters, period);
  if (m_gain[0] != 1.0 || m_gain[1] != 1.0 || m_gain[2] != 1.0) {
    uint32_t multipliers[4] = {16, 16, 16, 16};
    // Settings are indexed by channel and the program by position in the pixel. With order {2, 1,
    // 0} the gain of channel 0 goes to multipliers[2]; the offsets below must use the same
    // mapping.
    for (int i = 0; i < 3; ++i) multipliers[order[i]] = GainMultiplier(m_gain[i], program.typeMax);
    SetGains(program, -1, multipliers, period);
  }
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) values[order[i]] = OffsetValue(m_offset[i], maximum);
  SetChannelOffsets(program, -1, values, period);
}

CImageLayout2D* CFltGainOffsetKnee::DoExecute(CDriver*, CProcHead*, CImageLayout2D* pInput) {
  ValidateInputFormat(pInput);
  const BufferPixelFormat format = pInput->GetPixelFormat();
  const int bits = CImageLayout2D::GetChannelBitDepth(format, 0);
  const uint32_t maximum = (1u << bits) - 1u;
  // Samples above 8 bits occupy two bytes: a 10-bit format has a maximum of 1023 but runs through
  // the 16-bit kernels.
  const int bytes = bits > 8 ? 2 : 1;
  const int width = pInput->GetWidth();
  const int master = OffsetValue(m_masterOffset, maximum);
  int value[4];
  uint32_t multiplier[4];
  for (int i = 0; i < 4; ++i) {
    value[i] = OffsetValue(m_offset[i], maximum);
    // The multiplier is derived from the range of the storage type, 8 or 16 bits, and not from the
    // format's maximum; PackedProgram does the same through typeMax.
    multiplier[i] = GainMultiplier(m_gain[i], bytes == 1 ? 0xFFu : 0xFFFFu);
  }
  TGainOffsetProgram program;
  InitGainOffsetProgram(program, bytes, maximum);
  // A gain of exactly 1.0 is no pass; a pattern whose multipliers are all 16 is none either.
  const auto gains = [&](int lineSet, const uint32_t* m, int period, bool on) {
    if (on) SetGains(program, lineSet, m, period);
  };
  switch (format) {
  case ibpfMono8:
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: {
    qx::SetMasterOffset(program, &master, 1);
    int32_t parity = 0;
    // A missing attribute and a parity of -1 both lead to the plain mono path with the settings of
    // channel 0. Other values go on to BayerLinePair, which decides whether they are valid.
    if (!pInput->GetAttribute(ilaBayerMosaicParity, &parity) || parity == -1) { // -1: undefined, not Bayer data
      gains(-1, &multiplier[0], 1, m_gain[0] != 1.0);
      SetChannelOffsets(program, -1, &value[0], 1);
      Run(program, SamplesOf(*pInput, width), bytes);
      break;
    }
    // Bayer lines alternate between two kinds, so each line set gets its own pattern. The pair of
    // channels is written twice to fill the period of four samples. An unknown parity throws here,
    // before Run has touched the image.
    for (int set = 0; set < 2; ++set) {
      int first = 0;
      int second = 0;
      if (!BayerLinePair(parity, set == 0, first, second)) {
        throw EInvalidInputFormat(m_name);
      }
      const uint32_t m[4] = {multiplier[first], multiplier[second], multiplier[first], multiplier[second]};
      const int v[4] = {value[first], value[second], value[first], value[second]};
      gains(set, m, 4, true);
      SetChannelOffsets(program, set, v, 4);
    }
    program.tail = true;
    Run(program, SamplesOf(*pInput, width), bytes);
    break;
  }
  case ibpfRGBx888Packed:
    // Channel 0 lies at position 2 of the pixel and channel 2 at position 0. The period of 4 steps
    // over the unused sample, and the line therefore has width * 4 samples.
    PackedProgram(program, 4, {2, 1, 0}, maximum);
    Run(program, SamplesOf(*pInput, width * 4), 1);
    break;
  case ibpfRGB888Packed:
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
    PackedProgram(program, 3, {2, 1, 0}, maximum);
    Run(program, SamplesOf(*pInput, width * 3), bytes);
    break;
  case ibpfBGR888Packed:
  case ibpfYUV444Packed:
  case ibpfYUV444_10Packed:
    PackedProgram(program, 3, {0, 1, 2}, maximum);
    Run(program, SamplesOf(*pInput, width * 3), bytes);
    break;
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444_UYV_10Packed:
    // Channel 0 is the second sample here, after channel 1, hence the order {1, 0, 2}.
    PackedProgram(program, 3, {1, 0, 2}, maximum);
    Run(program, SamplesOf(*pInput, width * 3), bytes);
    break;
  case ibpfYUV422Packed:
  case ibpfYUV422_10Packed:
  case ibpfYUV422_UYVYPacked:
  case ibpfYUV422_UYVY_10Packed: {
    // Y0 U Y1 V (or U Y0 V Y1) as a pattern of four samples; a line holds 2 x width samples.
    const bool uyvy = format == ibpfYUV422_UYVYPacked || format == ibpfYUV422_UYVY_10Packed;
    // Maps positions to channels, the reverse of the order arrays above, because channel 0 occurs
    // twice in the pattern: YUYV gives 0, 1, 0, 2 and UYVY gives 1, 0, 2, 0. Both luma samples
    // thus share one gain and one offset.
    const int channelAt[4] = {uyvy ? 1 : 0, uyvy ? 0 : 1, uyvy ? 2 : 0, uyvy ? 0 : 2};
    uint32_t m[4];
    int v[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = multiplier[channelAt[i]];
      v[i] = value[channelAt[i]];
    }
    qx::SetMasterOffset(program, &master, 1);
    SetGains(program, -1, m, 4);
    SetChannelOffsets(program, -1, v, 4);
    program.tail = true;
    Run(program, SamplesOf(*pInput, width * 2), bytes);
    break;
  }
  case ibpfRGBx888Planar:
  case ibpfYUV422Planar:
    for (int k = 0; k < 3; ++k) {
      // Each plane needs a fresh program with a period of 1, as its samples all belong to channel
      // k.
      TGainOffsetProgram plane;
      InitGainOffsetProgram(plane, 1, maximum);
      qx::SetMasterOffset(plane, &master, 1);
      if (m_gain[k] != 1.0) SetGains(plane, -1, &multiplier[k], 1);
      SetChannelOffsets(plane, -1, &value[k], 1);
      const int pitch = pInput->GetLinePitch(k);
      // The plane's pitch also serves as its line length, so a plane narrower than the image needs
      // no width of its own; padding at the line ends is processed along with the samples.
      Run(plane, SamplesOf(*pInput, pitch, pInput->GetChannelOffset(k), pitch), 1);
    }
    break;
  default: throw EInvalidInputFormat(m_name);
  }
  m_pResultLayout = pInput;
  return pInput;
}

} // namespace qx
