// The capture node's digital inputs and outputs: "IOSubSystem", the outputs' messages and the inputs' readout.
#include <climits>

#include "board/CVantikorFuncBase.h"
#include "board/CVantikorModule.h"
#include "board/DigitalIOLayout.h"
#include "board/KernelMessageEntry.h"
#include "board/NodeHandlerStub.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

using namespace dio;

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

// The level of an input the board did not answer.
constexpr int kInputIgnore = 2;

// Reads the values of the listed positions of a list (integer vectors and doubles) to write them back later.
void TakeValues(const CCompHandle& list, std::initializer_list<int> ints, std::initializer_list<int> doubles,
                CVantikorFuncBase::TListValues& values) {
  values.ints.clear();
  values.doubles.clear();
  // Integers are read as vectors, so a property with one value and the list in
  // PolaritySwitchAfter_us are saved alike, together with how many values they had.
  for (const int position : ints) {
    std::vector<int> read;
    values.ints.emplace_back(position, Entry(list, position).ReadInts(read));
  }
  for (const int position : doubles) values.doubles.emplace_back(position, Entry(list, position).ReadDouble());
}

void RestoreValues(const CCompHandle& list, const CVantikorFuncBase::TListValues& values) {
  for (const auto& [position, read] : values.ints) {
    const CCompHandle property = Entry(list, position);
    // The count is set back before the values: if five switch times were refused and three had
    // been accepted, the property shrinks to three again, and no refused value stays behind.
    if (property.GetIntParam(QXP_SEL_VALUE_COUNT) != static_cast<int>(read.size()))
      property.SetValueCount(static_cast<int>(read.size()));
    property.WriteInts(read);
  }
  for (const auto& [position, value] : values.doubles) Entry(list, position).WriteDouble(value);
}

// What a refused change is rolled back to. A setting missing here would keep its refused value
// after the rollback, so a new output setting that can affect the pulses belongs in this list.
constexpr std::initializer_list<int> kOutputValues = {oeMode,  oeState,      oePolarity,           oeDelay,
                                                      oeWidth, oeStartLevel, oePolaritySwitchAfter, oeDigitalSignal,
                                                      oePulseStartConfiguration};
constexpr std::initializer_list<int> kPulseStartInts = {peTrigger, peDigitalSignal, peDivider, peMoment};
constexpr std::initializer_list<int> kPulseStartDoubles = {peFrequency};

// The low 16 bits of a handle serve as the list's index: 0x00120003 gives 3. They are the key of
// m_outputDescriptors and, for a pulse-start configuration, its number.
uint16_t LowIndex(const CCompHandle& h) { return static_cast<uint16_t>(h.GetHandle() & 0xFFFF); }

// Which settings an output shows in its mode: hidden always, shown always, or hidden only in controller mode.
enum TShow : char { H = 0, S = 1, C = 2 };
// The columns of kVisibility follow this order, so a setting added or moved here needs the same
// change in every row.
constexpr int kShownSettings[] = {oeState, oePolarity, oeDelay, oeWidth, oeStartLevel, oePolaritySwitchAfter,
                                  oeDigitalSignal, oePulseStartConfiguration};
struct TModeVisibility {
  int mode;
  TShow show[8];
};
// In the SinglePulse row, columns 1, 2, 3 and 7 (counted from 0) are C: polarity, delay, width and
// pulse-start configuration show while pulse-start configurations drive the outputs and disappear
// in controller mode. Only the two pulse modes depend on the control mode.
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
  // The message has a fixed length and each entry a fixed place; entries that a code does not use
  // stay zeroed. A manual message carries the state, a connect message the source and the
  // inversion. Without a module nothing is sent and 0 is returned.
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
    // Unlike the other settings this one can hold several values, the durations between the level
    // changes of a user-defined pulse, which BuildOutputTimeline reads as a vector.
    const CCompHandle polaritySwitch = add("PolaritySwitchAfter_us", 0x53, oePolaritySwitchAfter);
    polaritySwitch.WriteInt(0, ValueIndexMin).WriteInt(1, ValueIndexStep).WriteInt(1000);
    const ValueRecord attribute = Int64Record(16);
    polaritySwitch.SetParam(41, &attribute, 1);
    // These two get no dictionary here, because the choices can differ from output to output;
    // CreateIOSubSystem adds them from each output's descriptor.
    add("DigitalSignal", 0x117, oeDigitalSignal);
    add("PulseStartConfiguration", 0x107, oePulseStartConfiguration);
    return list;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorFuncBase::CreateDefGPOut",
                          e.GetMessage().c_str(), e.GetCode());
    }
    // Rethrown so that CreateIOSubSystem stops before it derives lists from a template that was
    // not finished.
    throw;
  }
}

