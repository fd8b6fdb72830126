// The format-conversion step: the destination-format property, the negotiation in Prepare, the timed run and
// the layout-only pass.
#include "processing/CImageFormatConvertFunc.h"

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CMemMGR.h"
#include "driver/CProcHead.h"
#include "driver/DeviceBase.h"

namespace qx {

namespace {

// The destination formats in the order they are offered: value, then the buffer format's published name.
struct TDestination {
  int value;
  BufferPixelFormat format;
};
// A row's place decides where it is offered, its value what a setting stores, so the values need
// not ascend. Prepare turns the value back into a format through ToBufferFormat, not through this
// table, so the two must agree.
constexpr TDestination kDestinations[] = {
    {0, ibpfAuto},
    {1, ibpfRaw},
    {2, ibpfMono8},
    {6, ibpfMono10},
    {7, ibpfMono12},
    {19, ibpfMono12Packed_V2},
    {8, ibpfMono14},
    {9, ibpfMono16},
    {22, ibpfBGR888Packed},
    {23, ibpfBGR101010Packed_V2},
    {10, ibpfRGB888Packed},
    {14, ibpfRGB101010Packed},
    {15, ibpfRGB121212Packed},
    {16, ibpfRGB141414Packed},
    {17, ibpfRGB161616Packed},
    {3, ibpfRGBx888Packed},
    {5, ibpfRGBx888Planar},
    {4, ibpfYUV422Packed},
    {18, ibpfYUV422_UYVYPacked},
    {20, ibpfYUV422_10Packed},
    {21, ibpfYUV422_UYVY_10Packed},
    {24, ibpfYUV444_UYVPacked},
    {25, ibpfYUV444_UYV_10Packed},
    {26, ibpfYUV444Packed},
    {27, ibpfYUV444_10Packed},
    {13, ibpfYUV422Planar},
};

// The unchecked cast relies on CreateData, which makes a CData for this step; a change of the data
// class has to be made in both places.
CFltFormatConvert& FilterOf(CFuncObj& step, const CProcHead* pRequest) {
  return static_cast<CImageFormatConvertFunc::CData*>(step.GetData(pRequest->GetRequestNr()))->filter;
}

} // namespace

CImageFormatConvertFunc::CImageFormatConvertFunc(CDriver* pDriver) : CImageProcFunc(pDriver) {
  // Created at kListPosition because Prepare finds the property by that position, not by its name.
  const CCompHandle property = TemplateImageDestination().CreateProperty("PixelFormat", vtInt, 0x7, 1, "", kListPosition);
  for (const TDestination& d : kDestinations) {
    property.AddDictEntry(CImageLayout2D::GetPixelFormatAsString_Stripped(d.format), d.value);
  }
  // 0 is the table's "Auto", so a setting starts with the conversion switched off.
  property.WriteInt(0);
  property.SetDocString("Defines the pixel format of the buffer as it will be delivered to the user application. This "
                        "can differ from the format the capturing device uses to transfer the image data into the "
                        "host systems memory if needed.");
  if (const DeviceBase* pDevice = pDriver->GetDevice()) {
    for (const DeviceBase::TCustomPixelFormat& custom : pDevice->GetCustomPixelFormats()) {
      property.AddDictEntry(custom.name, custom.value);
    }
  }
}

int CImageFormatConvertFunc::Prepare(CProcHead* pRequest) {
  CFltFormatConvert& filter = FilterOf(*this, pRequest);
  const int value = CDriver::ListEntry(pRequest->GetSettingImageDestination(), kListPosition).ReadInt();
  const BufferPixelFormat destination = ToBufferFormat(value);
  pRequest->m_destinationFormat = destination;
  // The steps in front settle their formats from this list ("Auto" and "Raw" offer the list for Raw).
  const bool convert = destination != ibpfAuto && destination != ibpfRaw;
  // Has to be set before the predecessor prepares, because PrepareFilter in the steps in front
  // narrows this very list to what their filters support.
  pRequest->GetCandidateFormats() = filter.GetPreferredOutputFormats(convert ? destination : ibpfRaw);
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  if (convert) {
    filter.SetTargetFormat(destination);
    // Valid only now that the steps in front are prepared and have settled what they deliver. If
    // that is Mono8 and the destination is Mono8, the converter stays off; with RGB888Packed as
    // destination it is switched on.
    const int input = pRequest->m_processingFormat;
    filter.SetInputFormat(input);
    filter.SetEnabled(input != destination);
  } else {
    filter.SetEnabled(false);
  }
  // Asked last, since the answer concerns the next execution and so may depend on the formats and
  // the switch set above. It is added to the needs the steps in front have already counted.
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  return 0;
}

int CImageFormatConvertFunc::Execute(CProcHead* pRequest) {
  // Timer 2 covers this step's filter alone, while timer 1 has been running since the first
  // processing step. Both are read before the successor runs, so the tail's time is in neither
  // value. They are stored even if the filter failed, because RunFilter reports no failure to its
  // caller.
  pRequest->GetTimer(2).Restart();
  RunFilter(pRequest);
  pRequest->m_formatConvertTime_s = pRequest->GetTimer(2).Elapsed();
  pRequest->m_imageProcTime_s = pRequest->GetTimer(1).Elapsed();
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

int CImageFormatConvertFunc::InstallBuffer(CProcHead* pRequest) {
  CFltFormatConvert& filter = FilterOf(*this, pRequest);
  if (filter.IsEnabled()) {
    // A missing layout is passed on as 0 x 0; InstallLayout then logs it and installs nothing. The
    // base's pass follows in either case.
    const CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
    InstallLayout(pRequest, filter.GetTargetFormat(), pLayout ? pLayout->GetWidth() : 0,
                  pLayout ? pLayout->GetHeight() : 0);
  }
  return CFuncObj::InstallBuffer(pRequest);
}

} // namespace qx
