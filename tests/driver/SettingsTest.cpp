// Tests of the driver's stored settings: save and load with the hierarchy, automatic loading, the settings methods.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "driver/DriverMethodStubs.h"
#include "platform/os/QxRegistry.h"
#include "tests/driver/DriverTestFixture.h"
#include "tests/driver/SettingHierarchyBlocks.h"

namespace qxtest {
namespace {

using qxhost::Arg;

// A driver whose settings files go to an empty folder "work" of the test's own platform root.
class Settings : public DriverTest {
protected:
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    m_work = std::filesystem::path(m_root.Root()) / "work";
    std::filesystem::create_directories(m_work);
    std::filesystem::current_path(m_work);
    DriverTest::SetUp();
  }
  void TearDown() override {
    DriverTest::TearDown();
    std::filesystem::current_path(m_previous);
  }

  // "Gain" in every setting, and the settings "A" from "Base" and "B" from "A".
  void BuildTree() {
    m_pDriver->GetSettingTemplate().CreateProperty("Gain", qx::vtInt, 7, 1, "", -1).WriteInt(0);
    ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
    ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("B"), Arg::Str("A")}), 0);
    SetGains(1, 5, 7);
  }
  void SetGains(int base, int a, int b) const {
    WriteInt("ImagingSubsystem/Setting/Base/Gain", base);
    WriteInt("ImagingSubsystem/Setting/A/Gain", a);
    WriteInt("ImagingSubsystem/Setting/B/Gain", b);
  }
  std::string Gains() const {
    return View("ImagingSubsystem/Setting/Base/Gain").text + " " + View("ImagingSubsystem/Setting/A/Gain").text +
           " " + View("ImagingSubsystem/Setting/B/Gain").text;
  }
  int Save(const std::string& name, int flags, int scope) const {
    return Call("Methods/SaveSettings@isii", {Arg::Str(name), Arg::Int(flags), Arg::Int(scope)});
  }
  int Load(const std::string& name, int flags, int scope) const {
    return Call("Methods/LoadSettings@isii", {Arg::Str(name), Arg::Int(flags), Arg::Int(scope)});
  }
  std::vector<std::string> SettingNames() const {
    std::vector<std::string> names;
    for (CCompHandle h = m_pDriver->GetSettingContainer().FirstChild(); h.GetHandle() != -1; h = h.NextSibling()) {
      names.push_back(h.GetName());
    }
    return names;
  }
  int SettingHandle(const std::string& name) const { return Find("ImagingSubsystem/Setting/" + name).GetHandle(); }
  int ControlSetting(const std::string& control) const {
    return Find("ImagingSubsystem/ImageRequestCtrl/" + control + "/Setting").ReadInt();
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static bool RegistryKeyExists(qxos::RegRoot root, const std::string& path) {
    qxos::RegKey key;
    return qxos::RegKey(root).Open(path, key) == qxos::kErrorSuccess;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  std::filesystem::path m_previous;
  std::filesystem::path m_work;
};

class SettingsRoundTrip : public Settings, public ::testing::WithParamInterface<int> {};

// Catches a lost or misplaced hierarchy, settings recreated from the wrong base, derived settings that survive a
// load, dead setting handles left in the tables, and request controls left on a deleted setting.
TEST_P(SettingsRoundTrip, RecreatesTheTreeAndRepointsTheControls) {
  const int flags = GetParam();
  BuildTree();
  // A setting made from the template and one derived from it stay through a
  // load, and the recreated ones land behind them.
  m_pDriver->CreateSetting("Z", "");
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("W"), Arg::Str("Z")}), 0);
  ASSERT_EQ(Call("Methods/CreateRequestControl@iss", {Arg::Str("Ctl"), Arg::Str("Base")}), 0);
  ASSERT_EQ(Call("Methods/CreateRequestControl@iss", {Arg::Str("Ctl2"), Arg::Str("Base")}), 0);
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Base/Setting", SettingHandle("A"));
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Ctl/Setting", SettingHandle("B"));
  const int oldA = SettingHandle("A");
  ASSERT_EQ(Save("roundtrip", flags, 1), 0);

  if (flags == 0) {
    // The library's own file of the same lists, with the block in front of the stored list.
    ASSERT_EQ(PropLibSaveListToFile(m_pDriver->GetDriverData().GetListID(), "plain.xml", 0, 1, 1), 0);
    const std::string plain = ReadFile("plain.xml");
    const std::size_t second = plain.find("<PropList", plain.find("<PropList") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(ReadFile("roundtrip.xml"), plain.substr(0, second) + kBlockBaseAB + plain.substr(second));
  } else {
    EXPECT_TRUE(RegistryKeyExists(qxos::RegRoot::CurrentUser,
                                  "SOFTWARE\\Velgrin\\Settings\\roundtrip_SettingHierarchy\\Base\\A\\B"));
    EXPECT_FALSE(std::filesystem::exists("roundtrip.xml"));
  }

  // Everything changes after the save: values, a new derived setting C, a control on it.
  SetGains(10, 50, 70);
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("C"), Arg::Str("A")}), 0);
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Ctl2/Setting", SettingHandle("C"));

  ASSERT_EQ(Load("roundtrip", flags, 1), 0);
  EXPECT_EQ(SettingNames(), (std::vector<std::string>{"Base", "Z", "W", "A", "B"}));
  EXPECT_EQ(View("ImagingSubsystem/Setting/W/BasedOn").text, "Z");
  EXPECT_EQ(View("ImagingSubsystem/Setting/A/BasedOn").text, "Base");
  EXPECT_EQ(View("ImagingSubsystem/Setting/B/BasedOn").text, "A");
  EXPECT_EQ(Gains(), "1 5 7");
  // B derives from the recreated A: a change there shows in B while B does not override it.
  EXPECT_EQ(Find("ImagingSubsystem/Setting/B").GetIntParam(QXP_SEL_BASE), SettingHandle("A"));

  ASSERT_NE(SettingHandle("A"), oldA);
  EXPECT_EQ(ControlSetting("Base"), SettingHandle("A"));
  EXPECT_EQ(ControlSetting("Ctl"), SettingHandle("B"));
  EXPECT_EQ(ControlSetting("Ctl2"), SettingHandle("Base"));
  for (const CCompHandle& table :
       {m_pDriver->GetRequestControlTemplate().FirstChild().FindChild("Setting"), m_pDriver->GetRequestInfoSettingUsed()}) {
    std::vector<std::pair<std::string, int>> entries;
    table.GetDictEntries(entries);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"Base", SettingHandle("Base")},
                                                                 {"Z", SettingHandle("Z")},
                                                                 {"W", SettingHandle("W")},
                                                                 {"A", SettingHandle("A")},
                                                                 {"B", SettingHandle("B")}}));
  }
}

