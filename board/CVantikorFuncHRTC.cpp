// The capture node's on-board controllers: the controller engine, the outputs' pulse programs and the controller
// messages that load, start and stop them.
#include <cstdio>
#include <string>

#include "board/CVantikorFuncBase.h"
#include "board/CVantikorModule.h"
#include "board/DigitalIOLayout.h"
#include "board/KernelMessageEntry.h"
#include "driver/DeviceBase.h"

namespace qx {

using namespace dio;

namespace {

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.IsValid(); }

// Pulse-start configuration k runs on controller k, so this is also the number of configurations
// that can carry pulses.
constexpr int kControllers = 4;
// The code of a pulse-start change or output change refused because a pulse would outlast its period.
constexpr int kPulseLongerThanPeriod = -2017;

// A pulse that does not fit the period of its configuration's train.
class EPulseLongerThanPeriod : public Eqx {
public:
  // Its own type lets PrepareHRTC hand this refusal back as a code, on which
  // PulseStartEventChanged restores the old settings, while every other Eqx is logged there and
  // answered with 0.
  explicit EPulseLongerThanPeriod(std::string message) : Eqx(std::move(message), kPulseLongerThanPeriod) {}
};

// What the controllers' inputs and outputs are wired to, for the documentation of the step template's pin vectors.
constexpr const char* kInputPins[] = {
    "LineValid(J1)",      "LineValid(J2)",      "FrameValid(J1)",        "FrameValid(J2)",
    "Sync-In(J3.6/J3.7)", "Sync-In(J4.6/J4.7)", "Trigger-In(J3.4/J3.5))", "Trigger-In(J4.4/J4.5)",
    "DigIn0(J6.9)",       "DigIn1(J6.10)",      "DigIn2(J6.11)",         "DigIn3(J6.12)",
};
constexpr const char* kOutputPins[] = {
    "HRTCtrl_0: CC1(J1), HRTCtrl_1: CC1(J2)",
    "HRTCtrl_0: CC2(J1), HRTCtrl_1: CC2(J2)",
    "HRTCtrl_0: CC3(J1), HRTCtrl_1: CC3(J2)",
    "HRTCtrl_0: CC4(J1), HRTCtrl_1: CC4(J2)",
    "HRTCtrl_0: Flash-Out(J3.2/J3.3), HRTCtrl_1: Flash-Out(J4.2/J4.3)",
    "HRTCtrl_0: Digital-Out1(J6.14), HRTCtrl_1: Digital-Out3(J6.16)",
    "HRTCtrl_0: Digital-Out0(J6.13), HRTCtrl_1: Digital-Out2(J6.15)",
    "Host-Interrupt",
    "TriggerController",
    "Not Used",
    "Not Used",
    "Not Used",
};

// The place in the table is the pin's index in the property vector, so the order of the entries
// matters, and a table with other than 12 entries does not compile. Pin 0 of the inputs reads
// "DigitalInputs[0] = LineValid(J1)".
std::string PinMapText(const char* head, const char* vector, const char* const (&entries)[12]) {
  std::string text = head;
  for (int k = 0; k < 12; ++k) {
    text += std::string(vector) + "[" + std::to_string(k) + "] = " + entries[k];
    if (k != 11) text += " \n";
  }
  return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Controller messages

void CVantikorFuncBase::SendControllerMessage(int index, int run, const std::vector<uint32_t>& words) {
  // The header entries are followed by one entry per program word, so three words make
  // kHeaderEntries + 3 entries. A negative run leaves the run entry unset: the message then loads
  // words without saying whether the controller is to run.
  std::vector<KernelMessageEntry> message(vantikor::controller::kHeaderEntries + words.size());
  message[0].SetValue(vantikor::controller::Index, static_cast<uint32_t>(index));
  if (run >= 0) message[1].SetValue(vantikor::controller::Run, static_cast<uint32_t>(run));
  for (size_t i = 0; i < words.size(); ++i) {
    message[vantikor::controller::kHeaderEntries + i].SetValue(vantikor::controller::Word, words[i]);
  }
  uint32_t bytes = 0;
  if (m_pModule) {
    m_pModule->deviceIoControl(vantikor::IoctlController, message.data(),
                               static_cast<uint32_t>(message.size() * sizeof(KernelMessageEntry)), nullptr, 0, &bytes);
  }
}

void CVantikorFuncBase::StopController(int index) { SendControllerMessage(index, 0, {}); }

void CVantikorFuncBase::UploadControllerProgram(const CHRTController& controller) {
  SendControllerMessage(controller.GetControllerIndex(), 1, controller.GetWords());
}

// The engine knows the node only through the context pointer given to CreateControllerLists. The
// run value -1 makes this a load without a start; RunHrtc sends the start or stop separately, with
// no words.
int CVantikorFuncBase::UploadHrtcProgram(void* context, int machine, int wordCount, const uint32_t* words) {
  auto* pNode = static_cast<CVantikorFuncBase*>(context);
  // A null pointer or a count of 0 or less gives an empty program rather than a read outside the
  // array.
  const std::vector<uint32_t> program(words, words + (words != nullptr && wordCount > 0 ? wordCount : 0));
  pNode->SendControllerMessage(machine, -1, program);
  return 0;
}

int CVantikorFuncBase::RunHrtc(void* context, int machine, bool run) {
  static_cast<CVantikorFuncBase*>(context)->SendControllerMessage(machine, run ? 1 : 0, {});
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The engine

void CVantikorFuncBase::InitializeHRTC(int clockHz) {
  try {
    // A clock of 0 or less cannot be used: a negative one would turn into a huge number in the
    // cast to uint32_t below.
    if (clockHz <= 0) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! The board did not tell its controller clock (%d), using %d Hz\n",
                            "qx::CVantikorFuncBase::InitializeHRTC", clockHz, kDefaultControllerClock);
      }
      clockHz = kDefaultControllerClock;
    }
    m_controllerClock = clockHz;
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeInformation("%s: HRTC frequency: %d Hz\n", "qx::CVantikorFuncBase::InitializeHRTC", clockHz);
    }
    const auto clock = static_cast<uint32_t>(clockHz);
    // These four play the outputs' pulse programs, one per pulse-start configuration. The engine
    // created next is separate and serves the hardware real-time controller mode, with
    // UploadHrtcProgram and RunHrtc as its way to the board.
    for (int i = 0; i < kControllers; ++i) m_controllers[i] = std::make_unique<CHRTController>(i, clock, 256);
    m_engine = std::make_unique<HRTCVantikor>(2, 256, 0xFFFFFF, clock);
    m_engine->CreateControllerLists(Log(), &CVantikorFuncBase::UploadHrtcProgram, &CVantikorFuncBase::RunHrtc, this,
                                    m_pDriver->GetDevice()->GetDeviceListEntry(DeviceBase::dlState),
                                    m_pDriver->GetInvisibleRootList(), m_pDriver->GetCallbacks(), m_hIOSubSystem, 1,
                                    12, 12, 1);
    const CCompHandle steps = m_engine->GetStepTemplate();
    Entry(steps, hseDigitalInputs)
        .SetDocString(PinMapText("An integer vector property to configure the digital inputs(usually associated with a "
                                 "'WaitDigIn' instruction). \nVantikor digital inputs are mapped as: \n",
                                 "DigitalInputs", kInputPins));
    Entry(steps, hseDigitalOutputs)
        .SetDocString(PinMapText("An integer vector property to configure the digital outputs(usually associated with "
                                 "a 'SetDigOut' instruction). \nVantikor digital outputs are mapped as: \n",
                                 "DigitalOutputs", kOutputPins));
    // Comes last because the handler shows or hides the engine's controller list, which exists
    // only now. It reads the control mode itself, so "IOSubSystem" must have been created before
    // this method runs.
    OnDigitalOutputsControlModeChanged(m_hControlMode.GetHandle());
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! An exception occurred: %s(%d)\n", "qx::CVantikorFuncBase::InitializeHRTC",
                          e.GetMessage().c_str(), e.GetCode());
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The outputs' pulse programs

