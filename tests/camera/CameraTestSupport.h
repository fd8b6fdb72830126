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
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// The lists of a frame-grabber driver that the descriptions use: the invisible
// root with "Callbacks", the "Aoi" template and the invisible
// "CameraDescriptions"; the published "CameraDescriptions"; and one setting
// with the capture node's camera list ("Type", "AoiMode", "Aoi") and its
// "Connector" list ("VideoChannel").
struct CameraTree {
  CameraTree();
  CCompHandle invisibleRoot;
  CCompHandle callbacks;
  CCompHandle aoiTemplate;
  CCompHandle invisibleDescriptions;
  CCompHandle publishedDescriptions;
  CCompHandle setting;
  CCompHandle cameraList;
  CCompHandle type;
  CCompHandle aoiMode;
  CCompHandle userAoi;
  CCompHandle videoChannel;
  // Writes the setting's "AoiMode" "User" and its "Aoi".
  void SetUserAoi(int x, int y, int w, int h) const;
};

// The capture node's per-request data: the node's data base with the camera
// and detection fields.
struct FakeRequestData : qx::CFuncObj::CFuncObjData, qx::TCameraRequestFields, qx::TSDIDetectionFields {};

// Answers detection results per channel, as the HD-SDI node's information thread would have found them.
class FakeAutoSetSink : public qx::IVantikorCameraAutoSetSink {
public:
  struct Answer {
    qx::VideoStandardEntry standard;
    qx::CameraFormatDescriptor format;
  };
  bool GetAutoDetectedFormat(int channel, qx::VideoStandardEntry& standard, qx::CameraFormatDescriptor& format) override;
  std::map<int, Answer> answers;
  int calls = 0;
};

// The description class a node registers: the board's CameraLink class, the
// board's SDI class, or the plain CameraLink class (its rules without the board's).
enum class NodeKind { CameraLink, SDI, PlainCameraLink };

// The camera side of a capture node: owns the container and sets it up as the
// CameraLink node does (or, for SDI, as the HD-SDI node does, including its
// "AutoDetect" description).
class FakeCaptureNode {
public:
  FakeCaptureNode(const CameraTree& tree, LogMsgWriter* pWriter, NodeKind kind, const std::string& folder);
  // The HD-SDI node's binding to the device lists: gives the SDI class the sink.
  void InitExternalListAccess(qx::IVantikorCameraAutoSetSink* pSink);
  // The node's Prepare: the selected description into the request data.
  int Prepare(FakeRequestData& data) const { return m_pContainer->PrepareRequest(&data, m_tree.type.GetHandle()); }

  qx::CCameraContainer& Container() const { return *m_pContainer; }
  // Changes the node's camera-property handler saw.
  int m_propertyChanges = 0;

private:
  const CameraTree& m_tree;
  std::unique_ptr<qx::CCameraContainer> m_pContainer;
  CCompHandle m_hPropertyHandler;
};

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
