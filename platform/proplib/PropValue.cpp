// PropValue.cpp: conversions between value records, stored values and text.
#include "platform/proplib/PropValue.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qxprop {

// Pointers are left out although their value also lives in the i field, so callers that accept
// them handle QXP_TYPE_PTR separately.
bool IsIntegerType(int type)
{
    return type == QXP_TYPE_INT || type == QXP_TYPE_INT64 || type == QXP_TYPE_HANDLE;
}

// This is a plain range test, so any number between the INT and HANDLE constants passes. A type
// code numbered outside that span is refused until these bounds change.
bool IsValidPropertyType(int type)
{
    return type >= QXP_TYPE_INT && type <= QXP_TYPE_HANDLE;
}

bool SameValue(int type, const Val& a, const Val& b)
{
    switch (type) {
    // NaN never equals itself under ==, so two NaNs are matched explicitly. Without this a NaN
    // value would always look different from itself.
    case QXP_TYPE_DOUBLE: return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    case QXP_TYPE_STRING: return a.s == b.s;
    default: return a.i == b.i;
    }
}

// Everything but a double is compared through the i field, so the result means nothing for
// strings. A NaN operand fails both tests and yields 0, the same answer as for equal values.
int CompareNumeric(int type, const Val& a, const Val& b)
{
    if (type == QXP_TYPE_DOUBLE) return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
    return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
}

Val TypeMinimum(int type)
{
    Val v;
    // The lowest double is the negated max(), because numeric_limits<double>::min() is the
    // smallest positive normal number.
    if (type == QXP_TYPE_DOUBLE) v.d = -std::numeric_limits<double>::max();
    else if (type == QXP_TYPE_INT64) v.i = std::numeric_limits<int64_t>::min();
    else if (type == QXP_TYPE_PTR) v.i = 0;
    else v.i = std::numeric_limits<int32_t>::min();
    return v;
}

Val TypeMaximum(int type)
{
    Val v;
    if (type == QXP_TYPE_DOUBLE) v.d = std::numeric_limits<double>::max();
    else if (type == QXP_TYPE_INT64 || type == QXP_TYPE_PTR) v.i = std::numeric_limits<int64_t>::max();
    else v.i = std::numeric_limits<int32_t>::max();
    return v;
}

// Base 0 lets the text choose its radix: "16", "0x10" and "020" all give 16. Out is written only
// on success.
bool ParseInt64(const std::string& text, int64_t& out)
{
    if (text.empty()) return false;
    // strtoll sets errno on overflow but never resets it, so a leftover value from an earlier call
    // would look like a failure here.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // The end checks reject text with no digits and text with anything after the number, such as
    // "12a" or "12 ".
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || end == text.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

// Spells v as dictionary names joined by " | ", taking entries in dictionary order. With entries
// R=1, W=2, X=4, the value 5 gives "R | X". Out is left alone when no exact spelling exists.
bool BitNames(const std::vector<DictEntry>& dict, int64_t v, std::string& out)
{
    int64_t covered = 0;
    std::string text;
    for (const DictEntry& e : dict) {
        // Skips entries that are zero, that hold a bit v lacks, or that add no bit beyond those
        // already named. The last test makes order matter: with RW=3 listed before R=1, the value
        // 3 gives just "RW".
        if (e.value.i == 0 || (e.value.i & ~v) != 0 || (e.value.i & ~covered) == 0) continue;
        if (!text.empty()) text += " | ";
        text += e.text;
        covered |= e.value.i;
    }
    // Bits without a name make the whole attempt fail, so a partial list is never returned. Zero
    // also fails, since no entry can contribute text for it.
    if (covered != v || text.empty()) return false;
    out = text;
    return true;
}

// Reverses BitNames: splits at each bar, trims spaces and ORs the values of the names found. One
// unknown name fails the whole text and leaves out unchanged.
bool ParseBitNames(const std::vector<DictEntry>& dict, const char* text, int64_t& out)
{
    const std::string all(text);
    int64_t v = 0;
    size_t start = 0;
    // The <= lets the loop look at the empty piece after a trailing bar, so "R |" fails unless the
    // dictionary has an empty text.
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        if (bar == std::string::npos) bar = all.size();
        size_t a = start, b = bar;
        while (a < b && all[a] == ' ') ++a;
        while (b > a && all[b - 1] == ' ') --b;
        const int k = FindDictText(dict, all.substr(a, b - a).c_str());
        if (k < 0) return false;
        v |= dict[static_cast<size_t>(k)].value.i;
        start = bar + 1;
    }
    out = v;
    return true;
}

