// Navigation, attributes, values and creation of published components through the property library.
#include "foundation/CCompHandle.h"

#include "foundation/RaiseComponentError.h"

#include <vector>

using qx::ValBuffer;
using qx::ValueRecord;

namespace {

// Passed as the last argument of the library calls below, with the lock and unlock calls as the
// exception.
constexpr int kOne = QXP_CALL;

// The integer an attribute read answers, whatever width the library chose.
int64_t RecordValue(const ValueRecord& r) {
  // The type tag decides which member holds the answer: 64-bit integers and pointers are in v.l,
  // and other types are taken from v.i.
  if (r.type == QXP_TYPE_INT64 || r.type == QXP_TYPE_PTR) return r.v.l;
  return r.v.i;
}

// Treats any non-zero result, positive or negative, as a failure and raises it for `h`. Callers go
// straight on to use their output afterwards, so they rely on control not coming back here after
// an error. `text` is the name or path the error quotes.
void Check(const CCompHandle& h, int result, const std::string& text = std::string()) {
  if (result != 0) RaiseComponentError(h, result, text);
}

// The library's data lock for one scope.
struct DataLock {
  DataLock() { PropLibLockData(0); }
  ~DataLock() { PropLibUnlockData(); }
  // A copy would unlock a second time when it is destroyed, so the scope object cannot be copied.
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;
};

// The library's global lock for one scope.
struct GlobalLock {
  GlobalLock() { PropLibLockGlobal(-1); }
  ~GlobalLock() { PropLibUnlockGlobal(); }
  GlobalLock(const GlobalLock&) = delete;
  GlobalLock& operator=(const GlobalLock&) = delete;
};

// Hands an empty text to the library as a null pointer. Otherwise the pointer belongs to `s`,
// which has to stay alive and unchanged until the call returns.
const char* NullIfEmpty(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Keeps the low 16 bits of a position, so -1 becomes 65535. The creation methods store the result
// in a variable that the library then overwrites with the new handle.
int Position16(int position) { return position & 0xFFFF; }

// Reads a text with a buffer that starts at 8192 bytes and doubles while the library answers -2031.
template <class Call>
std::string ReadGrowing(const CCompHandle& h, Call call) {
  std::vector<char> buffer(8192);
  for (;;) {
    // The size is set again for each attempt because the call receives it by pointer and may
    // change it. `call` can therefore run several times and must be repeatable.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    const int result = call(buffer.data(), &size);
    // Only this one code leads to another attempt, with 16384 bytes after the first 8192; other
    // failures are raised by Check below.
    if (result == QXP_E_INPUT_BUFFER_TOO_SMALL) {
      buffer.assign(buffer.size() * 2, '\0');
      continue;
    }
    Check(h, result);
    // Forces a terminator into the last byte, so building the string cannot read past the buffer
    // even if the text filled it completely.
    buffer.back() = '\0';
    return std::string(buffer.data());
  }
}

} // namespace

// The handle stays 0 and the queried sibling is thrown away. Only the result code counts: default
// construction raises an error when the library cannot answer a query on handle 0.
CCompHandle::CCompHandle() : m_handle(0) {
  ValueRecord out{};
  Check(*this, PropLibGetComponentParam(0, QXP_SEL_FIRST_SIBLING, nullptr, 0, &out, kOne));
}

// ---- navigation ---------------------------------------------------------------

CCompHandle CCompHandle::ChildAt(int index) const {
  // The upper 16 bits of a handle select the list and the lower 16 bits the entry. Index 3 on
  // handle 0x00050007 gives 0x00050003, so the current entry number plays no part.
  const CCompHandle child(static_cast<int>((static_cast<uint32_t>(m_handle) & 0xFFFF0000u) |
                                           (static_cast<uint32_t>(index) & 0xFFFFu)));
  ValueRecord out{};
  Check(*this, PropLibGetComponentParam(child.m_handle, QXP_SEL_EXISTS, nullptr, 0, &out, kOne));
  // An entry that does not exist is an ordinary answer and gives the invalid handle, while a
  // failed query has already been raised above.
  return RecordValue(out) != 0 ? child : CCompHandle(kInvalid);
}

// The integer answer becomes a handle by implicit conversion here and in the next three methods.
// It is not examined further, so a caller walking the tree asks IsValid about the result.
CCompHandle CCompHandle::NextSibling() const { return GetIntParam(QXP_SEL_NEXT); }
CCompHandle CCompHandle::FirstSibling() const { return GetIntParam(QXP_SEL_FIRST_SIBLING); }
CCompHandle CCompHandle::FirstChild() const { return GetIntParam(QXP_SEL_FIRST_CHILD); }
CCompHandle CCompHandle::ParentList() const { return GetIntParam(QXP_SEL_PARENT); }
// The creation, deletion, import and copy methods below pass this list id to the library, not the
// handle itself.
int CCompHandle::GetListID() const { return GetIntParam(QXP_SEL_LIST_ID); }
int CCompHandle::GetType() const { return GetIntParam(QXP_SEL_TYPE); }
int CCompHandle::GetDictEntryCount() const { return GetIntParam(QXP_SEL_DICT_COUNT); }

int CCompHandle::GetEntryCount() const {
  const ValueRecord in[3] = {qx::MakeRecord(QXP_TYPE_RESERVED8, 0), qx::MakeRecord(QXP_TYPE_RESERVED8, 0),
                             qx::MakeRecord(QXP_TYPE_INT64, 0)};
  return static_cast<int>(RecordValue(GetParam(QXP_SEL_ENTRY_COUNT, in, 3)));
}

// Calls the library directly instead of through GetParam so that the error can quote the name that
// was looked for. FindComponent differs in that it answers the invalid handle for an unknown name.
CCompHandle CCompHandle::FindChild(const std::string& name) const {
  const ValueRecord in = qx::StringRecord(name.c_str());
  ValueRecord out{};
  Check(*this, PropLibGetComponentParam(m_handle, QXP_SEL_FIND_SIBLING, &in, 1, &out, kOne), name);
  return static_cast<int>(RecordValue(out));
}

// Absence is a zero answer and gives false, but a query that fails still raises an error, unlike
// in IsValid.
bool CCompHandle::HasChild(const std::string& name) const {
  const ValueRecord in = qx::StringRecord(name.c_str());
  return RecordValue(GetParam(QXP_SEL_HAS_SIBLING, &in, 1)) != 0;
}

// Meant for testing any handle: the invalid value is answered without a library call, and a failed
// query counts as not valid instead of raising an error.
bool CCompHandle::IsValid() const {
  if (m_handle == kInvalid) return false;
  ValueRecord out{};
  if (PropLibGetComponentParam(m_handle, QXP_SEL_EXISTS, nullptr, 0, &out, kOne) != 0) return false;
  return RecordValue(out) != 0;
}

CCompHandle CCompHandle::FindComponent(const CCompHandle& list, const std::string& name) {
  // Presetting the invalid value makes a search without a match recognisable below, whether the
  // library reports success or its not-found code. Any other failure is raised with the name.
  QxHandle out = kInvalid;
  const int result = PropLibFindComponent(&out, list.m_handle, name.c_str(), 0, -1, kOne);
  if (out == kInvalid && (result == 0 || result == QXP_E_COMPONENT_NOT_FOUND)) return kInvalid;
  Check(list, result, name);
  return out;
}

// ---- attributes ---------------------------------------------------------------

ValueRecord CCompHandle::GetParam(int selector, const ValueRecord* in, int inCount) const {
  // A text answer is only a pointer inside the returned record and is no longer covered by a lock.
  // Text is read through GetStringParam, which copies it in time.
  ValueRecord out{};
  Check(*this, PropLibGetComponentParam(m_handle, selector, in, inCount, &out, kOne));
  return out;
}

// Const because it changes the published component and not this handle. Returning the handle lets
// calls be chained.
const CCompHandle& CCompHandle::SetParam(int selector, const ValueRecord* records, int count) const {
  Check(*this, PropLibSetComponentParam(m_handle, selector, records, count, kOne));
  return *this;
}

// Narrows the answer to int, so it suits handles, counts and ids but not pointers or large 64-bit
// values.
int CCompHandle::GetIntParam(int selector) const { return static_cast<int>(RecordValue(GetParam(selector))); }

std::string CCompHandle::GetStringParam(int selector, const ValueRecord* in, int inCount) const {
  std::string text;
  int result;
  {
    // The library answers with a pointer to text, so the lock is held until the characters have
    // been copied. The result is checked only after this scope, which keeps error raising outside
    // the lock.
    DataLock lock;
    ValueRecord out{};
    result = PropLibGetComponentParam(m_handle, selector, in, inCount, &out, kOne);
    if (result == 0 && out.v.s != nullptr) text = out.v.s;
  }
  Check(*this, result);
  return text;
}

std::string CCompHandle::GetName() const { return GetStringParam(QXP_SEL_NAME); }

// Reports failure by returning false so that it can be used while another error is being prepared.
// The catch is needed because copying the text may run out of memory. A failed query leaves `name`
// untouched.
bool CCompHandle::TryGetName(std::string& name) const noexcept {
  try {
    DataLock lock;
    ValueRecord out{};
    if (PropLibGetComponentParam(m_handle, QXP_SEL_NAME, nullptr, 0, &out, kOne) != 0) return false;
    name = out.v.s != nullptr ? out.v.s : "";
    return true;
  } catch (...) {
    return false;
  }
}

const CCompHandle& CCompHandle::SetFlags(bool set, unsigned mask) const {
  const ValueRecord records[2] = {qx::MakeRecord(QXP_TYPE_INT64, set ? 1 : 0), qx::MakeRecord(QXP_TYPE_STRING, mask)};
  return SetParam(QXP_SEL_FLAGS, records, 2);
}

const CCompHandle& CCompHandle::SetDocString(const std::string& text) const {
  return SetStringParam(QXP_SEL_DOC, text);
}

// The record only borrows the characters of `text`, which the caller's string keeps alive for the
// duration of the call.
const CCompHandle& CCompHandle::SetStringParam(int selector, const std::string& text) const {
  const ValueRecord record = qx::StringRecord(text.c_str());
  return SetParam(selector, &record, 1);
}

const CCompHandle& CCompHandle::SetPointerParam(void* pointer) const {
  const ValueRecord record = qx::PointerRecord(pointer);
  return SetParam(QXP_SEL_POINTER, &record, 1);
}

const CCompHandle& CCompHandle::SetRepresentation(int representation) const {
  const ValueRecord record = qx::MakeRecord(11, representation);
  return SetParam(QXP_SEL_REPRESENTATION, &record, 1);
}

// ---- values ---------------------------------------------------------------------

namespace {
// One value's block, with its slot in place (a single value needs no buffer of its own).
struct OneValue {
  explicit OneValue(int32_t type) : block{type, 0, 1, &slot} {}
  // The block points at the slot of its own object. A copied object would have a block that still
  // refers to the slot of the original.
  OneValue(const OneValue&) = delete;
  OneValue& operator=(const OneValue&) = delete;
  qx::ValSlot slot{};
  QxValBlock block;
};

// `fill` has to set the slot member that belongs to `type`, because the library is told only the
// type and reads the slot accordingly.
template <class Fill>
void WriteOne(const CCompHandle& h, int32_t type, int index, Fill fill) {
  OneValue value(type);
  fill(value.slot);
  Check(h, PropLibWriteValues(h.GetHandle(), &value.block, index, QXP_WRITE_VALUES, nullptr, 0, kOne));
}

// Returns the slot by value and takes no lock, which is enough for numbers and pointers. Text goes
// through ReadString, which copies the characters while the lock is held.
qx::ValSlot ReadOne(const CCompHandle& h, int32_t type, int index) {
  OneValue value(type);
  Check(h, PropLibReadValues(h.GetHandle(), &value.block, index, kOne));
  return value.slot;
}
} // namespace

int CCompHandle::ReadInt(int index) const { return ReadOne(*this, qx::vtInt, index).i; }
double CCompHandle::ReadDouble(int index) const { return ReadOne(*this, qx::vtDouble, index).d; }
// Reads index 0 only, unlike the int and double forms, which take an index.
int64_t CCompHandle::ReadInt64() const { return ReadOne(*this, qx::vtInt64, 0).l; }

std::string CCompHandle::ReadString(int index) const {
  std::string text;
  int result;
  {
    DataLock lock;
    ValBuffer buffer(qx::vtString, 1);
    result = PropLibReadValues(m_handle, buffer.Block(), index, kOne);
    // Has to happen inside the lock scope, since the slot holds a pointer and not the characters.
    // A null pointer gives an empty string.
    if (result == 0 && buffer[0].s != nullptr) text = buffer[0].s;
  }
  Check(*this, result);
  return text;
}

const CCompHandle& CCompHandle::WriteInt(int value, int index) const {
  WriteOne(*this, qx::vtInt, index, [value](qx::ValSlot& s) { s.i = value; });
  return *this;
}

const CCompHandle& CCompHandle::WriteDouble(double value, int index) const {
  WriteOne(*this, qx::vtDouble, index, [value](qx::ValSlot& s) { s.d = value; });
  return *this;
}

const CCompHandle& CCompHandle::WriteInt64(int64_t value, int index) const {
  WriteOne(*this, qx::vtInt64, index, [value](qx::ValSlot& s) { s.l = value; });
  return *this;
}

// The slot borrows the characters of `value`; the reference keeps them valid until WriteOne has
// returned.
const CCompHandle& CCompHandle::WriteString(const std::string& value, int index) const {
  WriteOne(*this, qx::vtString, index, [&value](qx::ValSlot& s) { s.s = value.c_str(); });
  return *this;
}

// An empty list still reaches the library, as a block without values, whereas WriteInts returns
// early in that case. The slots borrow the strings in `values`.
const CCompHandle& CCompHandle::WriteStringList(const std::vector<std::string>& values) const {
  ValBuffer buffer(qx::vtString, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) buffer[i].s = values[i].c_str();
  Check(*this, PropLibWriteValues(m_handle, buffer.Block(), 0, QXP_WRITE_VALUES, nullptr, 0, kOne));
  return *this;
}

// Sends all values in one block with `firstIndex` as the start: three values with a first index of
// 2 are meant for indexes 2, 3 and 4.
const CCompHandle& CCompHandle::WriteInts(const std::vector<int>& values, int firstIndex) const {
  if (values.empty()) return *this;
  ValBuffer buffer(qx::vtInt, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) buffer[i].i = values[i];
  Check(*this, PropLibWriteValues(m_handle, buffer.Block(), firstIndex, QXP_WRITE_VALUES, nullptr, 0, kOne));
  return *this;
}

// The slot can carry only the address, so the length travels in an extra record. The const_cast is
// there because the slot's pointer member is not const.
const CCompHandle& CCompHandle::WriteBinary(const void* data, std::size_t length) const {
  ValBuffer buffer(qx::vtString, 1);
  buffer[0].p = const_cast<void*>(data);
  const ValueRecord extra = qx::Int64Record(static_cast<int64_t>(length));
  Check(*this, PropLibWriteValues(m_handle, buffer.Block(), 0, QXP_WRITE_BINARY, &extra, 1, kOne));
  return *this;
}

const CCompHandle& CCompHandle::WritePointer(void* pointer, int index) const {
  WriteOne(*this, qx::vtPointer, index, [pointer](qx::ValSlot& s) { s.p = pointer; });
  return *this;
}

void* CCompHandle::ReadPointer(int index) const { return ReadOne(*this, qx::vtPointer, index).p; }

const CCompHandle& CCompHandle::SetValueCount(int count) const {
  const ValueRecord record = qx::Int64Record(count);
  return SetParam(QXP_SEL_VALUE_COUNT, &record, 1);
}

// Asks the library to test the write without performing it here. Any non-zero result gives false,
// so a failure unrelated to the value looks the same as a rejected value.
bool CCompHandle::TestValue(int value) const {
  ValBuffer buffer(qx::vtInt, 1);
  buffer[0].i = value;
  return PropLibTestWriteValues(m_handle, buffer.Block(), 0, QXP_WRITE_VALUES, nullptr, 0, kOne) == 0;
}

// The format is captured by reference and converted anew for each attempt that ReadGrowing makes
// with a larger buffer.
std::string CCompHandle::ReadAsString(const std::string& format, int index) const {
  return ReadGrowing(*this, [&](char* buffer, uint32_t* size) {
    return PropLibReadValueAsString(m_handle, NullIfEmpty(format), buffer, size, index, kOne);
  });
}

std::string CCompHandle::ReadValuesAsString(const std::string& format, const std::string& separator, int firstIndex,
                                            int count, int mode) const {
  return ReadGrowing(*this, [&](char* buffer, uint32_t* size) {
    return PropLibReadValuesAsString(m_handle, NullIfEmpty(format), NullIfEmpty(separator), buffer, size, firstIndex,
                                     count, mode, kOne);
  });
}

namespace {
// Reads every value of a property (their number from selector 6) into `values`.
template <class T, class Get>
std::vector<T>& ReadAll(const CCompHandle& h, int32_t type, std::vector<T>& values, Get get) {
  // The count comes first because the buffer must have its full size before the read. The vector
  // is cleared before reading, so it is empty after a failed read and for a property without
  // values.
  const int count = h.GetIntParam(QXP_SEL_VALUE_COUNT);
  values.clear();
  if (count <= 0) return values;
  ValBuffer buffer(type, static_cast<std::size_t>(count));
  Check(h, PropLibReadValues(h.GetHandle(), buffer.Block(), 0, kOne));
  values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values.push_back(get(buffer[static_cast<std::size_t>(i)]));
  return values;
}
} // namespace

std::vector<double>& CCompHandle::ReadDoubles(std::vector<double>& values) const {
  return ReadAll(*this, qx::vtDouble, values, [](const qx::ValSlot& s) { return s.d; });
}

std::vector<int>& CCompHandle::ReadInts(std::vector<int>& values) const {
  return ReadAll(*this, qx::vtInt, values, [](const qx::ValSlot& s) { return static_cast<int>(s.i); });
}

// Fetches texts and numbers into two parallel buffers and joins them by index. Earlier contents of
// `entries` are dropped as soon as the count is known, so a failed read leaves it empty.
std::vector<std::pair<std::string, int>>& CCompHandle::GetDictEntries(
    std::vector<std::pair<std::string, int>>& entries) const {
  const int count = GetDictEntryCount();
  entries.clear();
  if (count <= 0) return entries;
  ValBuffer texts(qx::vtString, static_cast<std::size_t>(count));
  ValBuffer values(qx::vtInt, static_cast<std::size_t>(count));
  int result;
  {
    // Covers both the call and the loop, because the text slots hold pointers that must be copied
    // before the lock is released.
    DataLock lock;
    result = PropLibGetDictEntries(m_handle, texts.Block(), values.Block(), kOne);
    if (result == 0) {
      for (std::size_t i = 0; i < texts.Count(); ++i)
        entries.emplace_back(texts[i].s != nullptr ? texts[i].s : "", static_cast<int>(values[i].i));
    }
  }
  Check(*this, result);
  return entries;
}

const CCompHandle& CCompHandle::AddDictEntry(const std::string& text, int value) const {
  Check(*this, PropLibAddDictEntry(m_handle, text.c_str(), value, kOne));
  return *this;
}

const CCompHandle& CCompHandle::ClearDict() const {
  Check(*this, PropLibClearDict(m_handle, kOne));
  return *this;
}

const CCompHandle& CCompHandle::AttachChangeHandler(const CCompHandle& method) const {
  Check(*this, PropLibAttachChangeHandler(m_handle, method.m_handle, 0, kOne));
  return *this;
}

// ---- creation -------------------------------------------------------------------

namespace {
// Inserts a new list into `parent` and answers its handle; a list that cannot
// be inserted is deleted before the error is raised with `name`.
CCompHandle InsertNewList(const CCompHandle& parent, int parentId, int newId, int position, const std::string& name) {
  // The new list belongs to no parent yet. If the parent id is invalid, the list has to be deleted
  // here, or nothing would refer to it any more.
  if (parentId == CCompHandle::kInvalid || newId == CCompHandle::kInvalid) {
    if (newId != CCompHandle::kInvalid) PropLibDeleteList(newId, kOne);
    throw qx::EInvalidListID();
  }
  // Goes in as the wanted position and comes back as the handle of the inserted list, which is
  // what the method returns.
  int word = Position16(position);
  const int result = PropLibInsertList(parentId, newId, &word, kOne);
  if (result != 0) {
    PropLibDeleteList(newId, kOne);
    RaiseComponentError(parent, result, name);
  }
  return word;
}

// The name an insertion failure quotes: the given name, else the source's.
std::string NameOrSourceName(const std::string& name, const CCompHandle& source) {
  if (!name.empty()) return name;
  std::string sourceName;
  // The return value can be ignored: if the name cannot be read, the string stays empty and the
  // insertion error is raised without a name.
  source.TryGetName(sourceName);
  return sourceName;
}
} // namespace

CCompHandle CCompHandle::CreateList(const std::string& name, int listType, unsigned flags, int position) const {
  // Read before the list is created, so a failure here leaves no list behind that would need
  // deleting.
  const int parentId = GetListID();
  int newId = kInvalid;
  Check(*this, PropLibCreateList(&newId, name.c_str(), listType, static_cast<int>(flags), kOne));
  return InsertNewList(*this, parentId, newId, position, name);
}

namespace {
// Makes a list from `source` with `make` (copy or derived list) and inserts it into `parent`.
CCompHandle CreateListFrom(const CCompHandle& parent, int (*make)(int*, int, const char*, int), const CCompHandle& source,
                           const std::string& name, int position) {
  // Both ids are read before `make` runs, for the same reason as in CreateList.
  const int parentId = parent.GetListID();
  const int sourceId = source.GetListID();
  int newId = CCompHandle::kInvalid;
  // An empty name is passed as null, and for a later insertion error the source's name then stands
  // in for it.
  Check(parent, make(&newId, sourceId, NullIfEmpty(name), kOne));
  return InsertNewList(parent, parentId, newId, position, NameOrSourceName(name, source));
}
} // namespace

CCompHandle CCompHandle::CreateListCopy(const CCompHandle& source, const std::string& name, int position) const {
  return CreateListFrom(*this, &PropLibCreateListCopy, source, name, position);
}

CCompHandle CCompHandle::CreateDerivedList(const CCompHandle& base, const std::string& name, int position) const {
  return CreateListFrom(*this, &PropLibCreateDerivedList, base, name, position);
}

CCompHandle CCompHandle::CreateProperty(const std::string& name, int valueType, unsigned flags, int valueCount,
                                        const std::string& docText, int position) const {
  const int listId = GetListID();
  // Position on the way in, handle of the new property on the way out; the return statement
  // converts it into a CCompHandle.
  int word = Position16(position);
  Check(*this,
        PropLibCreateProperty(listId, name.c_str(), valueType, valueCount, static_cast<int>(flags), docText.c_str(),
                              &word, kOne),
        name);
  return word;
}

CCompHandle CCompHandle::CreateMethod(const std::string& name, qx::MethodFunction function,
                                      const ValueRecord* instance, int instanceCount, unsigned flags,
                                      int position) const {
  const int listId = GetListID();
  // Same double use as in CreateProperty: the library replaces the position with the handle of the
  // new method.
  int word = Position16(position);
  Check(*this,
        PropLibCreateMethod(listId, name.c_str(), function, instance, instanceCount, static_cast<int>(flags), &word,
                            kOne),
        name);
  return word;
}

// Deletes the list that this handle belongs to, even when the handle names a single entry in it.
// The handle keeps its number afterwards and should not be used for further access.
const CCompHandle& CCompHandle::DeleteList() const {
  Check(*this, PropLibDeleteList(GetListID(), kOne));
  return *this;
}

CCompHandle CCompHandle::ImportListFromFile(const std::string& path, int flags, int mode, int position) const {
  int word = Position16(position);
  int result;
  {
    GlobalLock lock;
    // Runs under the global lock together with the import. If it raises an error, the scope object
    // still releases the lock.
    const int listId = GetListID();
    result = PropLibImportListFromFile(listId, &word, path.c_str(), flags, mode, kOne);
  }
  Check(*this, result, path);
  return word;
}

uint64_t CCompHandle::CopyListValues(const CCompHandle& source) const {
  const int sourceId = source.GetListID();
  const int destinationId = GetListID();
  uint64_t copied = 0;
  int result;
  {
    GlobalLock lock;
    // The destination id comes before the source id. Both were read before the lock was taken, and
    // the result is checked after its release.
    result = PropLibCopyListValues(destinationId, sourceId, &copied, kOne);
  }
  Check(*this, result);
  return copied;
}

// `result` is the caller's own memory, passed to the library and returned unchanged for
// convenience. Only a failure of the call itself raises an error; what the method stored there is
// left to the caller.
int* CCompHandle::CallMethod(int* result, const ValueRecord* arguments, int count) const {
  Check(*this, PropLibCallMethod(m_handle, arguments, count, result, kOne));
  return result;
}

// ---- CCompBoolScope -------------------------------------------------------------

CCompBoolScope::CCompBoolScope(const CCompHandle& handle, bool value) : m_handle(handle.GetHandle()), m_restore(!value) {
  // Sets the state now, and the destructor sets the opposite value. The state before the scope is
  // not read, so a scope created with true always ends with 0, even if 1 was already set.
  const ValueRecord record = qx::IntRecord(value ? 1 : 0);
  handle.SetParam(QXP_SEL_SUSPEND, &record, 1);
}

CCompBoolScope::~CCompBoolScope() {
  const ValueRecord record = qx::IntRecord(m_restore ? 1 : 0);
  // Calls the library directly and ignores the result, because an error raised from a destructor
  // would end the program.
  PropLibSetComponentParam(m_handle, QXP_SEL_SUSPEND, &record, 1, kOne);
}
