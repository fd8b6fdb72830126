// PropLibStorageTest.cpp: storing lists to files and the registry store, loading, importing, checking, deleting.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include "platform/os/QxPlatformRoot.h"

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

#include "tests/support/CaseName.h"

using namespace pltest;

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spill(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int gLoadCalls = 0;
int LoadHandler(int, int, const QxValRecord*, int, const QxValRecord*, int)
{
    ++gLoadCalls;
    return 0;
}

// A setting with every kind of value, a hidden sub-list that is not stored and one that is.
class StorageTest : public PropLibTest {
protected:
    void SetUp() override
    {
        PropLibTest::SetUp();
        m_set = MakeList(m_root, "Setting");
        m_i = MakeProp(m_set, "I");
        m_d = MakeProp(m_set, "D", QXP_TYPE_DOUBLE);
        m_s = MakeProp(m_set, "S", QXP_TYPE_STRING);
        m_l = MakeProp(m_set, "L", QXP_TYPE_INT64);
        m_bin = MakeProp(m_set, "Bin", QXP_TYPE_STRING, 0x807);
        m_mode = MakeProp(m_set, "Mode");
        m_multi = MakeProp(m_set, "Multi", QXP_TYPE_INT, 7, QXP_POS_APPEND, 3);
        PropLibAddDictEntry(m_mode, "Off", 0, 1);
        PropLibAddDictEntry(m_mode, "On", 1, 1);
        m_sub = MakeList(m_set, "Sub");
        m_subX = MakeProp(m_sub, "X");
        m_info = MakeList(m_set, "Info", 0x81);
        m_infoV = MakeProp(m_info, "Version", QXP_TYPE_STRING, 5);
        int word = QXP_POS_APPEND;
        PropLibCreateMethod(ListId(m_set), "Do@i", LoadHandler, nullptr, 0, 1, &word, 1);
    }
    void Fill()
    {
        ASSERT_EQ(0, WriteInt(m_i, -17));
        ASSERT_EQ(0, WriteDouble(m_d, 0.1));
        ASSERT_EQ(0, WriteText(m_s, "a \"quoted\" <text> & 'more'\ttab\nline"));
        QxValSlot slot{};
        slot.l = -(1LL << 50);
        QxValBlock b{QXP_TYPE_INT64, 0, 1, &slot};
        ASSERT_EQ(0, PropLibWriteValues(m_l, &b, 0, 1, nullptr, 0, 1));
        ASSERT_EQ(0, WriteBinary(m_bin, std::string("\0\x01\xfe\xff", 4)));
        ASSERT_EQ(0, WriteText(m_mode, "On"));
        for (int k = 0; k < 3; ++k) ASSERT_EQ(0, WriteInt(m_multi, 100 + k, k));
        ASSERT_EQ(0, WriteInt(m_subX, 9));
        ASSERT_EQ(0, WriteText(m_infoV, "1.0"));
    }
    void Scramble()
    {
        WriteInt(m_i, 0);
        WriteDouble(m_d, 0);
        WriteText(m_s, "");
        WriteBinary(m_bin, "");
        WriteText(m_mode, "Off");
        QxValRecord n{};
        n.type = QXP_TYPE_INT64;
        n.v.l = 1;
        PropLibSetComponentParam(m_multi, QXP_SEL_VALUE_COUNT, &n, 1, 1);
        WriteInt(m_subX, 0);
        WriteText(m_infoV, "2.0");
    }
    void ExpectFilled()
    {
        EXPECT_EQ(-17, ReadInt(m_i));
        EXPECT_EQ(0.1, ReadDouble(m_d));
        EXPECT_EQ("a \"quoted\" <text> & 'more'\ttab\nline", ReadText(m_s));
        QxValSlot slot{};
        QxValBlock b{QXP_TYPE_INT64, 0, 1, &slot};
        EXPECT_EQ(0, PropLibReadValues(m_l, &b, 0, 1));
        EXPECT_EQ(-(1LL << 50), slot.l);
        char buf[4] = {};
        EXPECT_EQ(0, PropLibReadBinary(m_bin, buf, 4, 1));
        EXPECT_EQ(std::string("\0\x01\xfe\xff", 4), std::string(buf, 4));
        EXPECT_EQ(1, ReadInt(m_mode));
        EXPECT_EQ(3, Param(m_multi, QXP_SEL_VALUE_COUNT));
        EXPECT_EQ(102, ReadInt(m_multi, 2));
        EXPECT_EQ(9, ReadInt(m_subX));
    }
    QxHandle m_set = -1, m_i = -1, m_d = -1, m_s = -1, m_l = -1, m_bin = -1, m_mode = -1, m_multi = -1;
    QxHandle m_sub = -1, m_subX = -1, m_info = -1, m_infoV = -1;
};

TEST_F(StorageTest, FileRoundTrip)
{
    Fill();
    const std::string path = Path("MySetting.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    const std::string text = Slurp(path);
    EXPECT_EQ(0u, text.find("<?xml"));
    EXPECT_EQ(std::string::npos, text.find("Version"));  // 0x80 lists stay out
    EXPECT_EQ(std::string::npos, text.find("Do@i"));     // methods are not stored
    Scramble();
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0x8000, 1, 1));
    ExpectFilled();
    EXPECT_EQ("2.0", ReadText(m_infoV));
    // The 0x80 list is stored when it is the list saved.
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_info), path.c_str(), 0, 1, 1));
    EXPECT_NE(std::string::npos, Slurp(path).find("Version"));
}