// Returns the index of the first match, or -1, so when several entries share a value the earliest
// one supplies the text.
int FindDictValue(int type, const std::vector<DictEntry>& dict, const Val& v)
{
    for (size_t k = 0; k < dict.size(); ++k)
        if (SameValue(type, dict[k].value, v)) return static_cast<int>(k);
    return -1;
}

// The match is exact, including case and spaces. The first of several equal texts wins.
int FindDictText(const std::vector<DictEntry>& dict, const char* text)
{
    for (size_t k = 0; k < dict.size(); ++k)
        if (dict[k].text == text) return static_cast<int>(k);
    return -1;
}

namespace {

// Stores an integer into a property of an integer type, checking the int32 range.
int IntegerInto(int propType, int64_t v, Val& out)
{
    // Handles share the 32-bit range with plain integers; 64-bit properties skip the check and
    // take v as it is.
    if (propType == QXP_TYPE_INT || propType == QXP_TYPE_HANDLE) {
        if (v > std::numeric_limits<int32_t>::max()) return QXP_E_VAL_TOO_LARGE;
        if (v < std::numeric_limits<int32_t>::min()) return QXP_E_VAL_TOO_SMALL;
    }
    out.i = v;
    return QXP_OK;
}

// Text is tried as a dictionary entry, then in the display format, then as a plain number. Pointer
// properties accept dictionary texts only, because neither later step handles them.
int TextInto(int propType, const char* text, const std::vector<DictEntry>& dict, const char* displayFormat, Val& out)
{
    if (!text) return QXP_E_INVALID_INPUT_PARAMETER;
    if (propType == QXP_TYPE_STRING) {
        out.s = text;
        return QXP_OK;
    }
    // Looking here first means an entry whose text is "1" and whose value is 5 stores 5, not 1.
    const int k = FindDictText(dict, text);
    if (k >= 0) {
        out = dict[static_cast<size_t>(k)].value;
        return QXP_OK;
    }
    // A failed attempt leaves out untouched, so plain parsing can still follow. The order matters
    // for text valid both ways: "10" under "%x" stores 16, not 10.
    if (displayFormat && *displayFormat && ParseDisplayed(propType, displayFormat, text, out)) return QXP_OK;
    if (IsIntegerType(propType)) {
        int64_t v = 0;
        if (!ParseInt64(text, v)) return QXP_E_INVALID_VALUE;
        return IntegerInto(propType, v, out);
    }
    if (propType == QXP_TYPE_DOUBLE) {
        // strtod accepts "nan", so NaN is refused separately, as it is for double sources in
        // SlotToVal.
        if (!ParseDouble(text, out.d) || std::isnan(out.d)) return QXP_E_INVALID_VALUE;
        return QXP_OK;
    }
    return QXP_E_INVALID_VALUE_TYPE;
}

}  // namespace

