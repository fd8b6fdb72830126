// HRTC: the published step-list model of the on-board real-time controllers and its ".rtp" program files.
#include "rtcontroller/HRTC.h"

#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/ObjectHandlerCall.h"
#include "foundation/RaiseComponentError.h"
#include "foundation/StringHelpers.h"
#include "platform/proplib/qxPropHandling.h"
#include "rtcontroller/HRTCStepProgram.h"

namespace qx {

namespace {

// Creation flags of the published components, passed to the library unchanged.
constexpr unsigned kListFlags = 0x3;
constexpr unsigned kControlFlags = 0x3;       // ProgramSize, Mode
constexpr unsigned kStatusFlags = 0x5;        // ProgramState
constexpr unsigned kStoredFlags = 0x7;        // Filename and the step properties
constexpr unsigned kStoredVectorFlags = 0x47; // DigitalInputs, DigitalOutputs, SensorHeads
constexpr int kListKind = 0;
constexpr int kFileFlags = 0x400;
constexpr int kUIRepresentation = 1;

// Used to create the list and again in UpdateProgStep to recognize a controller's program, so both
// must keep the same text.
const char* const kProgramListName = "RTCtrProgram";

// Entry `position` of the list that `list` names, or -1.
CCompHandle Entry(const CCompHandle& list, int position) {
  // A handle holds its list's ID in the upper 16 bits and the entry's position in the lower 16.
  // The shift is done unsigned so that a large ID does not overflow a signed int.
  const CCompHandle first(static_cast<int>(static_cast<uint32_t>(list.GetListID()) << 16));
  return first.ChildAt(position);
}

// The entry's position inside its list; for a controller list this is also its machine index.
int LowWord(const CCompHandle& h) { return h.GetHandle() & 0xFFFF; }

CCompHandle CreateIntProperty(const CCompHandle& list, const char* name, unsigned flags, int count, int position,
                              const char* doc) {
  CCompHandle p = list.CreateProperty(name, vtInt, flags, count, std::string(), position);
  if (doc != nullptr) p.SetDocString(doc);
  return p;
}

void SetRange(const CCompHandle& p, int minimum, int maximum) {
  p.WriteInt(maximum, ValueIndexMax).WriteInt(minimum, ValueIndexMin).WriteInt(1, ValueIndexStep);
}

// A pin vector with its dictionary and every element at `initial`.
void CreatePinVector(const CCompHandle& list, const char* name, int count, int position, const char* doc,
                     const char* third, int thirdValue, int initial) {
  CCompHandle p = CreateIntProperty(list, name, kStoredVectorFlags, count, position, doc);
  p.AddDictEntry("Off", hpvOff).AddDictEntry("On", hpvOn).AddDictEntry(third, thirdValue);
  for (int i = 0; i < count; ++i) p.WriteInt(initial, i);
}

// Gives the setter the plain function form that ForEachComponent's visitor takes.
void SetUIRepresentation(CCompHandle& h, int representation) { h.SetRepresentation(representation); }

// Calls `member` on the engine named by the instance record, with the changed handle.
template <int (HRTC::*member)(int)>
int ChangeHandlerStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  // Without an argument there is no changed handle to work on, so the engine is not called.
  if (args == nullptr || argCount < 1) return hrMissingArgument;
  // The member is a template argument, so the lambda captures nothing and can serve as a plain
  // function.
  return ObjectHandlerCall<HRTC>([](HRTC* o, int a, const ValueRecord*, int) { return (o->*member)(a); },
                                 args[0].v.i, inst, instCount);
}

// Calls `member` on the engine with the method's own handle.
template <int (HRTC::*member)(int)>
int MethodStub(int handle, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  // Here the handle is the method's own entry, and Load and Save find their controller as its
  // parent list.
  return ObjectHandlerCall<HRTC>([](HRTC* o, int a, const ValueRecord*, int) { return (o->*member)(a); }, handle, inst, instCount);
}

// Marks a controller list as being loaded for a scope.
class LoadingScope {
public:
  // The list's ID serves as the mark, and 0 means that nothing is loading; IsLoading compares
  // against it.
  LoadingScope(std::atomic<int>& loading, const CCompHandle& list) : m_loading(loading) {
    m_loading = list.GetListID();
  }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
  // Clears the mark on an exception too. It writes 0 and not the earlier value, so two scopes on
  // the same variable must not overlap.
  ~LoadingScope() { m_loading = 0; }

private:
  std::atomic<int>& m_loading;
};

// The library's global lock for a scope.
class GlobalLibraryLock {
public:
  GlobalLibraryLock() { PropLibLockGlobal(-1); }
  GlobalLibraryLock(const GlobalLibraryLock&) = delete;
  GlobalLibraryLock& operator=(const GlobalLibraryLock&) = delete;
  // Releasing in the destructor frees the lock when an exception leaves the scope.
  ~GlobalLibraryLock() { PropLibUnlockGlobal(); }
};

} // namespace

