// The HD-SDI capture node: construction with the processor's boot, pins, descriptions and connector; records; close.
#include "sdi/CVantikorHDSDIFunc.h"

#include <cstdlib>

#include "board/BootImage.h"
#include "board/CVantikorModule.h"
#include "camera/CCamera.h"
#include "camera/CSDICamera.h"
#include "camera/CVantikorSDICamera.h"
#include "driver/DeviceBase.h"
#include "sdi/CDecoderControl.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/CVideoTimingGenerator.h"

namespace qx {

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// The board's hardware revision from the device list's text: its leading decimal number, 0 when it has none or
// says "Unknown".
double HardwareVersionOf(const std::string& text) {
  // strtod stops at the first character that does not belong to the number and gives 0 without
  // one: "1.5b" becomes 1.5, and text without a leading number gives 0.
  if (text.find("Unknown") != std::string::npos) return 0;
  return std::strtod(text.c_str(), nullptr);
}

// The names of the SDI inputs' connectors, by channel.
constexpr const char* kPinNames[] = {"SDI(J1)", "SDI(J2)", "SDI(J3)", "SDI(J4)"};

// The digital inputs: {key, name, the controllers' input bit, the kernel's input number}.
struct TInputRow {
  // Both tables below use this row type; `code` means a controller bit in one and a multiplexer
  // source in the other, where `inputNumber` is 0.
  int32_t key;
  const char* name;
  int32_t code;
  int32_t inputNumber;
};
// Keys and controller bits run in opposite directions: DigIn0 has key 0x100 but bit 0x800. One
// must not be used in place of the other.
constexpr TInputRow kDigitalInputs[] = {
    {0x100, "DigIn0(J6.9)", 0x800, 4},
    {0x200, "DigIn1(J6.10)", 0x400, 5},
    {0x400, "DigIn2(J6.11)", 0x200, 6},
    {0x800, "DigIn3(J6.12)", 0x100, 7},
};
// The signals an output may pass through: {key, name, the multiplexer's source}.
constexpr TInputRow kOutputSources[] = {
    {0x100, "DigIn0(J6.9)", 4, 0},
    {0x200, "DigIn1(J6.10)", 5, 0},
    {0x400, "DigIn2(J6.11)", 4, 0},
    {0x800, "DigIn3(J6.12)", 5, 0},
};
// The outputs: {name, kernel output number, controller bit, pulse-start group}.
struct TOutputRow {
  const char* name;
  int32_t hardwareOutput;
  int32_t pinMask;
  int group;
};
// A controller bit is unique only together with its group: 0x40 is Digital-Out0 in group 0 and
// Digital-Out2 in group 1.
constexpr TOutputRow kOutputs[] = {
    {"ID0(J5.11)", 14, 0x01, 0},          {"ID2(J5.2)", 15, 0x02, 0},           {"C/HSync-Out(J5.13)", 8, 0x10, 0},
    {"VSync-Out(J5.14)", 9, 0x10, 1},     {"Digital-Out0(J6.13)", 10, 0x40, 0}, {"Digital-Out1(J6.14)", 11, 0x20, 0},
    {"Digital-Out2(J6.15)", 12, 0x40, 1}, {"Digital-Out3(J6.16)", 13, 0x20, 1},
};

} // namespace

// The format map is filled before any thread of the node runs; GetCameraFormat and
// GetAutoDetectedFormat later read it without m_recordLock.
CVantikorHDSDIFunc::CVantikorHDSDIFunc(CDriver* pDriver, CVantikorModule* pModule)
    : CVantikorFuncBase(pDriver, pModule), m_cameraFormats(MakeCameraFormatMap()) {
  m_hardwareVersion =
      HardwareVersionOf(m_pDriver->GetDevice()->GetDeviceListEntry(DeviceBase::dlDeviceVersion).ReadString());
  // The processor boots before anything of the node is published; no thread of the node runs yet.
  const std::span<const uint8_t> image = GetBootImage();
  uint32_t bytes = 0;
  if (m_pModule->deviceIoControl(vantikor::IoctlBootProcessor, image.data(), static_cast<uint32_t>(image.size()),
                                 nullptr, 0, &bytes) == 0) {
    // An exception from here on leaves the constructor, so the destructor body does not run and
    // only the members and bases already built are destroyed.
    throw Eqx("Vantikor Device OnboardProcessor could not boot", kBootFailure);
  }
  // Must come before CreateIOSubSystem, which is handed three of the tables filled here.
  FillPinTables();
  CreateIOSubSystem(m_digitalOutputs, m_digitalInputs, m_pulseStarts);
  RegisterPulseStartHandler();
  InitializeHRTC(m_pModule->QueryBoardValue(vantikor::kQueryControllerClock));
  CreateBase(m_pDriver->GetSettingTemplate().GetHandle(), "Camera");
  CreateInfo(m_pDriver->GetInfoList().GetHandle(), "Camera");
  // The returned scope object is kept in a local, so it lasts through the remaining steps and is
  // released when the constructor ends.
  const std::unique_ptr<CCompBoolScope> selectorScope =
      CreateCameraDescriptions(std::make_unique<CVantikorSDICamera>(GetLogWriter(), m_pCameraContainer.get(), "SDI"));
  // Needs the SDI descriptions from the step above, because it starts from the camera type that is
  // currently selected.
  CreateAutoDetectDescription();
  CreateConnector(m_pDriver->GetSettingTemplate().GetHandle(), "Connector");
  ApplyRequestLimit();
}