// The source type picks the slot member to read and the property type picks the field of out to
// fill. A string property accepts only a string source; other sources fall through to the default
// case.
int SlotToVal(int propType, int srcType, const QxValSlot& slot, const std::vector<DictEntry>& dict, Val& out,
              const char* displayFormat)
{
    out = Val{};
    if (srcType == QXP_TYPE_STRING) return TextInto(propType, slot.s, dict, displayFormat, out);
    switch (propType) {
    case QXP_TYPE_INT:
    case QXP_TYPE_INT64:
    case QXP_TYPE_HANDLE:
        if (srcType == QXP_TYPE_INT || srcType == QXP_TYPE_HANDLE) return IntegerInto(propType, slot.i, out);
        if (srcType == QXP_TYPE_INT64) return IntegerInto(propType, slot.l, out);
        if (srcType == QXP_TYPE_DOUBLE) {
            const double d = slot.d;
            // Only whole numbers may become integers: 3.0 is accepted and 2.5 is refused as a
            // wrong type. The 9.0e18 limit lies below 2^63, about 9.22e18, which keeps the cast to
            // int64_t in range.
            if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) return QXP_E_INVALID_VALUE_TYPE;
            return IntegerInto(propType, static_cast<int64_t>(d), out);
        }
        return QXP_E_INVALID_VALUE_TYPE;
    case QXP_TYPE_DOUBLE:
        if (srcType == QXP_TYPE_DOUBLE) {
            if (std::isnan(slot.d)) return QXP_E_INVALID_VALUE;
            out.d = slot.d;
            return QXP_OK;
        }
        if (srcType == QXP_TYPE_INT || srcType == QXP_TYPE_HANDLE) { out.d = slot.i; return QXP_OK; }
        // A double holds integers exactly only up to 2^53, so larger magnitudes may be rounded.
        if (srcType == QXP_TYPE_INT64) { out.d = static_cast<double>(slot.l); return QXP_OK; }
        return QXP_E_INVALID_VALUE_TYPE;
    case QXP_TYPE_PTR:
        if (srcType == QXP_TYPE_PTR) { out.i = static_cast<int64_t>(reinterpret_cast<intptr_t>(slot.p)); return QXP_OK; }
        if (srcType == QXP_TYPE_INT64) { out.i = slot.l; return QXP_OK; }
        return QXP_E_INVALID_VALUE_TYPE;
    default:
        return QXP_E_INVALID_VALUE_TYPE;
    }
}

namespace {
// A deque does not move its existing elements on push_back, so pointers handed out earlier stay
// valid as more texts are added. A vector could relocate them. Each thread has its own store.
thread_local std::deque<std::string> tScratch;
}

// Invalidates every pointer Keep has returned on the calling thread; other threads' texts are
// unaffected.
void ScratchTexts::Clear()
{
    tScratch.clear();
}

// Takes ownership of the text and returns a pointer that stays valid until Clear runs on this
// thread or the thread ends.
const char* ScratchTexts::Keep(std::string text)
{
    tScratch.push_back(std::move(text));
    return tScratch.back().c_str();
}

