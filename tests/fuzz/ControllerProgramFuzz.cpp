// Fuzz target: a real-time controller program file (".rtp") loaded into a controller list through "Load@i".
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/CCompHandle.h"
#include "platform/os/QxDebugOutput.h"
#include "platform/proplib/qxPropHandling.h"
#include "rtcontroller/HRTCVantikor.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"
#include "tests/fuzz/ListSnapshot.h"

namespace {

// The board as the engine reaches it: counts what is sent.
struct Board {
  int uploads = 0;
  static int Upload(void* context, int, int, const uint32_t*) {
    ++static_cast<Board*>(context)->uploads;
    return 0;
  }
  static int Run(void*, int, bool) { return 0; }
};

CCompHandle At(const CCompHandle& list, int position) {
  return CCompHandle(static_cast<int>(static_cast<uint32_t>(list.GetListID()) << 16)).ChildAt(position);
}

// One engine of one controller over a tree made once, as the capture node makes them (two digital inputs and
// outputs keep the files small).
struct Controllers {
  Board board;
  std::unique_ptr<qx::HRTCVantikor> engine;
  CCompHandle controller{CCompHandle::kInvalid};

  Controllers() {
    qxos::SetDebugOutputSink([](std::string_view) {});
    const CCompHandle root(0);
    const CCompHandle driver = root.CreateList("DriverData", 0, 3);
    const CCompHandle state = root.CreateList("Device", 0, 3).CreateProperty("State", qx::vtInt, 3, 1);
    state.WriteInt(1);
    const CCompHandle templates = driver.CreateList("DriverTemplates", 0, 3);
    const CCompHandle methods = driver.CreateList("Callbacks", 0, 3);
    const CCompHandle io = driver.CreateList("IOSubSystem", 0, 3);
    engine = std::make_unique<qx::HRTCVantikor>(1, 256, 0xFFFFFF, 50000000);
    engine->CreateControllerLists(nullptr, &Board::Upload, &Board::Run, &board, state, templates, methods, io, 1, 2, 2,
                                  1);
    controller = At(engine->GetControllerRoot(), 0);
  }
  // Back to the first state: stopped, five steps fresh from the template.
  void Reset() const {
    At(controller, qx::hceMode).WriteInt(qx::hmStop);
    At(controller, qx::hceProgramSize).WriteInt(0);
    At(controller, qx::hceProgramSize).WriteInt(engine->GetInitialProgramSize());
  }
  int Call(int position) const {
    int result = 0;
    if (PropLibCallMethod(At(controller, position).GetHandle(), nullptr, 0, &result, 1) != 0) __builtin_trap();
    return result;
  }
  int Load(const std::string& path) const {
    At(controller, qx::hceFilename).WriteString(path);
    return Call(qx::hceLoad);
  }
  int Save(const std::string& path) const {
    At(controller, qx::hceFilename).WriteString(path);
    return Call(qx::hceSave);
  }
  // The program as loaded: its size, its mode and every step (not the file name and status, which name the file).
  std::string Program() const {
    return At(controller, qx::hceProgramSize).ReadAsString() + ";" + At(controller, qx::hceMode).ReadAsString() +
           "\n" + qx::fuzz::ListSnapshot(At(controller, qx::hceProgram));
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::fuzz::ScratchFolder();
  static Controllers c;
  c.Reset();
  const std::string path = qx::fuzz::WriteInputFile("fuzz.rtp", data, size);
  c.board.uploads = 0;
  const int result = c.Load(path);
  // Whatever the file held: the next Save writes where this load read, the step count is the program size, and
  // one load sends at most one program.
  if (At(c.controller, qx::hceFilename).ReadString() != path) __builtin_trap();
  const CCompHandle program = At(c.controller, qx::hceProgram);
  if (program.GetIntParam(QXP_SEL_CHILD_COUNT) != At(c.controller, qx::hceProgramSize).ReadInt()) __builtin_trap();
  if (c.board.uploads > 1) __builtin_trap();
  if (result != 0) return 0;
  // What was loaded, saved and loaded again over the first state, is the same.
  const std::string loaded = c.Program();
  const std::string again = qx::fuzz::ScratchFolder() + "/again.rtp";
  if (c.Save(again) != 0) __builtin_trap();
  c.Reset();
  if (c.Load(again) != 0) __builtin_trap();
  if (c.Program() != loaded) __builtin_trap();
  return 0;
}
