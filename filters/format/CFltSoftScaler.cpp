// The software scaler filter: the output buffer, the work buffer and the resize of every supported format.
#include "filters/format/CFltSoftScaler.h"

#include <new>
#include <string>
#include <type_traits>

#include "driver/CDriver.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/ImageStripes.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

// Resizes an image into a newly installed buffer of the same pixel format. DoExecute checks the
// input's memory, has the driver install the output, checks that too and hands both to
// ResizeImage, which picks a primitive through KindOf. Sample formats run in stripes over one
// shared work buffer that ReserveWorkBuffer sizes beforehand; the 4:2:2 formats take one call and
// no work buffer. The destination size and interpolation must be set in m_parameters first. The
// input is released only after success, so after a failure it can still go on.
constexpr const char* kWhere = "qx::CFltSoftScaler::DoExecute";

// How a format is resized.
enum TResizeKind { rk8u1, rk16u1, rk8u3, rk16u3, rk8u4, rk8uP3, rkYUYV, rkUYVY, rkNone };

// Formats are grouped by sample storage, not by depth: 10 to 16 bits all use the 16-bit
// primitives, and channel order plays no part because each channel is resized alike. A format
// added to the constructor's list also needs a case here, or DoExecute passes its images on
// unresized.
TResizeKind KindOf(int format) {
  switch (format) {
  case ibpfMono8: return rk8u1;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: return rk16u1;
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed: return rk8u3;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: return rk16u3;
  case ibpfRGBx888Packed: return rk8u4;
  case ibpfRGBx888Planar: return rk8uP3;
  case ibpfYUV422Packed: return rkYUYV;
  case ibpfYUV422_UYVYPacked: return rkUYVY;
  default: return rkNone;
  }
}

// Any status other than StsNoErr counts as a failure, so a primitive's warning is raised as well.
void Check(int status, const char* call) {
  if (status != ip::StsNoErr) RaiseIPPError(kWhere, status, std::string("(") + call + ")");
}

// Throws qx::EImageProcessing unless the layout's memory holds its lines (each plane's of a planar format).
void CheckLines(const CImageLayout2D& layout, const char* which) {
  const int width = layout.GetWidth();
  const int64_t pitch = layout.GetLinePitch(0);
  if (CImageLayout2D::IsPlanarFormat(layout.GetPixelFormat())) {
    // All three planes are measured with plane 0's pitch and one byte per sample, because
    // ResizeImage also passes a single step for the three planes.
    for (int c = 0; c < 3; ++c) {
      CheckImageLines(layout, kWhere, which, layout.GetChannelOffset(c), pitch, width, layout.GetHeight());
    }
  } else {
    CheckImageLines(layout, kWhere, which, 0, pitch,
                    int64_t(width) * CImageLayout2D::GetBytesPerPixel(layout.GetPixelFormat()), layout.GetHeight());
  }
}

// Swaps the samples of every U-Y-V-Y group into Y-U-Y-V order and back.
constexpr int kSwap422[4] = {1, 0, 3, 2};

} // namespace

CFltSoftScaler::CFltSoftScaler() : CFltBase("SoftScaler", false), m_parameters(std::make_unique<ResizeParameters>()) {
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
                     ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
                     ibpfRGBx888Packed, ibpfRGBx888Planar, ibpfYUV422Packed, ibpfYUV422_UYVYPacked,
                     ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed}) {
    AddSupportedInputFormat(format);
  }
}

// The unique_ptr releases only the struct, not the raw pointer inside it. Memory from an override
// of AllocateWorkBuffer also ends here, so it must be memory that ip::Free can release.
CFltSoftScaler::~CFltSoftScaler() { ip::Free(m_parameters->pWorkBuffer); }

uint8_t* CFltSoftScaler::AllocateWorkBuffer(int size) { return ip::Malloc_8u(size); }

// Reads the regions and interpolation from m_parameters, so ResizeImage has to store the source
// size before calling it. The size is asked for the whole destination, and each stripe gets a part
// that large.
int CFltSoftScaler::ReserveWorkBuffer(int channels, int stripes) {
  ResizeParameters& p = *m_parameters;
  int size = 0;
  Check(ip::ResizeGetBufSize(p.sourceRegion, p.destinationRegion, channels, p.interpolation, &size),
        "ippiResizeGetBufSize");
  // Rounded up to a multiple of 64 so that each part starts as aligned as the buffer itself: 100
  // bytes become 163 / 64 * 64 = 128.
  const int64_t part = (static_cast<int64_t>(size) + 63) / 64 * 64;
  const int64_t total = part * stripes;
  // Capacity and allocation size are ints, so the 64-bit total is tested before it is narrowed: 4
  // parts of 600,000,000 bytes make 2,400,000,000 and throw.
  if (total > 0x7FFFFFFF) {
    throw EImageProcessing(std::string(kWhere) + ": the work buffer would pass 2 GiB");
  }
  // The part returned belongs to the present request, not to the capacity, so a smaller image uses
  // only the front of a larger buffer.
  if (p.pWorkBuffer && p.workBufferCapacity >= total) {
    return static_cast<int>(part);
  }
  // A total of zero still asks for one byte, so that null can only mean that the allocation
  // failed.
  uint8_t* pBuffer = AllocateWorkBuffer(total > 0 ? static_cast<int>(total) : 1);
  if (!pBuffer) {
    throw EImageProcessing(std::string(kWhere) + ": no memory for a work buffer of " + std::to_string(total) +
                           " bytes");
  }
  // The old buffer goes only once the new one exists. Freeing it earlier would leave pWorkBuffer
  // dangling when the allocation fails and the function throws.
  ip::Free(p.pWorkBuffer);
  p.pWorkBuffer = pBuffer;
  p.workBufferCapacity = static_cast<int>(total);
  return static_cast<int>(part);
}

