// PropLibFileBoundsTest.cpp: list files that nest deeper or ask for more values than the library takes, and walks
// over deep trees.
#include "tests/platform/proplib/PropLibTestUtil.h"
#include "tests/support/CaseName.h"

#include <fstream>
#include <ostream>

using namespace pltest;

namespace {

// How deep a stored list may nest (the stored list itself is the first level); the README says the same.
constexpr int kDepthBound = 256;

void Spill(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A list file of `depth` lists, each the only entry of the one above; the innermost holds "X" = 7.
std::string NestedFile(int depth)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PropListFile version=\"1\">\n";
    text.reserve(static_cast<size_t>(depth) * 64 + 256);
    for (int k = 0; k < depth; ++k) text += "<PropList name=\"L\" pos=\"0\" type=\"0\" flags=\"3\">";
    text += "<Property name=\"X\" pos=\"1\" type=\"1\" flags=\"7\" count=\"1\"><Value i=\"0\" v=\"7\"/></Property>";
    for (int k = 0; k < depth; ++k) text += "</PropList>";
    text += "\n</PropListFile>\n";
    return text;
}

// A property of a file: the values it claims, and how many of them the file holds, spread evenly.
struct Claim {
    long long count;
    int held;
    long long Stride() const { return held ? count / held : 1; }
};

std::string ClaimingFile(const std::vector<Claim>& claims)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PropListFile version=\"1\">\n"
                       "<PropList name=\"Claims\" pos=\"0\" type=\"0\" flags=\"3\">\n";
    for (size_t p = 0; p < claims.size(); ++p) {
        text += "<Property name=\"P" + std::to_string(p) + "\" pos=\"" + std::to_string(p) +
                "\" type=\"1\" flags=\"7\" count=\"" + std::to_string(claims[p].count) + "\" def=\"3\">";
        for (int k = 0; k < claims[p].held; ++k)
            text += "<Value i=\"" + std::to_string(k * claims[p].Stride()) + "\" v=\"" + std::to_string(k + 100) +
                    "\"/>";
        text += "</Property>\n";
    }
    text += "</PropList>\n</PropListFile>\n";
    return text;
}

class FileBoundsTest : public PropLibTest {
protected:
    // Check, load and import all answer `expected`; what was imported is deleted again.
    void ExpectAllAnswer(const std::string& path, int expected)
    {
        EXPECT_EQ(expected, PropLibCheckStoredSetting(path.c_str(), 0, 1, 1));
        EXPECT_EQ(expected, PropLibLoadListFromFile(ListId(m_root), path.c_str(), 0, 1, 1));
        int word = QXP_POS_APPEND;
        const int imported = PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0, 0, 1);
        EXPECT_EQ(expected, imported);
        if (imported == QXP_OK) {
            EXPECT_EQ(0, PropLibDeleteList(ListId(word), 1));
        }
    }
};

struct NestingCase {
    const char* name;
    int depth;
    int expected;
};

