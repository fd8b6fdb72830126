// The board's capture node: construction, preparation, buffers, the lists of a setting and the node's handlers.
#include "board/CVantikorFuncBase.h"

#include <cfloat>
#include <climits>

#include "board/CVantikor.h"
#include "board/CVantikorModule.h"
#include "board/KernelMessageEntry.h"
#include "board/NodeHandlerStub.h"
#include "board/ProcHeadVANTIKOR.h"
#include "camera/CCamera.h"
#include "driver/CBuffer.h"
#include "driver/CGrabberDriver.h"
#include "driver/CMemMGR.h"
#include "driver/CProcHead.h"
#include "driver/ProcHeadFrameGrabber.h"

namespace qx {

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

// Positions in a trigger control list.
enum TTriggerEntry : int {
  // Position 1 is not used by these lists; CreateDefTriggerSignalList creates the entries and
  // ReadTriggerSignal reads them at the same positions.
  teMode = 0,
  teSource = 2,
  teActivation = 3,
  teOverlap = 4,
  teDelay = 5,
  teDelayLines = 6,
  teDivider = 7,
};
// Indexed by the trigger number, which is also the list's position under "TriggerControls", so the
// order here must follow the tg values.
constexpr const char* kTriggerNames[CVantikorFuncBase::tgCount] = {"FrameStart", "FrameStop", "AcquisitionStart"};
// The trigger source whose activation is always a falling edge (the second controller's output).
constexpr int32_t kControllerOneSource = 0x400;
// "Camera" positions shown with and without the kernel's trigger controls.
constexpr uint32_t kVisibleWithTriggers = 0x11B;
// The two masks differ only in bit 8; a position whose bit is clear gets hidden.
constexpr uint32_t kVisibleWithoutTriggers = 0x1B;
constexpr int kCameraPositions = 21;

} // namespace

// Extends a 32-bit counter into a running total by adding differences. With last = 100, a reading
// of 130 adds 30; a following reading of 20 is taken as a restart and adds 20.
void CVantikorFuncBase::TCounter::Add(uint32_t value) {
  // A counter that went down started over.
  total += value >= last ? value - last : value;
  last = value;
}

// With a driver that is not a CVantikor the cast leaves m_pBoardDriver null, which HasBoardMemory
// treats as a board without memory.
CVantikorFuncBase::CVantikorFuncBase(CDriver* pDriver, CVantikorModule* pModule)
    : CMultiplexerCtrl(), CGrabberFuncObj(pDriver), m_pModule(pModule),
      m_pBoardDriver(dynamic_cast<CVantikor*>(pDriver)) {
  // The results of the three resets are not checked, so construction goes on even if the board
  // refuses one.
  SendControl(vantikor::IoctlReset1);
  SendControl(vantikor::IoctlReset2);
  SendControl(vantikor::IoctlReset3);
}

// When this body runs, the overrides of a derived class are already gone. A derived class whose
// overrides the thread calls must therefore stop it in its own destructor too, as CVantikorFunc
// does.
CVantikorFuncBase::~CVantikorFuncBase() {
  // The thread runs this node's virtual operations: it goes before anything of the node does.
  StopImageGenerator();
}

// Returns 0 when there is no module, the same value OnCameraPowerChanged takes as a refusal from
// the device call.
int CVantikorFuncBase::SendControl(uint32_t code) {
  uint32_t bytes = 0;
  return m_pModule ? m_pModule->deviceIoControl(code, nullptr, 0, nullptr, 0, &bytes) : 0;
}

// The address travels as a 64-bit number whatever the pointer size of the process, so the record's
// layout stays the same.
int CVantikorFuncBase::ReleaseLockedBuffer(const void* address) {
  vantikor::ReleaseBufferRecord record{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), 0};
  uint32_t bytes = 0;
  return m_pModule ? m_pModule->deviceIoControl(vantikor::IoctlReleaseBuffer, &record, sizeof record, nullptr, 0, &bytes)
                   : 0;
}

