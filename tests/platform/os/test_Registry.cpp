// Tests of the registry store: round trips, enumeration, missing keys, deletion, volatile keys, several processes.
#include <filesystem>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/os/QxRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlatformRootScope.h"
#include "tests/support/CaseName.h"

using namespace qxos;

namespace {

class RegistryTest : public qxtest::PlatformRootTest {
protected:
    RegKey CreateKey(const char* path, bool isVolatile = false, RegRoot root = RegRoot::CurrentUser) {
        RegKey key;
        EXPECT_EQ(RegKey(root).Create(path, key, isVolatile), kErrorSuccess) << path;
        return key;
    }
    bool Exists(const char* path, RegRoot root = RegRoot::CurrentUser) {
        RegKey key;
        return RegKey(root).Open(path, key) == kErrorSuccess;
    }
};

// Values of every type come back with type and bytes; strings keep their terminator, names ignore case.
TEST_F(RegistryTest, ValuesRoundTrip) {
    RegKey key = CreateKey("SOFTWARE\\Velgrin\\Test");
    ASSERT_EQ(key.SetString("Name", "qxVANTIKOR-CLb"), kErrorSuccess);
    ASSERT_EQ(key.SetString("Folder", "%HOME%/x", kRegExpandSz), kErrorSuccess);
    ASSERT_EQ(key.SetDword("Serialnumber", 0xDEADBEEF), kErrorSuccess);
    const uint8_t binary[] = {0, 1, 0xFF, 0x25, 0x20, 0x0A};
    ASSERT_EQ(key.SetValue("Blob", kRegBinary, binary, sizeof binary), kErrorSuccess);
    ASSERT_EQ(key.SetString("", "default value with spaces % and =signs"), kErrorSuccess);

    RegKey again;
    ASSERT_EQ(RegKey(RegRoot::CurrentUser).Open("software\\VELGRIN\\test", again), kErrorSuccess);
    std::string text;
    uint32_t type = 0;
    EXPECT_EQ(again.QueryString("NAME", text, &type), kErrorSuccess);
    EXPECT_EQ(text, "qxVANTIKOR-CLb");
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(again.QueryString("Folder", text, &type), kErrorSuccess);
    EXPECT_EQ(text, "%HOME%/x"); // stored unexpanded
    EXPECT_EQ(type, kRegExpandSz);
    uint32_t number = 0;
    EXPECT_EQ(again.QueryDword("serialnumber", number), kErrorSuccess);
    EXPECT_EQ(number, 0xDEADBEEFu);
    std::vector<uint8_t> data;
    EXPECT_EQ(again.QueryValue("Blob", type, data), kErrorSuccess);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(data, std::vector<uint8_t>(binary, binary + sizeof binary));
    EXPECT_EQ(again.QueryValue("Name", type, data), kErrorSuccess);
    EXPECT_EQ(data.size(), 15u) << "a string is stored with its terminator";
    EXPECT_EQ(again.QueryString("", text), kErrorSuccess);
    EXPECT_EQ(text, "default value with spaces % and =signs");

    // Wrong types are refused, not reinterpreted.
    EXPECT_EQ(again.QueryDword("Name", number), kErrorUnsupportedType);
    EXPECT_EQ(again.QueryString("Serialnumber", text), kErrorUnsupportedType);
    // Overwriting keeps one value.
    ASSERT_EQ(key.SetDword("SERIALNUMBER", 7), kErrorSuccess);
    std::string name;
    std::vector<std::string> names;
    for (uint32_t i = 0; again.EnumValue(i, name) == kErrorSuccess; ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Folder", "Serialnumber", "Blob", ""}));
}

// Missing keys and values answer "not found", distinct from the other failures.
TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
    RegKey key;
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Open("SOFTWARE\\Nothing", key), kErrorFileNotFound);
    EXPECT_FALSE(key.IsOpen());
    RegKey test = CreateKey("SOFTWARE\\Test");
    std::string text;
    EXPECT_EQ(test.QueryString("absent", text), kErrorFileNotFound);
    EXPECT_EQ(test.DeleteValue("absent"), kErrorFileNotFound);
    EXPECT_EQ(test.DeleteTree("absent"), kErrorFileNotFound);
    EXPECT_EQ(RegKey().QueryString("x", text), kErrorInvalidHandle);
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Open("a\\\\b", key), kErrorInvalidParameter);
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Open("\\a", key), kErrorInvalidParameter);
    // A trailing separator names the same key.
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Open("SOFTWARE\\Test\\", key), kErrorSuccess);
    EXPECT_EQ(key.Path(), "SOFTWARE\\Test");
}