PinTimeline CVantikorFuncBase::BuildOutputTimeline(const CCompHandle& list, const DigitalOutputDescriptor& descriptor,
                                                   int mode) const {
  PinTimeline timeline;
  const auto mask = static_cast<uint32_t>(descriptor.pinMask);
  if (mode == omSinglePulse) {
    // A pulse starts at the level opposite to its polarity: High (1) starts at 0, Low (0) at 1.
    // Delay and width are the two durations, so 1000 and 500 describe a pulse that begins after
    // 1000 us and lasts 500 us.
    const int startLevel = Entry(list, oePolarity).ReadInt() == 0 ? 1 : 0;
    timeline.BuildToggleSteps(mask, startLevel, {Entry(list, oeDelay).ReadInt(), Entry(list, oeWidth).ReadInt()});
  } else if (mode == omUserDefinedPulse) {
    std::vector<int> durations;
    Entry(list, oePolaritySwitchAfter).ReadInts(durations);
    timeline.BuildToggleSteps(mask, Entry(list, oeStartLevel).ReadInt(), durations);
  } else {
    timeline.BuildToggleSteps(mask, 0, {});
    timeline.Clear();
  }
  return timeline;
}

PinTimeline CVantikorFuncBase::MergedTimeline(int configuration, int replaced, const PinTimeline* candidate) const {
  PinTimeline merged;
  for (int slot = 0; slot < kOutputSlots; ++slot) {
    // The slot named by replaced contributes the candidate instead of its stored timeline, which
    // lets a change be tried before it is kept; with -1 no slot matches and candidate may be null.
    // The configuration is still read from the slot itself, so a caller that also tries a new
    // configuration must set it there first.
    const PinTimeline& timeline = slot == replaced ? *candidate : m_outputSlots[slot].timeline;
    if (m_outputSlots[slot].configuration == configuration && !timeline.GetSteps().empty()) {
      merged.Merge(timeline, timeline.GetPinMask());
    }
  }
  return merged;
}