INSTANTIATE_TEST_SUITE_P(FileAndRegistry, SettingsRoundTrip, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "File" : "Registry");
                         });

// Catches a hierarchy stored although only "Base" exists, and one that replaces an earlier stored tree then.
TEST_F(Settings, OnlyBaseStoresNoHierarchy) {
  BuildTree();
  ASSERT_EQ(Save("reg", 1, 1), 0);
  Open(m_values);
  ASSERT_EQ(SettingNames(), (std::vector<std::string>{"Base"}));
  ASSERT_EQ(Save("reg", 1, 1), 0);
  EXPECT_TRUE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\Settings\\reg_SettingHierarchy\\Base\\A\\B"));
  ASSERT_EQ(Save("file", 0, 1), 0);
  EXPECT_EQ(ReadFile("file.xml").find("HierarchyTable"), std::string::npos);
  // A stored tree with only "Base" changes no setting before the load.
  EXPECT_EQ(Load("file", 0, 1), 0);
  EXPECT_EQ(SettingNames(), (std::vector<std::string>{"Base"}));
}

// Catches the volatility flag lost on the way from the settings method to the stored hierarchy.
TEST_F(Settings, VolatileFlagReachesTheHierarchyKeys) {
  BuildTree();
  ASSERT_EQ(Save("vol", 1 | 4, 1), 0);
  qxos::RegKey key;
  ASSERT_EQ(qxos::RegKey(qxos::RegRoot::CurrentUser).Open("SOFTWARE\\Velgrin\\Settings\\vol_SettingHierarchy\\Base\\A\\B", key),
            qxos::kErrorSuccess);
  EXPECT_TRUE(key.IsVolatile());
}