// Subkeys enumerate in alphabetical order without regard to case, then answer "no more items".
TEST_F(RegistryTest, EnumeratesSubkeysByIndex) {
    RegKey root = CreateKey("SOFTWARE\\Velgrin\\Settings");
    for (const char* name : {"b_SettingHierarchy", "A", "c", "Base\\Child"}) {
        RegKey child;
        ASSERT_EQ(root.Create(name, child), kErrorSuccess);
    }
    std::vector<std::string> names;
    std::string name;
    uint32_t index = 0;
    uint32_t status;
    while ((status = root.EnumKey(index, name)) == kErrorSuccess) {
        names.push_back(name);
        ++index;
    }
    EXPECT_EQ(status, kErrorNoMoreItems);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Base", "b_SettingHierarchy", "c"})); // "BASE" < "B_SE..."
    uint32_t count = 0;
    EXPECT_EQ(root.SubKeyCount(count), kErrorSuccess);
    EXPECT_EQ(count, 4u);
    // Creating an existing key opens it and says so.
    bool created = true;
    RegKey same;
    EXPECT_EQ(root.Create("BASE", same, false, &created), kErrorSuccess);
    EXPECT_FALSE(created);
}

// Names of up to 254 characters are kept; longer ones are refused without a change.
TEST_F(RegistryTest, KeyNamesUpTo254Characters) {
    RegKey root = CreateKey("SOFTWARE");
    std::string longest(254, 'k');
    RegKey key;
    EXPECT_EQ(root.Create(longest, key), kErrorSuccess);
    std::string name;
    EXPECT_EQ(root.EnumKey(0, name), kErrorSuccess);
    EXPECT_EQ(name, longest);
    EXPECT_EQ(root.Create(longest + "k", key), kErrorInvalidParameter);
    uint32_t count = 0;
    root.SubKeyCount(count);
    EXPECT_EQ(count, 1u);
}

// The deletion of a tree removes every key below; a key with subkeys is not deleted alone; open handles of deleted
// keys answer "key deleted".
TEST_F(RegistryTest, DeletesTreesAndKeys) {
    RegKey leaf = CreateKey("SOFTWARE\\Velgrin\\Settings\\S_SettingHierarchy\\Child\\Grandchild");
    RegKey settings;
    ASSERT_EQ(RegKey(RegRoot::CurrentUser).Open("SOFTWARE\\Velgrin\\Settings", settings), kErrorSuccess);
    EXPECT_EQ(settings.DeleteKey("S_SettingHierarchy"), kErrorAccessDenied);
    EXPECT_TRUE(Exists("SOFTWARE\\Velgrin\\Settings\\S_SettingHierarchy\\Child"));
    EXPECT_EQ(settings.DeleteTree("s_settinghierarchy"), kErrorSuccess);
    EXPECT_FALSE(Exists("SOFTWARE\\Velgrin\\Settings\\S_SettingHierarchy"));
    EXPECT_TRUE(Exists("SOFTWARE\\Velgrin\\Settings"));
    EXPECT_EQ(leaf.SetDword("x", 1), kErrorKeyDeleted);
    RegKey empty = CreateKey("SOFTWARE\\Velgrin\\Settings\\Empty");
    EXPECT_EQ(settings.DeleteKey("Empty"), kErrorSuccess);
    EXPECT_FALSE(Exists("SOFTWARE\\Velgrin\\Settings\\Empty"));
}