// The checked form of Entry: a missing position raises an error that names the list and the
// position, so callers can use the result without a test.
CCompHandle HRTC::RequiredEntry(const CCompHandle& list, int position) {
  const CCompHandle entry = Entry(list, position);
  if (!entry.IsValid()) {
    RaiseComponentError(list, QXP_E_COMPONENT_NOT_FOUND, std::to_string(position));
  }
  return entry;
}

// Reads each element as text, so a pin vector appears with its dictionary names, such as "On, Off,
// Ignore". No elements give an empty string.
std::string HRTC::JoinValueTexts(const CCompHandle& property) {
  const int count = property.GetIntParam(QXP_SEL_VALUE_COUNT);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i != 0) text += ", ";
    text += property.ReadAsString(std::string(), i);
  }
  return text;
}

// All handles start invalid, and UpdateAllProgs tests the root handle so that it does nothing
// before the lists exist.
HRTC::HRTC()
    : m_extension(".rtp"), m_controllerRoot(CCompHandle::kInvalid), m_controllerTemplate(CCompHandle::kInvalid),
      m_stepTemplate(CCompHandle::kInvalid), m_deviceState(CCompHandle::kInvalid),
      m_updateProgMethod(CCompHandle::kInvalid), m_updateStepMethod(CCompHandle::kInvalid) {}

HRTC::~HRTC() = default;

// Adds no visible entries to the mask and leaves the step's text as it is.
int HRTC::UpdateStepProperties(const CCompHandle&, int, int&, std::string&) { return 0; }

void HRTC::AddDeviceOpCodes(const CCompHandle&, const CCompHandle&) {}

// An unknown index reads as 0, the same value that a stopped machine has.
int HRTC::GetRunState(int machine) const {
  return machine >= 0 && static_cast<std::size_t>(machine) < m_runStates.size() ? m_runStates[machine] : 0;
}

// Stores the callbacks, then builds the templates, the root list and one derived list per machine.
// The order matters, because writing a controller's ProgramSize already runs UpdateProg, which
// needs the run states and the step template. With no machines only the pointers and the ready
// mark are set.
void HRTC::CreateControllerLists(LogMsgWriter* writer, HRTCUploadCallback upload, HRTCRunCallback run,
                                 void* context, const CCompHandle& deviceState, const CCompHandle& templateParent,
                                 const CCompHandle& methodList, const CCompHandle& controllerParent,
                                 uint16_t position, int digitalInputs, int digitalOutputs, int sensorHeads) {
  m_writer = writer;
  m_upload = upload;
  m_run = run;
  m_context = context;
  m_deviceState = deviceState;
  const int machines = GetMachineCount();
  if (machines > 0) {
    // Sized before any list exists, because UpdateProg refuses a machine index beyond this array.
    m_runStates.assign(static_cast<std::size_t>(machines), 0);
    // This one comes first: it creates the step handler method that CreateStepTemplate attaches.
    CreateControllerTemplate(templateParent, methodList);
    CreateStepTemplate(templateParent, digitalInputs, digitalOutputs, sensorHeads);

    // Added after the template's entries were visited, so it needs its own representation call.
    CCompHandle program = m_controllerTemplate.CreateList(kProgramListName, kListKind, kListFlags, hceProgram);
    program.SetRepresentation(kUIRepresentation);
    program.SetDocString("A list containing features to access and modify the program executed by a 'H'ardware "
                         "'R'eal'T'ime 'C'ontroller(HRTC) engine");

    m_controllerRoot = controllerParent.CreateList("HardwareRealTimeController", kListKind, kListFlags, position);
    m_controllerRoot.SetRepresentation(kUIRepresentation);
    m_controllerRoot.SetDocString(
        "A list containing features to access the 'H'ardware 'R'eal'T'ime 'C'ontroller(s)(HRTC)");
    for (int n = 0; n < machines; ++n) {
      // UpdateProg takes the list's position as the machine number, so the lists must be created
      // in machine order with nothing else between them in the root list.
      const CCompHandle controller =
          m_controllerRoot.CreateDerivedList(m_controllerTemplate, "HRTCtrl_" + std::to_string(n), posAppend);
      // Through the ProgramSize handler this derives the initial steps.
      RequiredEntry(controller, hceProgramSize).WriteInt(GetInitialProgramSize());
    }
  }
  // Set last: while the initial sizes are written above, nothing is uploaded and the run callback
  // is not called.
  m_ready = true;
}