// Catches the steps told that the driver is ready by the automatic loading (the board does that once after it), or
// not told after a load through the method, or told after a load that failed.
TEST_F(Settings, OnlyTheMethodsLoadTellsTheStepsTheDriverIsReady) {
  const auto readyCalls = []() {
    int count = 0;
    for (const std::string& call : CallLog()) {
      count += call.size() > 6 && call.compare(call.size() - 6, 6, ".ready") == 0 ? 1 : 0;
    }
    return count;
  };
  ASSERT_EQ(Save(m_values.serial, 1, 1), 0);
  CallLog().clear();
  m_pDriver->AutoLoadSettings();
  EXPECT_EQ(View("Info/LoadedSettings").text, m_values.serial);
  EXPECT_EQ(readyCalls(), 0);
  EXPECT_EQ(Load(m_values.serial, 1, 1), 0);
  EXPECT_GT(readyCalls(), 0);
  CallLog().clear();
  EXPECT_EQ(Load("absent", 1, 1), -2025);
  EXPECT_EQ(readyCalls(), 0);
}

// ---------------------------------------------------------------------------------------------------------------

struct Damage {
  const char* name;
  std::string (*apply)(const std::string& text);
  int code;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const Damage kDamages[] = {
    {"Truncated", [](const std::string& t) { return t.substr(0, t.size() / 2); }, -2035},
    {"Empty", [](const std::string&) { return std::string(); }, -2035},
    {"NotXml", [](const std::string&) { return std::string("settings, but not as XML"); }, -2035},
    {"PathInHierarchy",
     [](const std::string& t) { return Replace(t, "<HierarchyEntry name=\"B\">", "<HierarchyEntry name=\"../B\">"); },
     -2035},
    {"ControlCharInHierarchy",
     [](const std::string& t) { return Replace(t, "<HierarchyEntry name=\"B\">", "<HierarchyEntry name=\"B&#9;\">"); },
     -2035},
    // "T" exists here as a setting made from the template, which a load keeps.
    {"DerivesAnExistingSetting",
     [](const std::string& t) { return Replace(t, "<HierarchyEntry name=\"B\">", "<HierarchyEntry name=\"T\">"); },
     -2024},
    // A tree that does not start at "Base" would delete the derived settings and recreate none.
    {"NoBase",
     [](const std::string& t) { return Replace(t, "<HierarchyEntry name=\"Base\">", "<HierarchyEntry name=\"Bass\">"); },
     -2035},
};

class DamagedSettingsFile : public Settings, public ::testing::WithParamInterface<Damage> {};

// Catches a load that deletes or changes settings before it knows that the stored data and its hierarchy can be
// used: every refusal has a clear code and leaves the settings as they are.
TEST_P(DamagedSettingsFile, IsRefusedAndNothingIsLost) {
  BuildTree();
  ASSERT_EQ(Save("keep", 0, 1), 0);
  SetGains(2, 50, 70);
  m_pDriver->CreateSetting("T", "");
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Base/Setting", SettingHandle("B"));
  const std::string stored = ReadFile("keep.xml");
  const std::string damaged = GetParam().apply(stored);
  ASSERT_NE(damaged, stored);
  WriteFile("keep.xml", damaged);
  const int handleB = SettingHandle("B");

  EXPECT_EQ(Load("keep", 0, 1), GetParam().code);
  EXPECT_EQ(SettingNames(), (std::vector<std::string>{"Base", "A", "B", "T"}));
  EXPECT_EQ(Gains(), "2 50 70");
  EXPECT_EQ(SettingHandle("B"), handleB);
  EXPECT_EQ(ControlSetting("Base"), handleB);
  EXPECT_EQ(ReadFile("keep.xml"), damaged);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedSettingsFile, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------------

// Catches settings loaded although the device says "NoLoad", and "LoadedSettings" naming something not loaded.
TEST_F(Settings, AutoLoadHonoursNoLoadAndReportsNothingFound) {
  EXPECT_EQ(View("Info/LoadedSettings").text, "none");
  EXPECT_EQ(Occurrences(LogText(), "qx::CDriver::AutoLoadSettings: No settings found. Using Driver default."), 1);
  ASSERT_EQ(Save(m_values.serial, 1, 1), 0);
  FakeDeviceValues values = m_values;
  values.loadSettings = 1;
  Open(values);
  EXPECT_EQ(View("Info/LoadedSettings").text, "none");
  EXPECT_EQ(Occurrences(LogText(), "qx::CDriver::AutoLoadSettings: No settings restored. Using Driver default."), 1);
  EXPECT_EQ(Occurrences(LogText(), "specific setting with"), 0);
}

// Catches stages run in the wrong order, the machine's setting tried before the user's, a search that goes on after
// a stage has loaded, and a stored hierarchy not recreated at open.
TEST_F(Settings, AutoLoadPrefersTheSerialNumberSetting) {
  WriteInt("ImagingSubsystem/Setting/Base/RequestInfo/FrameID", 1);
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
  ASSERT_EQ(Save(m_values.serial, 1, 0), 0);
  WriteInt("ImagingSubsystem/Setting/Base/RequestInfo/FrameID", 0);
  ASSERT_EQ(Save(m_values.product, 1, 1), 0);
  m_log.Clear();
  Open(m_values);
  EXPECT_EQ(View("Info/LoadedSettings").text, m_values.serial);
  EXPECT_EQ(View("ImagingSubsystem/Setting/Base/RequestInfo/FrameID").text, "On");
  EXPECT_EQ(View("ImagingSubsystem/Setting/A/BasedOn").text, "Base");
  const std::string log = LogText();
  EXPECT_NE(log.find("qx::CDriver::AutoLoadSettingsStage: Device specific setting with system wide scope "
                     "restored(VK000123)."),
            std::string::npos);
  EXPECT_EQ(Occurrences(log, "specific setting with"), 1);

  // Without the serial number's setting the product's user setting is next.
  ASSERT_EQ(PropLibDeleteStoredSetting(m_values.serial.c_str(), 1, 0, 1), 0);
  m_log.Clear();
  Open(m_values);
  EXPECT_EQ(View("Info/LoadedSettings").text, m_values.product);
  EXPECT_EQ(View("ImagingSubsystem/Setting/Base/RequestInfo/FrameID").text, "Off");
  EXPECT_NE(LogText().find("Product specific setting with user scope restored(qxVANTIKOR-CLe)."), std::string::npos);
}

// Catches the last two stages skipped or run in the wrong order: the family's user setting wins over "Default",
// which loads machine-wide when nothing else is stored.
TEST_F(Settings, AutoLoadFallsBackToTheFamilyThenDefault) {
  WriteInt("ImagingSubsystem/Setting/Base/RequestInfo/FrameID", 1);
  ASSERT_EQ(Save(m_values.family, 1, 1), 0);
  WriteInt("ImagingSubsystem/Setting/Base/RequestInfo/FrameID", 0);
  ASSERT_EQ(Save("Default", 1, 0), 0);
  m_log.Clear();
  Open(m_values);
  EXPECT_EQ(View("Info/LoadedSettings").text, m_values.family);
  EXPECT_EQ(View("ImagingSubsystem/Setting/Base/RequestInfo/FrameID").text, "On");
  EXPECT_NE(LogText().find("qx::CDriver::AutoLoadSettingsStage: Product family specific setting with user scope "
                           "restored(" + m_values.family + ")."),
            std::string::npos);

  ASSERT_EQ(PropLibDeleteStoredSetting(m_values.family.c_str(), 1, 1, 1), 0);
  m_log.Clear();
  Open(m_values);
  EXPECT_EQ(View("Info/LoadedSettings").text, "Default");
  EXPECT_EQ(View("ImagingSubsystem/Setting/Base/RequestInfo/FrameID").text, "Off");
  EXPECT_NE(LogText().find("Default specific setting with system wide scope restored(Default)."), std::string::npos);
  EXPECT_EQ(Occurrences(LogText(), "specific setting with"), 1);
}

// ---------------------------------------------------------------------------------------------------------------

struct StubCase {
  const char* what;
  qx::MethodFunction stub;
  std::vector<qx::ValueRecord> args; // empty: no argument list at all
  int code;
  const char* logLine;
};

// Catches argument checks that accept a wrong count or a missing name, or check them in the wrong order.
TEST_F(Settings, MethodArgumentErrors) {
  using namespace qx::DriverStubs;
  const qx::ValueRecord name = qx::StringRecord("s");
  const qx::ValueRecord none = qx::StringRecord(nullptr);
  const qx::ValueRecord i0 = qx::MakeRecord(qx::vtInt, 0);
  const StubCase cases[] = {
      {"save without arguments", SaveSettings, {}, -2112, "qx::DriverSaveSettings: ERROR!!! No parameters specified..."},
      {"save with four", SaveSettings, {name, i0, i0, i0}, -2113,
       "qx::DriverSaveSettings: ERROR!!! Invalid parameter count(got 4, need: 3)"},
      {"save with two", SaveSettings, {name, i0}, -2113,
       "qx::DriverSaveSettings: ERROR!!! Invalid parameter count(got 2, need: 3)"},
      {"save without a name", SaveSettings, {none, i0, i0}, -2112,
       "qx::DriverSaveSettings: ERROR!!! No parameters specified..."},
      {"load without arguments", LoadSettings, {}, -2112, "qx::DriverLoadSettings: ERROR!!! No parameters specified..."},
      {"load with two", LoadSettings, {name, i0}, -2113,
       "qx::DriverLoadSettings: ERROR!!! Invalid parameter count(got: 2, need: 3)"},
      {"load without a name, count checked after", LoadSettings, {none, i0, i0, i0}, -2112,
       "qx::DriverLoadSettings: ERROR!!! No parameters specified..."},
      {"doc file load without arguments", LoadDocFile, {}, -2112, nullptr},
      {"doc file load without a name", LoadDocFile, {none}, -2112, nullptr},
      {"doc file save without arguments", SaveDocFile, {}, -2112, nullptr},
      {"doc file save without a name", SaveDocFile, {none}, -2112, nullptr},
  };
  const qx::ValueRecord instance = qx::PointerRecord(static_cast<qx::CDriver*>(m_pDriver));
  for (const StubCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_log.Clear();
    const qx::ValueRecord* args = c.args.empty() ? nullptr : c.args.data();
    EXPECT_EQ(c.stub(0, 0, &instance, 1, args, static_cast<int>(c.args.size())), c.code);
    if (c.logLine) {
      EXPECT_NE(LogText().find(c.logLine), std::string::npos) << LogText();
    } else {
      EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
    }
  }
  // An instance record that names no driver is refused by every settings method before it does anything.
  const qx::ValueRecord notADriver = qx::MakeRecord(qx::vtInt, 1);
  const qx::ValueRecord good[] = {name, i0, i0};
  for (const qx::MethodFunction stub : {SaveSettings, LoadSettings, LoadDocFile, SaveDocFile, LoadSettingsFromDefault,
                                        SaveSettingsToDefault, SaveSystemToDefault}) {
    EXPECT_EQ(stub(0, 0, &notADriver, 1, good, 3), -2111);
  }
  EXPECT_FALSE(std::filesystem::exists("s.xml"));
  EXPECT_EQ(PropLibCheckStoredSetting(m_values.family.c_str(), 1, 1, 1), -2025);
}

// Catches setting names that reach a file or registry path unchecked: every one is refused with -2029 before
// anything is written, read or created.
TEST_F(Settings, UnsafeNamesAreRefused) {
  const std::string names[] = {"../up", "dir/name", "dir\\name", "tab\tname", std::string(255, 'n'), ""};
  for (const std::string& bad : names) {
    SCOPED_TRACE(qx::PrintableSettingName(bad));
    m_log.Clear();
    EXPECT_EQ(Save(bad, 0, 1), -2029);
    EXPECT_EQ(Save(bad, 1, 1), -2029);
    EXPECT_NE(LogText().find("qx::CDriver::SaveSettings: ERROR!!! Failed to save settings to "), std::string::npos);
    EXPECT_EQ(Load(bad, 0, 1), -2029);
    EXPECT_NE(LogText().find("Invalid setting name '"), std::string::npos);
    EXPECT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str(bad), Arg::Str("Base")}), -2029);
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_work));
  EXPECT_FALSE(std::filesystem::exists(m_work.parent_path() / "up.xml"));
  EXPECT_FALSE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\qxPropHandling"));
  EXPECT_EQ(SettingNames(), (std::vector<std::string>{"Base"}));
  // A registry hierarchy key must hold the name and its suffix.
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
  EXPECT_EQ(Save(std::string(240, 'n'), 1, 1), -2029);
  EXPECT_FALSE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\qxPropHandling"));
}