// The slot never owns its string. It points into v, into the dictionary or into this thread's
// scratch texts, so it must not be used after whichever of these supplied it changes or goes away.
int ValToSlot(int propType, const Val& v, int dstType, const std::vector<DictEntry>& dict, QxValSlot& out,
              const char* displayFormat)
{
    out.u = 0;
    if (dstType == QXP_TYPE_STRING) {
        if (propType == QXP_TYPE_STRING) { out.s = v.s.c_str(); return QXP_OK; }
        const int k = FindDictValue(propType, dict, v);
        if (k >= 0) { out.s = dict[static_cast<size_t>(k)].text.c_str(); return QXP_OK; }
        std::string text;
        // Translation is switched off because the dictionary has just been searched without a
        // match.
        const int r = FormatVal(propType, v, displayFormat, false, dict, text);
        if (r != QXP_OK) return r;
        out.s = ScratchTexts::Keep(std::move(text));
        return QXP_OK;
    }
    switch (propType) {
    case QXP_TYPE_INT:
    case QXP_TYPE_INT64:
    case QXP_TYPE_HANDLE:
        if (dstType == QXP_TYPE_INT || dstType == QXP_TYPE_HANDLE) {
            if (v.i > std::numeric_limits<int32_t>::max()) return QXP_E_VAL_TOO_LARGE;
            if (v.i < std::numeric_limits<int32_t>::min()) return QXP_E_VAL_TOO_SMALL;
            out.i = static_cast<int32_t>(v.i);
            return QXP_OK;
        }
        if (dstType == QXP_TYPE_INT64) { out.l = v.i; return QXP_OK; }
        if (dstType == QXP_TYPE_DOUBLE) { out.d = static_cast<double>(v.i); return QXP_OK; }
        return QXP_E_INVALID_VALUE_TYPE;
    case QXP_TYPE_DOUBLE:
        if (dstType == QXP_TYPE_DOUBLE) { out.d = v.d; return QXP_OK; }
        if (dstType == QXP_TYPE_INT || dstType == QXP_TYPE_INT64 || dstType == QXP_TYPE_HANDLE) {
            if (!std::isfinite(v.d)) return QXP_E_INVALID_VALUE;
            // Rounds to a whole number before the range test; in the default rounding mode ties go
            // to even, so 2.5 becomes 2 and 3.5 becomes 4. For a 32-bit target 2147483647.4 still
            // fits, while 2147483647.5 rounds up and is too large.
            const double r = std::nearbyint(v.d);
            const bool wide = dstType == QXP_TYPE_INT64;
            // The wide limits stop short of 2^63, since INT64_MAX has no exact double and would
            // round up to a value the cast cannot hold.
            const double hi = wide ? 9.2e18 : 2147483647.0;
            const double lo = wide ? -9.2e18 : -2147483648.0;
            if (r > hi) return QXP_E_VAL_TOO_LARGE;
            if (r < lo) return QXP_E_VAL_TOO_SMALL;
            if (wide) out.l = static_cast<int64_t>(r);
            else out.i = static_cast<int32_t>(r);
            return QXP_OK;
        }
        return QXP_E_INVALID_VALUE_TYPE;
    case QXP_TYPE_PTR:
        if (dstType == QXP_TYPE_PTR) { out.p = reinterpret_cast<void*>(static_cast<intptr_t>(v.i)); return QXP_OK; }
        if (dstType == QXP_TYPE_INT64) { out.l = v.i; return QXP_OK; }
        return QXP_E_INVALID_VALUE_TYPE;
    default:
        return QXP_E_INVALID_VALUE_TYPE;
    }
}

namespace {

// Checks a caller's printf format: any text, "%%", and exactly one conversion with flags, width and precision
// given as digits only. Answers the conversion letter, or 0 when the format is unusable.
char CheckFormat(const char* format, std::string& cleaned)
{
    char conversion = 0;
    cleaned.clear();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') { cleaned += *p; continue; }
        // The pair stays doubled because the cleaned text is itself used as a printf format later.
        if (p[1] == '%') { cleaned += "%%"; ++p; continue; }
        // Only one argument is ever passed to snprintf, so a second conversion would read one that
        // does not exist.
        if (conversion) return 0;
        std::string directive = "%";
        ++p;
        while (*p && std::strchr("-+ #0", *p)) directive += *p++;
        while (*p >= '0' && *p <= '9') directive += *p++;
        if (*p == '.') { directive += *p++; while (*p >= '0' && *p <= '9') directive += *p++; }
        while (*p && std::strchr("hlLqjzt", *p)) ++p;  // length modifiers are chosen by the value type
        // strchr also finds the terminating zero, hence the separate test for the end of the text.
        // "*" is refused here because it would need an extra argument, and "n" because it writes
        // through a pointer.
        if (!*p || !std::strchr("diouxXcfFeEgGaAsp", *p)) return 0;
        conversion = *p;
        cleaned += directive;
        // For example "%5lld ms" becomes "%5", the marker, then "d ms". The caller must erase the
        // marker or replace it with a length modifier before printing.
        cleaned += '\x01';  // where the length modifier and the conversion go
        cleaned += *p;
    }
    return conversion;
}

