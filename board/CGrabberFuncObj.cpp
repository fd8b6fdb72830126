// The frame grabber's capture-node layer: camera and connector lists, their handlers, the acquisition thread.
#include "board/CGrabberFuncObj.h"

#include <algorithm>

#include "board/NodeHandlerStub.h"
#include "driver/CGrabberDriver.h"
#include "driver/CProcHead.h"
#include "driver/DeviceBase.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kTimeCritical = 6;
constexpr int kDeviceControlAbort = 4;
// Entries of a camera description list that a setting refresh reads.
constexpr int kDescriptionInterlace = 9;
constexpr int kDescriptionGeometry = 5;
constexpr int kDescriptionVideoOutput = 1;

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

} // namespace

// The driver must already have its device and its "Callbacks" list, because both are used here.
// Only the container is created; the lists of a setting follow through CreateBase and
// CreateConnector, the thread through StartImageGenerator.
CGrabberFuncObj::CGrabberFuncObj(CDriver* pDriver) : CDeviceFuncObj(pDriver) {
  m_pCameraContainer = std::make_unique<CCameraContainer>(
      pDriver->GetLogWriter(), pDriver->GetDevice()->GetCameraFilesDirectory() + "/", pDriver->GetCallbacks().GetHandle());
}

CGrabberFuncObj::~CGrabberFuncObj() { StopImageGenerator(); }

void CGrabberFuncObj::LogException(const char* where, const Eqx& e) const {
  if (LogMsgWriter* pWriter = GetLogWriter()) {
    pWriter->writeError("%s: Exception %s(%d)\n", where, e.GetMessage().c_str(), e.GetCode());
  }
}

