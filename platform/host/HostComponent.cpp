// HostComponent.cpp: the application's view of the published tree over the property library's entry points.
#include "platform/host/HostComponent.h"

#include <cstdio>
#include <cstring>

namespace qxhost {

namespace {

// Gives an application access to the property tree through Component, a thin wrapper around a
// handle. Attribute queries go through Query and then Check, which turns a non-zero result into a
// HostError naming the component. Value reads, writes and method calls first test the component's
// access flags with Require, then pass typed slots or records to the library. Texts owned by the
// library are copied while its data lock is held. The dump walks the tree with the same calls but
// writes value errors into its output.
constexpr int kOne = QXP_CALL;
constexpr int kBinaryFlag = 0x800;  // string properties that hold binary data

// The library's data lock for one scope (texts the library owns are copied under it).
struct DataLock {
    // Scopes nest: TextAttribute holds the lock when a failing Check takes it again, so the code
    // relies on one thread being able to lock repeatedly.
    DataLock() { PropLibLockData(0); }
    ~DataLock() { PropLibUnlockData(); }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
};

// Leaves judging the result to the caller. The record starts zeroed, so it reads as 0 or null if a
// failing call leaves it untouched.
QxValRecord Query(QxHandle h, int selector, int& result)
{
    QxValRecord out{};
    result = PropLibGetComponentParam(h, selector, nullptr, 0, &out, kOne);
    return out;
}

int64_t RecordInt(const QxValRecord& r)
{
    // The 64-bit member is read only for types that fill the whole slot; for the others just the
    // low four bytes count.
    return r.type == QXP_TYPE_INT64 || r.type == QXP_TYPE_PTR ? r.v.l : r.v.i;
}

// One value as the library writes it as text, the buffer grown as needed.
int ValueText(QxHandle h, int index, std::string& text)
{
    std::vector<char> buf(256);
    uint32_t size = static_cast<uint32_t>(buf.size());
    int r = PropLibReadValueAsString(h, nullptr, buf.data(), &size, index, kOne);
    // When the buffer is too small, the library has put the needed size into size, so one retry is
    // enough unless the value grows in between. On failure text is left as it was.
    if (r == QXP_E_INPUT_BUFFER_TOO_SMALL) {
        buf.resize(size);
        r = PropLibReadValueAsString(h, nullptr, buf.data(), &size, index, kOne);
    }
    if (r == QXP_OK) text = buf.data();
    return r;
}

std::string HandleText(QxHandle h)
{
    char buf[16];
    // The cast shows a negative handle as its bit pattern: -1 becomes 0xffffffff. Ten characters
    // and the NUL fit in the buffer.
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(h));
    return buf;
}

}  // namespace

void Component::Check(int result, const char* what) const
{
    if (result == QXP_OK) return;
    std::string name;
    {
        DataLock lock;
        QxValRecord out{};
        // The name is queried directly because Name() itself ends in Check and would recurse for a
        // component whose name cannot be read. The handle then stands in for the name.
        if (PropLibGetComponentParam(m_h, QXP_SEL_NAME, nullptr, 0, &out, kOne) == 0 && out.v.s) name = out.v.s;
    }
    throw HostError(result, std::string(what) + " failed for '" + (name.empty() ? HandleText(m_h) : name) +
                                "': error " + std::to_string(result));
}

bool Component::TryFind(const std::string& path, Component& out)
{
    return Component(QXP_ROOT_HANDLE).TryChild(path, out);
}

Component Component::Find(const std::string& path)
{
    return Component(QXP_ROOT_HANDLE).Child(path);
}

bool Component::TryChild(const std::string& path, Component& out) const
{
    QxHandle h = QXP_INVALID_HANDLE;
    // Any failure counts as not found, and out is then left unchanged.
    if (PropLibFindComponent(&h, m_h, path.c_str(), 0, -1, kOne) != 0 || h == QXP_INVALID_HANDLE) return false;
    out = Component(h);
    return true;
}

Component Component::Child(const std::string& path) const
{
    Component c;
    if (!TryChild(path, c))
        throw HostError(QXP_E_COMPONENT_NOT_FOUND, "component '" + path + "' not found below '" + Name() + "'");
    return c;
}

bool Component::Exists() const
{
    int r = 0;
    const QxValRecord out = Query(m_h, QXP_SEL_EXISTS, r);
    // A failed query means false here, not an exception, so this can be asked of any handle.
    return r == 0 && out.v.i != 0;
}

