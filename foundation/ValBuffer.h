// Value records and the typed value buffer through which values pass to and from the property library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Value type codes of records and buffers.
enum ValueType : int32_t {
  vtInt = 1,
  vtDouble = 2,
  vtPointer = 3,
  vtString = 4,
  vtInt64 = 5,
  vtComponent = 6,
};

// Value indices beside 0, 1, ... (the values themselves).
enum ValueIndex : int {
  ValueIndexMax = -1,
  ValueIndexMin = -2,
  ValueIndexStep = -3,
  ValueIndexDefault = -4,
};

// One 8-byte value slot; an int32 occupies the low 4 bytes.
union ValSlot {
  int32_t intValue;
  double doubleValue;
  int64_t int64Value;
  const char* stringValue;
  void* pointerValue;
  uint64_t raw;
};
static_assert(sizeof(ValSlot) == 8);

// The 16-byte value record: a type code, 4 bytes padding, the value.
struct ValueRecord {
  int32_t type;
  ValSlot value;

  static ValueRecord Int(int32_t v) { ValueRecord r{vtInt, {}}; r.value.raw = 0; r.value.intValue = v; return r; }
  static ValueRecord Double(double v) { ValueRecord r{vtDouble, {}}; r.value.doubleValue = v; return r; }
  static ValueRecord Int64(int64_t v) { ValueRecord r{vtInt64, {}}; r.value.int64Value = v; return r; }
  static ValueRecord String(const char* v) { ValueRecord r{vtString, {}}; r.value.stringValue = v; return r; }
  static ValueRecord Pointer(void* v) { ValueRecord r{vtPointer, {}}; r.value.pointerValue = v; return r; }
  static ValueRecord Typed(int32_t type, int64_t v) { ValueRecord r{type, {}}; r.value.int64Value = v; return r; }
};
static_assert(sizeof(ValueRecord) == 16);

// The block the library reads and writes: {int32 type; padding; uint64 count; slots}.
struct ValBufferBlock {
  int32_t type;
  uint64_t count;
  ValSlot* slots;
};
static_assert(sizeof(ValBufferBlock) == 24);

// A typed buffer of `count` value slots that it owns. Not copyable. Used by one
// thread at a time; strings the library returns in it belong to the library and
// stay valid only while the library's data lock is held.
struct ValBuffer {
  ValBuffer(int32_t type, std::size_t count);
  ValBuffer(const ValBuffer&) = delete;
  ValBuffer& operator=(const ValBuffer&) = delete;
  virtual ~ValBuffer();

  int32_t Type() const { return block.type; }
  std::size_t Count() const { return static_cast<std::size_t>(block.count); }
  ValSlot& operator[](std::size_t i) { return block.slots[i]; }
  const ValSlot& operator[](std::size_t i) const { return block.slots[i]; }
  // The address passed to the library.
  ValBufferBlock* Block() { return &block; }

  ValBufferBlock block;
};

} // namespace qx
