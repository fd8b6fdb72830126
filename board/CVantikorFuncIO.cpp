// The capture node's digital inputs and outputs: "IOSubSystem", the outputs' messages and the inputs' readout.
#include "board/CVantikorFuncBase.h"
#include "board/CVantikorModule.h"
#include "board/KernelMessageEntry.h"
#include "board/NodeHandlerStub.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

// Positions of "IOSubSystem" and of "DigitalOutputs".
enum TIOSubSystemEntry : int { ioPulseStartConfigurations = 0, ioDigitalOutputs = 2, ioDigitalInputs = 3 };
constexpr int kControlModePosition = 0;

// "ControlMode": who makes the pulse programs of the outputs.
enum TControlMode : int { cmPulseStartConfiguration = 0, cmHardwareRealTimeController = 1 };

// The settings of one output, by their position in its list ("GP-OUT"); position 5 stays empty.
enum TOutputEntry : int {
  oeMode = 0,
  oeState = 1,
  oePolarity = 2,
  oeDelay = 3,
  oeWidth = 4,
  oeStartLevel = 6,
  oePolaritySwitchAfter = 7,
  oeDigitalSignal = 8,
  oePulseStartConfiguration = 9,
};

enum TOutputMode : int {
  omManual = 0,
  omSinglePulse = 1,
  omUserDefinedPulse = 2,
  omPassThrough = 4,
  omPassThroughInverted = 5,
  omControllerProgram = 7,
};

// The level of an input the board did not answer.
constexpr int kInputIgnore = 2;

uint16_t LowIndex(const CCompHandle& h) { return static_cast<uint16_t>(h.GetHandle() & 0xFFFF); }

// Which settings an output shows in its mode: hidden always, shown always, or hidden only in controller mode.
enum TShow : char { H = 0, S = 1, C = 2 };
constexpr int kShownSettings[] = {oeState, oePolarity, oeDelay, oeWidth, oeStartLevel, oePolaritySwitchAfter,
                                  oeDigitalSignal, oePulseStartConfiguration};