// The two roots are separate stores; the machine's store names the default documents folder from the start.
TEST_F(RegistryTest, TwoRootsAndTheDocumentsFolder) {
    CreateKey("SOFTWARE\\OnlyUser", false, RegRoot::CurrentUser);
    EXPECT_FALSE(Exists("SOFTWARE\\OnlyUser", RegRoot::LocalMachine));
    RegKey shell;
    ASSERT_EQ(RegKey(RegRoot::LocalMachine).Open(kShellFoldersKey, shell), kErrorSuccess);
    std::string documents;
    uint32_t type = 0;
    EXPECT_EQ(shell.QueryString(kCommonDocumentsValue, documents, &type), kErrorSuccess);
    EXPECT_EQ(type, kRegExpandSz);
    EXPECT_EQ(documents, platformRoot_.Root() + "/documents");
    EXPECT_TRUE(std::filesystem::is_directory(documents));
}

// Volatile keys (and everything below them) are gone after a restart; the others stay.
TEST_F(RegistryTest, VolatileKeysVanishOnRestart) {
    RegKey settings = CreateKey("SOFTWARE\\Velgrin\\Settings");
    RegKey stored, temporary, below;
    ASSERT_EQ(settings.Create("Stored_SettingHierarchy", stored), kErrorSuccess);
    ASSERT_EQ(stored.SetString("kept", "yes"), kErrorSuccess);
    ASSERT_EQ(settings.Create("Temp_SettingHierarchy\\Child", temporary, true), kErrorSuccess);
    ASSERT_EQ(temporary.SetDword("gone", 1), kErrorSuccess);
    EXPECT_TRUE(temporary.IsVolatile());
    EXPECT_FALSE(stored.IsVolatile());
    // A stable key cannot go below a volatile one; a volatile key below may.
    RegKey parent;
    ASSERT_EQ(settings.Open("Temp_SettingHierarchy", parent), kErrorSuccess);
    EXPECT_EQ(parent.Create("Stable", below, false), kErrorChildMustBeVolatile);
    EXPECT_EQ(parent.Create("AlsoVolatile", below, true), kErrorSuccess);
    EXPECT_TRUE(Exists("SOFTWARE\\Velgrin\\Settings\\Temp_SettingHierarchy\\Child"));

    platformRoot_.Restart();

    EXPECT_FALSE(Exists("SOFTWARE\\Velgrin\\Settings\\Temp_SettingHierarchy"));
    std::string text;
    EXPECT_EQ(stored.QueryString("kept", text), kErrorSuccess);
    EXPECT_EQ(text, "yes");
    EXPECT_EQ(temporary.SetDword("gone", 2), kErrorKeyDeleted);
}