CCompHandle CGrabberFuncObj::CreateHandlerMethod(const std::string& name, MethodFunction function) {
  const ValueRecord instance = NodeInstanceRecord();
  return m_pDriver->GetCallbacks().CreateMethod(name, function, &instance, 1, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Lists of a setting

void CGrabberFuncObj::CreateBase(int hParent, const std::string& name) {
  const CCompHandle parent(hParent);
  CCompHandle list(-1);
  try {
    list = parent.CreateList(name, 0, 3, slCamera);
    list.SetDocString("This list contains features to control the device");
    m_hCameraFeatureList = list;
    list.CreateProperty("Type", vtInt, 7, 1, "", cfType).WriteInt(0);
    list.CreateProperty("AoiMode", vtInt, 7, 1, "", cfAoiMode).AddDictEntry("Full", 0).AddDictEntry("User", 1).WriteInt(0);
    // The library restricts a property with flag 0x100 to its translation table; the AOI values have none, so
    // they keep the plain flags of the template.
    const CCompHandle aoi = list.CreateListCopy(m_pDriver->GetAoiTemplate(), "Aoi", cfAoi);
    Entry(aoi, 0).WriteInt(0);
    Entry(aoi, 1).WriteInt(0);
    // Limits go in before the value, so the default 100 is written into a known range. The maxima
    // 4096 and 100000 hold until UpdateSetting replaces them with the size from the camera
    // description.
    Entry(aoi, 2).WriteInt(0, ValueIndexMin).WriteInt(4096, ValueIndexMax).WriteInt(100);
    Entry(aoi, 3).WriteInt(0, ValueIndexMin).WriteInt(100000, ValueIndexMax).WriteInt(100);
    CreatePixelFormatProperty(list, cfPixelFormat);
    CreateImageRequestTimeoutProperty(list, cfImageRequestTimeout);
    list.CreateProperty("InterlacedMode", vtInt, 7, 1, "", cfInterlacedMode)
        .AddDictEntry("On", 0)
        .AddDictEntry("Off", 1)
        .WriteInt(0)
        .SetRepresentation(1);
    list.CreateProperty("AcquisitionField", vtInt, 7, 1, "", cfAcquisitionField)
        .AddDictEntry("Auto", 0)
        .AddDictEntry("Odd", 1)
        .AddDictEntry("Even", 2)
        .AddDictEntry("Any", 3)
        .WriteInt(0)
        .SetRepresentation(1);
    list.CreateProperty("ScanRateMode", vtInt, 7, 1, "", cfScanRateMode)
        .AddDictEntry("Auto", 0)
        .AddDictEntry("User", 1)
        .WriteInt(0)
        .SetRepresentation(1);
    // Limits and step come before the default, and 14750 fits them: it is 10 plus 1474 steps of
    // 10.
    list.CreateProperty("ScanRate_kHz", vtInt, 7, 1, "", cfScanRate)
        .WriteInt(10, ValueIndexMin)
        .WriteInt(2147483647, ValueIndexMax)
        .WriteInt(10, ValueIndexStep)
        .WriteInt(14750)
        .SetRepresentation(1);

    // The handlers are attached after the initial values are written, so those writes do not run
    // them on a half-built list.
    Entry(list, cfType).AttachChangeHandler(CreateHandlerMethod(
        "GrabberCameraTypeChangedStub@ii", NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::CameraTypeChanged>));
    // This method and the next are attached to nothing here. They are kept in members and handed
    // out by GetCameraPropertyHandler and GetConnectorHandler.
    m_hCameraPropertyHandler = CreateHandlerMethod(
        "GrabberCameraPropChangedStub@ii", NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::CameraPropChanged>);
    m_hConnectorHandler = CreateHandlerMethod(
        "ConnectorFeatureChangedStub@ii", NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::ConnectorFeatureChanged>);
    Entry(list, cfAoiMode).AttachChangeHandler(CreateHandlerMethod(
        "GrabberCameraAOIChangedStub@ii", NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::CameraAOIChanged>));
    Entry(list, cfScanRateMode).AttachChangeHandler(CreateHandlerMethod(
        "GrabberScanModeChangedStub@ii", NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::ScanModeChanged>));
    Entry(list, cfInterlacedMode).AttachChangeHandler(CreateHandlerMethod(
        "GrabberInterlacedModeChangedStub@ii",
        NodeHandlerStub<CGrabberFuncObj, &CGrabberFuncObj::InterlacedModeChanged>));
  } catch (const Eqx&) {
    // If CreateList itself raised, list is still -1 and there is nothing to delete. The member is
    // reset so that GetCameraFeatureList does not hand out a deleted list.
    if (Exists(list)) list.DeleteList();
    m_hCameraFeatureList = CCompHandle(-1);
    throw;
  }
}

// Unlike CreateBase, this does not pass the exception on: the caller sees no failure, and a handle
// whose creation failed keeps its former value.
void CGrabberFuncObj::CreateConnector(int hParent, const std::string& name) {
  try {
    m_hConnectorList = CCompHandle(hParent).CreateList(name, 0, 3, slConnector);
    // 263 is 0x107, the flags 7 of the camera features plus 0x100, which ties the property to its
    // translation table.
    m_hCameraOutput = m_hConnectorList.CreateProperty("CameraOutputUsed", vtInt, 263, 1, "", ceCameraOutputUsed);
    m_hCameraOutput.SetDocString("The camera output used to transmit the image to the capture device");
  } catch (const Eqx& e) {
    LogException("qx::CGrabberFuncObj::CreateConnector", e);
  }
}

// UpdateSetting and ConnectorFeatureChanged both call this with a connector list, so an override
// takes effect after a changed camera description as well as after a changed connector entry.
void CGrabberFuncObj::SetVisibleConnectorProperties(int) {}

CCompHandle CGrabberFuncObj::FindSelectedDescription(const CCompHandle& cameraList) const {
  return m_pCameraContainer ? m_pCameraContainer->FindDescription(Entry(cameraList, cfType).GetHandle())
                            : CCompHandle(-1);
}

int CGrabberFuncObj::ConnectorOutputSelector(const CCompHandle& connector) const {
  const int output = Entry(connector, ceCameraOutputUsed).ReadInt();
  if (output != 0) return output;
  // The way to the camera leads up from the connector list to the setting, down to its camera
  // feature list, and from "Type" there to the description.
  const CCompHandle description = FindSelectedDescription(Entry(connector.ParentList(), slCamera));
  return Exists(description) ? Entry(description, kDescriptionVideoOutput).ReadInt() : 0;
}

// For two names and channel 5, last is 1, the index is clamped from 5 to 1, names[1] is shown and
// the maximum becomes 1. An empty vector would make last -1, an upper bound below the lower one,
// which std::clamp does not allow.
void CGrabberFuncObj::ShowConnectorPin(const CCompHandle& connector, const std::vector<std::string>& names) {
  const CCompHandle channel = Entry(connector, ceVideoChannel);
  const int last = static_cast<int>(names.size()) - 1;
  const int index = std::clamp(channel.ReadInt(), 0, last);
  Entry(connector, cePinDescription).WriteString(names[static_cast<size_t>(index)]);
  channel.WriteInt(last, ValueIndexMax);
}

// ---------------------------------------------------------------------------------------------------------------
// Change handlers

int CGrabberFuncObj::ScanModeChanged(int hComponent) {
  const CCompHandle mode = CCompHandle(hComponent).ChildAt(cfScanRateMode);
  CCompHandle(hComponent).ChildAt(cfScanRate).SetFlags(mode.ReadInt() == 0, cfInvisible);
  return 0;
}

int CGrabberFuncObj::InterlacedModeChanged(int hComponent) {
  const CCompHandle mode = CCompHandle(hComponent).ChildAt(cfInterlacedMode);
  // UpdateSetting repeats this rule for descriptions with a non-zero interlace entry, so a change
  // here has to be made there too.
  CCompHandle(hComponent).ChildAt(cfAcquisitionField).SetFlags(mode.ReadInt() == 0, cfInvisible);
  return 0;
}

int CGrabberFuncObj::CameraAOIChanged(int hComponent) {
  const int mode = CCompHandle(hComponent).ChildAt(cfAoiMode).ReadInt();
  // Mode 0 ("Full") hides the AOI list and 1 ("User") shows it; another value leaves the
  // visibility as it is.
  if (mode == 0 || mode == 1) CCompHandle(hComponent).ChildAt(cfAoi).SetFlags(mode == 0, cfInvisible);
  return 0;
}

int CGrabberFuncObj::CameraPropChanged(int hComponent) {
  if (!m_pCameraContainer) return 0;
  // The handler of "CamDef" is told the description list or a component somewhere below it: the description is
  // the first list upwards whose name the selector lists.
  CCompHandle description(hComponent);
  int value = -1;
  // At most four components are tried, the changed one and three levels above it. The value stays
  // negative until a listed description is found, so a change outside the descriptions ends at the
  // return below.
  for (int depth = 0; depth < 4 && Exists(description); ++depth) {
    if (description.GetType() == ctList && (value = m_pCameraContainer->FindDescriptionValue(description.GetHandle())) >= 0)
      break;
    description = description.ParentList();
  }
  if (value < 0) return 0;
  // The description is brought up to date first, because UpdateSetting reads its entries for each
  // setting that selects it.
  m_pCameraContainer->UpdateProps(description.GetHandle());
  const CCompHandle settings = m_pDriver->GetSettingContainer();
  for (CCompHandle setting = settings.FirstChild(); Exists(setting); setting = setting.NextSibling()) {
    const CCompHandle type = Entry(Entry(setting, slCamera), cfType);
    if (Exists(type) && type.ReadInt() == value) UpdateSetting(description.GetHandle(), setting.GetHandle());
  }
  return 0;
}

// Restores the defaults of the first list inside the newly selected description. An empty text,
// "0", an unknown name or a description without a list is no error and returns 0.
int CGrabberFuncObj::CameraTypeChanged(int hComponent) {
  // The lock covers lookup and restore together, so two settings that change their camera at the
  // same time take turns.
  CCriticalSectionLock lock(m_cameraTypeLock);
  try {
    const std::string text = CCompHandle(hComponent).ReadAsString();
    if (text.empty() || text == "0") return 0;
    auto* pGrabber = dynamic_cast<CGrabberDriver*>(m_pDriver);
    if (pGrabber == nullptr) return 0;
    const CCompHandle description = CCompHandle::FindComponent(pGrabber->GetCameraDescriptions(), text);
    if (!Exists(description)) return 0;
    CCompHandle firstList(-1);
    for (CCompHandle c = description.FirstChild(); Exists(c); c = c.NextSibling()) {
      if (c.GetType() == ctList) {
        firstList = c;
        break;
      }
    }
    if (!Exists(firstList)) return 0;
    // Both scope objects live until the block is left, so they span the restore and also end when
    // it raises.
    CCompBoolScope descriptionScope(description, true);
    CCompBoolScope listScope(firstList, true);
    const int result = PropLibRestoreDefault(firstList.GetHandle(), 1);
    if (result != 0) RaiseComponentError(firstList, result, "qx::CGrabberFuncObj::CameraTypeChanged");
    return 0;
  } catch (const Eqx& e) {
    LogException("qx::CGrabberFuncObj::CameraTypeChanged", e);
    return e.GetCode();
  }
}

int CGrabberFuncObj::ConnectorFeatureChanged(int hComponent) {
  try {
    SetVisibleConnectorProperties(CCompHandle(hComponent).ParentList().GetHandle());
    return 0;
  } catch (const Eqx& e) {
    LogException("qx::CGrabberFuncObj::ConnectorFeatureChanged", e);
    return e.GetCode();
  }
}

// Errors end here, so in CameraPropChanged one setting that fails does not keep the following ones
// from being refreshed.
void CGrabberFuncObj::UpdateSetting(int hDescriptionEntry, int hSetting) {
  try {
    const CCompHandle description(hDescriptionEntry);
    if (description.GetIntParam(QXP_SEL_BASE) == -1) return;
    const CCompHandle setting(hSetting);
    SetVisibleConnectorProperties(Entry(setting, slConnector).GetHandle());
    const CCompHandle camera = Entry(setting, slCamera);
    const CCompHandle interlaced = Entry(camera, cfInterlacedMode);
    const CCompHandle field = Entry(camera, cfAcquisitionField);
    // With a non-zero entry the mode is shown and the field follows it. With zero both are hidden,
    // whatever mode is stored.
    if (Entry(description, kDescriptionInterlace).ReadInt() != 0) {
      interlaced.SetFlags(false, cfInvisible);
      field.SetFlags(interlaced.ReadInt() == 0, cfInvisible);
    } else {
      interlaced.SetFlags(true, cfInvisible);
      field.SetFlags(true, cfInvisible);
    }
    m_pDriver->TriggerSettingRefresh();
    const CCompHandle geometry = Entry(description, kDescriptionGeometry);
    const int width = Entry(geometry, 2).ReadInt();
    const int height = Entry(geometry, 3).ReadInt();
    const CCompHandle aoi = Entry(camera, cfAoi);
    // Entries 0 and 2 share the width as maximum, entries 1 and 3 the height: a 640 x 480 camera
    // gives 640, 480, 640, 480 for entries 0 to 3. The current values are not written here.
    Entry(aoi, 0).WriteInt(width, ValueIndexMax);
    Entry(aoi, 2).WriteInt(width, ValueIndexMax);
    Entry(aoi, 1).WriteInt(height, ValueIndexMax);
    Entry(aoi, 3).WriteInt(height, ValueIndexMax);
  } catch (const Eqx& e) {
    LogException("qx::CGrabberFuncObj::UpdateSetting", e);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Chain-node operations

int CGrabberFuncObj::GetCameraFormat(int hSetting) {
  const CCompHandle setting(hSetting);
  return m_pCameraContainer ? m_pCameraContainer->GetCameraFormat(Entry(Entry(setting, slCamera), cfType).GetHandle(),
                                                                  Entry(setting, slConnector).FirstChild().GetHandle())
                            : 0;
}

int CGrabberFuncObj::DeviceControl(int code, ValSlot*, int) {
  // AbortAcquisition is virtual, so code 4 reaches a derived node's override. Other codes are
  // accepted and ignored.
  if (code == kDeviceControlAbort) AbortAcquisition();
  return 0;
}

int CGrabberFuncObj::AbortAcquisition() { return 0; }

int CGrabberFuncObj::ExecuteNoAcquisition(CProcHead* pRequest) {
  const int result = PrepareRequestBuffer(pRequest);
  if (result != 0) {
    // On failure the request gives up its buffer before it is reported as done. The pointer is
    // copied first, because the request's own one is cleared before the unlock.
    if (CImageLayout2D* pLayout = pRequest->m_pCurrentLayout) {
      pRequest->m_pCurrentLayout = nullptr;
      pLayout->UnlockBuffer();
    }
    // The failure travels with the request, so the 0 returned below does not mean that the buffer
    // was prepared.
    m_pDriver->PostRequestDone(result, pRequest, true);
    return 0;
  }
  if (pRequest->GetResult() != 0) pRequest->SetResult(0);
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

void CGrabberFuncObj::Close() {
  // The container doubles as the mark of an open node: a second Close returns here.
  if (!m_pCameraContainer) return;
  AbortAcquisition();
  StopImageGenerator();
  // StopImageGenerator has waited for the thread to end, so the container is deleted only when the
  // thread can no longer use it.
  m_pCameraContainer.reset();
}

void CGrabberFuncObj::InitExternalListAccess() {
  try {
    if (auto* pGrabber = dynamic_cast<CGrabberDriver*>(m_pDriver)) {
      const CCompHandle descriptions = pGrabber->GetCameraDescriptions();
      // Each description is handled as if it had just changed, so the settings that select it take
      // over its size without waiting for a first change.
      for (CCompHandle d = descriptions.FirstChild(); Exists(d); d = d.NextSibling()) CameraPropChanged(d.GetHandle());
    }
    m_hImageDestination = Entry(m_pDriver->GetBaseSetting(), 4);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = GetLogWriter()) {
      pWriter->writeError("%s(%d) failed (exception: %s(%d))\n", "qx::CGrabberFuncObj::InitExternalListAccess",
                          m_pDriver->GetDriverData().GetHandle(), e.GetMessage().c_str(), e.GetCode());
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The acquisition thread

uint32_t CGrabberFuncObj::AcquisitionThreadProc(void* pNode) {
  // The cast relies on StartImageGenerator passing a CGrabberFuncObj pointer, since a void pointer
  // has to be cast back to the type it came from. The virtual call then reaches the derived node's
  // thread body.
  static_cast<CGrabberFuncObj*>(pNode)->ThreadImageGenerator();
  return 0;
}

void CGrabberFuncObj::StartImageGenerator() {
  m_thread.SetPriority(kTimeCritical);
  // A result of 0 means that no thread was started. This is only logged, so a caller that needs to
  // know asks IsAcquisitionThreadRunning.
  if (m_thread.Begin(&CGrabberFuncObj::AcquisitionThreadProc, this, &m_runFlag) == 0) {
    if (LogMsgWriter* pWriter = GetLogWriter()) {
      pWriter->writeError("%s: ERROR!!! The acquisition thread could not be started.\n",
                          "qx::CGrabberFuncObj::StartImageGenerator");
    }
  }
}

void CGrabberFuncObj::StopImageGenerator() {
  // The wait has no limit, so a thread body has to look at IsRunFlagSet regularly, or Close and
  // the destructor would block.
  if (m_thread.IsRunning()) m_thread.End(kInfinite);
}

} // namespace qx