// The record carries the question in and the answer out: the driver's reply is read from its id
// field.
uint32_t CVantikorFuncBase::QueryCapability(uint32_t feature) {
  vantikor::BoardArgQuery query{vantikor::kQueryCapability, feature};
  uint32_t bytes = 0;
  if (m_pModule) m_pModule->deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
  return query.id;
}

bool CVantikorFuncBase::HasBoardMemory() const { return m_pBoardDriver != nullptr && m_pBoardDriver->HasBoardMemory(); }

// The cast is unchecked, so the CreateData of a derived node must return a type derived from
// CVantikorData, as CCLData is.
CVantikorFuncBase::CVantikorData* CVantikorFuncBase::GetRequestData(int requestNr) {
  return static_cast<CVantikorData*>(GetData(requestNr));
}

// PrepareBuffer and InstallBuffer both pass this size on, so the real and the virtual buffer get
// the same header.
int CVantikorFuncBase::GetRequestHeaderSize(const CVantikorData&) const { return kRequestHeaderSize; }

// The base has no parameter block of its own; a board class has to override this, or the request
// ends with rrError.
int CVantikorFuncBase::WriteRequestParameters(CProcHead*) { return rrError; }

int CVantikorFuncBase::PrepareRequestBuffer(CProcHead* pRequest) {
  return PrepareBuffer(*GetRequestData(pRequest->GetRequestNr()), pRequest);
}

// Counts the controller's maximum rather than the words of the current program, so the block size
// does not change with the trigger settings.
int CVantikorFuncBase::GetParameterCount(const CVantikorData& data) const {
  return data.triggerController.GetMaxWords() + kFixedParameterCount;
}

int CVantikorFuncBase::GetParameterBlockSize(const CVantikorData& data) const {
  return GetParameterCount(data) * static_cast<int>(sizeof(KernelMessageEntry));
}

int CVantikorFuncBase::AbortAcquisition() { return SendControl(vantikor::IoctlAbort); }

// Nothing is sent when a trigger setting changes: Prepare reads the trigger lists afresh for each
// request.
int CVantikorFuncBase::TriggerHandler(int) { return 0; }

// A missing module and a refused call end the same way, with a log entry and kControlFailed; the
// property keeps the value that was written.
int CVantikorFuncBase::OnCameraPowerChanged(int hProperty) {
  const vantikor::CameraPowerRecord record{0, static_cast<uint32_t>(CCompHandle(hProperty).ReadInt())};
  uint32_t bytes = 0;
  if (m_pModule != nullptr &&
      m_pModule->deviceIoControl(vantikor::IoctlCameraPower, &record, sizeof record, nullptr, 0, &bytes) != 0)
    return 0;
  if (LogMsgWriter* pWriter = Log()) {
    pWriter->writeError("%s: ERROR!!! The board did not take the camera power %u.\n",
                        "qx::CVantikorFuncBase::OnCameraPowerChanged", record.state);
  }
  return kControlFailed;
}

// ---------------------------------------------------------------------------------------------------------------
// Preparing a request (the application's thread)

void CVantikorFuncBase::ReadTriggerSignal(TriggerSignalConfig& config, const CCompHandle& triggerControl) const {
  config.mode = Entry(triggerControl, teMode).ReadInt();
  // The setting stores the signal's map key, which is translated into the hardware code here. A
  // key that is not in the map gives pins 0.
  const auto source = m_triggerSignals.find(Entry(triggerControl, teSource).ReadInt());
  config.pins = source != m_triggerSignals.end() ? static_cast<uint32_t>(source->second.hardwareCode) : 0;
  // The test is on the translated hardware code, not on the setting's value; for this source the
  // "TriggerActivation" setting is ignored.
  config.activation = config.pins == kControllerOneSource ? taFallingEdge : Entry(triggerControl, teActivation).ReadInt();
  config.overlap = Entry(triggerControl, teOverlap).ReadInt();
  config.delay = Entry(triggerControl, teDelay).ReadDouble();
  config.divider = Entry(triggerControl, teDivider).ReadInt();
  config.delayLines = Entry(triggerControl, teDelayLines).ReadInt();
}