// The first snprintf call only measures and the second writes. T must match the conversion
// exactly, because variadic arguments are not converted to what the format expects.
template <typename T>
std::string FormatOne(const std::string& format, T value)
{
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0) return {};
    // The extra byte holds the terminating zero snprintf writes; the resize below drops it again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

// With translate set, a dictionary text takes precedence over the format. An empty or null format
// selects a default per type; otherwise the conversion letter must suit the property type or the
// call fails.
int FormatVal(int propType, const Val& v, const char* format, bool translate, const std::vector<DictEntry>& dict,
              std::string& out)
{
    if (translate && propType != QXP_TYPE_STRING) {
        const int k = FindDictValue(propType, dict, v);
        if (k >= 0) { out = dict[static_cast<size_t>(k)].text; return QXP_OK; }
    }
    if (!format || !*format) {
        switch (propType) {
        case QXP_TYPE_STRING: out = v.s; return QXP_OK;
        // Seventeen significant digits are enough to read back the same double, at the price of
        // output such as "0.10000000000000001" for 0.1.
        case QXP_TYPE_DOUBLE: out = FormatOne("%.17g", v.d); return QXP_OK;
        case QXP_TYPE_PTR: out = FormatOne("0x%" PRIx64, static_cast<uint64_t>(v.i)); return QXP_OK;
        default: out = FormatOne("%" PRId64, v.i); return QXP_OK;
        }
    }
    std::string cleaned;
    const char c = CheckFormat(format, cleaned);
    if (!c) return QXP_E_INVALID_INPUT_PARAMETER;
    // Every printing branch below removes this marker or turns it into "ll", so that the format
    // agrees with the argument type passed.
    const size_t at = cleaned.find('\x01');
    const bool isInt = std::strchr("diouxXc", c) != nullptr;
    const bool isFloat = std::strchr("fFeEgGaA", c) != nullptr;
    if (propType == QXP_TYPE_STRING) {
        if (c != 's') return QXP_E_INVALID_INPUT_PARAMETER;
        cleaned.erase(at, 1);
        out = FormatOne(cleaned, v.s.c_str());
    } else if (propType == QXP_TYPE_DOUBLE) {
        if (isFloat) { cleaned.erase(at, 1); out = FormatOne(cleaned, v.d); }
        else if (isInt && c != 'c') { cleaned.replace(at, 1, "ll"); out = FormatOne(cleaned, static_cast<long long>(v.d)); }
        else return QXP_E_INVALID_INPUT_PARAMETER;
    } else {
        // A 32-bit property's value is printed as 32 bits: "%x" of -1 is "ffffffff".
        const bool narrow = propType == QXP_TYPE_INT || propType == QXP_TYPE_HANDLE;
        const bool isSigned = c == 'd' || c == 'i';
        if (isInt) {
            if (c == 'c') { cleaned.erase(at, 1); out = FormatOne(cleaned, static_cast<int>(v.i)); }
            else if (narrow && isSigned) { cleaned.erase(at, 1); out = FormatOne(cleaned, static_cast<int>(v.i)); }
            else if (narrow) { cleaned.erase(at, 1); out = FormatOne(cleaned, static_cast<unsigned>(v.i)); }
            else { cleaned.replace(at, 1, "ll"); out = FormatOne(cleaned, static_cast<long long>(v.i)); }
        } else if (isFloat) { cleaned.erase(at, 1); out = FormatOne(cleaned, static_cast<double>(v.i)); }
        else if (c == 'p') { cleaned.erase(at, 1); out = FormatOne(cleaned, reinterpret_cast<void*>(static_cast<intptr_t>(v.i))); }
        else return QXP_E_INVALID_INPUT_PARAMETER;
    }
    return QXP_OK;
}