// ---------------------------------------------------------------------------------------------------------------

// Catches the serial number's setting deleted before the default is saved, and deleted although saving failed.
TEST_F(Settings, SaveToDefaultDeletesTheDeviceSettingOnlyAfterSaving) {
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
  ASSERT_EQ(Save(m_values.serial, 1, 1), 0);
  ASSERT_EQ(Call("Methods/SaveSettingsToDefault@i", {}), 0);
  EXPECT_EQ(PropLibCheckStoredSetting(m_values.family.c_str(), 1, 1, 1), 0);
  EXPECT_EQ(PropLibCheckStoredSetting(m_values.serial.c_str(), 1, 1, 1), -2025);
  EXPECT_FALSE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\Settings\\VK000123_SettingHierarchy"));
  EXPECT_TRUE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\Settings\\qxVANTIKOR_SettingHierarchy"));
  EXPECT_EQ(Call("Methods/LoadSettingsFromDefault@i", {}), 0);

  FakeDeviceValues values = m_values;
  values.family = "no/family";
  Open(values);
  ASSERT_EQ(Save(m_values.serial, 1, 1), 0);
  EXPECT_EQ(Call("Methods/SaveSettingsToDefault@i", {}), -2029);
  EXPECT_EQ(PropLibCheckStoredSetting(m_values.serial.c_str(), 1, 1, 1), 0);

  // A device whose serial number names its family: the default just saved is the device's setting and stays.
  values = m_values;
  values.family = values.serial;
  Open(values);
  ASSERT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
  ASSERT_EQ(Call("Methods/SaveSettingsToDefault@i", {}), 0);
  EXPECT_EQ(PropLibCheckStoredSetting(values.family.c_str(), 1, 1, 1), 0);
  EXPECT_TRUE(RegistryKeyExists(qxos::RegRoot::CurrentUser, "SOFTWARE\\Velgrin\\Settings\\VK000123_SettingHierarchy"));
}