CVantikorHDSDIFunc::~CVantikorHDSDIFunc() {
  // Both threads use the views, the records and this node's virtual operations: they end first.
  StopInfoThread();
  // Close makes the same two calls, so both stops have to tolerate running a second time on one
  // node.
  StopImageGenerator();
  // The views go while the node and its kernel device still exist, since they only borrow that
  // device. The map entries stay with null pointers, for which GetReceiver and GetDecoder return
  // null.
  for (auto& [channel, views] : m_inputViews) {
    views.receiver.reset();
    views.decoder.reset();
  }
  m_triLevelSync.reset();
}

void CVantikorHDSDIFunc::FillPinTables() {
  DigitalSignalMap sources;
  // Sources 4 and 5 each occur twice in the table, so the map is keyed by the signal's key and not
  // by its multiplexer code.
  for (const TInputRow& row : kOutputSources)
    sources[row.key] = DigitalSignal{row.name, row.key, row.code, 0, false, 0};
  // Each group is a map of one entry, so an output can be given just the pulse start of its own
  // group, while m_pulseStarts receives both.
  const DigitalSignalMap groups[2] = {{{0, DigitalSignal{"PulseStartConfiguration0", 0, 6, 0, false, 0}}},
                                      {{1, DigitalSignal{"PulseStartConfiguration1", 1, 7, 0, false, 0}}}};
  for (const DigitalSignalMap& group : groups) m_pulseStarts.insert(group.begin(), group.end());
  m_triggerSignals.emplace(4, DigitalSignal{"FrameValid(J1)", 4, 4, 0, false, 0});
  for (const TInputRow& row : kDigitalInputs)
    m_digitalInputs.emplace(row.key, DigitalSignal{row.name, row.key, row.code, row.inputNumber, false, 0});
  // Appended in table order, so an output's index in m_digitalOutputs equals its row in kOutputs.
  for (const TOutputRow& row : kOutputs)
    m_digitalOutputs.push_back(
        DigitalOutputDescriptor{row.name, row.hardwareOutput, row.pinMask, sources, groups[row.group]});
}

void CVantikorHDSDIFunc::CreateAutoDetectDescription() {
  const CCompHandle type = Entry(m_hCameraFeatureList, cfType);
  // The text of the selected type is used to find the component on which the "AutoDetect"
  // description is based.
  const CCompHandle selected = CCompHandle::FindComponent(m_pCameraContainer->GetInvisibleList(), type.ReadAsString());
  bool created = false;
  const CCompHandle working = m_pCameraContainer->CreateDescription(selected.GetHandle(), "AutoDetect", created);
  // "Type" is switched to the new description first, because the next lookup is given the handle
  // of "Type" and not that of the new description.
  type.WriteInt(m_pCameraContainer->FindDescriptionValue(working.GetHandle()));
  const CCompHandle description = m_pCameraContainer->FindDescription(type.GetHandle());
  description.SetFlags(true, cfInvisible);
  Entry(description, cepAutoDetectMode).WriteInt(1);
}