CCompHandle CVantikorFuncBase::CreateIOSubSystem(const DigitalOutputList& outputs, const DigitalSignalMap& inputs,
                                                 const DigitalSignalMap& pulseStarts) {
  try {
    const CCompHandle templates = m_pDriver->GetInvisibleRootList();
    const CCompHandle outputTemplate = CreateDefGPOut(templates.GetHandle());
    m_hPulseStartTemplate = CreateDefPulseStartList(templates.GetHandle(), inputs);
    // A list that exists already is kept and filled further instead of being created twice.
    if (!Exists(m_hIOSubSystem)) m_hIOSubSystem = m_pDriver->CreateIOSubSystemList(m_pDriver->GetDriverData().GetHandle());

    m_hPulseStartConfigurations = m_hIOSubSystem.CreateList("PulseStartConfigurations", 0, 3, ioPulseStartConfigurations);
    m_hPulseStartConfigurations.SetRepresentation(1);
    // The lists are created in the order of the map's keys. Their place matters, since
    // PulseStartEventChanged takes the configuration number from the list's index.
    for (const auto& [key, configuration] : pulseStarts)
      m_hPulseStartConfigurations.CreateDerivedList(m_hPulseStartTemplate, configuration.name);

    m_hDigitalOutputList = m_hIOSubSystem.CreateList("DigitalOutputs", 0, 3, ioDigitalOutputs);
    m_hDigitalOutputList.SetRepresentation(1);
    m_hControlMode = m_hDigitalOutputList.CreateProperty("ControlMode", vtInt, 0x103, 1, "");
    m_hControlMode.AddDictEntry("PulseStartConfiguration", cmPulseStartConfiguration)
        .AddDictEntry("HardwareRealTimeController", cmHardwareRealTimeController)
        .WriteInt(cmPulseStartConfiguration)
        .SetRepresentation(1);
    // Attached after the default has been written, so that write does not call the handler;
    // InitializeHRTC calls it directly once the engine exists.
    m_hControlMode.AttachChangeHandler(CreateHandlerMethod(
        "VANTIKOROnDigitalOutputsControlModeChanged@ii",
        NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::OnDigitalOutputsControlModeChanged>));

    for (size_t i = 0; i < outputs.size(); ++i) {
      const DigitalOutputDescriptor& descriptor = outputs[i];
      const CCompHandle list = m_hDigitalOutputList.CreateDerivedList(outputTemplate, descriptor.name);
      // Slots are counted from the first output's index, so the outputs' lists rely on consecutive
      // indices: nothing else should be created in this list between them.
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
      if (i < m_outputSlots.size()) {
        // The defaults count as accepted, so even the first refused change has values to go back
        // to. Outputs beyond the slots have no such record.
        TakeValues(list, kOutputValues, {}, m_outputSlots[i].accepted);
        m_outputSlots[i].hasAccepted = true;
      }
    }

    vantikor::BoardArgQuery query{vantikor::kQueryDigitalInputs, 0};
    uint32_t bytes = 0;
    // Question and answer share one buffer. The inputs are published unless the id is 0
    // afterwards; without a module it keeps the value it was given above.
    if (m_pModule) m_pModule->deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
    if (query.id != 0) {
      m_hDigitalInputList = m_hIOSubSystem.CreateList("DigitalInputs", 0, 3, ioDigitalInputs);
      const QxCallback callback = GetOrCreateCallback(0, &CDeviceFuncObj::OnDigitalInputsReadStub);
      bool first = true;
      // Only signals with a key of 16 or more become readable inputs: key 15 is passed over, 16 is
      // the first that can appear. An input shows "Ignore" until it is read.
      for (auto it = inputs.lower_bound(16); it != inputs.end(); ++it) {
        const CCompHandle input = m_hDigitalInputList.CreateProperty(it->second.name, vtInt, 1, 1, "");
        input.AddDictEntry("Off", 0).AddDictEntry("On", 1).AddDictEntry("Ignore", kInputIgnore).WriteInt(kInputIgnore);
        const int result = PropLibAttachCallback(input.GetHandle(), callback, 1);
        // A failed attachment is raised as an error and ends the creation; the catch below logs
        // it, and the caller gets the subsystem as far as it was built.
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
    // "ControlMode" is a plain property in the same list and has its own handler, so only the
    // outputs' lists are attached.
    if ((c.GetType() & ctList) != 0) c.AttachChangeHandler(method);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Handlers

void CVantikorFuncBase::ShowOutputSettings(const CCompHandle& list, int mode, bool controllerMode) const {
  for (const TModeVisibility& row : kVisibility) {
    if (row.mode != mode) continue;
    for (size_t i = 0; i < std::size(kShownSettings); ++i) {
      const bool hidden = row.show[i] == H || (row.show[i] == C && controllerMode);
      Entry(list, kShownSettings[i]).SetFlags(hidden, cfInvisible);
    }
  }
}

int CVantikorFuncBase::OnDigitalOutputChanged(int hOutput) {
  // Writing accepted values back changes the same properties this handler listens to. The flag
  // turns those calls away; without it a rollback could run the handler again for each value, with
  // old and refused settings mixed.
  if (m_restoring) return 0;
  try {
    // The handler hears of every change inside the output's list: the list is the changed component's parent.
    CCompHandle list(hOutput);
    if ((list.GetType() & ctList) == 0) list = list.ParentList();
    const auto found = m_outputDescriptors.find(LowIndex(list));
    if (found == m_outputDescriptors.end()) return 0;
    const DigitalOutputDescriptor& descriptor = found->second;
    const int slot = LowIndex(list) - m_firstOutputIndex;
    // An output beyond the slots is still switched and connected, but without the period check and
    // without a rollback record.
    TOutputSlot* pSlot = slot >= 0 && slot < kOutputSlots ? &m_outputSlots[static_cast<size_t>(slot)] : nullptr;
    const bool controllerMode = m_hControlMode.ReadInt() == cmHardwareRealTimeController;
    int mode = Entry(list, oeMode).ReadInt();
    ShowOutputSettings(list, mode, controllerMode);
    switch (mode) {
    case omManual:
      if (!m_startup) SetOutputManual(descriptor.hardwareOutput, Entry(list, oeState).ReadInt());
      break;
    case omSinglePulse:
    case omUserDefinedPulse:
    case omControllerProgram: {
      // A pulse that does not fit its configuration's period is refused before anything reaches the board.
      if (!controllerMode && mode != omControllerProgram && pSlot != nullptr) {
        const int configuration = Entry(list, oePulseStartConfiguration).ReadInt();
        if (configuration >= 0 && configuration < 4) {
          const PinTimeline candidate = BuildOutputTimeline(list, descriptor, mode);
          const int previous = pSlot->configuration;
          // MergedTimeline takes each slot's configuration from the slot, so the new one has to be
          // in place during the check. Otherwise an output moving from configuration 0 to 1 would
          // be left out of configuration 1's merged pulses and could not be refused.
          pSlot->configuration = configuration;
          try {
            CheckPulsePeriod(configuration, MergedTimeline(configuration, slot, &candidate));
          } catch (const Eqx& e) {
            pSlot->configuration = previous;
            if (LogMsgWriter* pWriter = Log()) {
              pWriter->writeError("%s: ERROR!!! %s(%d)\n", "qx::CVantikorFuncBase::OnDigitalOutputChanged",
                                  e.GetMessage().c_str(), e.GetCode());
            }
            if (pSlot->hasAccepted) {
              {
                const TFlagScope restoring(m_restoring);
                RestoreValues(list, pSlot->accepted);
              }
              // The mode may be among the values restored, so the visibility is worked out again
              // from the mode read back.
              ShowOutputSettings(list, Entry(list, oeMode).ReadInt(), controllerMode);
            }
            return e.GetCode();
          }
          // Put back after a passed check too: ConfigurePinState compares the slot's configuration
          // with the new one to find out that the old controller must be rebuilt without this
          // output.
          pSlot->configuration = previous;
        }
      }
      const auto entry = descriptor.pulseStarts.find(Entry(list, oePulseStartConfiguration).ReadInt());
      // The output is connected to its pulse source in both control modes; its pulse program is
      // built only when the pulse-start configurations are in charge.
      if (entry != descriptor.pulseStarts.end())
        SendOutputMessage(vantikor::IoctlOutputConnect, descriptor.hardwareOutput, 0, entry->second.hardwareCode, 0);
      if (!controllerMode) ConfigurePinState(list.GetHandle());
      break;
    }
    case omPassThrough:
    case omPassThroughInverted: {
      // For a signal that the descriptor does not list, no message is sent, so this change does
      // not alter the output's connection.
      const auto entry = descriptor.signals.find(Entry(list, oeDigitalSignal).ReadInt());
      if (entry != descriptor.signals.end())
        SetOutputPassThrough(descriptor.hardwareOutput, mode == omPassThroughInverted, entry->second.hardwareCode);
      break;
    }
    default:
      break;
    }
    // Reached only by changes that were neither refused nor stopped by an exception, so the record
    // holds the settings that the next rollback returns to.
    if (pSlot != nullptr) {
      TakeValues(list, kOutputValues, {}, pSlot->accepted);
      pSlot->hasAccepted = true;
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

// The mode is read from the property and not from the argument, so InitializeHRTC can call this
// directly to apply the current mode.
int CVantikorFuncBase::OnDigitalOutputsControlModeChanged(int) {
  try {
    const int mode = m_hControlMode.ReadInt();
    // Before InitializeHRTC has built the engine there is no controller list; the handle -1 makes
    // Exists false, and the list is skipped.
    const CCompHandle controllerRoot = m_engine ? m_engine->GetControllerRoot() : CCompHandle(-1);
    if (mode == cmPulseStartConfiguration) {
      m_hPulseStartConfigurations.SetFlags(false, cfInvisible);
      if (Exists(controllerRoot)) controllerRoot.SetFlags(true, cfInvisible);
    }
    if (mode == cmHardwareRealTimeController) {
      m_hPulseStartConfigurations.SetFlags(true, cfInvisible);
      if (Exists(controllerRoot)) {
        controllerRoot.SetFlags(false, cfInvisible);
        m_engine->UpdateAllProgs();
      }
    }
    for (CCompHandle c = m_hDigitalOutputList.FirstChild(); Exists(c); c = c.NextSibling()) {
      if ((c.GetType() & ctList) == 0) continue;
      const int outputMode = Entry(c, oeMode).ReadInt();
      // The pulse outputs are gone through again because their settings appear or vanish with the
      // control mode. On the way back to pulse-start configurations this also builds their
      // programs, since a pulse setting changed in controller mode was not put into a timeline.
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

// ---------------------------------------------------------------------------------------------------------------
// Pulse-start configurations

CCompHandle CVantikorFuncBase::CreateDefPulseStartList(int hParent, const DigitalSignalMap& inputs) {
  try {
    const CCompHandle list = CCompHandle(hParent).CreateList("PulseStartConfiguration", 0, 3);
    list.CreateProperty("PulseStartTrigger", vtInt, 0x107, 1, "", peTrigger)
        .AddDictEntry("DigitalSignal", psDigitalSignal)
        .AddDictEntry("Periodically", psPeriodically)
        .WriteInt(psDigitalSignal)
        .SetDocString("Defines the selection between a digital signal, a periodically sequence or a software start "
                      "signal.");
    const CCompHandle signal = list.CreateProperty("DigitalSignal", vtInt, 0x7, 1, "", peDigitalSignal);
    for (const auto& [key, entry] : inputs) signal.AddDictEntry(entry.name, entry.value);
    if (!inputs.empty()) signal.WriteInt(inputs.begin()->second.value);
    signal.SetDocString("The signal that will trigger this pulse start configuration");
    // The minimum of 0 Hz is a valid setting: PrepareHRTC answers it by stopping the controller.
    // The default of 1 Hz gives the pulses a period of 1000000 us to fit in.
    list.CreateProperty("Frequency_Hz", vtDouble, 0x7, 1, "%.3f Hz", peFrequency)
        .WriteDouble(0.0, ValueIndexMin)
        .WriteDouble(0.05, ValueIndexStep)
        .WriteDouble(1.0);
    list.CreateProperty("Divider", vtInt, 0x7, 1, "", peDivider)
        .WriteInt(1, ValueIndexMin)
        .WriteInt(INT_MAX, ValueIndexMax)
        .WriteInt(1);
    list.CreateProperty("TriggerMoment", vtInt, 0x107, 1, "", peMoment)
        .AddDictEntry("FallingEdge", 0)
        .AddDictEntry("RisingEdge", 1)
        .WriteInt(0)
        .SetDocString("The moment the selected signal will trigger this pulse start configuration");
    for (CCompHandle c = list.FirstChild(); Exists(c); c = c.NextSibling()) c.SetRepresentation(1);
    return list;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorFuncBase::CreateDefPulseStartList",
                          e.GetMessage().c_str(), e.GetCode());
    }
    throw;
  }
}

void CVantikorFuncBase::RegisterPulseStartHandler() {
  if (!Exists(m_hPulseStartConfigurations)) return;
  const CCompHandle method = CreateHandlerMethod(
      "VANTIKORPulseStartEventChanged@ii", NodeHandlerStub<CVantikorFuncBase, &CVantikorFuncBase::PulseStartEventChanged>);
  for (CCompHandle c = m_hPulseStartConfigurations.FirstChild(); Exists(c); c = c.NextSibling()) {
    c.AttachChangeHandler(method);
    // Called once directly for each configuration, so that its visibility, its controller and its
    // first accepted values are set up without waiting for a change.
    PulseStartEventChanged(c.GetHandle());
  }
}

void CVantikorFuncBase::ShowPulseStartSettings(const CCompHandle& list) const {
  const int trigger = Entry(list, peTrigger).ReadInt();
  // A periodic start shows only the frequency; a signal start shows the signal, the divider and
  // the moment. With an unknown trigger the visibility stays as it was.
  if (trigger != psDigitalSignal && trigger != psPeriodically) return;
  const bool periodic = trigger == psPeriodically;
  Entry(list, peDigitalSignal).SetFlags(periodic, cfInvisible);
  Entry(list, peFrequency).SetFlags(!periodic, cfInvisible);
  Entry(list, peDivider).SetFlags(periodic, cfInvisible);
  Entry(list, peMoment).SetFlags(periodic, cfInvisible);
}

int CVantikorFuncBase::PulseStartEventChanged(int hConfiguration) {
  if (m_restoring) return 0;
  try {
    CCompHandle list(hConfiguration);
    if ((list.GetType() & ctList) == 0) list = list.ParentList();
    // The index is used directly as the number of configuration and controller. PrepareHRTC logs a
    // number outside 0 to 3 and returns 0, so it does not lead to a rollback.
    const int k = LowIndex(list);
    ShowPulseStartSettings(list);
    const int result = PrepareHRTC(k);
    if (result != 0) {
      // Refused: the configuration goes back to what it was, and so does its controller's program.
      const auto accepted = m_acceptedConfigurations.find(k);
      if (accepted != m_acceptedConfigurations.end()) {
        {
          const TFlagScope restoring(m_restoring);
          RestoreValues(list, accepted->second);
        }
        ShowPulseStartSettings(list);
      }
      return result;
    }
    TakeValues(list, kPulseStartInts, kPulseStartDoubles, m_acceptedConfigurations[k]);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", "qx::CVantikorFuncBase::PulseStartEventChanged",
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
    // An input whose name is found in no signal is not asked for and keeps its last value.
    if (pSignal == nullptr) continue;
    // The variable carries the input's number to the driver and the level back. Because the number
    // could still be in it after an unanswered call, the answer code and the byte count are
    // checked as well: input 1 would otherwise read as "On".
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
