// The defective-pixels step: its published list, the reset command and the reload of the stored list.
#include "processing/CDefectivePixelsFunc.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "filters/sensor/CalibrationRecord.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

// Replaces defective sensor pixels using one defect list that all requests share. "Mode" steers
// the step: Prepare turns it into the settings of one request's filter, Execute runs that filter
// and publishes the list's size, and PropertyChanged carries out a reset at once, without an
// image. A calibration is an order for a single request: Prepare replaces it with "Off" and notes
// it in the request's data, from where Unprepare can write it back. OnDriverReady fills the list
// from the device's stored record.
CDefectivePixelsFunc::CDefectivePixelsFunc(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageProcessing().CreateList("DefectivePixelsFilter", 0, 0x3, kListPosition);
  list.SetDocString("Features of this filter will allow to compensate defective pixels on the image sensor. Supported "
                    "pixel input formats: Mono8, Mono10, Mono12, Mono14 and Mono16(Bayer and Mono)")
      .SetRepresentation(1);
  const CCompHandle mode = list.CreateProperty("Mode", vtInt, 0x7, 1, "", 0);
  mode.AddDictEntry("Off", 0)
      .AddDictEntry("Replace 3x1 average", 1)
      .AddDictEntry("Replace 3x3 median", 2)
      .AddDictEntry("Reset Calibration Data", 3)
      .AddDictEntry("Calibrate leaky pixel", 4)
      .AddDictEntry("Calibrate cold pixel", 5)
      .WriteInt(0)
      .SetDocString("Controls the operation mode this filter is currently operating in")
      .SetRepresentation(1);
  // The range 0 to 255 lets Prepare narrow the value to uint8_t without loss.
  list.CreateProperty("LeakyPixelDeviation_ADCLimit", vtInt, 0x7, 1, "", 1)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(255, ValueIndexMax)
      .WriteInt(50)
      .SetRepresentation(1);
  list.CreateProperty("ColdPixelDeviation_pc", vtInt, 0x7, 1, "%d %%", 2)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(100, ValueIndexMax)
      .WriteInt(15)
      .SetRepresentation(1);
  m_hFound = list.CreateProperty("DefectivePixelsFound", vtInt, 0x5, 1, "%d", 3);
  m_hFound.WriteInt(0, ValueIndexMin)
      .WriteInt(0x7FFFFFFF, ValueIndexMax)
      .WriteInt(0)
      .SetDocString("The amount of defective pixels that have been detected during the last calibration run(this "
                    "filter supports the detection of up to 1000 pixels)")
      .SetRepresentation(1);
  AttachChangeHandler(mode, "DefectivePixelsPropHandler",
                      ImageProcHandlerStub<CDefectivePixelsFunc, &CDefectivePixelsFunc::PropertyChanged>);
}

// Works in two phases around the predecessor's Prepare: the accepted formats and the buffer need
// are registered before it, while the target format is taken from the request after it.
int CDefectivePixelsFunc::Prepare(CProcHead* pRequest) {
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  // Cleared before any early return, so that Unprepare cannot write back a calibration from an
  // earlier use of this request's data.
  pData->calibrationTaken = dpmOff;
  CFltDefectivePixel& filter = pData->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  const CCompHandle mode = CDriver::ListEntry(list, 0);
  const int m = mode.ReadInt();
  // Only an active filter narrows the request's formats; switched off, the step accepts whatever
  // the others agree on.
  if (m != dpmOff) {
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
  }
  filter.SetEnabled(m != dpmOff);
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      // Returns before "Mode" is touched, so a calibration order stays in place for a later
      // request.
      return result;
    }
  }
  if (m == dpmOff) {
    return 0;
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  // Uses the value read at the top; writing "Off" to the setting below does not change what this
  // request does.
  filter.SetMode(m);
  filter.SetEnabled(true);
  filter.SetLeakyLimit(uint8_t(CDriver::ListEntry(list, 1).ReadInt()));
  filter.SetColdDeviation(CDriver::ListEntry(list, 2).ReadInt() & 0xFF);
  if ((m == dpmCalibrateLeaky || m == dpmCalibrateCold) && pRequest != m_pDriver->GetLayoutRequest()) {
    // A calibration takes the one request prepared with it (the layout request never captures); a refused write
    // leaves "Mode" as it is, the request goes on.
    if (WriteIntLogged(mode, dpmOff, "qx::CDefectivePixelsFunc::Prepare")) {
      // Noted only when the write succeeded. Otherwise "Mode" still holds the calibration and
      // Unprepare has nothing to restore.
      pData->calibrationTaken = m;
    }
  }
  return 0;
}

void CDefectivePixelsFunc::Unprepare(CProcHead* pRequest) {
  CImageProcFunc::Unprepare(pRequest);
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  if (!pData || pData->calibrationTaken == dpmOff) {
    return;
  }
  // The calibration did not happen: the next request calibrates.
  WriteIntLogged(CDriver::ListEntry(ImageProcessingEntry(pRequest, kListPosition), 0), pData->calibrationTaken,
                 "qx::CDefectivePixelsFunc::Unprepare");
  // A second Unprepare then does not order the calibration again.
  pData->calibrationTaken = dpmOff;
}

void CDefectivePixelsFunc::PublishFound(const CCompHandle& list) {
  static const char* const kWhere = "qx::CDefectivePixelsFunc::PublishFound";
  // Read once, so the template and the setting get the same number even if the list changes in
  // between.
  const int found = int(m_list.Size());
  WriteIntLogged(m_hFound, found, kWhere);
  if (!list.IsValid()) {
    return;
  }
  // The setting's own copy too: a stored setting loaded into it no longer follows the template.
  try {
    WriteIntLogged(CDriver::ListEntry(list, 3), found, kWhere);
  } catch (const Eqx& e) {
    LogHandlerFailure(kWhere, e);
  }
}

int CDefectivePixelsFunc::Execute(CProcHead* pRequest) {
  RunFilter(pRequest);
  // Follows the filter run, because a calibration may just have changed the list.
  PublishFound(ImageProcessingEntry(pRequest, kListPosition));
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

void CDefectivePixelsFunc::OnDriverReady() {
  // A temporary filter that serves only to decode the record; the entries land in the shared list
  // and outlive it.
  CFltDefectivePixel loader(&m_list);
  CDeviceSpecificDataReader reader(m_pDriver);
  const TRecordPayload payload = reader.Read(dseDefectivePixels);
  // With any other status the list stays as it is, and its size is published all the same.
  if (payload.status == TRecordStatus::Payload) {
    loader.LoadDefectList(payload.pData, payload.size);
  }
  PublishFound(CCompHandle(CCompHandle::kInvalid));
}

int CDefectivePixelsFunc::PropertyChanged(int hMode) {
  const CCompHandle mode(hMode);
  // The other modes need no action here; Prepare reads them with the next request.
  if (mode.ReadInt() != dpmResetCalibrationData) {
    return hMode;
  }
  m_list.Clear();
  // Should this write call the handler again, that call reads "Off" and returns at the check
  // above.
  WriteIntLogged(mode, dpmOff, "qx::CDefectivePixelsFunc::PropertyChanged");
  PublishFound(mode.ParentList());
  return hMode;
}

} // namespace qx
