// Test doubles of the camera descriptions' neighbours: a driver-like tree, capture nodes, request data, an auto-set sink.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/CCameraContainer.h"
#include "camera/CameraRequestData.h"
#include "foundation/LogMsgWriter.h"
#include "tests/camera/CameraNodeSupport.h"
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// Each case below its own platform root, with an empty property library, the
// device's log writer (error lines to the debugger, captured) and the tree.
class CameraTest : public ::testing::Test {
public:
  // The texts of an entry's translation table, in order.
  static std::vector<std::string> Texts(const CCompHandle& entry);

protected:
  CameraTest();
  ~CameraTest() override;

  // The description folder ("<data>/CameraFiles/").
  std::string Folder() const;
  // Opens the device's camera side (again): a fresh library, tree and node.
  void Open(NodeKind kind = NodeKind::CameraLink);
  // Stores a list with the given int32 entries (name, value; `texts` gives
  // an entry, by name, a table with its value's text) as the description
  // file `fileName` of the folder, as an older driver or another tool might
  // have written it.
  void StoreListFile(const std::string& fileName, const std::vector<std::pair<std::string, int>>& values,
                     const std::map<std::string, std::string>& texts = {}) const;

  // A description list below the published (or invisible) list, -1 when none.
  CCompHandle Published(const std::string& fullName) const;
  CCompHandle Working(const std::string& fullName) const;
  // Entry `position` of a description list.
  static CCompHandle Entry(const CCompHandle& description, int position);
  // Calls a method of a description: "Copy@is" (with a name) or "Export@i" / "Import@i".
  static int Call(const CCompHandle& description, int position, const char* name = nullptr);
  // The selector's table as "text=value" in order.
  std::vector<std::string> SelectorTable() const;
  static bool Hidden(const CCompHandle& entry);
  // Writes a whole file.
  static void WriteFile(const std::string& path, const std::string& text);
  // Selects a description by its full name in the setting.
  void Select(const std::string& fullName) const;

  PlatformRootScope m_root;
  DebugOutputCapture m_log;
  std::unique_ptr<LogMsgWriter> m_pWriter;
  std::unique_ptr<CameraTree> m_pTree;
  std::unique_ptr<FakeCaptureNode> m_pNode;
};

} // namespace qxtest
