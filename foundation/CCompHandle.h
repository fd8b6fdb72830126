// CCompHandle: the wrapper through which the driver creates, finds, reads and writes published components.
#pragma once

#include "foundation/ValBuffer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx {
// The library's method function: (method handle, reserved, instance records,
// instance count, argument records, argument count) -> result.
using MethodFunction = QxMethodFn;
// A callback object's function: (property handle, reserved, instance records, count).
using CallbackFunction = QxCallbackFn;

// Creation flags passed to the library unchanged.
enum ComponentFlags : unsigned {
  cfAlways = 0x1,
  cfWriteAccess = 0x2,
  cfStore = 0x4,
  cfInvisible = 0x10,
  cfBitMask = 0x20,
  cfMultipleValues = 0x40,
  cfRestricted = 0x100,
  cfBinary = 0x800,
};

// Component type answered by selector 21.
constexpr int ctProperty = QXP_CT_PROPERTY;
constexpr int ctList = QXP_CT_LIST;
constexpr int ctMethod = QXP_CT_METHOD;

// Positions that let the library choose the place (append).
constexpr int posAppend = 0xFFFF;
constexpr int posAppend2 = 0xFFFE;
} // namespace qx

// One component handle (list ID << 16 | entry index; -1 none). A value class:
// copy it freely. It holds no state besides the handle, so any thread may use it;
// the library's data lock is taken around every copy of library-owned text and
// the global lock around list imports and copies. Every operation turns a
// non-zero library result into an exception through RaiseComponentError, except
// IsValid and TestValue, which answer instead. Operations that change the
// component return the handle itself, so that calls chain.
class CCompHandle {
public:
  static constexpr int kInvalid = -1;

  // Handle 0 (the library's root); checks that the library answers.
  CCompHandle();
  CCompHandle(int handle) : m_handle(handle) {}

  int GetHandle() const { return m_handle; }
  bool operator==(const CCompHandle& other) const { return m_handle == other.m_handle; }

  // ---- navigation -----------------------------------------------------------
  // The entry at `index` of the list that holds this handle, or -1.
  CCompHandle ChildAt(int index) const;
  CCompHandle NextSibling() const;
  CCompHandle FirstSibling() const;
  CCompHandle FirstChild() const;
  CCompHandle ParentList() const;
  int GetEntryCount() const;
  int GetDictEntryCount() const;
  // Both search the list that holds this handle.
  CCompHandle FindChild(const std::string& name) const;
  bool HasChild(const std::string& name) const;
  bool IsValid() const;
  // The list ID of this list component (selector 1).
  int GetListID() const;
  // The component type (selector 21); qx::ctList marks a list.
  int GetType() const;
  // Searches `list` (and below) for `name`; -1 when nothing is found.
  static CCompHandle FindComponent(const CCompHandle& list, const std::string& name);

  // ---- attributes -------------------------------------------------------------
  // Generic attribute read (ordinal 2) and write (ordinal 7) for selectors
  // without a wrapper of their own.
  qx::ValueRecord GetParam(int selector, const qx::ValueRecord* in = nullptr, int inCount = 0) const;
  const CCompHandle& SetParam(int selector, const qx::ValueRecord* records, int count) const;
  int GetIntParam(int selector) const;
  std::string GetStringParam(int selector, const qx::ValueRecord* in = nullptr, int inCount = 0) const;
  std::string GetName() const;
  // Reads the name without raising; false when the library cannot answer.
  bool TryGetName(std::string& name) const noexcept;
  const CCompHandle& SetFlags(bool set, unsigned mask) const;
  const CCompHandle& SetDocString(const std::string& text) const;
  // Text attributes 25, 31 and 48.
  const CCompHandle& SetStringParam(int selector, const std::string& text) const;
  const CCompHandle& SetPointerParam(void* pointer) const;
  const CCompHandle& SetRepresentation(int representation) const;

  // ---- values -------------------------------------------------------------------
  int ReadInt(int index = 0) const;
  double ReadDouble(int index = 0) const;
  int64_t ReadInt64() const;
  std::string ReadString(int index = 0) const;
  const CCompHandle& WriteInt(int value, int index = 0) const;
  const CCompHandle& WriteDouble(double value, int index = 0) const;
  const CCompHandle& WriteInt64(int64_t value, int index = 0) const;
  const CCompHandle& WriteString(const std::string& value, int index = 0) const;
  const CCompHandle& WriteStringList(const std::vector<std::string>& values) const;
  // Values firstIndex.. of a property with several values, in one write (all or nothing).
  const CCompHandle& WriteInts(const std::vector<int>& values, int firstIndex = 0) const;
  const CCompHandle& WriteBinary(const void* data, std::size_t length) const;
  // One pointer value (type 3) at `index`, and reading it back.
  const CCompHandle& WritePointer(void* pointer, int index = 0) const;
  void* ReadPointer(int index = 0) const;
  // Sets the number of values of a property (selector 6, record {5, n}).
  const CCompHandle& SetValueCount(int count) const;
  // True when the library would accept `value` at index 0.
  bool TestValue(int value) const;
  std::string ReadAsString(const std::string& format = std::string(), int index = 0) const;
  std::string ReadValuesAsString(const std::string& format, const std::string& separator, int firstIndex,
                                 int count, int mode) const;
  std::vector<double>& ReadDoubles(std::vector<double>& values) const;
  std::vector<int>& ReadInts(std::vector<int>& values) const;
  std::vector<std::pair<std::string, int>>& GetDictEntries(std::vector<std::pair<std::string, int>>& entries) const;
  const CCompHandle& AddDictEntry(const std::string& text, int value) const;
  // Empties the translation table (the values stay as they are).
  const CCompHandle& ClearDict() const;
  const CCompHandle& AttachChangeHandler(const CCompHandle& method) const;

  // ---- creation (called on the parent list component) ---------------------
  // `position` is an entry index; -1, 0xFFFF and 0xFFFE append.
  CCompHandle CreateList(const std::string& name, int listType, unsigned flags, int position = qx::posAppend) const;
  CCompHandle CreateListCopy(const CCompHandle& source, const std::string& name, int position = qx::posAppend) const;
  CCompHandle CreateDerivedList(const CCompHandle& base, const std::string& name, int position = qx::posAppend) const;
  CCompHandle CreateProperty(const std::string& name, int valueType, unsigned flags, int valueCount = 1,
                             const std::string& docText = std::string(), int position = qx::posAppend) const;
  CCompHandle CreateMethod(const std::string& name, qx::MethodFunction function, const qx::ValueRecord* instance,
                           int instanceCount, unsigned flags, int position = qx::posAppend) const;
  const CCompHandle& DeleteList() const;
  CCompHandle ImportListFromFile(const std::string& path, int flags, int mode, int position = qx::posAppend) const;
  // Copies the values of `source` into this list; returns the word the library writes.
  uint64_t CopyListValues(const CCompHandle& source) const;
  // Calls the method with `count` argument records; the method's result goes to *result.
  int* CallMethod(int* result, const qx::ValueRecord* arguments, int count) const;

private:
  int m_handle;
};

// Sets attribute 26 of a component for the life of the scope and then sets the
// opposite value (the previous value is not read).
class CCompBoolScope {
public:
  CCompBoolScope(const CCompHandle& handle, bool value);
  CCompBoolScope(const CCompBoolScope&) = delete;
  CCompBoolScope& operator=(const CCompBoolScope&) = delete;
  ~CCompBoolScope();

private:
  int m_handle;
  bool m_restore;
};
