// Tests of the setting hierarchy: the block in the settings file, its reader, the registry tree and setting names.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "driver/SettingHierarchy.h"
#include "driver/SettingHierarchyProcessor.h"
#include "driver/SettingHierarchyProcessorImpl.h"
#include "foundation/DataDirectories.h"
#include "foundation/LogMsgWriter.h"
#include "platform/os/QxRegistry.h"
#include "tests/driver/SettingHierarchyBlocks.h"
#include "tests/support/PlatformRootScope.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using qx::SettingHierarchyMap;
using qx::SettingHierarchyProcessor;
using qx::SettingHierarchyProcessorImpl;

// Settings files go to the current folder: each test works in its own platform root.
class SettingHierarchy : public ::testing::Test {
protected:
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root.Root());
    const std::string logDir = qx::GetLogDirectory();
    std::filesystem::create_directories(logDir);
    std::ofstream(logDir + "/qxDebugFlags.qxd")
        << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n"
           "<DebugWriter name=\"hierarchy\" flags=\"101110\" outputmask=\"10\" />\n</DebugWriterList>\n";
    m_pWriter = std::make_unique<LogMsgWriter>("hierarchy", "qxDebugFlags.qxd");
  }
  void TearDown() override {
    m_pWriter.reset();
    std::filesystem::current_path(m_previous);
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  PlatformRootScope m_root;
  DebugOutputCapture m_log;
  std::filesystem::path m_previous;
  std::unique_ptr<LogMsgWriter> m_pWriter;
};

// "Base" with A and C below it and B below A, as every reader gives it back.
const SettingHierarchyMap kTree = {{"Base", ""}, {"A", "Base"}, {"B", "A"}, {"C", "Base"}};

const char* const kListFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<PropListFile version=\"1\">\n"
                              " <PropList name=\"DriverData\" pos=\"0\">\n"
                              " </PropList>\n"
                              "</PropListFile>\n";

// Catches a block that nests wrongly, misses the closing lines or orders the children otherwise than the map.
TEST_F(SettingHierarchy, BlockNestsTheTreeInMapOrder) {
  SettingHierarchyMap fromSettings = kTree;
  fromSettings["Base"] = "Default"; // as the writer takes it from "BasedOn"
  EXPECT_EQ(SettingHierarchyProcessor::BuildBlock(fromSettings), kBlockBaseABC);
  // Entries that do not descend from "Base" are left out.
  EXPECT_EQ(SettingHierarchyProcessor::BuildBlock({{"Base", "Default"}, {"X", "Y"}, {"Y", "X"}}),
            "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n</HierarchyEntry>\n</HierarchyTable>\n");
}

// Catches names written unescaped (a malformed file) and a cyclic map that makes the writer endless.
TEST_F(SettingHierarchy, BlockEscapesNamesAndStopsAtARepeatedName) {
  EXPECT_EQ(SettingHierarchyProcessor::BuildBlock({{"Base", "Default"}, {"a\"<&>b", "Base"}}),
            "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n<HierarchyEntry name=\"a&quot;&lt;&amp;&gt;b\">\n"
            "</HierarchyEntry>\n</HierarchyEntry>\n</HierarchyTable>\n");
  EXPECT_EQ(SettingHierarchyProcessor::BuildBlock({{"Base", "A"}, {"A", "Base"}}),
            "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n<HierarchyEntry name=\"A\">\n"
            "</HierarchyEntry>\n</HierarchyEntry>\n</HierarchyTable>\n");
  std::vector<std::string> entered;
  EXPECT_FALSE(qx::WalkSettingHierarchy(
      {{"Base", "B"}, {"A", "Base"}, {"B", "A"}}, "Base",
      [&](const std::string& name, const std::string&) {
        entered.push_back(name);
        return true;
      },
      [](const std::string&) {}));
  EXPECT_EQ(entered, (std::vector<std::string>{"Base", "A", "B"}));
}