struct TModeVisibility {
  int mode;
  TShow show[8];
};
constexpr TModeVisibility kVisibility[] = {
    {omManual, {S, H, H, H, H, H, H, H}},
    {omSinglePulse, {H, C, C, C, H, H, H, C}},
    {omUserDefinedPulse, {H, H, H, H, C, C, H, C}},
    {omPassThrough, {H, H, H, H, H, H, S, H}},
    {omPassThroughInverted, {H, H, H, H, H, H, S, H}},
    {omControllerProgram, {H, H, H, H, H, H, H, H}},
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The outputs' messages

int CVantikorFuncBase::SendOutputMessage(uint32_t code, int hardwareOutput, int state, int source, int invert) {
  KernelMessageEntry message[vantikor::output::kEntries] = {};
  message[0].SetValue(vantikor::output::Count, vantikor::output::kEntries);
  message[1].SetValue(vantikor::output::Number, static_cast<uint32_t>(hardwareOutput));
  if (code == vantikor::IoctlOutputManual) {
    message[3].SetValue(vantikor::output::State, static_cast<uint32_t>(state));
  } else {
    message[5].SetValue(vantikor::output::Source, static_cast<uint32_t>(source));
    message[6].SetValue(vantikor::output::Invert, static_cast<uint32_t>(invert));
  }
  uint32_t bytes = 0;
  return m_pModule != nullptr ? m_pModule->deviceIoControl(code, message, sizeof message, nullptr, 0, &bytes) : 0;
}

int CVantikorFuncBase::SetOutputPassThrough(int hardwareOutput, bool invert, int source) {
  return SendOutputMessage(vantikor::IoctlOutputConnect, hardwareOutput, 0, source, invert ? 1 : 0);
}

int CVantikorFuncBase::SetOutputManual(int hardwareOutput, int state) {
  return SendOutputMessage(vantikor::IoctlOutputManual, hardwareOutput, state, 0, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// "IOSubSystem"

CCompHandle CVantikorFuncBase::CreateDefGPOut(int hParent) {
  try {
    const CCompHandle list = CCompHandle(hParent).CreateList("GP-OUT", 0, 3);
    const auto add = [&list](const char* name, unsigned flags, int position) {
      return list.CreateProperty(name, vtInt, flags, 1, "", position).SetRepresentation(1);
    };
    add("Mode", 0x107, oeMode)
        .AddDictEntry("Manual", omManual)
        .AddDictEntry("SinglePulse", omSinglePulse)
        .AddDictEntry("UserDefinedPulse", omUserDefinedPulse)
        .AddDictEntry("DigitalInputPassThrough", omPassThrough)
        .AddDictEntry("DigitalInputPassThroughInv", omPassThroughInverted)
        .AddDictEntry("HRTCControlled", omControllerProgram)
        .WriteInt(omManual);
    add("State", 0x7, oeState).AddDictEntry("Off", 0).AddDictEntry("On", 1).WriteInt(0);
    add("Polarity", 0x17, oePolarity).AddDictEntry("Low", 0).AddDictEntry("High", 1).WriteInt(0);
    add("Delay_us", 0x17, oeDelay).WriteInt(0, ValueIndexMin).WriteInt(1, ValueIndexStep).WriteInt(1000);
    add("Width_us", 0x17, oeWidth).WriteInt(0, ValueIndexMin).WriteInt(1, ValueIndexStep).WriteInt(1000);
    add("StartLevel", 0x17, oeStartLevel).AddDictEntry("Low", 0).AddDictEntry("High", 1).WriteInt(0);
    const CCompHandle polaritySwitch = add("PolaritySwitchAfter_us", 0x53, oePolaritySwitchAfter);
    polaritySwitch.WriteInt(0, ValueIndexMin).WriteInt(1, ValueIndexStep).WriteInt(1000);
    const ValueRecord attribute = Int64Record(16);
    polaritySwitch.SetParam(41, &attribute, 1);
    add("DigitalSignal", 0x117, oeDigitalSignal);
    add("PulseStartConfiguration", 0x107, oePulseStartConfiguration);
    return list;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorFuncBase::CreateDefGPOut",
                          e.GetMessage().c_str(), e.GetCode());
    }
    throw;
  }
}

CCompHandle CVantikorFuncBase::CreateIOSubSystem(const DigitalOutputList& outputs, const DigitalSignalMap& inputs,
                                                 const DigitalSignalMap& pulseStarts) {
  try {
    const CCompHandle templates = m_pDriver->GetInvisibleRootList();
    const CCompHandle outputTemplate = CreateDefGPOut(templates.GetHandle());
    if (!Exists(m_hIOSubSystem)) m_hIOSubSystem = m_pDriver->CreateIOSubSystemList(m_pDriver->GetDriverData().GetHandle());

    m_hPulseStartConfigurations = m_hIOSubSystem.CreateList("PulseStartConfigurations", 0, 3, ioPulseStartConfigurations);
    m_hPulseStartConfigurations.SetRepresentation(1);
    for (const auto& [key, configuration] : pulseStarts) m_hPulseStartConfigurations.CreateList(configuration.name, 0, 3);

    m_hDigitalOutputList = m_hIOSubSystem.CreateList("DigitalOutputs", 0, 3, ioDigitalOutputs);
    m_hDigitalOutputList.SetRepresentation(1);
    m_hControlMode = m_hDigitalOutputList.CreateProperty("ControlMode", vtInt, 3, 1, "");
    m_hControlMode.AddDictEntry("PulseStartConfiguration", cmPulseStartConfiguration)
        .AddDictEntry("HardwareRealTimeController", cmHardwareRealTimeController)
        .WriteInt(cmPulseStartConfiguration)
        .SetRepresentation(1);
    m_hControlMode.AttachChangeHandler(CreateHandlerMethod(
        "VANTIKOROnDigitalOutputsControlModeChanged@ii",
        NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::OnDigitalOutputsControlModeChanged>));

    for (size_t i = 0; i < outputs.size(); ++i) {
      const DigitalOutputDescriptor& descriptor = outputs[i];
      const CCompHandle list = m_hDigitalOutputList.CreateDerivedList(outputTemplate, descriptor.name);
      if (i == 0) m_firstOutputIndex = LowIndex(list);
      m_publishedOutputs.push_back(std::make_unique<TPublishedIO>(TPublishedIO{descriptor.name, list.GetHandle(), 0}));
      const CCompHandle signal = Entry(list, oeDigitalSignal);
      for (const auto& [key, entry] : descriptor.signals) signal.AddDictEntry(entry.name, entry.value);
      if (!descriptor.signals.empty()) signal.WriteInt(descriptor.signals.begin()->second.value, ValueIndexDefault);
      list.SetFlags(false, cfInvisible);
      const CCompHandle pulseStart = Entry(list, oePulseStartConfiguration);
      for (const auto& [key, entry] : descriptor.pulseStarts) pulseStart.AddDictEntry(entry.name, entry.value);
      if (!descriptor.pulseStarts.empty())
        pulseStart.WriteInt(descriptor.pulseStarts.begin()->second.value, ValueIndexDefault);
      m_outputDescriptors[LowIndex(list)] = descriptor;
    }

    vantikor::BoardArgQuery query{vantikor::kQueryDigitalInputs, 0};
    uint32_t bytes = 0;
    if (m_pModule) m_pModule->deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
    if (query.id != 0) {
      m_hDigitalInputList = m_hIOSubSystem.CreateList("DigitalInputs", 0, 3, ioDigitalInputs);
      const QxCallback callback = GetOrCreateCallback(0, &CDeviceFuncObj::OnDigitalInputsReadStub);
      bool first = true;
      for (auto it = inputs.lower_bound(16); it != inputs.end(); ++it) {
        const CCompHandle input = m_hDigitalInputList.CreateProperty(it->second.name, vtInt, 1, 1, "");
        input.AddDictEntry("Off", 0).AddDictEntry("On", 1).AddDictEntry("Ignore", kInputIgnore).WriteInt(kInputIgnore);
        const int result = PropLibAttachCallback(input.GetHandle(), callback, 1);
        if (result != 0) RaiseComponentError(input, result, "qx::CVantikorFuncBase::CreateIOSubSystem");
        m_publishedInputs.push_back(std::make_unique<TPublishedIO>(TPublishedIO{it->second.name, input.GetHandle(), 0}));
        if (first) m_firstInputIndex = LowIndex(input);
        first = false;
      }
    }
  } catch (const Eqx& e) {
    LogException("qx::CVantikorFuncBase::CreateIOSubSystem", e);
  }
  return m_hIOSubSystem;
}

void CVantikorFuncBase::AttachDigitalOutputHandler() {
  if (!Exists(m_hDigitalOutputList)) return;
  const CCompHandle method = CreateHandlerMethod(
      "VANTIKOROnDigitalOutputChanged@ii", NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::OnDigitalOutputChanged>);
  for (CCompHandle c = m_hDigitalOutputList.FirstChild(); Exists(c); c = c.NextSibling()) {
    if ((c.GetType() & ctList) != 0) c.AttachChangeHandler(method);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Handlers

int CVantikorFuncBase::OnDigitalOutputChanged(int hOutput) {
  try {
    // The handler hears of every change inside the output's list: the list is the changed component's parent.
    CCompHandle list(hOutput);
    if ((list.GetType() & ctList) == 0) list = list.ParentList();
    const auto found = m_outputDescriptors.find(LowIndex(list));
    if (found == m_outputDescriptors.end()) return 0;
    const DigitalOutputDescriptor& descriptor = found->second;
    const bool controllerMode = m_hControlMode.ReadInt() == cmHardwareRealTimeController;
    const int mode = Entry(list, oeMode).ReadInt();
    for (const TModeVisibility& row : kVisibility) {
      if (row.mode != mode) continue;
      for (size_t i = 0; i < std::size(kShownSettings); ++i) {
        const bool hidden = row.show[i] == H || (row.show[i] == C && controllerMode);
        Entry(list, kShownSettings[i]).SetFlags(hidden, cfInvisible);
      }
    }
    switch (mode) {
    case omManual:
      if (!m_startup) SetOutputManual(descriptor.hardwareOutput, Entry(list, oeState).ReadInt());
      break;
    case omSinglePulse:
    case omUserDefinedPulse:
    case omControllerProgram: {
      const auto entry = descriptor.pulseStarts.find(Entry(list, oePulseStartConfiguration).ReadInt());
      if (entry != descriptor.pulseStarts.end())
        SendOutputMessage(vantikor::IoctlOutputConnect, descriptor.hardwareOutput, 0, entry->second.hardwareCode, 0);
      break;
    }
    case omPassThrough:
    case omPassThroughInverted: {
      const auto entry = descriptor.signals.find(Entry(list, oeDigitalSignal).ReadInt());
      if (entry != descriptor.signals.end())
        SetOutputPassThrough(descriptor.hardwareOutput, mode == omPassThroughInverted, entry->second.hardwareCode);
      break;
    }
    default:
      break;
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", "qx::CVantikorFuncBase::OnDigitalOutputChanged",
                          e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
  return 0;
}

int CVantikorFuncBase::OnDigitalOutputsControlModeChanged(int) {
  try {
    const int mode = m_hControlMode.ReadInt();
    if (mode == cmPulseStartConfiguration) m_hPulseStartConfigurations.SetFlags(false, cfInvisible);
    if (mode == cmHardwareRealTimeController) m_hPulseStartConfigurations.SetFlags(true, cfInvisible);
    for (CCompHandle c = m_hDigitalOutputList.FirstChild(); Exists(c); c = c.NextSibling()) {
      if ((c.GetType() & ctList) == 0) continue;
      const int outputMode = Entry(c, oeMode).ReadInt();
      if (outputMode == omSinglePulse || outputMode == omUserDefinedPulse) OnDigitalOutputChanged(c.GetHandle());
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", "qx::CVantikorFuncBase::OnDigitalOutputsControlModeChanged",
                          e.GetMessage().c_str(), e.GetCode());
    }
  }
  return 0;
}

int CVantikorFuncBase::OnDigitalInputsRead() {
  for (const auto& published : m_publishedInputs) {
    const DigitalSignal* pSignal = nullptr;
    for (const auto& [key, signal] : m_digitalInputs) {
      if (signal.name.find(published->name) != std::string::npos) {
        pSignal = &signal;
        break;
      }
    }
    if (pSignal == nullptr) continue;
    uint32_t level = static_cast<uint32_t>(pSignal->inputNumber);
    uint32_t bytes = 0;
    const int answered = m_pModule != nullptr
                             ? m_pModule->deviceIoControl(vantikor::IoctlDigitalInputRead, &level, sizeof level, &level,
                                                          sizeof level, &bytes)
                             : 0;
    if (answered == 0 || bytes == 0 || level > 1) {
      level = kInputIgnore;
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeWarning(
            "%s: WARNING!!! Kernel does not support digital inputs, update to actual vantikor kernel version\n",
            "qx::CVantikorFuncBase::OnDigitalInputsRead");
      }
    }
    CCompHandle(published->handle).WriteInt(static_cast<int>(level));
  }
  return 0;
}

} // namespace qx