// Fills the request's record from its setting. An error from the camera container does not stop
// the work: the remaining fields are still filled and the error is returned at the end. An
// exception becomes -2122, and CVantikorFunc::Prepare goes no further on a nonzero result.
int CVantikorFuncBase::Prepare(CProcHead* pRequest) {
  try {
    CVantikorData& data = *GetRequestData(pRequest->GetRequestNr());
    // The request names its setting by the setting's first entry.
    const CCompHandle settingEntry = pRequest->GetSetting();
    const CCompHandle camera = settingEntry.ChildAt(slCamera);
    const CCompHandle connector = settingEntry.ChildAt(slConnector);
    // Values other than 1 select channel 0, so the channel can index a two-element array.
    data.channel = Entry(connector, ceVideoChannel).ReadInt() == 1 ? 1 : 0;
    // The container gets the record before the trigger part below reads scanMode, tapGeometryY and
    // cameraHeight, none of which this method sets.
    const int result = m_pCameraContainer ? m_pCameraContainer->PrepareRequest(&data, Entry(camera, cfType).GetHandle())
                                          : static_cast<int>(rrCameraNotSupported);
    data.requestTimeout_ms = Entry(camera, cfImageRequestTimeout).ReadInt();
    data.cameraOutput = Entry(connector, ceCameraOutputUsed).ReadInt();
    const CCompHandle triggerControls = Entry(camera, cfTriggerControls);
    for (int t = 0; t < tgCount; ++t) {
      TriggerSignalConfig& config = data.triggers[static_cast<size_t>(t)];
      ReadTriggerSignal(config, Entry(triggerControls, t));
      // One bit per video channel: channel 0 gives 1, channel 1 gives 2.
      config.lineBits = data.channel == 1 ? 2 : 1;
    }
    // The program is built for every request; the parameter block decides whether the channel needs it (it is
    // sent when the channel's last block carried another trigger configuration).
    data.triggerController.Clear();
    data.triggerController.SetClock(static_cast<uint32_t>(m_controllerClock));
    // The arguments are not in the order of the triggers array. All three have the same type, so a
    // swap would compile without complaint.
    data.triggerController.BuildTriggerProgram(data.triggers[tgAcquisitionStart], data.triggers[tgFrameStart],
                                               data.triggers[tgFrameStop], data.scanMode == 1 ? 1 : 2);
    // A stop trigger alone does not count; a start trigger must be on as well. With a camera
    // height of 2048 and two camera lines per transfer line, the height becomes 1024.
    // WaitForMultipleRequests in CVantikorFunc later cuts the image to the lines that arrived.
    if (data.triggers[tgFrameStop].mode == kTriggerModeOn &&
        (data.triggers[tgFrameStart].mode == kTriggerModeOn || data.triggers[tgAcquisitionStart].mode == kTriggerModeOn)) {
      // The stop trigger ends the frame: room for the camera's whole height, in transfer lines like the area's.
      data.height = data.cameraHeight / CameraLinesPerTransferLine(data);
    }
    // The divider falls back to 1 while the hardware settings list does not exist.
    data.frameRateDivider = Exists(m_hHardwareSettings) ? Entry(m_hHardwareSettings, 0).ReadInt() : 1;
    return result;
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFuncBase::Prepare", e);
    return -2122;
  }
}

void CVantikorFuncBase::HandOverToRequest(CProcHead* pRequest, const CVantikorData& data, int cameraOutputUsed) {
  pRequest->m_processingFormat = data.pixelFormat;
  pRequest->m_tapGeometryX = data.tapGeometryX;
  pRequest->m_tapGeometryY = data.tapGeometryY;
  // The change bit is set only when the channel really differs, so a repeated hand-over with the
  // same channel reports nothing.
  if (pRequest->m_videoChannel != data.channel) {
    pRequest->m_videoChannel = data.channel;
    pRequest->m_changedMask |= ricVideoChannel;
  }
  // A request of another type has no camera output to set and is passed over.
  if (auto* pGrabberRequest = dynamic_cast<ProcHeadFrameGrabber*>(pRequest))
    pGrabberRequest->SetCameraOutputUsed(cameraOutputUsed);
}

