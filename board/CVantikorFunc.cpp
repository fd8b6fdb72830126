// The CameraLink capture node: construction, the transfer pixel format, line-scan heights, the chain-node parts.
#include "board/CVantikorFunc.h"

#include <algorithm>

#include "board/CVantikorModule.h"
#include "camera/CVantikorCLCamera.h"
#include "driver/CGrabberDriver.h"
#include "driver/CProcHead.h"
#include "driver/DeviceBase.h"
#include "filters/sensor/BayerGroups.h"

namespace qx {

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

constexpr int kFormatRGB = 4;

// The formats a CameraLink transfer can deliver, in the order "PixelFormat" offers them.
constexpr BufferPixelFormat kTransferFormats[] = {
    ibpfMono8,         ibpfMono10,          ibpfMono12,          ibpfMono14,
    ibpfMono16,        ibpfRGB888Packed,    ibpfRGBx888Packed,   ibpfRGB101010Packed,
    ibpfRGB121212Packed, ibpfNonStandardMono12Packed_V1,
};

} // namespace

CVantikorFunc::CVantikorFunc(CDriver* pDriver, CVantikorModule* pModule) : CVantikorFuncBase(pDriver, pModule) {
  FillPinTables();
  CreateBase(m_pDriver->GetSettingTemplate().GetHandle(), "Camera");
  CreateInfo(m_pDriver->GetInfoList().GetHandle(), "Camera");
  const std::unique_ptr<CCompBoolScope> selectorScope =
      CreateCameraDescriptions(std::make_unique<CVantikorCLCamera>(GetLogWriter(), m_pCameraContainer.get()));
  CreateConnector(m_pDriver->GetSettingTemplate().GetHandle(), "Connector");
  ApplyRequestLimit();
}

CVantikorFunc::~CVantikorFunc() {
  // The acquisition thread calls this node's WaitForMultipleRequests: it stops before the node goes.
  StopImageGenerator();
}

void CVantikorFunc::Close() {
  StopImageGenerator();
  CVantikorFuncBase::Close();
}

void CVantikorFunc::CreateBase(int hParent, const std::string& name) {
  CVantikorFuncBase::CreateBase(hParent, name);
  for (const BufferPixelFormat format : kTransferFormats) AddSupportedPixelFormat(format);
}

void CVantikorFunc::CreateInfo(int hParent, const std::string& name) {
  try {
    CVantikorFuncBase::CreateInfo(hParent, name);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! An exception occurred: %s(%d)\n", "qx::CVantikorFunc::CreateInfo",
                          e.GetMessage().c_str(), e.GetCode());
    }
    throw;
  }
}

CVantikorFuncBase::CVantikorData* CVantikorFunc::GetChannelData(int channel) { return &m_channels[channel == 1 ? 1 : 0]; }

// ---------------------------------------------------------------------------------------------------------------
// Preparing a request

int CVantikorFunc::ChooseTransferFormat(CProcHead* pRequest, const CCLData& data, int settingFormat) const {
  if (settingFormat != ibpfAuto) return settingFormat;
  std::vector<int> scratch;
  pRequest->IntersectFormats(m_supportedFormats, scratch);
  const std::vector<int>& candidates = pRequest->GetCandidateFormats();
  const int b = data.bitsPerPixel;
  const bool rgb = data.format == kFormatRGB;
  const int destination = pRequest->m_destinationFormat;
  // Without a candidate the choice falls back to the camera's own depth, as without a destination format.
  if (destination != ibpfAuto && destination != ibpfRaw && !candidates.empty()) {
    const int c = candidates.front();
    if (rgb) {
      if (b == 30) return ibpfRGB101010Packed;
      if (b == 36) return ibpfRGB121212Packed;
      return c == ibpfRGBx888Packed ? ibpfRGBx888Packed : ibpfRGB888Packed;
    }
    switch (b) {
    case 10: return c == ibpfMono8 ? ibpfMono8 : ibpfMono10;
    case 12:
      return c == ibpfNonStandardMono12Packed_V1 || c == ibpfMono8 || c == ibpfMono10 ? c : static_cast<int>(ibpfMono12);
    case 14: return c == ibpfMono8 || c == ibpfMono10 || c == ibpfMono12 ? c : static_cast<int>(ibpfMono14);
    case 16:
      return c == ibpfMono8 || c == ibpfMono10 || c == ibpfMono12 || c == ibpfMono14 ? c : static_cast<int>(ibpfMono16);
    default: return ibpfMono8;
    }
  }
  if (rgb) return b == 30 ? ibpfRGB101010Packed : b == 36 ? ibpfRGB121212Packed : ibpfRGB888Packed;
  switch (b) {
  case 10: return ibpfMono10;
  case 12: return ibpfMono12;
  case 14: return ibpfMono14;
  case 16: return ibpfMono16;
  default: return ibpfMono8;
  }
}