std::string Component::TextAttribute(int selector, const char* what) const
{
    // The lock must precede the query and last until the returned string is built, since the
    // record only points at the library's text.
    DataLock lock;
    int r = 0;
    const QxValRecord out = Query(m_h, selector, r);
    Check(r, what);
    return out.v.s ? out.v.s : "";
}

std::string Component::Name() const
{
    return TextAttribute(QXP_SEL_NAME, "name");
}

std::string Component::Doc() const
{
    return TextAttribute(QXP_SEL_DOC, "doc");
}

int Component::Type() const
{
    int r = 0;
    const QxValRecord out = Query(m_h, QXP_SEL_TYPE, r);
    Check(r, "type");
    return out.v.i;
}

int Component::Flags() const
{
    int r = 0;
    const QxValRecord out = Query(m_h, QXP_SEL_FLAGS_GET, r);
    Check(r, "flags");
    return out.v.i;
}

Component Component::Parent() const
{
    int r = 0;
    const QxValRecord out = Query(m_h, QXP_SEL_PARENT, r);
    Check(r, "parent");
    return Component(out.v.i);
}

std::vector<Entry> Component::Entries() const
{
    int r = 0;
    QxHandle h = Query(m_h, QXP_SEL_FIRST_CHILD, r).v.i;
    Check(r, "entries");
    std::vector<Entry> out;
    while (h != QXP_INVALID_HANDLE) {
        Component c(h);
        // The walk also ends at a handle that no longer exists, before its name or type is asked
        // for, which would throw.
        if (!c.Exists()) break;
        out.push_back(Entry{c, c.Name(), c.Type(), c.Flags()});
        h = Query(h, QXP_SEL_NEXT, r).v.i;
        // Checked on the current entry, so the error names the entry whose successor could not be
        // read.
        c.Check(r, "next entry");
    }
    return out;
}

void Component::Require(int flag, int code) const
{
    if ((Flags() & flag) == 0) {
        const char* what = code == QXP_E_NO_WRITE_RIGHTS ? "write (no write rights)" : "read (no read rights)";
        // The codes passed in are non-zero, so this Check throws and the caller's library call is
        // never reached.
        Check(code, what);
    }
}

int Component::ValueCount() const
{
    int r = 0;
    const QxValRecord out = Query(m_h, QXP_SEL_VALUE_COUNT, r);
    Check(r, "value count");
    // The count may come as a 32-bit or a 64-bit record, and RecordInt picks the member by type.
    return static_cast<int>(RecordInt(out));
}

QxValSlot Component::ReadSlot(int type, int index) const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    QxValSlot slot{};
    // The block describes one slot on the stack. The caller must read the member that matches
    // type: l for INT64, d for DOUBLE.
    QxValBlock blk{type, 0, 1, &slot};
    Check(PropLibReadValues(m_h, &blk, index, kOne), "read");
    return slot;
}

int64_t Component::ReadInt(int index) const
{
    return ReadSlot(QXP_TYPE_INT64, index).l;
}

double Component::ReadDouble(int index) const
{
    return ReadSlot(QXP_TYPE_DOUBLE, index).d;
}

std::string Component::ReadString(int index) const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    // A string property hands out a pointer into the library's data, so it is copied under the
    // lock. Other types are converted to text in a buffer owned here.
    if (ValueType() == QXP_TYPE_STRING) {
        DataLock lock;
        QxValSlot slot{};
        QxValBlock blk{QXP_TYPE_STRING, 0, 1, &slot};
        Check(PropLibReadValues(m_h, &blk, index, kOne), "read");
        return slot.s ? slot.s : "";
    }
    std::string text;
    Check(ValueText(m_h, index, text), "read");
    return text;
}

// Every value of a property, read as `type` and taken from each slot by `get`.
template <class T, class Get>
std::vector<T> ReadAll(const Component& c, int type, Get get)
{
    // The slots are sized from the current value count, and an empty property returns before the
    // library is called. Read permission is not tested here; the callers do that first.
    std::vector<QxValSlot> slots(static_cast<size_t>(c.ValueCount()));
    QxValBlock blk{type, 0, slots.size(), slots.data()};
    std::vector<T> out;
    if (slots.empty()) return out;
    const int r = PropLibReadValues(c.Handle(), &blk, 0, kOne);
    if (r != QXP_OK) throw HostError(r, "read failed for '" + c.Name() + "': error " + std::to_string(r));
    for (const QxValSlot& s : slots) out.push_back(get(s));
    return out;
}