// Builds the list that each controller is derived from, together with the two change handlers. The
// handlers live in the method list and are shared; they find their controller through the parent
// of the changed handle.
void HRTC::CreateControllerTemplate(const CCompHandle& templateParent, const CCompHandle& methodList) {
  m_controllerTemplate = templateParent.CreateList("RTCtrl", kListKind, kListFlags, posAppend);
  const CCompHandle& t = m_controllerTemplate;
  t.SetStringParam(QXP_SEL_TEXT25, "HRTC: No Program");
  t.SetStringParam(QXP_SEL_TEXT31, kProgramListName);

  CCompHandle mode = CreateIntProperty(t, "Mode", kControlFlags, 1, hceMode, "The current mode the HRTC program is in");
  mode.AddDictEntry("Stop", hmStop).AddDictEntry("Run", hmRun).AddDictEntry("RunRestart", hmRunRestart);
  // Written before the handler is attached below, so the initial value does not start an update.
  mode.WriteInt(hmStop);
  CCompHandle size = CreateIntProperty(t, "ProgramSize", kControlFlags, 1, hceProgramSize,
                                       "The size(in program steps) of the HRTC program");
  SetRange(size, 0, GetMaxProgramSize());
  size.WriteInt(0);
  CCompHandle file = t.CreateProperty("Filename", vtString, kStoredFlags, 1, std::string(), hceFilename);
  file.SetDocString("The name of the file used to load/store HRTC programs from/to");
  // With the extension set in the constructor this is "default.rtp".
  file.WriteString("default" + m_extension);
  t.CreateProperty("ProgramState", vtString, kStatusFlags, 1, std::string(), hceProgramState)
      .SetDocString("The current state of the HRTC program");

  // Carries this object's address to the stubs, which receive it back as the instance record. The
  // object must therefore stay where it is as long as the library can call these methods.
  ValueRecord instance = PointerRecord(this);
  m_updateProgMethod = methodList.CreateMethod("HRTCUpdateProg@ii", &ChangeHandlerStub<&HRTC::UpdateProg>,
                                               &instance, 1, 0, posAppend);
  m_updateStepMethod = methodList.CreateMethod("HRTCUpdateProgStep@ii", &ChangeHandlerStub<&HRTC::UpdateProgStep>,
                                               &instance, 1, 0, posAppend);
  // Mode and ProgramSize share one handler, since either change needs the same sequence: fit the
  // steps, then start or stop.
  mode.AttachChangeHandler(m_updateProgMethod);
  size.AttachChangeHandler(m_updateProgMethod);

  // Created inside the template, so the parent of the handle tells Load which controller was
  // meant.
  t.CreateMethod("Load@i", &MethodStub<&HRTC::Load>, &instance, 1, 0, hceLoad)
      .SetDocString("Calling this method will load the current HRTC program from a file specified by 'Filename'");
  t.CreateMethod("Save@i", &MethodStub<&HRTC::Save>, &instance, 1, 0, hceSave)
      .SetDocString("Calling this method will store the current HRTC program in a file specified by 'Filename'");
  ForEachComponent(t, ComponentVisitor{&SetUIRepresentation, kUIRepresentation});
}

