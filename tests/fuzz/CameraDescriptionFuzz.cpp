// Fuzz target: a camera description file imported into a description ("Import@i"), as the container loads it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "camera/CCamera.h"
#include "camera/CameraNames.h"
#include "platform/os/QxDebugOutput.h"
#include "tests/camera/CameraNodeSupport.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"
#include "tests/fuzz/ListSnapshot.h"

namespace {

int Call(const CCompHandle& description, int position, const char* name = nullptr) {
  const qx::ValueRecord argument = qx::StringRecord(name);
  int result = 0;
  qx::CCamera::EntryOf(description, position)
      .CallMethod(&result, name != nullptr ? &argument : nullptr, name != nullptr ? 1 : 0);
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The CameraLink side of a capture node, made once, with a description "Fuzz" copied from "Generic".
struct Descriptions {
  std::string folder;
  std::unique_ptr<qxtest::CameraTree> tree;
  std::unique_ptr<qxtest::FakeCaptureNode> node;
  CCompHandle generic{CCompHandle::kInvalid};
  CCompHandle working{CCompHandle::kInvalid};
  CCompHandle published{CCompHandle::kInvalid};
  std::string file;

  Descriptions() {
    qxos::SetDebugOutputSink([](std::string_view) {});
    folder = qx::CameraFilesFolder("") + "/";
    std::filesystem::create_directories(folder);
    tree = std::make_unique<qxtest::CameraTree>();
    node = std::make_unique<qxtest::FakeCaptureNode>(*tree, nullptr, qxtest::NodeKind::CameraLink, folder);
    if (Call(CCompHandle::FindComponent(tree->publishedDescriptions, "CameraLink_Generic"), qx::cepCopy, "Fuzz") != 0)
      __builtin_trap();
    generic = CCompHandle::FindComponent(tree->invisibleDescriptions, "CameraLink_Generic");
    working = CCompHandle::FindComponent(tree->invisibleDescriptions, "CameraLink_Fuzz");
    published = CCompHandle::FindComponent(tree->publishedDescriptions, "CameraLink_Fuzz");
    file = folder + "CameraLink_Fuzz.xml";
  }
  // Back to the first state: the values of "Generic" under the name "Fuzz", shown as they are.
  void Reset() const {
    working.CopyListValues(generic);
    qx::CCamera::EntryOf(working, qx::cepName).WriteString("Fuzz");
    if (PropLibRestoreDefault(published.GetHandle(), QXP_CALL) != 0) __builtin_trap();
  }
  int Import(const std::string& text) const {
    WriteFile(file, text);
    return Call(published, qx::cepImport);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::fuzz::ScratchFolder();
  static Descriptions d;
  d.Reset();
  const int lists = CCompHandle(0).GetIntParam(QXP_SEL_CHILD_COUNT);
  const int result = d.Import(std::string(reinterpret_cast<const char*>(data), size));
  // The copy the import reads the file into is gone again, whatever the file held.
  if (CCompHandle(0).GetIntParam(QXP_SEL_CHILD_COUNT) != lists) __builtin_trap();
  if (result > 0) __builtin_trap();
  if (result != 0) return 0;
  // What was imported, exported and imported again over the first state, is the same.
  const std::string imported = qx::fuzz::ListSnapshot(d.published);
  if (Call(d.published, qx::cepExport) != 0) __builtin_trap();
  const std::string exported = ReadFile(d.file);
  d.Reset();
  if (d.Import(exported) != 0) __builtin_trap();
  if (qx::fuzz::ListSnapshot(d.published) != imported) __builtin_trap();
  return 0;
}