std::vector<int64_t> Component::ReadInts() const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    return ReadAll<int64_t>(*this, QXP_TYPE_INT64, [](const QxValSlot& s) { return s.l; });
}

std::vector<double> Component::ReadDoubles() const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    return ReadAll<double>(*this, QXP_TYPE_DOUBLE, [](const QxValSlot& s) { return s.d; });
}

std::vector<std::pair<std::string, int64_t>> Component::Dictionary() const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    // Held from the count to the last copy, so the count still matches the entries and the text
    // pointers stay valid.
    DataLock lock;
    int r = 0;
    const int n = Query(m_h, QXP_SEL_DICT_COUNT, r).v.i;
    Check(r, "dictionary");
    std::vector<QxValSlot> texts(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    QxValBlock tb{QXP_TYPE_STRING, 0, texts.size(), texts.data()};
    QxValBlock vb{QXP_TYPE_INT64, 0, values.size(), values.data()};
    if (n > 0) Check(PropLibGetDictEntries(m_h, &tb, &vb, kOne), "dictionary");
    std::vector<std::pair<std::string, int64_t>> out;
    // Text and value of one entry share the same index in the two arrays; a null text becomes an
    // empty string.
    for (size_t k = 0; k < texts.size(); ++k) out.emplace_back(texts[k].s ? texts[k].s : "", values[k].l);
    return out;
}

void Component::Write(const QxValBlock& blk, int index) const
{
    // All the typed writers pass through here, so this one test covers them. The slots behind blk
    // need to live only until the call returns.
    Require(QXP_FLAG_WRITE, QXP_E_NO_WRITE_RIGHTS);
    Check(PropLibWriteValues(m_h, &blk, index, QXP_WRITE_VALUES, nullptr, 0, kOne), "write");
}

void Component::WriteInt(int64_t value, int index) const
{
    QxValSlot slot{};
    slot.l = value;
    Write(QxValBlock{QXP_TYPE_INT64, 0, 1, &slot}, index);
}

void Component::WriteDouble(double value, int index) const
{
    QxValSlot slot{};
    slot.d = value;
    Write(QxValBlock{QXP_TYPE_DOUBLE, 0, 1, &slot}, index);
}

void Component::WriteString(const std::string& value, int index) const
{
    QxValSlot slot{};
    // The slot borrows the caller's characters, which outlive the call because value is a
    // reference parameter.
    slot.s = value.c_str();
    Write(QxValBlock{QXP_TYPE_STRING, 0, 1, &slot}, index);
}

void Component::WriteInts(const std::vector<int64_t>& values) const
{
    std::vector<QxValSlot> slots(values.size());
    // All values go in one library call starting at index 0, not one call per value.
    for (size_t k = 0; k < values.size(); ++k) slots[k].l = values[k];
    Write(QxValBlock{QXP_TYPE_INT64, 0, slots.size(), slots.data()}, 0);
}

namespace {

QxValRecord ToRecord(const Arg& a)
{
    QxValRecord r{};
    r.type = a.type;
    switch (a.type) {
    // The record points into the Arg's own string, so the Arg must not change or go away before
    // the method returns.
    case QXP_TYPE_STRING: r.v.s = a.s.c_str(); break;
    case QXP_TYPE_DOUBLE: r.v.d = a.d; break;
    case QXP_TYPE_PTR: r.v.p = a.p; break;
    case QXP_TYPE_INT64: r.v.l = a.i; break;
    // Other types carry 32 bits, so only the low half of a.i is passed on.
    default: r.v.i = static_cast<int32_t>(a.i);
    }
    return r;
}

// An argument as the method left its record; a text it wrote is copied under the data lock, since it may belong to
// the library.
Arg FromRecord(const QxValRecord& r)
{
    Arg a;
    a.type = r.type;
    switch (r.type) {
    case QXP_TYPE_STRING: {
        DataLock lock;
        a.s = r.v.s ? r.v.s : "";
        break;
    }
    case QXP_TYPE_DOUBLE: a.d = r.v.d; break;
    case QXP_TYPE_PTR: a.p = r.v.p; break;
    case QXP_TYPE_INT64: a.i = r.v.l; break;
    default: a.i = r.v.i;
    }
    return a;
}

}  // namespace

