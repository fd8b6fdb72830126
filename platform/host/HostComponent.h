// HostComponent.h: the application's view of the published tree: find, read, write, list, call and dump.
#pragma once

#include "platform/proplib/qxPropHandling.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qxhost {

// A failed call: the library's (or a method's) negative result code with a message naming the component.
class HostError : public std::runtime_error {
public:
    HostError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// One argument of a method call, typed as the method's signature letter wants it ("i", "s", "p", "d"); a record
// the method writes comes back in it with the type the method gave (such as {6, handle} or {3, pointer}).
struct Arg {
    int type = QXP_TYPE_INT;
    int64_t i = 0;
    double d = 0.0;
    std::string s;
    void* p = nullptr;

    static Arg Int(int64_t v) { Arg a; a.type = QXP_TYPE_INT; a.i = v; return a; }
    static Arg Int64(int64_t v) { Arg a; a.type = QXP_TYPE_INT64; a.i = v; return a; }
    static Arg Double(double v) { Arg a; a.type = QXP_TYPE_DOUBLE; a.d = v; return a; }
    static Arg Str(std::string v) { Arg a; a.type = QXP_TYPE_STRING; a.s = std::move(v); return a; }
    static Arg Ptr(void* v) { Arg a; a.type = QXP_TYPE_PTR; a.p = v; return a; }
    static Arg Handle(QxHandle v) { Arg a; a.type = QXP_TYPE_HANDLE; a.i = v; return a; }
};

struct Entry;

// A component of the published tree as the application sees it: reads need the read flag (0x1), writes the write
// flag (0x2) and calls the read flag, each checked before the library is called; what the driver may do is not
// limited here. A value object over one handle; any thread may use it, the library serialises the calls.
// Every operation throws HostError on failure.
class Component {
public:
    explicit Component(QxHandle h = QXP_ROOT_HANDLE) : m_h(h) {}

    // The component at a path of names joined by '/' ("DriverData/ImagingSubsystem/Setting/Base/Camera/Aoi"),
    // below the root or below this list. Find throws -2019 when a name is missing; TryFind answers false.
    static Component Find(const std::string& path);
    static bool TryFind(const std::string& path, Component& out);
    Component Child(const std::string& path) const;
    bool TryChild(const std::string& path, Component& out) const;

    QxHandle Handle() const { return m_h; }
    bool Exists() const;
    std::string Name() const;
    int Type() const;  // QXP_CT_LIST, QXP_CT_METHOD or QXP_CT_PROPERTY | value type
    int ValueType() const { return Type() & 0xFFFF; }
    int Flags() const;
    bool IsList() const { return Type() == QXP_CT_LIST; }
    bool IsMethod() const { return Type() == QXP_CT_METHOD; }
    bool IsProperty() const { return (Type() & QXP_CT_PROPERTY) != 0; }
    bool IsHidden() const { return (Flags() & QXP_FLAG_HIDDEN) != 0; }
    bool IsWritable() const { return (Flags() & QXP_FLAG_WRITE) != 0; }
    std::string Doc() const;
    Component Parent() const;

    // The entries of this list in index order, hidden ones included.
    std::vector<Entry> Entries() const;

    int ValueCount() const;
    int64_t ReadInt(int index = 0) const;
    double ReadDouble(int index = 0) const;
    // A string property's value, or any value as text (a table value as its translation).
    std::string ReadString(int index = 0) const;
    std::vector<int64_t> ReadInts() const;
    std::vector<double> ReadDoubles() const;
    std::vector<std::pair<std::string, int64_t>> Dictionary() const;

    void WriteInt(int64_t value, int index = 0) const;
    void WriteDouble(double value, int index = 0) const;
    // A string property's value, or a value by its translation text (or a number given as text).
    void WriteString(const std::string& value, int index = 0) const;
    void WriteInts(const std::vector<int64_t>& values) const;

    // Calls a method with the given arguments; answers the method's result (a negative result is not thrown).
    // The first form hands back every argument record the method wrote; the second is for arguments the caller
    // does not read again.
    int Call(std::vector<Arg>& args) const;
    int Call(const std::vector<Arg>& args = {}) const;

    // The subtree as indented text, one line per component: name, type, value(s) and flags.
    std::string Dump() const;

private:
    std::string TextAttribute(int selector, const char* what) const;
    void Require(int flag, int code) const;
    QxValSlot ReadSlot(int type, int index) const;
    void Check(int result, const char* what) const;
    void Write(const QxValBlock& blk, int index) const;
    void DumpInto(std::string& out, int depth) const;

    QxHandle m_h;
};

// One entry of a list, as Component::Entries lists it.
struct Entry {
    Component component;
    std::string name;
    int type = 0;
    int flags = 0;
};

}  // namespace qxhost