void CVantikorFuncBase::CheckPulsePeriod(int configuration, const PinTimeline& merged) const {
  if (merged.GetSteps().empty() || !Exists(m_hPulseStartConfigurations)) return;
  const CCompHandle list = Entry(m_hPulseStartConfigurations, configuration);
  if (!Exists(list) || Entry(list, peTrigger).ReadInt() != psPeriodically) return;
  const double frequency = Entry(list, peFrequency).ReadDouble();
  // Written as a negation so that a NaN leaves here as well. A frequency of 0 has no period to
  // check against; PrepareHRTC stops the controller for it.
  if (!(frequency > 0.0)) return;
  const double period = 1000000.0 / frequency;
  // The last step's position is taken as the length of the whole program. At 1000 Hz the period is
  // 1000 us: a length of 1000 passes, 1001 is refused.
  const uint32_t length = merged.GetSteps().back().position;
  if (static_cast<double>(length) > period) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The pulses of PulseStartConfiguration%d last %u us, longer than its period of %.3f us (%.3f Hz): "
                  "the change is refused",
                  configuration, length, period, frequency);
    throw EPulseLongerThanPeriod(text);
  }
}

int CVantikorFuncBase::PrepareHRTC(int k) {
  static const char* const kWhere = "qx::CVantikorFuncBase::PrepareHRTC";
  try {
    if (k < 0 || k >= kControllers) {
      throw Eqx(std::string(" ") + kWhere + ": Invalid index for HRTC controller:" + std::to_string(k), -2122);
    }
    // A controller's program is rebuilt from the stored timelines of all outputs assigned to it,
    // not patched for the one that changed. When none of them has pulses left, the controller is
    // stopped.
    const PinTimeline merged = MergedTimeline(k, -1, nullptr);
    if (merged.GetSteps().empty() || !m_controllers[k]) {
      StopController(k);
      return 0;
    }
    // Checked before anything is built or sent, so a refused change leaves the controller with its
    // previous program.
    CheckPulsePeriod(k, merged);
    const CCompHandle list = Entry(m_hPulseStartConfigurations, k);
    CHRTController& controller = *m_controllers[k];
    if (Entry(list, peTrigger).ReadInt() == psPeriodically) {
      const double frequency = Entry(list, peFrequency).ReadDouble();
      if (!(frequency > 0.0)) {
        // A train at 0 Hz would repeat its pulses back to back: the controller stays stopped.
        if (LogMsgWriter* pWriter = Log()) {
          pWriter->writeWarning("%s: PulseStartConfiguration%d runs at %.3f Hz: controller %d is stopped\n", kWhere, k,
                                frequency, k);
        }
        StopController(k);
        return 0;
      }
      // A periodic train waits for no input, so signal and edge are 0 and the divider is 1. The
      // signal-started train further down passes a frequency of 0.0 instead.
      controller.BuildPeriodicPulseTrain(merged.GetSteps(), 0, 0, frequency, 1);
    } else {
      const int signal = Entry(list, peDigitalSignal).ReadInt();
      const auto input = m_digitalInputs.find(signal);
      if (input == m_digitalInputs.end()) {
        // An empty program would start nothing: the controller stays stopped.
        if (LogMsgWriter* pWriter = Log()) {
          pWriter->writeWarning("%s: PulseStartConfiguration%d starts on signal %d, which the board does not have: "
                                "controller %d is stopped\n",
                                kWhere, k, signal, k);
        }
        StopController(k);
        return 0;
      }
      controller.BuildPeriodicPulseTrain(merged.GetSteps(), static_cast<uint32_t>(input->second.hardwareCode),
                                         Entry(list, peMoment).ReadInt(), 0.0, Entry(list, peDivider).ReadInt());
    }
    UploadControllerProgram(controller);
  } catch (const EPulseLongerThanPeriod& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! %s(%d)\n", kWhere, e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", kWhere, e.GetMessage().c_str(), e.GetCode());
    }
  }
  return 0;
}