// Stricter than FormatVal: it accepts only conversions ParseDisplayed can read back. "%c" or "%f"
// on an integer and "%d" on a double can be printed but are refused here.
bool IsDisplayFormat(int propType, const char* text)
{
    if (!text) return false;
    std::string cleaned;
    const char c = CheckFormat(text, cleaned);
    if (!c) return false;
    if (IsIntegerType(propType)) return std::strchr("diouxX", c) != nullptr;
    if (propType == QXP_TYPE_DOUBLE) return std::strchr("fFeEgGaA", c) != nullptr;
    return false;
}

namespace {

// The format's text outside the conversion, with "%%" as the one character it prints.
std::string Literal(const std::string& cleaned, size_t from, size_t to)
{
    std::string out;
    for (size_t k = from; k < to; ++k) {
        out += cleaned[k];
        if (cleaned[k] == '%' && k + 1 < to && cleaned[k + 1] == '%') ++k;
    }
    return out;
}

}  // namespace

// Undoes FormatVal for one value: strips the literal text around the conversion and reads the rest
// in that conversion's base. With "%d ms", the text "250 ms" gives 250. Out changes only on
// success.
bool ParseDisplayed(int propType, const std::string& format, const char* text, Val& out)
{
    std::string cleaned;
    const char c = CheckFormat(format.c_str(), cleaned);
    if (!c || !IsDisplayFormat(propType, format.c_str())) return false;
    const size_t at = cleaned.find('\x01');
    const size_t start = cleaned.rfind('%', at);  // the directive holds no '%' of its own
    const std::string prefix = Literal(cleaned, 0, start);
    // Skips two characters, the marker and the conversion letter.
    const std::string suffix = Literal(cleaned, at + 2, cleaned.size());
    std::string number(text);
    // The length test comes first so prefix and suffix cannot claim the same characters: under
    // "a%da" the text "a" is refused. It also keeps the subtraction below from wrapping.
    if (number.size() < prefix.size() + suffix.size() || number.compare(0, prefix.size(), prefix) != 0 ||
        number.compare(number.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    number = number.substr(prefix.size(), number.size() - prefix.size() - suffix.size());
    // Removes padding from a field width: "%5d" prints 42 with three leading spaces, and "%-5d"
    // puts them after it, where the end check would reject them.
    const size_t first = number.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    number = number.substr(first, number.find_last_not_of(' ') - first + 1);
    errno = 0;
    char* end = nullptr;
    if (propType == QXP_TYPE_DOUBLE) {
        const double d = std::strtod(number.c_str(), &end);
        // Text with no number leaves end at its first character, which is not zero since number is
        // not empty, so *end covers that case too.
        if (errno == ERANGE || *end || std::isnan(d)) return false;
        out = Val{};
        out.d = d;
        return true;
    }
    const bool narrow = propType == QXP_TYPE_INT || propType == QXP_TYPE_HANDLE;
    int64_t v = 0;
    if (c == 'd' || c == 'i') {
        // Base 10 is fixed, unlike in ParseInt64, because "%03d" prints 10 as "010", which base 0
        // would read as octal 8.
        const long long x = std::strtoll(number.c_str(), &end, 10);
        if (errno || *end || (narrow && (x < INT32_MIN || x > INT32_MAX))) return false;
        v = x;
    } else {
        // strtoull accepts a minus sign and wraps the result, so "-1" would pass as a huge value;
        // unsigned conversions print no sign.
        if (number[0] == '-' || number[0] == '+') return false;
        const unsigned long long x = std::strtoull(number.c_str(), &end, c == 'o' ? 8 : c == 'u' ? 10 : 16);
        if (errno || *end || (narrow && x > UINT32_MAX)) return false;
        // Maps the unsigned reading back to the signed value that was printed: on a 32-bit
        // property "ffffffff" under "%x" reads as 4294967295 and becomes -1.
        v = narrow ? static_cast<int32_t>(static_cast<uint32_t>(x)) : static_cast<int64_t>(x);
    }
    out = Val{};
    out.i = v;
    return true;
}

}  // namespace qxprop
