// Test doubles of the camera descriptions' neighbours: a driver-like tree, capture nodes, request data, an auto-set sink.
#include "tests/camera/CameraTestSupport.h"

#include <filesystem>
#include <fstream>

#include "camera/CVantikorCLCamera.h"
#include "camera/CVantikorSDICamera.h"
#include "camera/CameraNames.h"
#include "foundation/DataDirectories.h"
#include "foundation/ObjectHandlerCall.h"

namespace qxtest {

using qx::CCamera;
using qx::CCameraContainer;

CameraTree::CameraTree() {
  const CCompHandle root;
  invisibleRoot = root.CreateList("DevInvisible", 0, 0x83);
  callbacks = invisibleRoot.CreateList("Callbacks", 0, 3);
  aoiTemplate = invisibleRoot.CreateList("Aoi", 0, 3);
  int position = 0;
  for (const char* name : {"X", "Y", "W", "H"}) aoiTemplate.CreateProperty(name, qx::vtInt, 7, 1, "", position++).WriteInt(0);
  invisibleDescriptions = invisibleRoot.CreateList("CameraDescriptions", 0, 3);
  const CCompHandle driverData = root.CreateList("DevDriverData", 0, 3);
  publishedDescriptions = driverData.CreateList("CameraDescriptions", 0, 0x83);
  setting = driverData.CreateList("Base", 0, 3);
  cameraList = setting.CreateList("Camera", 0, 7);
  type = cameraList.CreateProperty("Type", qx::vtInt, 0x107, 1, "", qx::sceType);
  aoiMode = cameraList.CreateProperty("AoiMode", qx::vtInt, 7, 1, "", qx::sceAoiMode);
  aoiMode.AddDictEntry("Full", 0).AddDictEntry("User", 1).WriteInt(0);
  userAoi = cameraList.CreateListCopy(aoiTemplate, "Aoi", qx::sceAoi);
  const CCompHandle connector = setting.CreateList("Connector", 0, 7);
  videoChannel = connector.CreateProperty("VideoChannel", qx::vtInt, 7, 1, "", 0).WriteInt(0);
}

void CameraTree::SetUserAoi(int x, int y, int w, int h) const {
  aoiMode.WriteInt(qx::kAoiModeUser);
  const int values[4] = {x, y, w, h};
  for (int i = 0; i < 4; ++i) CCamera::EntryOf(userAoi, i).WriteInt(values[i]);
}

bool FakeAutoSetSink::GetAutoDetectedFormat(int channel, qx::VideoStandardEntry& standard,
                                            qx::CameraFormatDescriptor& format) {
  ++calls;
  const auto it = answers.find(channel);
  if (it == answers.end()) return false;
  standard = it->second.standard;
  format = it->second.format;
  return true;
}

namespace {
int PropertyChangedStub(int, int, const qx::ValueRecord* inst, int instCount, const qx::ValueRecord*, int) {
  auto* pNode = static_cast<FakeCaptureNode*>(qx::InstanceObject(inst, instCount));
  if (pNode != nullptr) ++pNode->m_propertyChanges;
  return 0;
}
} // namespace

FakeCaptureNode::FakeCaptureNode(const CameraTree& tree, LogMsgWriter* pWriter, NodeKind kind, const std::string& folder)
    : m_tree(tree), m_pContainer(std::make_unique<CCameraContainer>(pWriter, folder, tree.callbacks.GetHandle())) {
  CCameraContainer& c = *m_pContainer;
  c.CreateMethods(tree.invisibleDescriptions.GetHandle(), tree.publishedDescriptions.GetHandle());
  const qx::ValueRecord instance = qx::PointerRecord(this);
  m_hPropertyHandler = tree.callbacks.CreateMethod("GrabberCameraPropChangedStub@ii", &PropertyChangedStub, &instance, 1, 1);
  c.AttachDescriptionHandler(m_hPropertyHandler.GetHandle());
  const bool sdi = kind == NodeKind::SDI;
  if (sdi) {
    c.AddCamera(std::make_unique<qx::CVantikorSDICamera>(pWriter, &c, "SDI"));
  } else if (kind == NodeKind::CameraLink) {
    c.AddCamera(std::make_unique<qx::CVantikorCLCamera>(pWriter, &c));
  } else {
    c.AddCamera(std::make_unique<qx::CCameraLinkCamera>(pWriter, &c));
  }
  {
    CCompBoolScope hold(tree.type, true);
    c.CreateGenericDescriptions(tree.type.GetHandle());
    c.LoadDescriptionsFromFiles(tree.type.GetHandle());
  }
  if (!sdi) return;
  // The HD-SDI node adds "AutoDetect" from the selected description and selects it, hidden and switched on.
  const CCompHandle source = CCompHandle::FindComponent(tree.invisibleDescriptions, tree.type.ReadAsString());
  bool created = false;
  const CCompHandle working = c.CreateDescription(source.GetHandle(), "AutoDetect", created);
  tree.type.WriteInt(c.FindDescriptionValue(working.GetHandle()));
  const CCompHandle published = CCompHandle::FindComponent(tree.publishedDescriptions, "SDI_AutoDetect");
  published.SetFlags(true, qx::cfInvisible);
  CCamera::EntryOf(published, qx::cepAutoDetectMode).WriteInt(1);
}

void FakeCaptureNode::InitExternalListAccess(qx::IVantikorCameraAutoSetSink* pSink) {
  dynamic_cast<qx::CVantikorSDICamera&>(*m_pContainer->GetCamera("SDI")).SetSink(pSink);
}

CameraTest::CameraTest() {
  const std::string logs = qx::GetLogDirectory();
  std::filesystem::create_directories(logs);
  WriteFile(logs + "/qxDebugFlags.qxd", "<?xml version=\"1.0\"?>\n<DebugWriterList>\n<DebugWriter name=\"qxVANTIKOR0\" "
                                        "flags=\"1000\" outputmask=\"10\" />\n</DebugWriterList>\n");
  m_pWriter = std::make_unique<LogMsgWriter>("qxVANTIKOR0");
  Open();
}

CameraTest::~CameraTest() {
  m_pNode.reset();
  PropLibResetAll();
}

std::string CameraTest::Folder() const { return qx::CameraFilesFolder("") + "/"; }

void CameraTest::Open(NodeKind kind) {
  m_pNode.reset();
  m_pTree.reset();
  PropLibResetAll();
  m_pTree = std::make_unique<CameraTree>();
  m_pNode = std::make_unique<FakeCaptureNode>(*m_pTree, m_pWriter.get(), kind, Folder());
}

CCompHandle CameraTest::Published(const std::string& fullName) const {
  return CCompHandle::FindComponent(m_pTree->publishedDescriptions, fullName);
}

CCompHandle CameraTest::Working(const std::string& fullName) const {
  return CCompHandle::FindComponent(m_pTree->invisibleDescriptions, fullName);
}

CCompHandle CameraTest::Entry(const CCompHandle& description, int position) {
  return CCamera::EntryOf(description, position);
}

int CameraTest::Call(const CCompHandle& description, int position, const char* name) {
  const qx::ValueRecord argument = qx::StringRecord(name);
  int result = 0;
  Entry(description, position).CallMethod(&result, name != nullptr ? &argument : nullptr, name != nullptr ? 1 : 0);
  return result;
}

std::vector<std::string> CameraTest::SelectorTable() const {
  std::vector<std::pair<std::string, int>> entries;
  std::vector<std::string> texts;
  for (const auto& [text, value] : m_pTree->type.GetDictEntries(entries)) texts.push_back(text + "=" + std::to_string(value));
  return texts;
}

std::vector<std::string> CameraTest::Texts(const CCompHandle& entry) {
  std::vector<std::pair<std::string, int>> entries;
  std::vector<std::string> texts;
  for (const auto& e : entry.GetDictEntries(entries)) texts.push_back(e.first);
  return texts;
}

bool CameraTest::Hidden(const CCompHandle& entry) { return (entry.GetIntParam(QXP_SEL_FLAGS_GET) & 0x10) != 0; }

void CameraTest::WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void CameraTest::StoreListFile(const std::string& fileName, const std::vector<std::pair<std::string, int>>& values,
                               const std::map<std::string, std::string>& texts) const {
  const CCompHandle root;
  const CCompHandle list = root.CreateList("StoredCamera", 0, 3);
  for (const auto& [name, value] : values) {
    const CCompHandle entry = list.CreateProperty(name, qx::vtInt, 7);
    const auto text = texts.find(name);
    if (text != texts.end()) entry.AddDictEntry(text->second, value);
    entry.WriteInt(value);
  }
  std::filesystem::create_directories(Folder());
  const std::string path = Folder() + fileName;
  ASSERT_EQ(0, PropLibSaveListToFile(list.GetListID(), path.c_str(), 0xCA0, 0, QXP_CALL));
  list.DeleteList();
}

void CameraTest::Select(const std::string& fullName) const { m_pTree->type.WriteString(fullName); }

} // namespace qxtest
