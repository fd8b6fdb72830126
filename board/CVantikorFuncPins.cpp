// The CameraLink node's physical board: capability masks, pin tables, the connector list and the hardware settings.
#include <algorithm>
#include <cctype>

#include "board/CVantikorFunc.h"
#include "board/CVantikorModule.h"
#include "board/NodeHandlerStub.h"
#include "driver/DeviceBase.h"

namespace qx {

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// One input signal. A row enters a map when its capability bit is in the board's mask, except for
// the controller rows, which are added untested.
struct TSignalRow {
  // Unique only within one map: 256 is DigIn0 among the digital inputs but HRTCtrl_0 among the
  // trigger signals.
  int32_t key;
  const char* name;
  int32_t hardwareCode;
  int32_t inputNumber;
  bool flag;
  // The controller rows hold 0, which would fail any test against the mask.
  uint32_t capability;
};

// The trigger signals of the CameraLink boards, in the groups the tables are filled by.
constexpr TSignalRow kTriggerSignals[] = {
    {4, "FrameValid(J1)", 4, 0, false, CVantikorFunc::capJ1},
    {1, "LineValid(J1)", 1, 0, false, CVantikorFunc::capJ1},
    {8, "FrameValid(J2)", 8, 0, false, CVantikorFunc::capJ2},
    {2, "LineValid(J2)", 2, 0, false, CVantikorFunc::capJ2},
    {16, "Trigger-In(J3.4/J3.5)", 64, 0, true, CVantikorFunc::capJ3},
    {32, "Sync-In(J3.6/J3.7)", 16, 1, true, CVantikorFunc::capJ3},
    {64, "Trigger-In(J4.4/J4.5)", 128, 2, true, CVantikorFunc::capJ4},
    {128, "Sync-In(J4.6/J4.7)", 32, 3, true, CVantikorFunc::capJ4},
};
// The general-purpose inputs of J6 (digital-input map only).
constexpr TSignalRow kGeneralInputs[] = {
    {256, "DigIn0(J6.9)", 256, 4, false, CVantikorFunc::capGeneralIO},
    {512, "DigIn1(J6.10)", 512, 5, false, CVantikorFunc::capGeneralIO},
    {1024, "DigIn2(J6.11)", 1024, 6, false, CVantikorFunc::capGeneralIO},
    {2048, "DigIn3(J6.12)", 2048, 7, false, CVantikorFunc::capGeneralIO},
};
// The on-board controllers' outputs (trigger-signal map only, on every variant).
constexpr TSignalRow kControllerSignals[] = {
    {256, "HRTCtrl_0", 256, 0, false, 0},
    {1024, "HRTCtrl_1", 1024, 0, false, 0},
};

// The sources of the output multiplexer; the channel columns say which channel's outputs may use them.
struct TSourceRow {
  int32_t key;
  const char* name;
  // May repeat across channels: DigIn0 and DigIn2 both have code 4, but no channel is offered
  // both.
  int32_t hardwareCode;
  bool channel[2];
};
constexpr TSourceRow kOutputSources[] = {
    {16, "Trigger-In(J3.4/J3.5)", 0, {true, true}}, {32, "Sync-In(J3.6/J3.7)", 1, {true, true}},
    {64, "Trigger-In(J4.4/J4.5)", 2, {true, true}}, {128, "Sync-In(J4.6/J4.7)", 3, {true, true}},
    {256, "DigIn0(J6.9)", 4, {true, false}},        {512, "DigIn1(J6.10)", 5, {true, false}},
    {1024, "DigIn2(J6.11)", 4, {false, true}},      {2048, "DigIn3(J6.12)", 5, {false, true}},
};

struct TOutputRow {
  const char* name;
  int32_t hardwareOutput;
  // Unique only within a channel: CC1 of J1 and CC1 of J2 both have mask 1, while hardwareOutput
  // tells them apart as 0 and 4.
  int32_t pinMask;
  // Index into the per-channel source and pulse-start maps that the output is given.
  int channel;
  uint32_t capability;
};
constexpr TOutputRow kOutputs[] = {
    {"CC1(J1.18/J1.5)", 0, 1, 0, CVantikorFunc::capJ1},
    {"CC2(J1.17/J1.4)", 1, 2, 0, CVantikorFunc::capJ1},
    {"CC3(J1.16/J1.3)", 2, 4, 0, CVantikorFunc::capJ1},
    {"CC4(J1.15/J1.2)", 3, 8, 0, CVantikorFunc::capJ1},
    {"Flash-Out(J3.2/J3.3)", 8, 16, 0, CVantikorFunc::capJ3},
    {"CC1(J2.18/J2.5)", 4, 1, 1, CVantikorFunc::capJ2},
    {"CC2(J2.17/J2.4)", 5, 2, 1, CVantikorFunc::capJ2},
    {"CC3(J2.16/J2.3)", 6, 4, 1, CVantikorFunc::capJ2},
    {"CC4(J2.15/J2.2)", 7, 8, 1, CVantikorFunc::capJ2},
    {"Flash-Out(J4.2/J4.3)", 9, 16, 1, CVantikorFunc::capJ4},
    {"Digital-Out0(J6.13)", 10, 64, 0, CVantikorFunc::capGeneralIO},
    {"Digital-Out1(J6.14)", 11, 32, 0, CVantikorFunc::capGeneralIO},
    {"Digital-Out2(J6.15)", 12, 64, 1, CVantikorFunc::capGeneralIO},
    {"Digital-Out3(J6.16)", 13, 32, 1, CVantikorFunc::capGeneralIO},
};

DigitalSignal SignalOf(const TSignalRow& row) {
  return DigitalSignal{row.name, row.key, row.hardwareCode, row.inputNumber, row.flag, 0};
}

// Entries of the connector list and of the hardware settings.
constexpr int kHardwareExpandLineValid = 1;
constexpr int kHardwareLineScanStartCondition = 2;
// These two are entries of the device setting itself, not of the hardware settings list inside it.
constexpr int kDevicePowerOverCameraLink = 7;
constexpr int kDeviceResetChannelLink = 8;

} // namespace