// Compares exactly the seven fields that KeepTransferWindow copies. A field added to one must be
// added to the other, or a change goes unnoticed or is reported again and again.
bool CVantikorFuncBase::SameTransferWindow(const CVantikorData& record, const CVantikorData& data) {
  return record.offsetX == data.offsetX && record.offsetY == data.offsetY && record.width == data.width &&
         record.height == data.height && record.scanMode == data.scanMode && record.dataValid == data.dataValid &&
         record.pixelsPerCycle == data.pixelsPerCycle;
}

void CVantikorFuncBase::KeepTransferWindow(CVantikorData& record, const CVantikorData& data) {
  record.offsetX = data.offsetX;
  record.offsetY = data.offsetY;
  record.width = data.width;
  record.height = data.height;
  record.scanMode = data.scanMode;
  record.dataValid = data.dataValid;
  record.pixelsPerCycle = data.pixelsPerCycle;
}

// The parameter block is written into the request's own buffer before the read, so it may not
// exceed payload plus footer; an exact fit passes. The caller passes its name in where for the
// log.
bool CVantikorFuncBase::ParameterBlockFits(const CProcHead* pRequest, const CImageLayout2D& layout, uint64_t entries,
                                           const char* where) const {
  const uint64_t readLength = layout.GetPayloadSize() + layout.GetFooterSize();
  if (entries * sizeof(KernelMessageEntry) <= readLength) return true;
  if (LogMsgWriter* pWriter = Log()) {
    pWriter->writeError("%s: ERROR!!! Request %d: the parameter block of %llu bytes does not fit the %llu bytes of "
                        "the image and its results.\n",
                        where, pRequest->GetRequestNr(), static_cast<unsigned long long>(entries * sizeof(KernelMessageEntry)),
                        static_cast<unsigned long long>(readLength));
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Buffers

int CVantikorFuncBase::CameraLinesPerTransferLine(const CVantikorData& data) {
  // With tap geometry 1 or 2 in Y, one transfer line carries two camera lines. PrepareBuffer,
  // Prepare and WaitForMultipleRequests all convert with this factor and must agree on it.
  return data.tapGeometryY == 1 || data.tapGeometryY == 2 ? 2 : 1;
}

void CVantikorFuncBase::SetLayoutAttributes(CImageLayout2D& layout, const CVantikorData& data) {
  // Only formats 2 and 3 carry a Bayer parity. The layout is reused between requests, so for other
  // formats an earlier parity has to be removed.
  if (data.format == 2 || data.format == 3) {
    layout.SetAttribute(ilaBayerMosaicParity, data.bayerParity);
  } else {
    layout.RemoveAttribute(ilaBayerMosaicParity);
  }
  // Attributes 1 and 2 are the image's offsets in the sensor (published as "OffsetX" and "OffsetY"), not the two
  // field values the parameter block carries as 0x20004 and 0x20005.
  layout.SetAttribute(ilaOffsetX, data.offsetX);
  layout.SetAttribute(ilaOffsetY, data.offsetY);
  layout.SetAttribute(ilaScanMode, data.scanMode);
}

int CVantikorFuncBase::PrepareBuffer(CVantikorData& data, CProcHead* pRequest) {
  CCriticalSectionLock lock(m_bufferLock);
  const int lines = CameraLinesPerTransferLine(data);
  // Converts the transfer geometry to the image's: 4096 x 512 with two camera lines per transfer
  // line becomes 2048 x 1024, the same number of pixels.
  const int width = data.width / lines;
  const int height = data.height * lines;
  CImageLayout2D* pLayout = &data.outputLayout;
  // This one answer picks both the board-memory argument and the buffer kind: pool with board
  // memory, heap without.
  const bool boardMemory = HasBoardMemory();
  try {
    m_pDriver->InstallBuffer(pRequest, pLayout, data.pixelFormat, width, height, boardMemory,
                             boardMemory ? CMemMGR::bkPool : CMemMGR::bkHeap, 0, GetRequestHeaderSize(data));
  } catch (const EBuffer& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: %s.\n", "qx::CVantikorFuncBase::PrepareBuffer", e.GetMessage().c_str());
    }
    // A payload size of 0 keeps the layout from claiming image data after the failed allocation.
    pLayout->SetPayloadSize(0);
    // The two buffer failures are told apart by exception type: no free buffer, or not enough
    // memory.
    return dynamic_cast<const ENoBufferAvailable*>(&e) != nullptr ? static_cast<int>(rrNoBufferAvailable)
                                                                   : static_cast<int>(rrNotEnoughMemory);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: %s(%d).\n", "qx::CVantikorFuncBase::PrepareBuffer", e.GetMessage().c_str(), e.GetCode());
    }
    return rrUnprocessibleRequest;
  }
  if (auto* pBoardRequest = dynamic_cast<ProcHeadVANTIKOR*>(pRequest)) {
    const void* address = pLayout->GetBufferPointer();
    // A locked buffer is released when either its address or its size changed, since a new buffer
    // can start at the old address with another length. With both unchanged the lock is kept, and
    // on first use there is nothing to release.
    if (pBoardRequest->m_pLockedBuffer != nullptr &&
        (pBoardRequest->m_pLockedBuffer != address || pBoardRequest->m_lockedImageSize != pLayout->GetPayloadSize())) {
      ReleaseLockedBuffer(pBoardRequest->m_pLockedBuffer);
    }
    pBoardRequest->m_pLockedBuffer = address;
    pBoardRequest->m_lockedImageSize = pLayout->GetPayloadSize();
    if (pLayout == &pRequest->GetUserLayout()) pBoardRequest->m_ownBufferInUse = true;
  }
  // Reached only on success; after a failure the request keeps the layout it pointed to before.
  pRequest->m_pCurrentLayout = pLayout;
  SetLayoutAttributes(*pLayout, data);
  return 0;
}