// Builds the list that program steps are derived from: an opcode and the arguments of all
// instructions. A step carries all of them, and RefreshStep hides those its opcode does not use.
void HRTC::CreateStepTemplate(const CCompHandle& templateParent, int digitalInputs, int digitalOutputs,
                              int sensorHeads) {
  m_stepTemplate = templateParent.CreateList("RTProgEntry", kListKind, kListFlags, posAppend);
  const CCompHandle& t = m_stepTemplate;
  t.SetDocString("Features in this list represent a single instruction belonging to a HRTC program");

  CCompHandle opCode = CreateIntProperty(t, "OpCode", kStoredFlags, 1, hseOpCode,
                                         "Defines the HRTC instruction to be executed");
  static const char* const kOpCodes[] = {"Nop",          "SetDigout",  "WaitDigin",   "WaitClocks",
                                         "Jump",         "TriggerSet", "TriggerReset", "ExposeSet",
                                         "ExposeReset",  "FrameNrReset"};
  // The array index becomes the stored value, so the order of the names has to match the opcode
  // constants that RefreshStep switches on, and the bound has to match the array.
  for (int i = 0; i < 10; ++i) opCode.AddDictEntry(kOpCodes[i], i);
  opCode.WriteInt(hocNop);

  CCompHandle clocks = CreateIntProperty(
      t, "Clocks_us", kStoredFlags, 1, hseClocks,
      "Defines a time span(in us)(usually associated with a 'Wait' instruction)");
  SetRange(clocks, 0, 2147483647);
  clocks.WriteInt(0);
  CCompHandle address = CreateIntProperty(t, "Address", kStoredFlags, 1, hseAddress,
                                          "Defines an address(usually associated with a 'Jump' instruction)");
  // Addresses count steps from 0: with a maximum size of 256 the highest is 255.
  SetRange(address, 0, GetMaxProgramSize() - 1);
  address.WriteInt(0);
  CCompHandle frameId = CreateIntProperty(
      t, "FrameID", kStoredFlags, 1, hseFrameID,
      "An integer property to define a frame ID to be associated with a frame(usually associated with a "
      "'TriggerSet' instruction)");
  SetRange(frameId, 0, 255);
  frameId.WriteInt(0);
  // Inputs start as "Ignore" and the two vectors after them as "Keep", so a new step names no
  // level until someone sets one.
  CreatePinVector(t, "DigitalInputs", digitalInputs, hseDigitalInputs,
                  "An integer vector property to configure the digital inputs(usually associated with a "
                  "'WaitDigIn' instruction)",
                  "Ignore", hpvIgnore, hpvIgnore);
  CreatePinVector(t, "DigitalOutputs", digitalOutputs, hseDigitalOutputs,
                  "An integer vector property to configure the digital outputs(usually associated with a "
                  "'SetDigOut' instruction)",
                  "Keep", hpvKeep, hpvKeep);
  CreatePinVector(t, "SensorHeads", sensorHeads, hseSensorHeads,
                  "An integer vector property to configure the sensor heads(usually associated with a 'Trigger' "
                  "or 'Exposure' related instruction)(only available for devices with multiple sensor heads)",
                  "Keep", hpvKeep, hpvKeep);

  // Called before the two loops below, so entries added here also get the representation and the
  // change handler.
  AddDeviceOpCodes(t, opCode);
  ForEachComponent(t, ComponentVisitor{&SetUIRepresentation, kUIRepresentation});
  // The handlers are attached after the initial values are written, so building the template does
  // not call UpdateProgStep.
  for (CCompHandle c = t.FirstChild(); c.IsValid(); c = c.NextSibling()) {
    c.AttachChangeHandler(m_updateStepMethod);
  }
  // No handler has run yet, so the text and the visible entries are set directly here.
  RefreshStep(t, opCode);
}

// Does nothing without a callback or before the lists are complete, so UpdateProg can call it
// without testing either.
void HRTC::RunMachine(int machine, bool run) {
  if (m_ready && m_run != nullptr) m_run(m_context, machine, run);
}

// Adds or removes steps at the end, so the remaining ones keep their positions and values. Going
// from 3 to 5 adds Step3 and Step4; going back deletes these two.
void HRTC::ResizeProgram(const CCompHandle& program, int size) {
  int count = program.GetIntParam(QXP_SEL_CHILD_COUNT);
  while (count < size) {
    const CCompHandle step =
        program.CreateDerivedList(m_stepTemplate, "Step" + std::to_string(count), posAppend2);
    // Gives the new step its own text and visibility.
    RefreshStep(step, RequiredEntry(step, hseOpCode));
    ++count;
  }
  while (count > size) {
    // The last child is looked up again in each round, because the previous one has just been
    // deleted.
    CCompHandle(program.GetIntParam(QXP_SEL_LAST_CHILD)).DeleteList();
    --count;
  }
}