// A bare setting name is a file name with ".xml" in the current folder; with flags bit 0 it goes to the registry.
TEST_F(StorageTest, SettingNamesAndRegistryStore)
{
    Fill();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), "Base", 0, 1, 1));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "Base.xml"));
    EXPECT_EQ(0, PropLibCheckStoredSetting("Base", 0, 1, 1));
    EXPECT_EQ(0, PropLibDeleteStoredSetting("Base", 0, 1, 1));
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibCheckStoredSetting("Base", 0, 1, 1));
    std::filesystem::current_path(cwd);

    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), "Base", QXP_FILE_REGISTRY, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Base.xml"));
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibCheckStoredSetting("Base", QXP_FILE_REGISTRY, 0, 1));  // other scope
    EXPECT_EQ(0, PropLibCheckStoredSetting("Base", QXP_FILE_REGISTRY, 1, 1));
    Scramble();
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(m_set), "Base", QXP_FILE_REGISTRY | 0x8000, 1, 1));
    ExpectFilled();
    // A name that would leave the store's folder stays inside it.
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), "../../evil", QXP_FILE_REGISTRY, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "evil"));
    EXPECT_EQ(0, PropLibDeleteStoredSetting("../../evil", QXP_FILE_REGISTRY, 1, 1));
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibDeleteStoredSetting("../../evil", QXP_FILE_REGISTRY, 1, 1));
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibLoadListFromFile(ListId(m_set), "Missing", QXP_FILE_REGISTRY, 1, 1));
}

// Flags bit 2 with bit 0: the stored list lives until the platform restarts.
TEST_F(StorageTest, VolatileRegistryEntries)
{
    Fill();
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), "Temp", QXP_FILE_REGISTRY | QXP_FILE_VOLATILE, 1, 1));
    EXPECT_EQ(0, PropLibCheckStoredSetting("Temp", QXP_FILE_REGISTRY, 1, 1));
    qxos::RestartPlatform();
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibCheckStoredSetting("Temp", QXP_FILE_REGISTRY, 1, 1));
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), "Kept", QXP_FILE_REGISTRY, 1, 1));
    qxos::RestartPlatform();
    EXPECT_EQ(0, PropLibCheckStoredSetting("Kept", QXP_FILE_REGISTRY, 1, 1));
}

// Loading matches by name and path, fires handlers, never creates lists and skips what the target refuses.
TEST_F(StorageTest, LoadMatchesFiresAndSkips)
{
    Fill();
    const std::string path = Path("s.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    ASSERT_EQ(0, PropLibDeleteList(ListId(m_sub), 1));
    Scramble();
    ASSERT_EQ(0, WriteInt(m_i, -20, QXP_IDX_MIN));
    ASSERT_EQ(0, WriteInt(m_i, -18, QXP_IDX_MAX));  // -17 is refused now
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateMethod(ListId(m_root), "OnLoad@ii", LoadHandler, nullptr, 0, 1, &word, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(m_set, word, 0, 1));
    gLoadCalls = 0;
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1));
    EXPECT_EQ(-18, ReadInt(m_i));
    EXPECT_EQ(0.1, ReadDouble(m_d));
    EXPECT_EQ(-1, Find(m_set, "Sub"));
    EXPECT_GE(gLoadCalls, 5);
    EXPECT_EQ(QXP_E_CANT_ACCESS_DATA, PropLibLoadListFromFile(ListId(m_set), Path("none.xml").c_str(), 0, 1, 1));
}