// Catches a block put in the wrong place, a file whose other bytes change, and a write into a file with no stored list.
TEST_F(SettingHierarchy, FileStoreInsertsBeforeTheSecondPropList) {
  WriteFile("s1.xml", kListFile);
  SettingHierarchyProcessor(m_pWriter.get()).store("s1", kTree, 0, 1);
  const std::string text = kListFile;
  const std::size_t second = text.find("<PropList", text.find("<PropList") + 1);
  EXPECT_EQ(ReadFile("s1.xml"), text.substr(0, second) + kBlockBaseABC + text.substr(second));

  const std::string single = "<PropListFile>\n</PropListFile>\n";
  WriteFile("s2.xml", single);
  SettingHierarchyProcessor(m_pWriter.get()).store("s2", kTree, 0, 1);
  EXPECT_EQ(ReadFile("s2.xml"), single);

  SettingHierarchyProcessor(m_pWriter.get()).store("missing", kTree, 0, 1);
  EXPECT_FALSE(std::filesystem::exists("missing.xml"));
  EXPECT_NE(m_log.Text().find("Cannot open file missing.xml for reading."), std::string::npos);
}

// Catches a reader that loses nesting, reads only the first chunk of a big file, or drops "Base".
TEST_F(SettingHierarchy, FileRoundTripBeyondOneChunk) {
  std::string text = kListFile;
  // A stored list far longer than one read of 32768 bytes, the block behind it.
  text.insert(text.find(" </PropList>"), "  <!--" + std::string(100000, 'x') + "-->\n");
  WriteFile("big.xml", text);
  SettingHierarchyProcessor(m_pWriter.get()).store("big", {{"Base", "Default"}, {"A", "Base"}, {"B", "A"}, {"C", "Base"}},
                                                    0, 1);
  SettingHierarchyMap map{{"stale", "x"}};
  EXPECT_TRUE(SettingHierarchyProcessor(m_pWriter.get()).query("big", map, 0, 1));
  EXPECT_EQ(map, kTree);
}

// Catches a reader that stops at a second table, keeps a later base over the first, or lets a nameless entry nest.
TEST_F(SettingHierarchy, FileReaderToleratesDoubledTablesAndNamelessEntries) {
  WriteFile("odd.xml", "<PropListFile>\n"
                       "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n<HierarchyEntry name=\"A\">\n"
                       "</HierarchyEntry>\n</HierarchyEntry>\n</HierarchyTable>\n"
                       "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n<HierarchyEntry name=\"A\">\n"
                       "<HierarchyEntry name=\"Z\">\n</HierarchyEntry>\n</HierarchyEntry>\n"
                       "<HierarchyEntry>\n</HierarchyEntry>\n<HierarchyEntry name=\"Q\">\n</HierarchyEntry>\n"
                       "</HierarchyEntry>\n</HierarchyTable>\n"
                       "<PropList name=\"DriverData\"/>\n</PropListFile>\n");
  SettingHierarchyMap map;
  EXPECT_TRUE(SettingHierarchyProcessor(m_pWriter.get()).query("odd", map, 0, 1));
  // The nameless entry's closing tag closes "Base": Q lands at the top.
  EXPECT_EQ(map, (SettingHierarchyMap{{"Base", ""}, {"A", "Base"}, {"Z", "A"}, {"Q", ""}}));
  const std::string log = m_log.Text();
  EXPECT_NE(log.find("qx::SettingHierarchyXMLParser::OnStartElement(88): ERROR!!! more than one hierarchy tables "
                     "detected."),
            std::string::npos);
  EXPECT_NE(log.find("(117): ERROR: HierarchyEntry element without a name attribute detected."), std::string::npos);
}