// Gives the request a virtual buffer that describes the image's size, kept in a layout separate
// from the one PrepareBuffer fills.
int CVantikorFuncBase::InstallBuffer(CProcHead* pRequest) {
  CVantikorData& data = *GetRequestData(pRequest->GetRequestNr());
  CImageLayout2D& layout = data.virtualLayout;
  try {
    // The virtual buffer object is created once per request record and reused; the layout takes
    // ownership of it.
    if (!layout.HasBuffer()) {
      const int alignment = Entry(m_pDriver->GetInfoList(), 6).ReadInt();
      layout.SetBuffer(std::make_unique<CVirtualBuffer>(alignment, false, 0));
    }
    // Width and height go in as transfer geometry, without the conversion PrepareBuffer makes.
    m_pDriver->InstallBuffer(&layout, data.pixelFormat, data.width, data.height, false, CMemMGR::bkHeap, 0,
                             GetRequestHeaderSize(data), true);
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFuncBase::InstallBuffer", e);
    return rrUnprocessibleRequest;
  }
  // The layout is set before the call to CFuncObj::InstallBuffer, which is handed nothing but the
  // request.
  pRequest->m_pCurrentLayout = &layout;
  SetLayoutAttributes(layout, data);
  return CFuncObj::InstallBuffer(pRequest);
}