// Values of a table are stored by text: a renumbered table still loads the same entry.
TEST_F(StorageTest, TableValuesAreStoredByText)
{
    ASSERT_EQ(0, WriteText(m_mode, "On"));
    const std::string path = Path("t.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    ASSERT_EQ(0, PropLibClearDict(m_mode, 1));
    PropLibAddDictEntry(m_mode, "On", 5, 1);
    PropLibAddDictEntry(m_mode, "Off", 6, 1);
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1));
    EXPECT_EQ(5, ReadInt(m_mode));
}

// The driver inserts its setting hierarchy in front of the second "<PropList": the file still loads.
TEST_F(StorageTest, HierarchyTableBeforeTheList)
{
    Fill();
    const std::string path = Path("h.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    std::string text = Slurp(path);
    const size_t first = text.find("<PropList");
    const size_t second = text.find("<PropList", first + 1);
    ASSERT_NE(std::string::npos, second);
    text.insert(second, "<HierarchyTable>\n<HierarchyEntry name=\"Base\">\n<HierarchyEntry name=\"A\">\n"
                        "</HierarchyEntry>\n</HierarchyEntry>\n</HierarchyTable>\n");
    Spill(path, text);
    Scramble();
    EXPECT_EQ(0, PropLibCheckStoredSetting(path.c_str(), 0, 1, 1));
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1));
    ExpectFilled();
}

// Malformed or truncated files are refused with -2035 and change nothing: the whole file is read before the first
// value is written, its numbers and hex included.
struct BadFile {
    const char* name;
    std::function<void(std::string&)> damage;
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class BadFileTest : public StorageTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, RefusedAndNothingChanges)
{
    Fill();
    const std::string path = Path("bad.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    std::string text = Slurp(path);
    GetParam().damage(text);
    Spill(path, text);
    Scramble();
    EXPECT_EQ(QXP_E_INVALID_FILE_CONTENT, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1));
    EXPECT_EQ(QXP_E_INVALID_FILE_CONTENT, PropLibCheckStoredSetting(path.c_str(), 0, 1, 1));
    int word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_INVALID_FILE_CONTENT, PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0, 0, 1));
    EXPECT_EQ(0, ReadInt(m_i));
    EXPECT_EQ(0.0, ReadDouble(m_d));
    EXPECT_EQ("", ReadText(m_s));
    EXPECT_EQ(0, ReadInt(m_mode));
    EXPECT_EQ(1, Param(m_multi, QXP_SEL_VALUE_COUNT));
    EXPECT_EQ(0, ReadInt(m_subX));
}

// Replaces the first `what` after the first `after` of the text.
void Edit(std::string& text, const std::string& after, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what, text.find(after));
    ASSERT_NE(std::string::npos, at) << what << " after " << after;
    text.replace(at, what.size(), with);
}

// Gives the first attribute `name` after the first `after` of the text another value.
void SetAttr(std::string& text, const std::string& after, const std::string& name, const std::string& value)
{
    const size_t at = text.find(" " + name + "=\"", text.find(after));
    ASSERT_NE(std::string::npos, at) << name << " after " << after;
    const size_t start = at + name.size() + 3;
    text.replace(start, text.find('"', start) - start, value);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFile{"truncated", [](std::string& t) { t.resize(t.size() / 2); }},
        BadFile{"foreign_root", [](std::string& t) { t = "<Other><PropList name=\"x\" pos=\"0\" type=\"0\"/></Other>"; }},
        BadFile{"no_list", [](std::string& t) { t = "<PropListFile></PropListFile>"; }},
        BadFile{"empty", [](std::string& t) { t.clear(); }},
        BadFile{"two_lists", [](std::string& t) { Edit(t, "", "</PropListFile>", "<PropList name=\"y\" pos=\"0\" type=\"0\"></PropList></PropListFile>"); }},
        BadFile{"bad_count", [](std::string& t) { Edit(t, "", "count=\"", "count=\"x"); }},
        BadFile{"index_past_the_count", [](std::string& t) { Edit(t, "", "i=\"0\"", "i=\"99\""); }},
        BadFile{"bad_hex", [](std::string& t) { Edit(t, "", ".hex=\"", ".hex=\"z"); }},
        BadFile{"odd_hex", [](std::string& t) { Edit(t, "", ".hex=\"", ".hex=\"0"); }},
        BadFile{"int_value_with_letters", [](std::string& t) { SetAttr(t, "name=\"X\"", "v", "4z2"); }},
        BadFile{"int_value_out_of_range", [](std::string& t) { SetAttr(t, "name=\"X\"", "v", "4294967296"); }},
        BadFile{"empty_int_value", [](std::string& t) { SetAttr(t, "name=\"X\"", "v", ""); }},
        BadFile{"int64_value_with_letters", [](std::string& t) { SetAttr(t, "name=\"L\"", "v", "12x"); }},
        BadFile{"double_value_two_points", [](std::string& t) { SetAttr(t, "name=\"D\"", "v", "3.2.5x"); }},
        BadFile{"double_value_nan", [](std::string& t) { SetAttr(t, "name=\"D\"", "v", "nan"); }},
        BadFile{"default_with_letters", [](std::string& t) { SetAttr(t, "name=\"X\"", "def", "4z2"); }},
        BadFile{"maximum_with_letters", [](std::string& t) { Edit(t, "name=\"X\"", "def=\"", "max=\"1q\" def=\""); }},
        BadFile{"table_value_with_letters", [](std::string& t) { SetAttr(t, "name=\"Mode\"", "value", "one"); }}),
    ::qx::test::ByNameMember());