// Catches a missing file reported as an empty hierarchy and a malformed file reported as complete.
TEST_F(SettingHierarchy, FileReaderRefusesMissingAndMalformedFiles) {
  SettingHierarchyMap map;
  try {
    SettingHierarchyProcessor(m_pWriter.get()).query("absent", map, 0, 1);
    ADD_FAILURE() << "no exception";
  } catch (const qx::Eqx& e) {
    EXPECT_EQ(e.GetCode(), -2025);
    EXPECT_EQ(e.GetMessage(), "EPropertyList: Can't access data 'absent'");
  }
  WriteFile("cut.xml", "<PropListFile>\n<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n"
                       "<HierarchyEntry name=\"A\">\n</Hierarch");
  EXPECT_FALSE(SettingHierarchyProcessor(m_pWriter.get()).query("cut", map, 0, 1));
  EXPECT_EQ(map, (SettingHierarchyMap{{"Base", ""}, {"A", "Base"}}));
  EXPECT_NE(m_log.Text().find("qx::SettingHierarchyProcessor::query(94): ERROR!!! XML error: "), std::string::npos);
}

// Catches the wrong registry root per scope, a flat instead of a nested tree and keys that are not volatile.
TEST_F(SettingHierarchy, RegistryRoundTripPerScopeAndVolatility) {
  SettingHierarchyMap fromSettings = kTree;
  fromSettings["Base"] = "Default";
  SettingHierarchyProcessor(m_pWriter.get()).store("user", fromSettings, 1, 1);
  SettingHierarchyProcessor(m_pWriter.get()).store("machine", fromSettings, 1 | 4, 0);
  qxos::RegKey key;
  ASSERT_EQ(qxos::RegKey(qxos::RegRoot::CurrentUser)
                .Open("SOFTWARE\\Velgrin\\Settings\\user_SettingHierarchy\\Base\\A\\B", key),
            qxos::kErrorSuccess);
  EXPECT_FALSE(key.IsVolatile());
  ASSERT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine)
                .Open("SOFTWARE\\Velgrin\\Settings\\machine_SettingHierarchy\\Base\\C", key),
            qxos::kErrorSuccess);
  EXPECT_TRUE(key.IsVolatile());
  EXPECT_NE(qxos::RegKey(qxos::RegRoot::CurrentUser).Open("SOFTWARE\\Velgrin\\Settings\\machine_SettingHierarchy", key),
            qxos::kErrorSuccess);

  SettingHierarchyMap map;
  SettingHierarchyProcessor(m_pWriter.get()).query("user", map, 1, 1);
  EXPECT_EQ(map, kTree);
  SettingHierarchyProcessor(m_pWriter.get()).query("machine", map, 1, 0);
  EXPECT_EQ(map, kTree);
  m_root.Restart();
  SettingHierarchyProcessor(m_pWriter.get()).query("machine", map, 1, 0);
  EXPECT_TRUE(map.empty());

  // Storing again replaces the tree.
  SettingHierarchyProcessor(m_pWriter.get()).store("user", {{"Base", "Default"}, {"D", "Base"}}, 1, 1);
  SettingHierarchyProcessor(m_pWriter.get()).query("user", map, 1, 1);
  EXPECT_EQ(map, (SettingHierarchyMap{{"Base", ""}, {"D", "Base"}}));
  EXPECT_TRUE(SettingHierarchyProcessorImpl::deleteHierarchy("user", m_pWriter.get()));
  EXPECT_FALSE(SettingHierarchyProcessorImpl::deleteHierarchy("user", m_pWriter.get()));
}

// Registry keys compare without case, setting names with case. Catches
// settings whose names differ only in case ("a" and "A" under "Base", and
// two of the longest names) coming back as one, and children filed under the
// wrong one of them.
TEST_F(SettingHierarchy, RegistryKeepsNamesThatDifferOnlyInCase) {
  const std::string longLower(qx::kMaxSettingNameLength, 'l');
  const std::string longUpper = std::string(qx::kMaxSettingNameLength - 1, 'l') + "L";
  SettingHierarchyMap stored = {{"Base", "Default"}, {"a", "Base"}, {"A", "Base"}, {"x", "A"},
                                {"y", "a"},          {"A~2", "Base"}, {longLower, "a"}, {longUpper, "a"}};
  SettingHierarchyProcessor(m_pWriter.get()).store("cased", stored, 1, 1);
  SettingHierarchyMap map;
  SettingHierarchyProcessor(m_pWriter.get()).query("cased", map, 1, 1);
  stored["Base"] = "";
  EXPECT_EQ(map, stored);
  // A name that has no twin keeps its own key, as before.
  qxos::RegKey key;
  EXPECT_EQ(qxos::RegKey(qxos::RegRoot::CurrentUser)
                .Open("SOFTWARE\\Velgrin\\Settings\\cased_SettingHierarchy\\Base\\A\\x", key),
            qxos::kErrorSuccess);
}