// Catches system settings stored under another name or scope, and document files that do not come back.
TEST_F(Settings, SystemSettingsAndDocumentFiles) {
  ASSERT_EQ(Call("Methods/SaveSystemToDefault@i", {}), 0);
  EXPECT_EQ(PropLibCheckStoredSetting("qxVANTIKOR_SYS", 1, 1, 1), 0);
  EXPECT_EQ(PropLibCheckStoredSetting("qxVANTIKOR_SYS", 1, 0, 1), -2025);

  ASSERT_EQ(Call("Methods/SaveDocFile@is", {Arg::Str("doc.xml")}), 0);
  EXPECT_NE(ReadFile("doc.xml").find("<PropList"), std::string::npos);
  EXPECT_EQ(Call("Methods/LoadDocFile@is", {Arg::Str("doc.xml")}), 0);
  m_log.Clear();
  EXPECT_EQ(Call("Methods/LoadDocFile@is", {Arg::Str("absent.xml")}), -2025);
  EXPECT_EQ(LogText().find("Failed to load doc file"), std::string::npos);
  WriteFile("broken.xml", "<PropListFile>");
  EXPECT_EQ(Call("Methods/LoadDocFile@is", {Arg::Str("broken.xml")}), -2035);
  EXPECT_NE(LogText().find("qx::CDriver::LoadDocFile: ERROR!!! Failed to load doc file from broken.xml"),
            std::string::npos);
}

} // namespace
} // namespace qxtest