// Brings one controller in line with its Mode and ProgramSize. It is the handler of both, and it
// is also called directly with a ProgramSize handle, since only the handle's parent list matters.
// Engine exceptions become return codes so that they do not pass into the library's callback.
int HRTC::UpdateProg(int changedHandle) {
  try {
    const CCompHandle list = CCompHandle(changedHandle).ParentList();
    if (list == m_controllerTemplate) return 0; // a change inside the template itself
    const CCompHandle mode = RequiredEntry(list, hceMode);
    const int requested = mode.ReadInt();
    const int size = RequiredEntry(list, hceProgramSize).ReadInt();
    const int machine = LowWord(list);
    // Guards the array accesses below; an unknown index is logged and otherwise ignored.
    if (machine >= GetMachineCount() || static_cast<std::size_t>(machine) >= m_runStates.size()) {
      if (m_writer) m_writer->writeError("%s: illegal machine index = %d\n", "qx::HRTC::UpdateProg", machine);
      return 0;
    }
    // Done before the loading and device checks, so the steps match the size even when nothing may
    // start.
    ResizeProgram(RequiredEntry(list, hceProgram), size);
    if (IsLoading(list)) return 0; // started once the whole file is in
    // In any state but 1 the program can still be edited, but Mode goes back to Stop.
    if (m_deviceState.ReadInt() != 1) {
      mode.WriteInt(hmStop);
      return 0;
    }
    if (requested == hmRun || requested == hmRunRestart) {
      list.SetStringParam(QXP_SEL_TEXT25, "HRTC: Program running");
      // Run state 0 means stopped, and then the steps are compiled and uploaded. For a running
      // machine only the new mode is recorded, which is why callers that need a fresh compile
      // clear the state first.
      if (m_runStates[machine] == 0) {
        int result = CompileProg(list, size);
        // Before the lists are ready the program is compiled but not uploaded.
        if (result == 0 && m_ready) {
          result = UploadProg(machine);
          if (result != 0) {
            // The board did not take the words: do not start it on whatever it held before.
            WriteProgramState(list, "Error while uploading the program: " + std::to_string(result),
                              "qx::HRTC::UpdateProg");
          }
        }
        // The machine is started after both compiling and uploading succeeded.
        if (result == 0) {
          RunMachine(machine, true);
          m_runStates[machine] = requested;
        } else {
          // After a failure the state and the visible Mode both show the machine as stopped.
          m_runStates[machine] = 0;
          mode.WriteInt(hmStop);
        }
      } else {
        m_runStates[machine] = requested;
      }
    } else if (requested == hmStop) {
      list.SetStringParam(QXP_SEL_TEXT25, "HRTC: Program stopped");
      RunMachine(machine, false);
      m_runStates[machine] = 0;
    }
    return 0;
  } catch (const Eqx& e) {
    if (m_writer) {
      m_writer->writeError("%s: ERROR!!! Exception %s/%d.\n", "qx::HRTC::UpdateProg", e.GetMessage().c_str(),
                           e.GetCode());
    }
    return e.GetCode();
  }
}

// Compiles and uploads again for each controller whose Mode asks to run. The individual results
// are not passed on; UpdateProg logs its own exceptions.
int HRTC::UpdateAllProgs() {
  if (GetMachineCount() == 0 || m_controllerRoot.GetHandle() == CCompHandle::kInvalid || !m_controllerRoot.IsValid())
    return 0;
  int machine = 0;
  for (CCompHandle list = Entry(m_controllerRoot, 0); list.IsValid(); list = list.NextSibling(), ++machine) {
    const int index = LowWord(list);
    // Without this, UpdateProg would take a running machine as up to date and skip the compile.
    if (index >= 0 && static_cast<std::size_t>(index) < m_runStates.size()) m_runStates[index] = 0;
    UpdateProg(RequiredEntry(list, hceProgramSize).GetHandle());
  }
  return 0;
}