// The destination size comes from m_parameters and not from the output layout, so the two must
// agree. The output's memory is not measured here; DoExecute does that with CheckLines before the
// call.
void CFltSoftScaler::ResizeImage(const CImageLayout2D& input, CImageLayout2D& output) {
  ResizeParameters& p = *m_parameters;
  const int width = input.GetWidth();
  const int height = input.GetHeight();
  p.sourceSize = {width, height};
  p.sourceRegion.width = width;
  p.sourceRegion.height = height;
  // Destination over source, so 1920 columns resized to 960 give 0.5. The factors come from the
  // whole image and stay the same for each stripe, otherwise the stripes would not join up.
  const double xFactor = static_cast<double>(p.destinationRegion.width) / width;
  const double yFactor = static_cast<double>(p.destinationRegion.height) / height;
  const auto* pSource = static_cast<const uint8_t*>(input.GetBufferPointer());
  auto* pDestination = static_cast<uint8_t*>(output.GetBufferPointer());
  const int sourceStep = input.GetLinePitch(0);
  const int destinationStep = output.GetLinePitch(0);
  const ip::Size destinationSize{p.destinationRegion.width, p.destinationRegion.height};
  const ImageStripeInfo stripes =
      CalculateImageStripes(ModuleProcessorCount(), destinationSize.width, destinationSize.height);
  // One ResizeSqrPixel call per stripe of destination lines (destination
  // regions are absolute, so the stripes continue one mapping), each stripe
  // with its own part of the work buffer.
  auto striped = [&](int channels, const char* call, auto resize) {
    // Called once before the stripes start, because it may replace p.pWorkBuffer, which the
    // stripes then only read.
    const int part = ReserveWorkBuffer(channels, stripes.stripeCount);
    const int status = ForEachImageStripe(stripes, [&](int firstLine, int lines) {
      const int s = stripes.linesPerStripe > 0 ? firstLine / stripes.linesPerStripe : stripes.stripeCount - 1;
      const ip::Rect region{p.destinationRegion.x, firstLine, destinationSize.width, lines};
      return resize(region, p.pWorkBuffer + static_cast<int64_t>(part) * s);
    });
    // The stripes hand back a status instead of throwing, and it is raised here after the loop has
    // ended.
    Check(status, call);
  };
  // The sample type T is taken from the source pointer and reused for the destination, which has
  // the same format. Both steps stay in bytes whatever T is.
  auto square = [&](auto primitive, auto* pTypedSource, int channels, const char* call) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(pTypedSource)>>;
    striped(channels, call, [&](const ip::Rect& region, uint8_t* pWork) {
      return primitive(pTypedSource, p.sourceSize, sourceStep, p.sourceRegion, reinterpret_cast<T*>(pDestination),
                       destinationStep, region, xFactor, yFactor, 0.0, 0.0, p.interpolation, pWork);
    });
  };
  const auto* pSource16 = reinterpret_cast<const uint16_t*>(pSource);
  switch (KindOf(input.GetPixelFormat())) {
  case rk8u1: square(&ip::ResizeSqrPixel_8u_C1R, pSource, 1, "ippiResizeSqrPixel_8u_C1R"); break;
  case rk16u1: square(&ip::ResizeSqrPixel_16u_C1R, pSource16, 1, "ippiResizeSqrPixel_16u_C1R"); break;
  case rk8u3: square(&ip::ResizeSqrPixel_8u_C3R, pSource, 3, "ippiResizeSqrPixel_8u_C3R"); break;
  case rk16u3: square(&ip::ResizeSqrPixel_16u_C3R, pSource16, 3, "ippiResizeSqrPixel_16u_C3R"); break;
  case rk8u4: square(&ip::ResizeSqrPixel_8u_C4R, pSource, 4, "ippiResizeSqrPixel_8u_C4R"); break;
  case rk8uP3: {
    const uint8_t* sourcePlanes[3] = {};
    uint8_t* destinationPlanes[3] = {};
    for (int c = 0; c < 3; ++c) {
      // A null base stays null; adding the plane's offset would turn it into an address that no
      // longer looks null to the primitive.
      sourcePlanes[c] = pSource ? pSource + input.GetChannelOffset(c) : nullptr;
      destinationPlanes[c] = pDestination ? pDestination + output.GetChannelOffset(c) : nullptr;
    }
    striped(3, "ippiResizeSqrPixel_8u_P3R", [&](const ip::Rect& region, uint8_t* pWork) {
      return ip::ResizeSqrPixel_8u_P3R(sourcePlanes, p.sourceSize, sourceStep, p.sourceRegion, destinationPlanes,
                                       destinationStep, region, xFactor, yFactor, 0.0, 0.0, p.interpolation, pWork);
    });
    break;
  }
  case rkYUYV:
    // This primitive takes the whole destination size and no work buffer, so it runs outside
    // striped and ReserveWorkBuffer is not called.
    Check(ip::ResizeYUV422_8u_C2R(pSource, p.sourceSize, sourceStep, p.sourceRegion, pDestination, destinationStep,
                                  destinationSize, xFactor, yFactor, p.interpolation),
          "ippiResizeYUV422_8u_C2R");
    break;
  case rkUYVY: {
    // The input stays as it came: its samples are reordered into a buffer of the filter's own.
    const int rowBytes = 2 * width;
    // A negative height counts as zero, since the cast to size_t would turn it into a huge size.
    // The resize may throw std::bad_alloc, which DoExecute translates.
    m_reordered.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(height > 0 ? height : 0));
    Check(ip::Copy_8u_C1R(pSource, sourceStep, m_reordered.data(), rowBytes, {rowBytes, height}), "ippiCopy_8u_C1R");
    // The width counts groups of four bytes, each covering two pixels: 640 pixels are 320 groups,
    // or 1280 bytes.
    Check(ip::SwapChannels_8u_C4IR(m_reordered.data(), rowBytes, {width / 2, height}, kSwap422),
          "ippiSwapChannels_8u_C4IR");
    Check(ip::ResizeYUV422_8u_C2R(m_reordered.data(), p.sourceSize, rowBytes, p.sourceRegion, pDestination,
                                  destinationStep, destinationSize, xFactor, yFactor, p.interpolation),
          "ippiResizeYUV422_8u_C2R");
    // The resize leaves Y-U-Y-V in the destination, and the same swap, being its own inverse,
    // restores the input's U-Y-V-Y order.
    Check(ip::SwapChannels_8u_C4IR(pDestination, destinationStep, {destinationSize.width / 2, destinationSize.height},
                                   kSwap422),
          "ippiSwapChannels_8u_C4IR");
    break;
  }
  // DoExecute returns before it gets here with such a format; a direct caller finds the output
  // untouched.
  case rkNone: break;
  }
}