void CVantikorHDSDIFunc::CreateConnector(int hParent, const std::string& name) {
  try {
    // The base class goes first: the properties below are added to the connector list and to the
    // camera output, both of which must exist by then.
    CGrabberFuncObj::CreateConnector(hParent, name);
    // A range, not a table: the library's flag 0x100 would restrict it to a table it does not have.
    m_hConnectorList.CreateProperty("VideoChannel", vtInt, 7, 1, "", ceVideoChannel)
        .WriteInt(0, ValueIndexMin)
        .WriteInt(static_cast<int>(kChannelCount) - 1, ValueIndexMax)
        .WriteInt(1, ValueIndexStep)
        .WriteInt(0, ValueIndexDefault)
        .WriteInt(0);
    m_hConnectorList.CreateProperty("PinDescription", vtString, 5, 1, "", cePinDescription).WriteString("???");
    // Copies kChannelCount names, so kPinNames needs at least that many entries; a further channel
    // needs a further name.
    m_basePinDescriptions.assign(kPinNames, kPinNames + kChannelCount);
    m_hCameraOutput.AddDictEntry("Auto", sdivoAuto)
        .AddDictEntry("SD-SDI", sdivoSD)
        .AddDictEntry("HD-SDI", sdivoHD)
        .AddDictEntry("3G-SDI", sdivo3G);
    // Write access is taken away only after the four dictionary entries have been added.
    m_hCameraOutput.SetFlags(false, cfWriteAccess);
    // Both handlers are attached last, so the starting values written above do not trigger them.
    // The camera output and "VideoChannel" share one handler.
    m_hCameraOutput.AttachChangeHandler(m_hConnectorHandler);
    Entry(m_hConnectorList, ceVideoChannel).AttachChangeHandler(m_hConnectorHandler);
  } catch (const Eqx& e) {
    // The failure is logged and not passed on, so the node's construction continues with the part
    // of the connector made up to that point.
    LogException("qx::CVantikorHDSDIFunc::CreateConnector", e);
  }
}

void CVantikorHDSDIFunc::UpdateSetting(int hDescriptionEntry, int hSetting) {
  try {
    CGrabberFuncObj::UpdateSetting(hDescriptionEntry, hSetting);
  } catch (const Eqx& e) {
    // Only library exceptions of type Eqx end here; others still reach the caller.
    LogException("qx::CVantikorHDSDIFunc::UpdateSetting", e);
  }
}

void CVantikorHDSDIFunc::InitExternalListAccess() {
  CVantikorFuncBase::InitExternalListAccess();
  // "SDI" is the name under which the constructor created the camera. If there is no such camera
  // or it has another class, the cast gives null and no sink is set.
  if (auto* pClass = dynamic_cast<CVantikorSDICamera*>(m_pCameraContainer->GetCamera("SDI"))) pClass->SetSink(this);
}

void CVantikorHDSDIFunc::Close() {
  // Both threads end before the base class closes, because they use the node's records and virtual
  // operations.
  StopInfoThread();
  StopImageGenerator();
  CVantikorFuncBase::Close();
}

CVantikorFuncBase::CVantikorData* CVantikorHDSDIFunc::GetChannelData(int channel) {
  // Never null: a channel outside the range, such as -1, gets the data of channel 0, so a caller
  // cannot recognise a wrong number from the result.
  return &m_channelData[channel >= 0 && channel < static_cast<int>(kChannelCount) ? static_cast<size_t>(channel) : 0];
}

CGS2960Receiver* CVantikorHDSDIFunc::GetReceiver(int channel) const {
  // find does not insert, so asking for an unknown channel leaves the map unchanged. The node
  // keeps ownership of the returned view.
  const auto it = m_inputViews.find(channel);
  return it != m_inputViews.end() ? it->second.receiver.get() : nullptr;
}

CDecoderControl* CVantikorHDSDIFunc::GetDecoder(int channel) const {
  const auto it = m_inputViews.find(channel);
  return it != m_inputViews.end() ? it->second.decoder.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// The records and the sink

VideoInputInfo CVantikorHDSDIFunc::GetVideoInputInfo(int channel) const {
  // The record is copied while the lock is held, so the caller gets a consistent snapshot; a
  // channel without a record yields a default one.
  std::lock_guard lock(m_recordLock);
  const auto it = m_videoInputs.find(channel);
  return it != m_videoInputs.end() ? it->second : VideoInputInfo{};
}

CameraFormatDescriptor CVantikorHDSDIFunc::GetCameraFormat(int32_t key) const {
  const auto it = m_cameraFormats.find(key);
  // An unknown key yields a default descriptor and not an error.
  return it != m_cameraFormats.end() ? it->second : CameraFormatDescriptor{};
}

bool CVantikorHDSDIFunc::GetAutoDetectedFormat(int channel, VideoStandardEntry& standard,
                                               CameraFormatDescriptor& format) {
  try {
    // Works on a snapshot of the record: m_recordLock is already released when the format is
    // looked up.
    return AutoDetectedFormat(GetVideoInputInfo(channel), m_cameraFormats, standard, format);
  } catch (...) {
    // Any exception, not only Eqx, is reported as "no format detected" and is not logged here.
    return false;
  }
}

} // namespace qx