// Derives a step's display text and visible entries from its opcode. A WaitClocks step of 100
// reads "{WaitClocks,100}" and shows OpCode and Clocks_us. Missing entries raise an error, which
// the callers handle.
void HRTC::RefreshStep(const CCompHandle& step, const CCompHandle& changed) {
  const CCompHandle opCodeEntry = RequiredEntry(step, hseOpCode);
  const int opcode = opCodeEntry.ReadInt();
  const std::string name = opCodeEntry.ReadAsString();
  // Bit n stands for the entry at position n. Bit 0 is set from the start, so the entry at
  // position 0 stays visible for every opcode.
  int mask = 1;
  std::string text;
  switch (opcode) {
  case hocSetDigout:
    mask |= 1 << hseDigitalOutputs;
    text = ",[" + JoinValueTexts(RequiredEntry(step, hseDigitalOutputs)) + "]";
    break;
  case hocWaitDigin:
    mask |= 1 << hseDigitalInputs;
    text = ",[" + JoinValueTexts(RequiredEntry(step, hseDigitalInputs)) + "]";
    break;
  case hocWaitClocks:
    mask |= 1 << hseClocks;
    text = "," + std::to_string(RequiredEntry(step, hseClocks).ReadInt());
    break;
  case hocJump:
    mask |= 1 << hseAddress;
    text = ",[Address: " + std::to_string(RequiredEntry(step, hseAddress).ReadInt()) + "]";
    break;
  case hocTriggerSet:
    mask |= 1 << hseFrameID;
    text = ",[FrameID: " + std::to_string(RequiredEntry(step, hseFrameID).ReadInt()) + "]";
    break;
  default:
    break;
  }
  // The device's part comes after the switch, so it sees the finished mask and can change the text
  // before it is stored. Its returned bits can only add entries.
  mask |= UpdateStepProperties(changed, opcode, mask, text);
  step.SetStringParam(QXP_SEL_TEXT25, "{" + name + text + "}");
  for (CCompHandle c = step.FirstChild(); c.IsValid(); c = c.NextSibling()) {
    // The modulo keeps the shift below 32, where it is defined; the test is meaningful for
    // positions 0..31.
    const bool shown = ((static_cast<unsigned>(mask) >> (LowWord(c) % 32)) & 1u) != 0;
    c.SetFlags(!shown, cfInvisible);
  }
}

// Runs when an entry of a step changes: it stops the controller, refreshes the step and, in
// RunRestart mode, starts the controller again. Steps of the template and of a list being loaded
// are just refreshed.
int HRTC::UpdateProgStep(int changedHandle) {
  const char* const where = "qx::HRTC::UpdateProgStep";
  auto logError = [&](const Eqx& e) {
    if (m_writer) m_writer->writeError("%s: ERROR!!! %s/%d\n", where, e.GetMessage().c_str(), e.GetCode());
  };
  try {
    const CCompHandle step = CCompHandle(changedHandle).ParentList();
    const CCompHandle program = step.ParentList();
    const int opcode = RequiredEntry(step, hseOpCode).ReadInt();
    int previousMode = hmStop;
    // Stays invalid unless a controller is found, and the restart below tests for that.
    CCompHandle mode(CCompHandle::kInvalid);
    try {
      // The step template's parent has another name, so editing it stops no machine. During a load
      // the controller is left alone until the file is complete.
      if (program.GetName() == kProgramListName && !IsLoading(program.ParentList())) {
        const CCompHandle controller = program.ParentList();
        mode = RequiredEntry(controller, hceMode);
        // Read before the stop overwrites it, because the restart depends on the old mode.
        previousMode = mode.ReadInt();
        mode.WriteInt(hmStop); // stops the controller through its own handler
        if (opcode != hocNop) controller.SetStringParam(QXP_SEL_TEXT25, "HRTC: Program stopped");
      }
    } catch (const Eqx& e) {
      // A failed stop is logged, and the step's text and visibility are still updated.
      logError(e);
    }

    RefreshStep(step, CCompHandle(changedHandle));
    // RunRestart resumes with the changed step: the stop cleared the run state, so the handler
    // compiles again. A program in Run mode stays stopped after an edit.
    if (previousMode == hmRunRestart && mode.GetHandle() != CCompHandle::kInvalid) mode.WriteInt(hmRunRestart);
    return 0;
  } catch (const Eqx& e) {
    logError(e);
    return e.GetCode();
  }
}

bool HRTC::IsLoading(const CCompHandle& list) const {
  // Read once, so both comparisons use the same value even if a load ends meanwhile.
  const int loading = m_loadingListID.load();
  return loading != 0 && list.GetListID() == loading;
}

// Starts a loaded program according to the Mode that came with it. The cleared run state forces a
// compile, and an error code becomes an exception so that Load can report it.
void HRTC::RestartLoaded(const CCompHandle& list) {
  const int machine = LowWord(list);
  if (machine >= 0 && static_cast<std::size_t>(machine) < m_runStates.size()) m_runStates[machine] = 0;
  const int result = UpdateProg(RequiredEntry(list, hceProgramSize).GetHandle());
  if (result != 0) RaiseComponentError(list, result, "Mode");
}