// Catches a store on a machine where no hierarchy was ever stored answering otherwise than a store without this
// setting's key: both are an empty hierarchy with a warning, not an error.
TEST_F(SettingHierarchy, MissingRegistryRootIsAnEmptyHierarchy) {
  SettingHierarchyMap map{{"stale", ""}};
  EXPECT_NO_THROW(SettingHierarchyProcessor(m_pWriter.get()).query("never", map, 1, 1));
  EXPECT_TRUE(map.empty());
  SettingHierarchyProcessor(m_pWriter.get()).store("other", {{"Base", "Default"}}, 1, 1);
  map = {{"stale", ""}};
  EXPECT_NO_THROW(SettingHierarchyProcessor(m_pWriter.get()).query("never", map, 1, 1));
  EXPECT_TRUE(map.empty());
  EXPECT_NE(m_log.Text().find("Could not open key SOFTWARE\\Velgrin\\Settings\\never_SettingHierarchy."),
            std::string::npos);
  EXPECT_FALSE(SettingHierarchyProcessorImpl::deleteHierarchy("never", m_pWriter.get()));
}

// ---------------------------------------------------------------------------------------------------------------

struct NameCase {
  std::string name;
  bool accepted;
};

class SettingNames : public ::testing::TestWithParam<NameCase> {};

// Catches names that would leave the settings folder or key, break the stored file, or overflow a key name.
TEST_P(SettingNames, AreCheckedBeforeUse) {
  const NameCase& c = GetParam();
  EXPECT_EQ(qx::SettingNameFault(c.name) == nullptr, c.accepted) << qx::PrintableSettingName(c.name);
  if (!c.accepted) {
    try {
      qx::CheckSettingName(c.name);
      ADD_FAILURE() << "accepted";
    } catch (const qx::Eqx& e) {
      EXPECT_EQ(e.GetCode(), -2029);
      EXPECT_EQ(e.GetMessage().rfind("Invalid setting name '", 0), 0u) << e.GetMessage();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingNames,
    ::testing::Values(NameCase{"Base", true}, NameCase{"my.settings.xml", true}, NameCase{"a\"<&>b", true},
                      NameCase{"Grün", true}, NameCase{std::string(254, 's'), true}, NameCase{"", false},
                      NameCase{std::string(255, 's'), false}, NameCase{"../escape", false},
                      NameCase{"a..b", false}, NameCase{"dir/name", false}, NameCase{"dir\\name", false},
                      NameCase{"tab\tname", false}, NameCase{"line\nname", false}, NameCase{"del\x7f", false},
                      NameCase{"bad\xff", false}),
    [](const auto& i) { return std::to_string(i.index) + (i.param.accepted ? "_accepted_" : "_refused_") + ::qx::test::CaseName(i.param.name.substr(0, 16)); });

// Catches a path rule that differs from the property library's, which would put the block into another file.
TEST(SettingsFilePath, FollowsTheStoredListRule) {
  EXPECT_EQ(qx::SettingsFilePath("Base"), "Base.xml");
  EXPECT_EQ(qx::SettingsFilePath("my.cfg"), "my.cfg");
  EXPECT_EQ(qx::SettingsFilePath(".hidden"), ".hidden.xml");
  EXPECT_EQ(qx::SettingsFilePath("name."), "name..xml");
}

} // namespace
} // namespace qxtest