int CVantikorFuncBase::UnlockRequest(CProcHead* pRequest) {
  auto* pBoardRequest = dynamic_cast<ProcHeadVANTIKOR*>(pRequest);
  // With nothing to release the answer is 0, so a second call for the same request has no effect.
  if (pBoardRequest == nullptr || !pBoardRequest->m_ownBufferInUse) return 0;
  const int result = ReleaseLockedBuffer(pBoardRequest->m_pLockedBuffer);
  // The bookkeeping is cleared even if the release failed, so PrepareBuffer will not release the
  // same address again; the caller still gets the result.
  pBoardRequest->m_ownBufferInUse = false;
  pBoardRequest->m_pLockedBuffer = nullptr;
  pBoardRequest->m_lockedImageSize = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// The lists of a setting and of the device

void CVantikorFuncBase::CreateBase(int hParent, const std::string& name) {
  static const char* const kWhere = "qx::CVantikorFuncBase::CreateBase";
  try {
    // The base call comes first because the camera feature list is read right after it.
    CGrabberFuncObj::CreateBase(hParent, name);
    const CCompHandle camera = m_hCameraFeatureList;
    Entry(Entry(camera, cfAoi), 2).WriteInt(65535, ValueIndexMax).WriteInt(8, ValueIndexStep);
    // One hidden template describes a trigger; the three visible lists are derived from it and so
    // share its entries.
    const CCompHandle signalTemplate =
        CreateDefTriggerSignalList(m_pDriver->GetInvisibleRootList().GetHandle(), m_triggerSignals);
    m_hTriggerSignalTemplate = signalTemplate;
    const CCompHandle controls = camera.CreateList("TriggerControls", 0, 3, cfTriggerControls);
    for (int t = 0; t < tgCount; ++t) m_hTriggerControls[t] = controls.CreateDerivedList(signalTemplate, kTriggerNames[t], t);
    for (const CCompHandle& control : m_hTriggerControls) {
      const CCompHandle source = Entry(control, teSource);
      // The sources are added to each derived list because CreateDefTriggerSignalList ignores its
      // signal map and leaves the template's source dictionary empty.
      for (const auto& [key, signal] : m_triggerSignals) source.AddDictEntry(signal.name, signal.value);
      if (!m_triggerSignals.empty()) {
        // Key 16 is preferred when the map has it, otherwise the lowest key: keys 1, 4 and 16 give
        // 16, keys 1 and 4 give 1.
        const int64_t preferred = m_triggerSignals.count(16) != 0 ? 16 : m_triggerSignals.begin()->first;
        source.WriteInt64(preferred, ValueIndexDefault);
      }
      // The overlap is merely hidden: ReadTriggerSignal still reads it for each request.
      Entry(control, teOverlap).SetFlags(true, cfInvisible);
    }
    // Attached once to the parent list, after the writes above, so building the lists does not
    // call the handler.
    controls.AttachChangeHandler(
        CreateHandlerMethod("VANTIKORTriggerHandler@ii", NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::TriggerHandler>));
    vantikor::BoardValueQuery query{vantikor::kQueryTriggerFeature};
    uint32_t bytes = 0;
    if (m_pModule) m_pModule->deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
    m_triggerControlsSupported = query.id != 0;
    const uint32_t mask = m_triggerControlsSupported ? kVisibleWithTriggers : kVisibleWithoutTriggers;
    for (int position = 0; position < kCameraPositions; ++position) {
      // The inner try keeps a failure at one position from leaving the later positions without
      // their flags.
      try {
        const CCompHandle component = Entry(camera, position);
        if (component.GetHandle() == -1 || component.GetHandle() == 0) continue;
        // The flag is set where the mask bit is clear: with 0x11B position 2 is hidden and
        // position 3 is shown.
        component.SetFlags((mask & (1u << position)) == 0, cfInvisible);
      } catch (const Eqx& e) {
        if (LogMsgWriter* pWriter = Log()) {
          pWriter->writeError("%s: Exception %s(%d) while setting up flags\n", kWhere, e.GetMessage().c_str(),
                              e.GetCode());
        }
      }
    }
  } catch (const Eqx& e) {
    // The exception is logged and goes no further, so construction continues with whatever part of
    // the lists was made; CreateInfo, by contrast, rethrows.
    LogException(kWhere, e);
  }
}

CCompHandle CVantikorFuncBase::CreateDefTriggerSignalList(int hParent, const DigitalSignalMap&) {
  try {
    const CCompHandle list = CCompHandle(hParent).CreateList("TriggerSignal", 0, 3);
    list.CreateProperty("TriggerMode", vtInt64, 0x107, 1, "", teMode).AddDictEntry("Off", 0).AddDictEntry("On", 1).WriteInt64(0);
    // Created without choices; CreateBase fills them in on the derived lists.
    list.CreateProperty("TriggerSource", vtInt64, 0x107, 1, "", teSource);
    list.CreateProperty("TriggerActivation", vtInt64, 0x107, 1, "", teActivation)
        .AddDictEntry("FallingEdge", taFallingEdge)
        .AddDictEntry("RisingEdge", taRisingEdge)
        .AddDictEntry("LevelHigh", taLevelHigh)
        .AddDictEntry("LevelLow", taLevelLow)
        .WriteInt64(taFallingEdge);
    list.CreateProperty("TriggerOverlap", vtInt64, 0x107, 1, "", teOverlap)
        .AddDictEntry("Off", 0)
        .AddDictEntry("PreviousFrame", kTriggerOverlapPreviousFrame)
        .WriteInt64(0)
        .SetRepresentation(1);
    // The limits are written before the value, so the value is set within a range that already
    // exists. The delay in microseconds is a floating-point number, the one in lines an integer.
    list.CreateProperty("TriggerDelayAbs_us", vtDouble, 3, 1, "", teDelay)
        .WriteDouble(0.0, ValueIndexMin)
        .WriteDouble(DBL_MAX, ValueIndexMax)
        .WriteDouble(0.0)
        .SetRepresentation(1);
    list.CreateProperty("TriggerDelayLines", vtInt, 3, 1, "", teDelayLines)
        .WriteInt(0, ValueIndexMin)
        .WriteInt(INT_MAX, ValueIndexMax)
        .WriteInt(0)
        .SetRepresentation(1);
    // The minimum is 1, which is also the start value and means no division.
    list.CreateProperty("TriggerDivider", vtInt, 3, 1, "", teDivider)
        .WriteInt(1, ValueIndexMin)
        .WriteInt(INT_MAX, ValueIndexMax)
        .WriteInt(1)
        .SetRepresentation(1);
    return list;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorFuncBase::CreateDefTriggerSignalList",
                          e.GetMessage().c_str(), e.GetCode());
    }
    // Rethrown because CreateBase cannot derive its trigger lists without the template; its own
    // handler then logs the failure as well.
    throw;
  }
}

