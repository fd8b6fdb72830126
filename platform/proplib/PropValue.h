// PropValue.h: the library's stored value, translation-table entry and the conversions between value records and it.
#pragma once

#include "platform/proplib/qxPropHandling.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qxprop {

// One stored value. Integer types (int32, int64, pointer, handle) keep it in `i`, doubles in `d`, strings (and
// binary data) in `s`. Which member counts is decided by the property's value type.
struct Val {
    int64_t i = 0;
    double d = 0.0;
    std::string s;
};

// One entry of a translation table.
struct DictEntry {
    std::string text;
    Val value;
};

bool IsIntegerType(int type);
bool IsValidPropertyType(int type);
bool SameValue(int type, const Val& a, const Val& b);
// Orders two numeric values of a property of `type`: <0, 0, >0.
int CompareNumeric(int type, const Val& a, const Val& b);
// Smallest / largest value of a numeric type (for limits that were never set).
Val TypeMinimum(int type);
Val TypeMaximum(int type);

// Converts one slot of a caller's record (of type srcType) into a value of a property of propType.
// Strings are looked up in the dictionary first, then read as the display format prints them (when there is one),
// then parsed as numbers. Answers 0 or a result code.
int SlotToVal(int propType, int srcType, const QxValSlot& slot, const std::vector<DictEntry>& dict, Val& out,
              const char* displayFormat = nullptr);

// Per-thread scratch texts: strings made for a read (a number asked for as text) live here until the same thread's
// next read of that kind.
class ScratchTexts {
public:
    static void Clear();
    static const char* Keep(std::string text);
};

// Converts a stored value into one slot of type dstType (a number asked for as text in its display format, when it
// has one). Answers 0 or a result code.
int ValToSlot(int propType, const Val& v, int dstType, const std::vector<DictEntry>& dict, QxValSlot& out,
              const char* displayFormat = nullptr);

// The text of a value: its translation when `translate` and the table holds it, else the number formatted with
// `format` (a printf conversion for one value of the property's type, checked first) or the default format.
int FormatVal(int propType, const Val& v, const char* format, bool translate, const std::vector<DictEntry>& dict,
              std::string& out);

// True when a property's creation text is its display format: one printf conversion that fits the value type
// (d, i, o, u, x, X for integers, f, F, e, E, g, G, a, A for doubles), with flags, width and precision as digits.
bool IsDisplayFormat(int propType, const char* text);
// Reads a text as the display format prints it: the format's other text around the number, padding blanks, and
// the number in the conversion's base (an unsigned conversion of an integer takes every bit pattern of the type).
bool ParseDisplayed(int propType, const std::string& format, const char* text, Val& out);

// Lookup in a table by value: index of the first entry, -1 when absent.
int FindDictValue(int type, const std::vector<DictEntry>& dict, const Val& v);
int FindDictText(const std::vector<DictEntry>& dict, const char* text);

// Bit masks (flag QXP_FLAG_BITMASK): a value as the texts of the table entries whose bits it holds, in table order,
// joined by " | "; false when the entries do not make up the value exactly. ParseBitNames is the reverse.
bool BitNames(const std::vector<DictEntry>& dict, int64_t v, std::string& out);
bool ParseBitNames(const std::vector<DictEntry>& dict, const char* text, int64_t& out);

// Number parsing used by text writes and list files.
bool ParseInt64(const std::string& text, int64_t& out);
bool ParseDouble(const std::string& text, double& out);

}  // namespace qxprop