// Ignores case by lowering the name, so the table's keys must be lower case. A product that is not
// in the table, or a call before FillPinTables has filled it, gets 31.
uint32_t CVantikorFunc::LookupCapabilityMask(const std::string& product) const {
  std::string key = product;
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 could become.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto it = m_productCapabilities.find(key);
  return it != m_productCapabilities.end() ? it->second : 31;
}

// Builds the signal maps and the output list from the constant tables, filtered by the capability
// mask. The maps are keyed, but the outputs are appended without clearing, so a second call would
// list them twice.
void CVantikorFunc::FillPinTables() {
  // Must come before the lookup on the next line, which reads this table.
  m_productCapabilities = {{"qxvantikor-cle", 31}, {"qxvantikor-clb", 21}, {"qxvantikor-clf", 29}, {"qxvantikor-clm", 31}};
  m_capabilityMask = LookupCapabilityMask(m_pDriver->GetDevice()->GetDeviceListEntry(DeviceBase::dlProduct).ReadString());
  // The query can only take general-purpose I/O away from what the product name grants, never add
  // it. It has to run before the tables are filtered by the mask.
  if (QueryCapability(kFeatureGeneralPurposeIO) == 0) m_capabilityMask &= ~static_cast<uint32_t>(capGeneralIO);

  DigitalSignalMap sources[2];
  DigitalSignalMap pulseStarts[2];
  for (const TSourceRow& row : kOutputSources) {
    for (int c = 0; c < 2; ++c) {
      // Channel 0 ends up with keys 16, 32, 64, 128, 256 and 512, channel 1 with 16, 32, 64, 128,
      // 1024 and 2048.
      if (row.channel[c]) sources[c][row.key] = DigitalSignal{row.name, row.key, row.hardwareCode, 0, false, 0};
    }
  }
  pulseStarts[0][0] = DigitalSignal{"PulseStartConfiguration0", 0, 6, 0, false, 0};
  pulseStarts[1][1] = DigitalSignal{"PulseStartConfiguration1", 1, 7, 0, false, 0};
  // The two keys, 0 and 1, differ, so both survive the merge; insert would silently drop a
  // duplicate.
  for (const DigitalSignalMap& map : pulseStarts) m_pulseStarts.insert(map.begin(), map.end());

  for (const TSignalRow& row : kTriggerSignals) {
    if ((m_capabilityMask & row.capability) == 0) continue;
    m_triggerSignals[row.key] = SignalOf(row);
    // These signals serve both as triggers and as digital inputs, unlike the two groups below,
    // which go into one map each.
    m_digitalInputs[row.key] = SignalOf(row);
  }
  for (const TSignalRow& row : kGeneralInputs) {
    if ((m_capabilityMask & row.capability) != 0) m_digitalInputs[row.key] = SignalOf(row);
  }
  // No mask test here: the capability of these rows is 0 and would exclude them.
  for (const TSignalRow& row : kControllerSignals) m_triggerSignals[row.key] = SignalOf(row);

  for (const TOutputRow& row : kOutputs) {
    if ((m_capabilityMask & row.capability) == 0) continue;
    // Each output gets only the sources and the pulse start of its own channel.
    m_digitalOutputs.push_back(
        DigitalOutputDescriptor{row.name, row.hardwareOutput, row.pinMask, sources[row.channel], pulseStarts[row.channel]});
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The connector list of a setting

void CVantikorFunc::CreateConnector(int hParent, const std::string& name) {
  // An Eqx is logged and goes no further, so the caller is not told and the connector may stay
  // partly built.
  try {
    CGrabberFuncObj::CreateConnector(hParent, name);
    // Looked up afresh instead of taken from m_capabilityMask; general-purpose I/O may differ
    // between the two, but only the J2 bit is used here.
    const uint32_t mask =
        LookupCapabilityMask(m_pDriver->GetDevice()->GetDeviceListEntry(DeviceBase::dlProduct).ReadString());
    // Two channels give the index range 0 to 1, one channel leaves 0 as the only value.
    const int channels = (mask & capJ2) != 0 ? 2 : 1;
    // A range, not a table: the library's flag 0x100 would restrict it to a table it does not have.
    m_hConnectorList.CreateProperty("VideoChannel", vtInt, 7, 1, "", ceVideoChannel)
        .WriteInt(0, ValueIndexMin)
        .WriteInt(channels - 1, ValueIndexMax)
        .WriteInt(1, ValueIndexStep)
        .WriteInt(0, ValueIndexDefault)
        .WriteInt(0);
    m_hConnectorList.CreateProperty("PinDescription", vtString, 5, 1, "", cePinDescription).WriteString("???");
    m_basePinDescriptions = {"Base1(J1)"};
    if (channels == 2) m_basePinDescriptions.push_back("Base2(J3)");
    m_mediumFullPinDescriptions = {"Medium/Full(J1,J3)"};
    // SetVisibleConnectorProperties tests for the values 5 and 10, so they must change together.
    m_hCameraOutput.AddDictEntry("Auto", 0).AddDictEntry("Base", 2).AddDictEntry("Medium", 5).AddDictEntry("Full", 10);
    m_hCameraOutput.SetFlags(false, cfWriteAccess);
    m_hCameraOutput.AttachChangeHandler(m_hConnectorHandler);
    // The camera output and the video channel share one handler.
    Entry(m_hConnectorList, ceVideoChannel).AttachChangeHandler(m_hConnectorHandler);
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFunc::CreateConnector", e);
  }
}

void CVantikorFunc::SetVisibleConnectorProperties(int hConnector) {
  try {
    const CCompHandle connector(hConnector);
    const int output = ConnectorOutputSelector(connector);
    // Medium (5) and Full (10) use the joint description; Auto, Base and any other value fall back
    // to the base list.
    const std::vector<std::string>& pins = output == 5 || output == 10 ? m_mediumFullPinDescriptions : m_basePinDescriptions;
    // The list is still empty if CreateConnector failed before filling it; the pin is then left
    // alone.
    if (!pins.empty()) ShowConnectorPin(connector, pins);
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFunc::SetVisibleConnectorProperties", e);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The CameraLink hardware settings of the device setting

void CVantikorFunc::CreateHardwareSettings(int hParent) {
  // The base goes first, as the properties below are added to m_hHardwareSettings, which is not
  // created here. Unlike in CreateConnector, exceptions reach the caller.
  CVantikorFuncBase::CreateHardwareSettings(hParent);
  m_hExpandLineValid = m_hHardwareSettings.CreateProperty("ExpandLineValid", vtInt, 7, 1, "", kHardwareExpandLineValid);
  m_hExpandLineValid.WriteInt(0, ValueIndexMin).WriteInt(15, ValueIndexMax).WriteInt(0).SetRepresentation(2);
  m_hLineScanStartCondition =
      m_hHardwareSettings.CreateProperty("LineScanStartCondition", vtInt, 7, 1, "", kHardwareLineScanStartCondition);
  m_hLineScanStartCondition.AddDictEntry("LineValid", 0).AddDictEntry("FrameValid", 1).WriteInt(0).SetRepresentation(2);
  const CCompHandle device(hParent);
  const CCompHandle power = device.CreateProperty("PowerOverCameraLink", vtInt, 7, 1, "", kDevicePowerOverCameraLink);
  power.AddDictEntry("Off", 0).AddDictEntry("On", 1).WriteInt(1).SetRepresentation(1);
  // Attached after the initial value is written, so that setting the default On does not go
  // through the handler.
  power.AttachChangeHandler(CreateHandlerMethod("VANTIKOR-CLOnPowerOverCLChanged@ii",
                                                NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::OnCameraPowerChanged>));
  const ValueRecord instance = NodeInstanceRecord();
  device.CreateMethod("ResetChannelLink@v", NodeHandlerStub<CVantikorFunc, &CVantikorFunc::ResetChannelLink>, &instance,
                      1, 1, kDeviceResetChannelLink)
      .SetRepresentation(1);
}

// The argument is ignored, and the 0 returned says nothing about the outcome of the control call,
// whose result is not looked at.
int CVantikorFunc::ResetChannelLink(int) {
  SendControl(vantikor::IoctlReset3);
  return 0;
}

} // namespace qx