CImageLayout2D* CFltSoftScaler::DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  const BufferPixelFormat format = pInput->GetPixelFormat();
  // Tested before the driver, so an unsupported format passes through even when there is no
  // driver, and then without a log entry.
  if (KindOf(format) == rkNone) {
    // Nothing to resize with: the image goes on as it came.
    if (LogMsgWriter* pLog = pDriver ? pDriver->GetLogWriter() : nullptr) {
      pLog->writeError("%s: ERROR!!! Unsupported pixel format: %s.\n", kWhere,
                       CImageLayout2D::GetPixelFormatAsString(format).c_str());
    }
    return pInput;
  }
  if (!pDriver) {
    throw EImageProcessing(std::string(kWhere) + ": no driver to install the output buffer");
  }
  // Measured before InstallBuffer, so that a failure here leaves no installed buffer to give back.
  CheckLines(*pInput, "input");
  m_pResultLayout = &m_outputLayout;
  pDriver->InstallBuffer(pRequest, m_pResultLayout, format, m_parameters->destinationRegion.width,
                         m_parameters->destinationRegion.height, true, 0, 0, 0);
  try {
    m_pResultLayout->SetAttributes(pInput->GetAttributes());
    CheckLines(*m_pResultLayout, "output");
    ResizeImage(*pInput, *m_pResultLayout);
  } catch (...) {
    // The input goes on: the buffer installed for the result is given back.
    m_pResultLayout->UnlockBuffer();
    // Rethrows the current exception to sort it by type: std::bad_alloc becomes EImageProcessing,
    // and any other leaves unchanged. The output buffer has already been unlocked for both.
    try {
      throw;
    } catch (const std::bad_alloc&) {
      throw EImageProcessing(std::string(kWhere) + ": not enough memory to reorder the input");
    }
  }
  // Must follow the resize, which reads the input's memory until its last line.
  pInput->UnlockBuffer();
  return m_pResultLayout;
}

} // namespace qx