// Any damage to a file (a cut anywhere, a changed byte anywhere) is refused or loads what is still valid; the
// library never crashes on it and the tree stays usable.
TEST_F(StorageTest, DamagedFilesNeverCrash)
{
    Fill();
    const std::string path = Path("d.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    const std::string good = Slurp(path);
    const char replacements[] = {'<', '>', '"', '&', '\0', 'x', '9', '/'};
    for (size_t at = 0; at < good.size(); at += 7) {
        Spill(path, good.substr(0, at));
        EXPECT_EQ(QXP_E_INVALID_FILE_CONTENT, PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1)) << at;
        std::string bad = good;
        bad[at] = replacements[at % sizeof replacements];
        Spill(path, bad);
        const int r = PropLibLoadListFromFile(ListId(m_set), path.c_str(), 0, 1, 1);
        EXPECT_TRUE(r == 0 || r == QXP_E_INVALID_FILE_CONTENT) << at << ": " << r;
        int word = QXP_POS_APPEND;
        if (PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0, 0, 1) == 0)
            PropLibDeleteList(ListId(word), 1);
    }
    ASSERT_EQ(0, WriteInt(m_i, 5));
    EXPECT_EQ(5, ReadInt(m_i));
}

// Import makes a new list with the stored structure: types, flags, tables, limits, positions and values.
TEST_F(StorageTest, ImportCreatesAList)
{
    Fill();
    ASSERT_EQ(0, WriteInt(m_i, 10, QXP_IDX_MAX));
    const std::string path = Path("Imp.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    int word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_COMPONENT_ALREADY_REGISTERED, PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0x480, 0, 1));
    word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibImportListFromFile(ListId(0), &word, path.c_str(), 0x480, 0, 1));
    const QxHandle t = word;
    EXPECT_EQ("Setting", TextParam(t, QXP_SEL_NAME));
    const QxHandle mode = Find(t, "Mode");
    EXPECT_EQ(m_mode & 0xFFFF, mode & 0xFFFF);
    EXPECT_EQ("On", AsString(mode));
    EXPECT_EQ(2, Param(mode, QXP_SEL_DICT_COUNT));
    EXPECT_EQ(10, ReadInt(Find(t, "I"), QXP_IDX_MAX));
    EXPECT_EQ(9, ReadInt(Find(t, "Sub/X")));
    EXPECT_EQ(0x807, Param(Find(t, "Bin"), QXP_SEL_FLAGS_GET));
    EXPECT_EQ(-1, Find(t, "Do@i"));
    ASSERT_EQ(0, PropLibDeleteList(ListId(t), 1));
}

// The display format comes with an imported list; the documentation text stays apart from it.
TEST_F(StorageTest, ImportKeepsDisplayFormatAndDocumentation)
{
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateProperty(ListId(m_set), "Reg", QXP_TYPE_INT, 1, 7, "0x%04x", &word, 1));
    const QxHandle reg = word;
    ASSERT_EQ(0, WriteInt(reg, 0x1f));
    QxValRecord doc = Text("A register");
    ASSERT_EQ(0, PropLibSetComponentParam(reg, QXP_SEL_DOC, &doc, 1, 1));
    const std::string path = Path("Fmt.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(m_set), path.c_str(), 0, 1, 1));
    word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibImportListFromFile(ListId(m_sub), &word, path.c_str(), 0, 0, 1));
    const QxHandle copy = Find(word, "Reg");
    EXPECT_EQ("0x001f", AsString(copy));
    EXPECT_EQ("A register", TextParam(copy, QXP_SEL_DOC));
    ASSERT_EQ(0, WriteText(copy, "0x0020"));
    EXPECT_EQ(0x20, ReadInt(copy));
}

}  // namespace
