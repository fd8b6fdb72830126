// HRTCVantikor: the board's controller program engine (two controllers, programs of up to 256 steps).
#include "rtcontroller/HRTCVantikor.h"

#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "platform/proplib/qxPropHandling.h"

#include <string>

namespace qx {

namespace {

// Turns a controller's step list into board words and passes them to the upload callback.
// CompileProg reads the steps through ReadStep, lets CompileHRTCSteps fill the compiler kept for
// that machine, and reports the outcome as program state. UploadProg sends whatever words that
// compiler holds at the time, so a compile has to come first. AddDeviceOpCodes and
// UpdateStepProperties handle the step's properties: the extra opcodes with their operands, and
// which fields and text belong to an opcode.
constexpr unsigned kStepFlags = 0x7;

} // namespace

HRTCVantikor::HRTCVantikor(int machineCount, int maxProgramSize, uint64_t maxWaitCount, uint32_t clockHz)
    : m_machineCount(machineCount), m_maxProgramSize(maxProgramSize) {
  // The index in m_compilers is the machine number, so a check against m_machineCount is enough
  // before indexing.
  for (int i = 0; i < machineCount; ++i) {
    m_compilers.push_back(std::make_unique<HRTCCompilerVantikor>(maxWaitCount, clockHz));
  }
}

HRTCVantikor::~HRTCVantikor() = default;

// The reference is to the compiler's own vector, so the next CompileProg for that machine changes
// what the caller sees.
const std::vector<uint32_t>& HRTCVantikor::GetWords(int machine) const {
  static const std::vector<uint32_t> kNone;
  return machine >= 0 && static_cast<std::size_t>(machine) < m_compilers.size() ? m_compilers[machine]->GetWords()
                                                                               : kNone;
}

void HRTCVantikor::AddDeviceOpCodes(const CCompHandle& stepTemplate, const CCompHandle& opCode) {
  opCode.AddDictEntry("JumpOnZero", hocJumpOnZero)
      .AddDictEntry("JumpOnNotZero", hocJumpOnNotZero)
      .AddDictEntry("RegisterSet", hocRegisterSet)
      .AddDictEntry("RegisterAdd", hocRegisterAdd)
      .AddDictEntry("RegisterSub", hocRegisterSub);
  stepTemplate.CreateProperty("ControllerRegister", vtInt, kStepFlags, 1, std::string(), hseControllerRegister)
      .WriteInt(3, ValueIndexMax)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(1, ValueIndexStep)
      .WriteInt(0);
  stepTemplate.CreateProperty("RegisterValue", vtInt, kStepFlags, 1, std::string(), hseRegisterValue)
      .WriteInt(static_cast<int>(kHRTCMaxRegisterValue), ValueIndexMax)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(1, ValueIndexStep)
      .WriteInt(0);
}

// Sets one mask bit per step position that the opcode uses, on top of the bits already there.
// `changed` is an entry of the step, so its parent list is the step itself.
int HRTCVantikor::UpdateStepProperties(const CCompHandle& changed, int opcode, int& mask, std::string& text) {
  const CCompHandle step = changed.ParentList();
  auto value = [&](int position) { return std::to_string(RequiredEntry(step, position).ReadInt()); };
  switch (opcode) {
  case hocTriggerSet:
  case hocTriggerReset:
  case hocExposeSet:
  case hocExposeReset: {
    mask |= 1 << hseSensorHeads;
    const std::string heads = ", [" + JoinValueTexts(RequiredEntry(step, hseSensorHeads)) + "]";
    // Goes in before the closing character: "[x]" with ", [h]" becomes "[x, [h]]". An empty text
    // has no such character and just receives the heads.
    text.insert(text.empty() ? 0 : text.size() - 1, heads);
    break;
  }
  case hocJumpOnZero:
  case hocJumpOnNotZero:
    mask |= 1 << hseAddress | 1 << hseControllerRegister;
    text = ",[Register: " + value(hseControllerRegister) + ", Address: " + value(hseAddress) + "]";
    break;
  case hocRegisterSet:
  case hocRegisterAdd:
  case hocRegisterSub:
    mask |= 1 << hseControllerRegister | 1 << hseRegisterValue;
    text = ",[Register: " + value(hseControllerRegister) + ", Value: " + value(hseRegisterValue) + "]";
    break;
  default:
    break;
  }
  return mask;
}

HRTCStep HRTCVantikor::ReadStep(const CCompHandle& stepList) {
  HRTCStep s;
  // The low 16 bits of the list handle serve as the step number, which is what jump addresses
  // refer to.
  s.number = stepList.GetHandle() & 0xFFFF;
  s.opcode = RequiredEntry(stepList, hseOpCode).ReadInt();
  auto readInt = [&](int position) { return RequiredEntry(stepList, position).ReadInt(); };
  auto readPins = [&](int position, int firstBit, int stride) {
    std::vector<int> values;
    RequiredEntry(stepList, position).ReadInts(values);
    const HRTCPinLevels p = HRTCPinVectorToLevels(values, firstBit, stride);
    s.levels = p.levels;
    s.mask = p.mask;
  };
  switch (s.opcode) {
  case hocSetDigout:
    readPins(hseDigitalOutputs, 0, 1);
    break;
  case hocWaitDigin:
    readPins(hseDigitalInputs, 0, 1);
    break;
  case hocTriggerSet:
  case hocTriggerReset:
    // Element k drives bit 8 + 2k. On, Off, Keep gives levels 0x100 and mask 0x500; a thirteenth
    // element that is On or Off would need bit 32 and raises.
    readPins(hseSensorHeads, 8, 2);
    break;
  case hocWaitClocks:
    s.clocksUs = static_cast<uint32_t>(readInt(hseClocks));
    break;
  case hocJumpOnZero:
  case hocJumpOnNotZero:
    s.reg = readInt(hseControllerRegister);
    // A conditional jump needs the target address as well as its register.
    [[fallthrough]];
  case hocJump:
    s.address = readInt(hseAddress);
    break;
  case hocRegisterSet:
  case hocRegisterAdd:
  case hocRegisterSub:
    s.reg = readInt(hseControllerRegister);
    s.value = static_cast<uint32_t>(readInt(hseRegisterValue));
    break;
  // Other opcodes go on with zero operands; CompileHRTCSteps decides whether they yield a word or
  // are skipped.
  default:
    break;
  }
  return s;
}

int HRTCVantikor::CompileProg(const CCompHandle& controllerList, int programSize) {
  try {
    // The mask rules out negative values, so only the upper bound needs a check.
    const int machine = controllerList.GetHandle() & 0xFFFF;
    if (machine >= m_machineCount) {
      throw Eqx("Illegal machine index " + std::to_string(machine), -1);
    }
    HRTCCompilerVantikor& compiler = *m_compilers[machine];
    // Emptied before the steps are read, so that a step that fails to read does not leave the
    // previous program's words behind.
    compiler.Clear();
    std::vector<HRTCStep> steps;
    const CCompHandle program = RequiredEntry(controllerList, hceProgram);
    int i = 1;
    for (CCompHandle step = program.GetIntParam(QXP_SEL_FIRST_CHILD); step.IsValid() && i <= programSize;
         step = step.NextSibling(), ++i) {
      steps.push_back(ReadStep(step));
    }
    // A skipped step is logged but does not fail the compile.
    for (const HRTCSkippedStep& skipped : CompileHRTCSteps(compiler, steps, programSize)) {
      if (GetLogWriter()) {
        GetLogWriter()->writeError("%s: Unsupported opcode %d\n", "qx::HRTCVantikor::CompileProg", skipped.opcode);
      }
    }
    // A controller holds as many words as a program has steps at most; long
    // waits emit several words each, so a program can outgrow it and must not
    // reach the board.
    const std::size_t words = compiler.GetWords().size();
    // With a limit of 256, 249 one-word steps and a wait of 10 words make 259 words and are
    // refused, although there are only 250 steps.
    if (words > static_cast<std::size_t>(m_maxProgramSize)) {
      throw EqxHRTCCompiler("Program too long: " + std::to_string(words) + " words, the controller holds " +
                            std::to_string(m_maxProgramSize));
    }
    WriteProgramState(controllerList, "Successfully compiled " + std::to_string(programSize) + " program steps",
                      "qx::HRTCVantikor::CompileProg");
    return 0;
  } catch (const Eqx& e) {
    WriteProgramState(controllerList, e.GetMessage(), "qx::HRTCVantikor::CompileProg");
    return e.GetCode();
  }
}

int HRTCVantikor::UploadProg(int machine) {
  if (machine < 0 || machine >= m_machineCount) {
    throw Eqx("Illegal machine index " + std::to_string(machine), -1);
  }
  // A copy, so the pointer given to the callback does not depend on the compiler's vector.
  const std::vector<uint32_t> words = m_compilers[machine]->GetWords();
  const HRTCUploadCallback upload = GetUploadCallback();
  // Without a callback nothing is sent and the result is still 0.
  if (upload == nullptr) return 0;
  return upload(GetCallbackContext(), machine, static_cast<int>(words.size()), words.data());
}

} // namespace qx