int CVantikorFunc::Prepare(CProcHead* pRequest) {
  const int prepared = CVantikorFuncBase::Prepare(pRequest);
  if (prepared != 0) return prepared;
  try {
    CCLData& data = *static_cast<CCLData*>(GetRequestData(pRequest->GetRequestNr()));
    const CCompHandle settingEntry = pRequest->GetSetting();
    const int format =
        ChooseTransferFormat(pRequest, data, Entry(settingEntry.ChildAt(slCamera), cfPixelFormat).ReadInt());
    data.pixelFormat = format;
    // The description names the colours of the camera's first pixels; the image starts at the capture's offset
    // (a line-scan capture at line 0), so an odd offset changes the colours of its first pixels.
    if (data.bayerParity >= 0 && data.bayerParity <= 3) {
      data.bayerParity = BayerClass(data.bayerParity, data.offsetX, data.scanMode != 0 ? 0 : data.offsetY);
    }
    HandOverToRequest(pRequest, data, Entry(settingEntry.ChildAt(slConnector), ceCameraOutputUsed).ReadInt());
    data.expandLineValid = Exists(m_hExpandLineValid) ? m_hExpandLineValid.ReadInt() : 0;
    data.lineScanStartCondition = Exists(m_hLineScanStartCondition) ? m_hLineScanStartCondition.ReadInt() : 0;
    return 0;
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFunc::Prepare", e);
    return -2122;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// A completed read

int CVantikorFunc::WaitForMultipleRequests(CProcHead*& pRequest) {
  const int result = CVantikorFuncBase::WaitForMultipleRequests(pRequest);
  if (result != 0 || pRequest == nullptr || pRequest->m_pCurrentLayout == nullptr) return result;
  const CVantikorData& data = *GetRequestData(pRequest->GetRequestNr());
  const TriggerSignalConfig& frameStart = data.triggers[tgFrameStart];
  const TriggerSignalConfig& frameStop = data.triggers[tgFrameStop];
  const TriggerSignalConfig& acquisitionStart = data.triggers[tgAcquisitionStart];
  const bool endedByTrigger =
      (frameStart.mode == kTriggerModeOn &&
       (frameStart.overlap == kTriggerOverlapPreviousFrame || frameStop.mode == kTriggerModeOn)) ||
      (acquisitionStart.mode == kTriggerModeOn && frameStop.mode == kTriggerModeOn);
  CImageLayout2D& layout = *pRequest->m_pCurrentLayout;
  const int pitch = layout.GetLinePitch(0);
  if (endedByTrigger && pitch > 0) {
    // Whole transfer lines only: the rest of a line the stop cut short was never transferred and holds whatever
    // the memory held before. The layout's lines are camera lines (two per transfer line for "1Y2" and "2YE").
    const int perTransfer = CameraLinesPerTransferLine(data);
    const int64_t transferLines =
        std::min<int64_t>(static_cast<uint32_t>(data.resultValues[3]) / (int64_t(pitch) * perTransfer), data.transferHeight);
    const int64_t lines = transferLines * perTransfer;
    try {
      layout.Allocate(layout.GetPixelFormat(), layout.GetWidth(), static_cast<int>(lines));
    } catch (const Eqx& e) {
      LogException("qx::CVantikorFunc::WaitForMultipleRequests", e);
    }
  }
  return result;
}

} // namespace qx
