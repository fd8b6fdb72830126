// HRTC: the published step-list model of the on-board real-time controllers and its ".rtp" program files.
#pragma once

#include "foundation/CCompHandle.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class LogMsgWriter;

namespace qx {

// Hands the compiled words of one controller to the board: (context, machine
// index, word count, words) -> 0 on success.
using HRTCUploadCallback = int (*)(void* context, int machine, int wordCount, const uint32_t* words);
// Starts (run true) or stops one controller; the result is not used.
using HRTCRunCallback = int (*)(void* context, int machine, bool run);

// Entry positions of a controller list ("RTCtrl" and every "HRTCtrl_<n>").
enum HRTCControllerEntry : int {
  hceProgramSize = 0,
  hceProgram = 1, // "RTCtrProgram"
  hceMode = 2,
  hceProgramState = 3,
  hceFilename = 4,
  hceLoad = 5,
  hceSave = 6,
};

// Entry positions of a step list ("RTProgEntry" and every "Step<n>").
enum HRTCStepEntry : int {
  hseOpCode = 0,
  hseClocks = 1,
  hseDigitalInputs = 2,
  hseDigitalOutputs = 3,
  hseAddress = 4,
  hseFrameID = 5,
  hseSensorHeads = 6,
  hseControllerRegister = 7, // added by the board
  hseRegisterValue = 8,      // added by the board
};

// Mode values of a controller list.
enum HRTCMode : int { hmStop = 0, hmRun = 1, hmRunRestart = 2 };

// The abstract model behind the controller lists below "HardwareRealTimeController":
// it creates the lists, keeps each program's step count equal to its ProgramSize,
// shows for every step only the properties its opcode uses with a one-line summary,
// compiles and starts a controller's program when its Mode is set to run, stops it
// when set to stop, and loads and stores a controller list as an ".rtp" file.
//
// Owned by the capture node, which creates the board's engine and then calls
// CreateControllerLists once. Every other operation runs in the thread in which the
// property library calls a change handler or method (an application thread); the
// model has no lock of its own and takes the library's global lock only around a
// program file's load or store.
class HRTC {
public:
  HRTC();
  HRTC(const HRTC&) = delete;
  HRTC& operator=(const HRTC&) = delete;

  // Compiles the steps of one controller list into that machine's words; 0 on success.
  virtual int CompileProg(const CCompHandle& controllerList, int programSize) = 0;
  // Board-specific part of a step's visibility mask (bit k shows position k) and summary text;
  // the result is ORed into the mask.
  virtual int UpdateStepProperties(const CCompHandle& changed, int opcode, int& mask, std::string& text);
  // Hands the machine's compiled words to the board.
  virtual int UploadProg(int machine) = 0;
  // Adds the board's opcodes and register properties to the step template.
  virtual void AddDeviceOpCodes(const CCompHandle& stepTemplate, const CCompHandle& opCode);
  virtual ~HRTC();
  virtual int GetInitialProgramSize() const { return 5; }
  virtual int GetMachineCount() const = 0;
  virtual int GetMaxProgramSize() const = 0;
  // Rebuilds and restarts every controller's program (a stopped one is stopped again).
  virtual int UpdateAllProgs();

  // Builds the template lists "RTCtrl" and "RTProgEntry" in `templateParent`, the
  // handler methods in `methodList` and "HardwareRealTimeController" at `position` of
  // `controllerParent` with one "HRTCtrl_<n>" per machine. Library failures propagate.
  void CreateControllerLists(LogMsgWriter* writer, HRTCUploadCallback upload, HRTCRunCallback run, void* context,
                             const CCompHandle& deviceState, const CCompHandle& templateParent,
                             const CCompHandle& methodList, const CCompHandle& controllerParent, uint16_t position,
                             int digitalInputs, int digitalOutputs, int sensorHeads);

  // Handlers; each returns 0 or a negative code.
  int UpdateProg(int changedHandle);
  int UpdateProgStep(int changedHandle);
  int Load(int methodHandle);
  int Save(int methodHandle);

  LogMsgWriter* GetLogWriter() const { return m_writer; }
  // "HardwareRealTimeController", -1 until created.
  CCompHandle GetControllerRoot() const { return m_controllerRoot; }
  // "RTProgEntry", -1 until created.
  CCompHandle GetStepTemplate() const { return m_stepTemplate; }
  // 0 when the machine's program is not running, else the Mode it was started with.
  int GetRunState(int machine) const;
  bool IsReady() const { return m_ready; }
  const std::string& GetFileExtension() const { return m_extension; }

protected:
  void* GetCallbackContext() const { return m_context; }
  HRTCUploadCallback GetUploadCallback() const { return m_upload; }
  // Writes a status text into the list's ProgramState; a failure is only logged (`where` names the caller).
  void WriteProgramState(const CCompHandle& controllerList, const std::string& status, const char* where);
  // Entry `position` of the list that `list` names; a missing entry raises the library's not-found error.
  static CCompHandle RequiredEntry(const CCompHandle& list, int position);
  // The values of a vector property as texts (dictionary texts where it has them) joined by ", ".
  static std::string JoinValueTexts(const CCompHandle& property);

private:
  void CreateControllerTemplate(const CCompHandle& templateParent, const CCompHandle& methodList);
  void CreateStepTemplate(const CCompHandle& templateParent, int digitalInputs, int digitalOutputs, int sensorHeads);
  void ResizeProgram(const CCompHandle& program, int size);
  // Sets a step's summary text and shows only the properties its opcode uses.
  void RefreshStep(const CCompHandle& step, const CCompHandle& changed);
  void RunMachine(int machine, bool run);
  bool HasExtension(const std::string& name) const;
  // True while `list` (a controller list) is being loaded from a file: its
  // handlers then only resize the program and refresh the steps.
  bool IsLoading(const CCompHandle& list) const;
  // Compiles, uploads and starts (or stops) what a load left in `list`, once.
  void RestartLoaded(const CCompHandle& list);

  std::string m_extension;
  std::vector<int> m_runStates;
  CCompHandle m_controllerRoot;
  CCompHandle m_controllerTemplate;
  CCompHandle m_stepTemplate;
  CCompHandle m_deviceState;
  CCompHandle m_updateProgMethod;
  CCompHandle m_updateStepMethod;
  LogMsgWriter* m_writer = nullptr;
  void* m_context = nullptr;
  bool m_ready = false;
  // The list ID of the controller list being loaded, 0 while none is.
  std::atomic<int> m_loadingListID{0};
  HRTCUploadCallback m_upload = nullptr;
  HRTCRunCallback m_run = nullptr;
};

} // namespace qx