void CVantikorFuncBase::UpdateSetting(int hDescriptionEntry, int hSetting) {
  try {
    const CCompHandle description(hDescriptionEntry);
    const CCompHandle output = Entry(Entry(CCompHandle(hSetting), slConnector), ceCameraOutputUsed);
    // The outputs are rebuilt only when the description has a base and the setting has the entry;
    // otherwise the call goes straight on to the base class.
    if (description.GetIntParam(QXP_SEL_BASE) != -1 && Exists(output)) {
      // Notifications are held while the dictionary is rebuilt. The scope ends with this block,
      // before the base class's UpdateSetting runs.
      CCompBoolScope suspend(output, true);
      output.ClearDict().AddDictEntry("Auto", 0);
      const CCompHandle videoOutput = Entry(description, 1);
      const int count = videoOutput.GetIntParam(QXP_SEL_VALUE_COUNT);
      for (int i = 0; i < count; ++i) {
        const int value = videoOutput.ReadInt(i);
        // The name is added before its value is written. Each pass also selects the output, so the
        // last one stays selected: outputs 1 and 2 leave 2.
        output.AddDictEntry(videoOutput.ReadAsString(std::string(), i), value).WriteInt(value);
      }
    }
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFuncBase::UpdateSetting", e);
    // After a failure the base class's part is skipped too.
    return;
  }
  CGrabberFuncObj::UpdateSetting(hDescriptionEntry, hSetting);
}