int Component::Call(std::vector<Arg>& args) const
{
    Require(QXP_FLAG_READ, QXP_E_NO_READ_RIGHTS);
    std::vector<QxValRecord> recs(args.size());
    for (size_t k = 0; k < args.size(); ++k) recs[k] = ToRecord(args[k]);
    // A copy of what was sent shows afterwards which arguments the method changed.
    const std::vector<QxValRecord> sent = recs;
    int result = 0;
    Check(PropLibCallMethod(m_h, recs.data(), static_cast<int>(recs.size()), &result, kOne), "call");
    // Only changed records are converted back: if a method turns the first of two arguments from 5
    // into 7, args[1] is not touched. For a text the pointer is compared, not the characters. A
    // failed call throws earlier and leaves args alone.
    for (size_t k = 0; k < recs.size(); ++k)
        if (std::memcmp(&recs[k], &sent[k], sizeof(QxValRecord)) != 0) args[k] = FromRecord(recs[k]);
    return result;
}

int Component::Call(const std::vector<Arg>& args) const
{
    // The copy is not const, so the call below picks the overload that writes back; the changes
    // are dropped with the copy.
    std::vector<Arg> copy = args;
    return Call(copy);
}

namespace {

std::string FlagText(int flags)
{
    char buf[32];
    // The longest text, eight hex digits with the hidden mark, has 27 characters and fits the
    // buffer.
    std::snprintf(buf, sizeof buf, " (flags 0x%x%s)", static_cast<unsigned>(flags), flags & QXP_FLAG_HIDDEN ? ", hidden" : "");
    return buf;
}

const char* TypeName(int valueType)
{
    // Expects the value type alone, so callers mask a component type with 0xFFFF first.
    switch (valueType) {
    case QXP_TYPE_INT: return "int";
    case QXP_TYPE_DOUBLE: return "double";
    case QXP_TYPE_PTR: return "pointer";
    case QXP_TYPE_STRING: return "string";
    case QXP_TYPE_INT64: return "int64";
    default: return "?";
    }
}

}  // namespace

void Component::DumpInto(std::string& out, int depth) const
{
    out.append(static_cast<size_t>(depth) * 2, ' ');
    const int type = Type();
    const int flags = Flags();
    out += Name();
    if (type == QXP_CT_LIST) {
        out += "/" + FlagText(flags) + "\n";
        // Each level indents by two more blanks, so an entry at depth 3 starts after six.
        for (const Entry& e : Entries()) e.component.DumpInto(out, depth + 1);
        return;
    }
    if (type == QXP_CT_METHOD) {
        out += "()" + FlagText(flags) + "\n";
        return;
    }
    out += std::string(": ") + TypeName(type & 0xFFFF) + " =";
    const int count = ValueCount();
    // Binary content is not printed, only its size. Without values the library is not asked and 0
    // bytes is shown.
    if ((type & 0xFFFF) == QXP_TYPE_STRING && (flags & kBinaryFlag)) {
        QxValRecord in{}, size{};
        in.type = QXP_TYPE_INT;
        const int r = count > 0 ? PropLibGetComponentParam(m_h, QXP_SEL_BINARY_SIZE, &in, 1, &size, kOne) : 0;
        out += r == 0 ? " <" + std::to_string(count > 0 ? size.v.i : 0) + " bytes>" : " <error>";
        out += FlagText(flags) + "\n";
        return;
    }
    for (int k = 0; k < count && k < 16; ++k) {
        std::string text;
        // Read permission is not tested here, and a value that cannot be read appears as its error
        // code while the dump goes on.
        if (const int r = ValueText(m_h, k, text); r != QXP_OK) text = "<error " + std::to_string(r) + ">";
        if ((type & 0xFFFF) == QXP_TYPE_STRING) text = "\"" + text + "\"";
        out += " " + text;
    }
    // A property with 20 values shows the first 16, then " ... (20 values)".
    if (count > 16) out += " ... (" + std::to_string(count) + " values)";
    out += FlagText(flags) + "\n";
}

std::string Component::Dump() const
{
    std::string out;
    DumpInto(out, 0);
    return out;
}

}  // namespace qxhost
