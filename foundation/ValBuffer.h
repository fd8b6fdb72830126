// Value records and the typed value buffer through which values pass to and from the property library.
#pragma once

#include "platform/proplib/qxPropHandling.h"

#include <cstddef>
#include <cstdint>

namespace qx {

// Value type codes of records and buffers.
enum ValueType : int32_t {
  vtInt = QXP_TYPE_INT,
  vtDouble = QXP_TYPE_DOUBLE,
  vtPointer = QXP_TYPE_PTR,
  vtString = QXP_TYPE_STRING,
  vtInt64 = QXP_TYPE_INT64,
  vtComponent = QXP_TYPE_HANDLE,
};

// Value indices beside 0, 1, ... (the values themselves).
enum ValueIndex : int {
  ValueIndexMax = QXP_IDX_MAX,
  ValueIndexMin = QXP_IDX_MIN,
  ValueIndexStep = QXP_IDX_STEP,
  ValueIndexDefault = QXP_IDX_DEFAULT,
};

// One 8-byte value slot (an int32 occupies the low 4 bytes) and the 16-byte
// value record {int32 type; padding; slot} of the library.
using ValSlot = QxValSlot;
using ValueRecord = QxValRecord;
static_assert(sizeof(ValSlot) == 8 && sizeof(ValueRecord) == 16);

inline ValueRecord MakeRecord(int32_t type, int64_t value) {
  ValueRecord r{};
  r.type = type;
  r.v.l = value;
  return r;
}
inline ValueRecord IntRecord(int32_t value) {
  ValueRecord r{};
  r.type = vtInt;
  r.v.i = value;
  return r;
}
inline ValueRecord Int64Record(int64_t value) { return MakeRecord(vtInt64, value); }
inline ValueRecord DoubleRecord(double value) {
  ValueRecord r{};
  r.type = vtDouble;
  r.v.d = value;
  return r;
}
inline ValueRecord StringRecord(const char* value) {
  ValueRecord r{};
  r.type = vtString;
  r.v.s = value;
  return r;
}
inline ValueRecord PointerRecord(void* value) {
  ValueRecord r{};
  r.type = vtPointer;
  r.v.p = value;
  return r;
}

// A typed buffer of `count` value slots that it owns, embedding the block
// {int32 type; padding; uint64 count; slots} that the library reads and writes.
// Not copyable; used by one thread at a time. Strings the library returns in it
// belong to the library and stay valid only while its data lock is held.
struct ValBuffer {
  ValBuffer(int32_t type, std::size_t count);
  ValBuffer(const ValBuffer&) = delete;
  ValBuffer& operator=(const ValBuffer&) = delete;
  virtual ~ValBuffer();

  int32_t Type() const { return block.type; }
  std::size_t Count() const { return static_cast<std::size_t>(block.count); }
  ValSlot& operator[](std::size_t i) { return block.values[i]; }
  const ValSlot& operator[](std::size_t i) const { return block.values[i]; }
  // The address passed to the library.
  QxValBlock* Block() { return &block; }
  const QxValBlock* Block() const { return &block; }

  QxValBlock block;
};

} // namespace qx