void CVantikorFuncBase::CreateInfo(int hParent, const std::string& name) {
  // Declared outside the try so that the handler can delete a list that was only partly built.
  CCompHandle list(-1);
  try {
    list = CCompHandle(hParent).CreateList(name, 0, 3, 8);
    list.SetDocString("This list contains features to obtain information about the device");
    m_hInfoList = list;
    m_hDataCycleCounter[0] = list.CreateProperty("DataCycleCounterLine0", vtInt, 5, 1, "", 10).WriteInt(0);
    m_hDataCycleCounter[1] = list.CreateProperty("DataCycleCounterLine1", vtInt, 5, 1, "", 11).WriteInt(0);
    m_hLineCounter = list.CreateProperty("LineCounter", vtInt, 5, 1, "", 12).WriteInt(0);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! An exception occurred: %s(%d)\n", "qx::CVantikorFuncBase::CreateInfo",
                          e.GetMessage().c_str(), e.GetCode());
    }
    if (Exists(list)) list.DeleteList();
    // Back to -1, so the member does not refer to the deleted list.
    m_hInfoList = CCompHandle(-1);
    throw;
  }
}

void CVantikorFuncBase::CreateHardwareSettings(int hParent) {
  const CCompHandle parent(hParent);
  m_hHardwareSettings = parent.CreateList("HardwareSettings", 0, 3, 6);
  // Prepare reads this entry by its position 0 to get frameRateDivider, so it has to stay there.
  m_hHardwareSettings.CreateProperty("FramerateDivider", vtInt, 7, 1, "", 0)
      .WriteInt(1, ValueIndexMin)
      .WriteInt(1)
      .SetRepresentation(1)
      .SetDocString("Framerate divider property");
  m_hAnalogIO = parent.CreateList("AnalogI/O", 0, 0x13, 5);
  // Both analog lists are created empty here.
  m_hAnalogIO.CreateList("AnalogInputs", 0, 0x13, 0);
  m_hAnalogIO.CreateList("AnalogOutputs", 0, 0x13, 1);
}

// Takes ownership of the camera class and returns the scope that holds back the selector's
// notifications. The caller must keep it until the node is complete; the CVantikorFunc constructor
// holds it past the creation of the connector list and the request limit.
std::unique_ptr<CCompBoolScope> CVantikorFuncBase::CreateCameraDescriptions(std::unique_ptr<CCamera> pClass) {
  auto* pGrabber = dynamic_cast<CGrabberDriver*>(m_pDriver);
  if (pGrabber == nullptr) throw EInternalError("A board's capture node needs a frame-grabber driver");
  // The methods and the description handler are in place before the camera class is added, and the
  // class before the descriptions are made from it.
  m_pCameraContainer->CreateMethods(pGrabber->GetInvisibleCameraDescriptions().GetHandle(),
                                    pGrabber->GetCameraDescriptions().GetHandle());
  m_pCameraContainer->AttachDescriptionHandler(m_hCameraPropertyHandler.GetHandle());
  m_pCameraContainer->AddCamera(std::move(pClass));
  // The selector's notifications wait until the node is complete.
  const CCompHandle type = Entry(m_hCameraFeatureList, cfType);
  auto selectorScope = std::make_unique<CCompBoolScope>(type, true);
  m_pCameraContainer->CreateGenericDescriptions(type.GetHandle());
  m_pCameraContainer->LoadDescriptionsFromFiles(type.GetHandle());
  return selectorScope;
}

void CVantikorFuncBase::ApplyRequestLimit() {
  constexpr int kSystemRequestCount = 1;
  const int32_t maxRequests = m_pModule->QueryBoardValue(vantikor::kQueryMaxRequests);
  // A limit of 0 or below is taken as no answer, and the template keeps the maximum it had.
  if (maxRequests > 0) Entry(m_pDriver->GetSystemTemplate(), kSystemRequestCount).WriteInt(maxRequests, ValueIndexMax);
}

void CVantikorFuncBase::InitExternalListAccess() {
  CGrabberFuncObj::InitExternalListAccess();
  // From here on the handlers of the digital outputs act on the board.
  m_startup = false;
  try {
    // The handler is attached after m_startup has been cleared, so its first call already acts on
    // the board. A failure is logged and does not reach the caller.
    AttachDigitalOutputHandler();
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s(%d) failed (exception: %s(%d))\n", "qx::CVantikorFuncBase::InitExternalListAccess",
                          m_pDriver->GetDriverData().FirstChild().GetHandle(), e.GetMessage().c_str(), e.GetCode());
    }
  }
}

} // namespace qx