int CVantikorFuncBase::ConfigurePinState(int hOutput) {
  static const char* const kWhere = "qx::CVantikorFuncBase::ConfigurePinState";
  try {
    const CCompHandle list(hOutput);
    // The slot is the list's index counted from the first output's: with a first index of 5, index
    // 7 is slot 2. A list that is no known output, or lies beyond the slots, is ignored with 0.
    const int slot = static_cast<uint16_t>(hOutput & 0xFFFF) - m_firstOutputIndex;
    const auto found = m_outputDescriptors.find(static_cast<uint16_t>(hOutput & 0xFFFF));
    if (found == m_outputDescriptors.end() || slot < 0 || slot >= kOutputSlots) return 0;
    TOutputSlot& output = m_outputSlots[static_cast<size_t>(slot)];
    const int mode = Entry(list, oeMode).ReadInt();
    if (mode == omControllerProgram) {
      output.timeline.Clear();
      return 0;
    }
    // Manual and pass-through modes go on as well: their timeline has no steps, so the output
    // drops out of the merged program when the controller is prepared.
    if (mode != omManual && mode != omSinglePulse && mode != omUserDefinedPulse && mode != omPassThrough &&
        mode != omPassThroughInverted) {
      return 0;
    }
    const PinTimeline timeline = BuildOutputTimeline(list, found->second, mode);
    const int configuration = Entry(list, oePulseStartConfiguration).ReadInt();
    const int previous = output.configuration;
    // Stored before PrepareHRTC is called, because that merges from the slots. When an output
    // moves from configuration 1 to 2, controller 1 is rebuilt without its pulses first and
    // controller 2 then gets them.
    output.timeline = timeline;
    output.configuration = configuration;
    // A configuration the output left no longer carries its pulses.
    if (previous != configuration) PrepareHRTC(previous);
    return PrepareHRTC(configuration);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: Failed (exception: %s(%d))\n", kWhere, e.GetMessage().c_str(), e.GetCode());
    }
  }
  return 0;
}

} // namespace qx
