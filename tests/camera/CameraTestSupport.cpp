// The camera tests' fixture: a fresh library, tree and capture node per case, and helpers over the descriptions.
#include "tests/camera/CameraTestSupport.h"

#include <filesystem>
#include <fstream>

#include "camera/CameraNames.h"
#include "foundation/DataDirectories.h"

namespace qxtest {

using qx::CCamera;

// m_root is a member, so it is already in place when this body asks for the log directory. The
// flag file is written before the writer is created and carries the same name; keep both names
// equal.
CameraTest::CameraTest() {
  const std::string logs = qx::GetLogDirectory();
  std::filesystem::create_directories(logs);
  WriteFile(logs + "/qxDebugFlags.qxd", "<?xml version=\"1.0\"?>\n<DebugWriterList>\n<DebugWriter name=\"qxVANTIKOR0\" "
                                        "flags=\"1000\" outputmask=\"10\" />\n</DebugWriterList>\n");
  m_pWriter = std::make_unique<LogMsgWriter>("qxVANTIKOR0");
  // Opens a CameraLink node; a fixture for another kind calls Open again in its own constructor,
  // which replaces this tree and node.
  Open();
}

CameraTest::~CameraTest() {
  m_pNode.reset();
  PropLibResetAll();
}

std::string CameraTest::Folder() const { return qx::CameraFilesFolder("") + "/"; }

// The node keeps a reference to the tree, so it is destroyed first, and the library is emptied
// before the new tree is built in it. Handles fetched before this call belong to the old tree and
// must be looked up again.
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
  // A null name sends no argument at all, as "Export@i" and "Import@i" expect; otherwise the
  // single string is passed.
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

// Only bit 0x10 counts: flags 0x17 give true, 0x07 give false.
bool CameraTest::Hidden(const CCompHandle& entry) { return (entry.GetIntParam(QXP_SEL_FLAGS_GET) & 0x10) != 0; }

void CameraTest::WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps "\n" as written on every platform, and truncation drops earlier content. The
  // stream closes on return, so the file can be read right after.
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
    // The table text is added before the write, so the value is already in the table when it is
    // set.
    if (text != texts.end()) entry.AddDictEntry(text->second, value);
    entry.WriteInt(value);
  }
  std::filesystem::create_directories(Folder());
  const std::string path = Folder() + fileName;
  // ASSERT_EQ leaves only this function, which must therefore return void; the calling test
  // continues.
  ASSERT_EQ(0, PropLibSaveListToFile(list.GetListID(), path.c_str(), 0xCA0, 0, QXP_CALL));
  list.DeleteList();
}

void CameraTest::Select(const std::string& fullName) const { m_pTree->type.WriteString(fullName); }

} // namespace qxtest