// A volatile part left by an earlier boot of the machine is not taken for this one's.
TEST_F(RegistryTest, VolatilePartOfAnEarlierBootIsIgnored) {
    CreateKey("SOFTWARE\\Volatile", true);
    ASSERT_TRUE(Exists("SOFTWARE\\Volatile"));
    {
        std::ofstream stamp(platformRoot_.Root() + "/volatile/boot-id", std::ios::trunc);
        stamp << "an-earlier-boot";
    }
    // A process that starts now sees the store fresh.
    qxtest::ChildProcess child([](const qxtest::ChildProcess::Channel&) {
        RegKey key;
        return RegKey(RegRoot::CurrentUser).Open("SOFTWARE\\Volatile", key) == kErrorFileNotFound ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
}

// Changes made by another process are seen at once, in both directions.
TEST_F(RegistryTest, ProcessesShareTheStore) {
    RegKey key = CreateKey("SOFTWARE\\Shared");
    ASSERT_EQ(key.SetDword("counter", 1), kErrorSuccess);
    qxtest::ChildProcess child([](const qxtest::ChildProcess::Channel& parent) {
        RegKey shared;
        uint32_t value = 0;
        for (int round = 0; round < 20; ++round) {
            if (!parent.Receive(5000))
                return 2;
            if (RegKey(RegRoot::CurrentUser).Open("SOFTWARE\\Shared", shared) != kErrorSuccess ||
                shared.QueryDword("counter", value) != kErrorSuccess)
                return 3;
            if (shared.SetDword("counter", value + 1) != kErrorSuccess)
                return 4;
            parent.Send();
        }
        return 0;
    });
    for (uint32_t round = 0; round < 20; ++round) {
        uint32_t value = 0;
        ASSERT_EQ(key.QueryDword("counter", value), kErrorSuccess);
        ASSERT_EQ(value, 1 + 2 * round);
        ASSERT_EQ(key.SetDword("counter", value + 1), kErrorSuccess);
        child.Child().Send();
        ASSERT_TRUE(child.Child().Receive(5000));
    }
    EXPECT_EQ(child.Wait(), 0);
    uint32_t value = 0;
    EXPECT_EQ(key.QueryDword("counter", value), kErrorSuccess);
    EXPECT_EQ(value, 41u);
}

// A damaged store file is reported and left as it is: nothing stored in it is overwritten.
TEST_F(RegistryTest, DamagedStoreIsReportedAndKept) {
    RegKey key = CreateKey("SOFTWARE\\Test");
    ASSERT_EQ(key.SetDword("x", 1), kErrorSuccess);
    std::string file = platformRoot_.Root() + "/registry/HKEY_CURRENT_USER.reg";
    {
        std::ofstream damaged(file, std::ios::app);
        damaged << "garbage line\n";
    }
    // Make the change visible to the cache as another process's write would be.
    qxtest::ChildProcess child([](const qxtest::ChildProcess::Channel&) {
        RegKey other;
        return RegKey(RegRoot::CurrentUser).Open("SOFTWARE", other) == kErrorBadDb ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    std::ifstream in(file);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find("garbage line"), std::string::npos);
}

// A store file whose key path is deeper than a key may nest is refused as damaged, however deep (100,000 levels
// once overflowed the stack on the next write), and kept as it is.
TEST_F(RegistryTest, KeyPathsDeeperThanTheBoundAreRefused) {
    std::filesystem::create_directories(platformRoot_.Root() + "/registry");
    const std::string file = platformRoot_.Root() + "/registry/HKEY_CURRENT_USER.reg";
    std::string text = "qxreg 1\nk =a";
    for (int level = 1; level < 100000; ++level)
        text += "\\a";
    text += "\nv =x 4 01000000\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    RegKey key;
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Create("SOFTWARE\\New", key), kErrorBadDb);
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Open("a", key), kErrorBadDb);
    std::ifstream in(file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, text);
}

// Keys nest down to kMaxKeyDepth levels: such a key is created, written, stored and read back by another process;
// one level more is refused.
TEST_F(RegistryTest, KeysNestDownToTheBound) {
    std::string path = "d";
    for (size_t level = 1; level < kMaxKeyDepth; ++level)
        path += "\\d";
    RegKey deepest = CreateKey(path.c_str());
    ASSERT_EQ(deepest.SetDword("x", 5), kErrorSuccess);
    RegKey below;
    EXPECT_EQ(deepest.Create("e", below), kErrorInvalidParameter);
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).Create(path + "\\e", below), kErrorInvalidParameter);
    qxtest::ChildProcess child([path](const qxtest::ChildProcess::Channel&) {
        RegKey key;
        uint32_t value = 0;
        if (RegKey(RegRoot::CurrentUser).Open(path, key) != kErrorSuccess || key.QueryDword("x", value) != kErrorSuccess)
            return 1;
        return value == 5 && key.SetDword("y", 6) == kErrorSuccess ? 0 : 2;
    });
    EXPECT_EQ(child.Wait(), 0);
    uint32_t value = 0;
    EXPECT_EQ(deepest.QueryDword("y", value), kErrorSuccess);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(RegKey(RegRoot::CurrentUser).DeleteTree("d"), kErrorSuccess);
    EXPECT_FALSE(Exists("d"));
}