void PrintTo(const NestingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NestingTest : public FileBoundsTest, public ::testing::WithParamInterface<NestingCase> {};

// Files nested deeper than the bound are refused as malformed, however deep; the tree stays usable.
TEST_P(NestingTest, DeepFilesAreRefusedWhole)
{
    const std::string path = Path("nested.xml");
    Spill(path, NestedFile(GetParam().depth));
    ExpectAllAnswer(path, GetParam().expected);
    EXPECT_EQ(0, Param(m_root, QXP_SEL_CHILD_COUNT));
    EXPECT_GE(MakeList(m_root, "After"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NestingTest,
    ::testing::Values(NestingCase{"at_the_bound", kDepthBound, QXP_OK},
                      NestingCase{"one_past_the_bound", kDepthBound + 1, QXP_E_INVALID_FILE_CONTENT},
                      NestingCase{"5000_levels", 5000, QXP_E_INVALID_FILE_CONTENT},
                      NestingCase{"200000_levels", 200000, QXP_E_INVALID_FILE_CONTENT}),
    ::qx::test::ByNameMember());

// A list as deep as the bound imports, saves and loads back as it was.
TEST_F(FileBoundsTest, DeepestListRoundTrips)
{
    const std::string path = Path("deep.xml");
    Spill(path, NestedFile(kDepthBound));
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0, 0, 1));
    const QxHandle top = word;
    std::string inner;
    for (int k = 1; k < kDepthBound; ++k) inner += "L/";
    const QxHandle x = Find(top, (inner + "X").c_str());
    ASSERT_NE(-1, x);
    EXPECT_EQ(7, ReadInt(x));
    const std::string saved = Path("saved.xml");
    ASSERT_EQ(0, PropLibSaveListToFile(ListId(top), saved.c_str(), 0, 1, 1));
    ASSERT_EQ(0, WriteInt(x, 8));
    ASSERT_EQ(0, PropLibLoadListFromFile(ListId(top), saved.c_str(), 0, 1, 1));
    EXPECT_EQ(7, ReadInt(x));
}

// Lists nest at most kTreeBound deep in the tree (the root list is the first level), so every walk over the tree
// stays bounded: an insertion or an import past it is refused (-2033). The library writes no file it would refuse
// to read: a tree deeper than a file may be is not stored (-2034). Every other walk over it works.
TEST_F(FileBoundsTest, TreeAsDeepAsListsMayNest)
{
    constexpr int kTreeBound = 1024;
    const QxHandle top = MakeList(m_root, "L");
    QxHandle cur = top;
    for (int depth = 4; depth <= kTreeBound; ++depth) {
        cur = MakeList(cur, "L");
        ASSERT_GE(cur, 0) << depth;
    }
    EXPECT_EQ(QXP_E_UNSUPPORTED_OPERATION, MakeList(cur, "L"));
    const std::string path = Path("nested.xml");
    Spill(path, NestedFile(1));
    int word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_UNSUPPORTED_OPERATION, PropLibImportListFromFile(ListId(cur), &word, path.c_str(), 0, 0, 1));
    const QxHandle x = MakeProp(cur, "X");
    ASSERT_EQ(0, WriteInt(x, 7));
    ASSERT_EQ(0, WriteInt(x, 1));
    EXPECT_EQ(QXP_E_CANT_SERIALIZE_DATA, PropLibSaveListToFile(ListId(top), Path("deep.xml").c_str(), 0, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(Path("deep.xml")));

    int copy = -1;
    ASSERT_EQ(0, PropLibCreateListCopy(&copy, ListId(top), "Copy", 1));
    int derived = -1;
    ASSERT_EQ(0, PropLibCreateDerivedList(&derived, ListId(top), "Derived", 1));
    const QxHandle side = MakeList(m_root, "Side");  // one level deeper than where top is
    word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_UNSUPPORTED_OPERATION, PropLibInsertList(ListId(side), derived, &word, 1));
    uint64_t copied = 0;
    ASSERT_EQ(0, PropLibCopyListValues(copy, ListId(top), &copied, 1));
    EXPECT_EQ(1u, copied);
    ASSERT_EQ(0, PropLibRestoreDefault(top, 1));
    EXPECT_EQ(7, ReadInt(x));
    ASSERT_EQ(0, PropLibDeleteList(derived, 1));
    ASSERT_EQ(0, PropLibDeleteList(copy, 1));
    ASSERT_EQ(0, PropLibDeleteList(ListId(top), 1));
    EXPECT_EQ(1, Param(m_root, QXP_SEL_CHILD_COUNT));
}

// A file may claim at most 2^20 values per property, and at most 2^20 values in all that it does not hold (those
// take the default); only the values it holds cost memory while it is read.
struct ClaimCase {
    const char* name;
    std::vector<Claim> claims;
    int expected;
};

void PrintTo(const ClaimCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClaimTest : public FileBoundsTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimTest, ValuesAFileAsksFor)
{
    const ClaimCase& c = GetParam();
    const std::string path = Path("claims.xml");
    Spill(path, ClaimingFile(c.claims));
    ExpectAllAnswer(path, c.expected);
    if (c.expected != QXP_OK) return;
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibImportListFromFile(ListId(m_root), &word, path.c_str(), 0, 0, 1));
    for (size_t k = 0; k < c.claims.size(); ++k) {
        const QxHandle p = Find(word, ("P" + std::to_string(k)).c_str());
        const Claim& claim = c.claims[k];
        EXPECT_EQ(claim.count, Param(p, QXP_SEL_VALUE_COUNT));
        for (int v = 0; v < claim.held; v += 7) EXPECT_EQ(100 + v, ReadInt(p, static_cast<int>(v * claim.Stride())));
        if (claim.count > claim.held) {
            EXPECT_EQ(3, ReadInt(p, static_cast<int>(claim.count - 1))) << "a value the file does not hold";
        }
    }
}

constexpr long long kMany = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Files, ClaimTest,
    ::testing::Values(ClaimCase{"one_property_of_2_pow_20_holding_two", {{kMany, 2}}, QXP_OK},
                      ClaimCase{"2_pow_20_missing_beside_values_held", {{kMany, 0}, {1000, 1000}}, QXP_OK},
                      ClaimCase{"two_halves_of_2_pow_20", {{kMany / 2, 0}, {kMany / 2, 0}}, QXP_OK},
                      ClaimCase{"one_more_missing_than_the_bound", {{kMany / 2, 0}, {kMany / 2 + 1, 0}}, QXP_E_INVALID_FILE_CONTENT},
                      ClaimCase{"two_properties_of_2_pow_20", {{kMany, 0}, {kMany, 0}}, QXP_E_INVALID_FILE_CONTENT},
                      ClaimCase{"forty_properties_of_2_pow_20", std::vector<Claim>(40, Claim{kMany, 0}), QXP_E_INVALID_FILE_CONTENT},
                      ClaimCase{"one_property_past_2_pow_20", {{kMany + 1, 0}}, QXP_E_INVALID_FILE_CONTENT}),
    ::qx::test::ByNameMember());

}  // namespace