bool HRTC::HasExtension(const std::string& name) const {
  // The length test comes first, because substr would throw on a name shorter than the extension.
  // Case does not matter: "PROG.RTP" passes.
  return name.size() >= m_extension.size() &&
         CompareNoCase(name.substr(name.size() - m_extension.size()), m_extension) == 0;
}

// A failure to write the state is logged and goes no further, so the caller's own result is kept.
void HRTC::WriteProgramState(const CCompHandle& controllerList, const std::string& status, const char* where) {
  try {
    RequiredEntry(controllerList, hceProgramState).WriteString(status);
  } catch (const Eqx& e) {
    if (m_writer) {
      m_writer->writeError("%s: ERROR!!! An exception occurred: %s(%d)\n", where, e.GetMessage().c_str(),
                           e.GetCode());
    }
  }
}

// Reads the file named by Filename into this controller, then starts it if its Mode says so. The
// outcome goes to ProgramState and the return value.
int HRTC::Load(int methodHandle) {
  const CCompHandle list = CCompHandle(methodHandle).ParentList();
  const std::string name = RequiredEntry(list, hceFilename).ReadString();
  std::string status;
  int result = 0;
  // Another extension is refused here, whereas Save appends the missing one.
  if (!HasExtension(name)) {
    status = "Invalid file type! The file must be of type '" + m_extension + "'!";
    result = hrMissingArgument;
  } else {
    try {
      // Declared outside the inner block so that the library lock and the loading mark are gone
      // before the result is handled.
      int code;
      {
        GlobalLibraryLock lock;
        // The controller is not compiled or started while the file comes in, only once it is whole.
        LoadingScope loading(m_loadingListID, list);
        const CCompHandle program = RequiredEntry(list, hceProgram);
        // Taken before the first pass, because that pass can already change the number of steps.
        const int steps = program.GetIntParam(QXP_SEL_CHILD_COUNT);
        code = PropLibLoadListFromFile(list.GetListID(), name.c_str(), kFileFlags, 0, 1);
        if (code == 0) {
          // The stored ProgramSize comes with the first pass: the steps it adds
          // are made then and get their values from a second one.
          ResizeProgram(program, RequiredEntry(list, hceProgramSize).ReadInt());
          // With 3 steps and a file holding 5, the first pass fills three and brings the size, and
          // this second one fills Step3 and Step4. With equal counts one pass is enough.
          if (program.GetIntParam(QXP_SEL_CHILD_COUNT) != steps) {
            code = PropLibLoadListFromFile(list.GetListID(), name.c_str(), kFileFlags, 0, 1);
          }
          // The file names a "Filename" of its own: the next Save still writes where this load read.
          RequiredEntry(list, hceFilename).WriteString(name);
        }
      }
      if (code != 0) RaiseComponentError(list, code, name);
      // Must come after the block above: while the list is marked as loading, UpdateProg returns
      // before it starts anything.
      RestartLoaded(list);
      status = "RTCProg from " + name + " successfully loaded";
    } catch (const Eqx& e) {
      status = "Error while loading RTCProg from " + name + ": " + e.GetMessage();
      result = e.GetCode();
    }
  }
  WriteProgramState(list, status, "qx::HRTC::Load");
  return result;
}

// Writes the controller's list to a file and reports through ProgramState and the return value, as
// Load does.
int HRTC::Save(int methodHandle) {
  const CCompHandle list = CCompHandle(methodHandle).ParentList();
  std::string path = RequiredEntry(list, hceFilename).ReadString();
  // Changes just the local path: "prog" is written as "prog.rtp" while the Filename property keeps
  // "prog".
  if (!HasExtension(path)) path += m_extension;
  std::string status;
  int result = 0;
  try {
    int code;
    {
      // Held for the file write alone, and released before an error is raised or the state is
      // written.
      GlobalLibraryLock lock;
      code = PropLibSaveListToFile(list.GetListID(), path.c_str(), kFileFlags, 0, 1);
    }
    if (code != 0) RaiseComponentError(list, code, path);
    status = "RTCProg to " + path + " successfully saved";
  } catch (const Eqx& e) {
    status = "Error " + e.GetMessage() + " when save RTCProg to " + path;
    // The exception ends here and its code is returned, so the state text below is written in
    // either case.
    result = e.GetCode();
  }
  WriteProgramState(list, status, "qx::HRTC::Save");
  return result;
}

} // namespace qx
