// PropLibTestUtil.h: small helpers over the library's C interface and a fixture that starts from an empty tree.
#pragma once

#include "platform/proplib/qxPropHandling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace pltest {

// Int and Text build the tagged records that the selector calls take and give back. The type field
// says which member of v counts, so tag and member must be set as a pair.
inline QxValRecord Int(int v)
{
    QxValRecord r{};
    r.type = QXP_TYPE_INT;
    r.v.i = v;
    return r;
}

// Stores only the pointer, so s must stay alive until the call that gets the record has returned.
inline QxValRecord Text(const char* s)
{
    QxValRecord r{};
    r.type = QXP_TYPE_STRING;
    r.v.s = s;
    return r;
}

// Creates a list and inserts it into the list component `parent`; answers the new handle (or the error code).
inline int MakeList(QxHandle parent, const char* name, int flags = 3, int pos = QXP_POS_APPEND)
{
    // Insertion works on list IDs, not handles, so the parent's ID comes first. A parent that is
    // no list ends here, before anything has been created.
    QxValRecord out{};
    if (int r = PropLibGetComponentParam(parent, QXP_SEL_LIST_ID, nullptr, 0, &out, 1); r != 0) return r;
    int id = -1;
    if (int r = PropLibCreateList(&id, name, 0, flags, 1); r != 0) return r;
    // Goes in as the wanted position and comes back as the handle of the new component.
    int word = pos;
    if (int r = PropLibInsertList(out.v.i, id, &word, 1); r != 0) {
        // A refused insertion, such as a duplicate name, leaves the new list without an owner, so
        // it is deleted here to give up its ID.
        PropLibDeleteList(id, 1);
        return r;
    }
    return word;
}

// A failed query is recorded as a test failure but does not stop the caller, which then works on
// with whatever out holds, zero at the start.
inline int ListId(QxHandle list)
{
    QxValRecord out{};
    EXPECT_EQ(0, PropLibGetComponentParam(list, QXP_SEL_LIST_ID, nullptr, 0, &out, 1));
    return out.v.i;
}

// Unlike MakeList this needs no clean-up on error, because the property is created directly in its
// list.
inline int MakeProp(QxHandle list, const char* name, int type = QXP_TYPE_INT, int flags = 7, int pos = QXP_POS_APPEND,
                    int count = 1)
{
    int word = pos;
    if (int r = PropLibCreateProperty(ListId(list), name, type, count, flags, "doc", &word, 1); r != 0) return r;
    return word;
}

// Wraps one value in a block of count 1; index picks the element of the property. The code is
// returned and not checked, so that tests can also expect a refusal.
inline int WriteInt(QxHandle h, int v, int index = 0)
{
    QxValSlot slot{};
    slot.i = v;
    QxValBlock b{QXP_TYPE_INT, 0, 1, &slot};
    return PropLibWriteValues(h, &b, index, QXP_WRITE_VALUES, nullptr, 0, 1);
}

inline int WriteDouble(QxHandle h, double v, int index = 0)
{
    QxValSlot slot{};
    slot.d = v;
    QxValBlock b{QXP_TYPE_DOUBLE, 0, 1, &slot};
    return PropLibWriteValues(h, &b, index, QXP_WRITE_VALUES, nullptr, 0, 1);
}

inline int WriteText(QxHandle h, const char* v, int index = 0)
{
    QxValSlot slot{};
    slot.s = v;
    QxValBlock b{QXP_TYPE_STRING, 0, 1, &slot};
    return PropLibWriteValues(h, &b, index, QXP_WRITE_VALUES, nullptr, 0, 1);
}

inline int WriteBinary(QxHandle h, const std::string& bytes)
{
    QxValSlot slot{};
    slot.p = const_cast<char*>(bytes.data());
    QxValBlock b{QXP_TYPE_STRING, 0, 1, &slot};
    QxValRecord len{};
    // The bytes may contain zeros, so the length cannot be found from the text and travels in a
    // record of its own.
    len.type = QXP_TYPE_INT64;
    len.v.l = static_cast<int64_t>(bytes.size());
    return PropLibWriteValues(h, &b, 0, QXP_WRITE_BINARY, &len, 1, 1);
}

inline int ReadInt(QxHandle h, int index = 0)
{
    QxValSlot slot{};
    QxValBlock b{QXP_TYPE_INT, 0, 1, &slot};
    EXPECT_EQ(0, PropLibReadValues(h, &b, index, 1)) << "handle " << h << " index " << index;
    return slot.i;
}