// The text of a store file: what the store accepts it writes back the same way; damage is refused.
struct StoreTextCase {
    const char* name;
    std::string text;
    bool accepted;
    std::string rewritten;
};

void PrintTo(const StoreTextCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreTextTest : public ::testing::TestWithParam<StoreTextCase> {};

TEST_P(StoreTextTest, ReadAndWrittenBack) {
    std::string rewritten;
    ASSERT_EQ(RewriteStoreText(GetParam().text, rewritten), GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_EQ(rewritten, GetParam().rewritten);
    }
}

std::string DeepPath(size_t levels) {
    std::string path = "k";
    for (size_t level = 1; level < levels; ++level)
        path += "\\k";
    return path;
}

// The store's text of one key path: the root, then every key on the way.
std::string DeepStore(size_t levels) {
    std::string text = "qxreg 1\nk =\n";
    for (size_t level = 1; level <= levels; ++level)
        text += "k =" + DeepPath(level) + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoreTextTest,
    ::testing::Values(
        StoreTextCase{"keys_and_values", "qxreg 1\nk =\nk =A\\b\nv =n%20m 4 01000000\n", true,
                      "qxreg 1\nk =\nk =A\nk =A\\b\nv =n%20m 4 01000000\n"},
        StoreTextCase{"subkeys_in_name_order", "qxreg 1\nk =b\nk =A\\z\nk =a\\Y\n", true,
                      "qxreg 1\nk =\nk =A\nk =A\\Y\nk =A\\z\nk =b\n"},
        StoreTextCase{"deepest_key", "qxreg 1\nk =" + DeepPath(kMaxKeyDepth) + "\n", true, DeepStore(kMaxKeyDepth)},
        StoreTextCase{"key_one_level_too_deep", "qxreg 1\nk =" + DeepPath(kMaxKeyDepth + 1) + "\n", false, ""},
        StoreTextCase{"type_with_letters", "qxreg 1\nk =a\nv =x 4z 01\n", false, ""},
        StoreTextCase{"type_past_32_bits", "qxreg 1\nk =a\nv =x 4294967296 01\n", false, ""},
        StoreTextCase{"odd_hex", "qxreg 1\nk =a\nv =x 3 012\n", false, ""},
        StoreTextCase{"bad_escape", "qxreg 1\nk =a%4\n", false, ""},
        StoreTextCase{"empty_name_in_path", "qxreg 1\nk =a\\\\b\n", false, ""},
        StoreTextCase{"no_header", "k =a\n", false, ""}),
    ::qx::test::ByNameMember());

struct ExpandCase {
    const char* text;
    const char* expected;
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

// %NAME% takes the variable's value; unknown names, lone and doubled '%' stand as they are.
TEST_P(ExpandTest, ExpandsKnownVariablesOnly) {
    ::setenv("QX_TEST_VAR", "value", 1);
    ::unsetenv("QX_TEST_UNSET");
    EXPECT_EQ(ExpandEnvironmentStrings(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTest,
                         ::testing::Values(ExpandCase{"plain", "plain"}, ExpandCase{"%QX_TEST_VAR%", "value"},
                                           ExpandCase{"a%QX_TEST_VAR%b%QX_TEST_VAR%", "avaluebvalue"},
                                           ExpandCase{"%QX_TEST_UNSET%/x", "%QX_TEST_UNSET%/x"},
                                           ExpandCase{"50%", "50%"}, ExpandCase{"%%", "%%"},
                                           ExpandCase{"%QX_TEST_UNSET%QX_TEST_VAR%", "%QX_TEST_UNSET%QX_TEST_VAR%"},
                                           ExpandCase{"%QX_TEST_UNSET%%QX_TEST_VAR%", "%QX_TEST_UNSET%value"},
                                           ExpandCase{"", ""}),
    [](const auto& i) { return std::to_string(i.index) + "_" + ::qx::test::CaseName(i.param.text); });

} // namespace