inline double ReadDouble(QxHandle h, int index = 0)
{
    QxValSlot slot{};
    QxValBlock b{QXP_TYPE_DOUBLE, 0, 1, &slot};
    EXPECT_EQ(0, PropLibReadValues(h, &b, index, 1));
    return slot.d;
}

inline std::string ReadText(QxHandle h, int index = 0)
{
    // The read hands back a pointer, not a copy. Holding the data lock until the text is copied
    // keeps writers on other threads from changing it in between.
    PropLibLockData(0);
    QxValSlot slot{};
    QxValBlock b{QXP_TYPE_STRING, 0, 1, &slot};
    const int r = PropLibReadValues(h, &b, index, 1);
    std::string out = r == 0 && slot.s ? slot.s : "<error>";
    PropLibUnlockData();
    return out;
}

inline std::string AsString(QxHandle h, int index = 0, const char* format = nullptr)
{
    // Starts small on purpose: four bytes hold three characters and the terminator, so longer text
    // takes the second call with the size the library reported.
    std::vector<char> buf(4);
    uint32_t size = static_cast<uint32_t>(buf.size());
    int r = PropLibReadValueAsString(h, format, buf.data(), &size, index, 1);
    if (r == QXP_E_INPUT_BUFFER_TOO_SMALL) {
        buf.resize(size);
        r = PropLibReadValueAsString(h, format, buf.data(), &size, index, 1);
    }
    return r == 0 ? std::string(buf.data()) : "<error " + std::to_string(r) + ">";
}

inline int64_t Param(QxHandle h, int selector)
{
    QxValRecord out{};
    EXPECT_EQ(0, PropLibGetComponentParam(h, selector, nullptr, 0, &out, 1)) << "selector " << selector;
    // The tag decides which member is read; a plain int is widened, so a handle of -1 stays -1.
    return out.type == QXP_TYPE_INT64 ? out.v.l : out.v.i;
}

inline std::string TextParam(QxHandle h, int selector)
{
    QxValRecord out{};
    if (PropLibGetComponentParam(h, selector, nullptr, 0, &out, 1) != 0 || !out.v.s) return "<error>";
    return out.v.s;
}

inline int SetInt(QxHandle h, int selector, int v)
{
    QxValRecord r = Int(v);
    return PropLibSetComponentParam(h, selector, &r, 1, 1);
}

inline int SetFlags(QxHandle h, bool on, int mask)
{
    QxValRecord r[2] = {Int(on ? 1 : 0), Int(mask)};
    // The flag value travels as a 64-bit record while the mask stays an int. Both records are
    // required: one alone is answered with QXP_E_WRONG_PARAM_COUNT.
    r[0].type = QXP_TYPE_INT64;
    r[0].v.l = on ? 1 : 0;
    return PropLibSetComponentParam(h, QXP_SEL_FLAGS, r, 2, 1);
}

inline int Derive(QxHandle parent, QxHandle base, const char* name = nullptr)
{
    int id = -1;
    if (int r = PropLibCreateDerivedList(&id, ListId(base), name, 1); r != 0) return r;
    int word = QXP_POS_APPEND;
    if (int r = PropLibInsertList(ListId(parent), id, &word, 1); r != 0) return r;
    return word;
}

// A path that leads nowhere still answers code 0 and leaves -1 in out, so tests can use this to
// check that something is absent.
inline QxHandle Find(QxHandle list, const char* path)
{
    QxHandle out = -1;
    EXPECT_EQ(0, PropLibFindComponent(&out, list, path, 0, -1, 1));
    return out;
}

// Every test starts from an empty tree and has its own platform root and working folder.
class PropLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PropLibResetAll();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, which would otherwise make nested folders.
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = std::filesystem::temp_directory_path() / ("qxprop_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        ::setenv("QX_PLATFORM_ROOT", m_dir.c_str(), 1);
        // As the first list in an empty tree this is the first child of handle 0, which is how
        // tests without access to m_root reach it.
        m_root = MakeList(QXP_ROOT_HANDLE, "TestRoot");
        ASSERT_GE(m_root, 0);
    }
    void TearDown() override
    {
        PropLibResetAll();
        // With an error code remove_all does not throw, so a failed clean-up cannot break the
        // test.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& file) const { return (m_dir / file).string(); }

    std::filesystem::path m_dir;
    QxHandle m_root = -1;
};

}  // namespace pltest
