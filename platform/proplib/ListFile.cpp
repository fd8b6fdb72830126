// ListFile.cpp: writing the XML form of a stored list and reading it back with expat.
#include "platform/proplib/ListFile.h"

#include "platform/proplib/PropValue.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace qxprop {

size_t StoredList::ListCount() const
{
    // Counts this list too, so a leaf answers 1. A list with two sub-lists, one of which has a
    // child, answers 1 + 1 + 2 = 4.
    size_t n = 1;
    for (const StoredList& l : lists) n += l.ListCount();
    return n;
}

size_t StoredList::Height() const
{
    // Stays 0 without sub-lists, which makes a leaf 1 level high; the deepest branch decides, not
    // the sum.
    size_t below = 0;
    for (const StoredList& l : lists) below = std::max(below, l.Height());
    return below + 1;
}

namespace {

// Walks from lead byte to lead byte, taking the number of continuation bytes from the lead. The
// bytes C3 A9 are one step with extra 1; a lone A9 is no lead and fails. C0 and C1 are refused
// because they could only begin overlong forms, and leads above F4 because they lie past the
// Unicode range.
bool ValidUtf8(const std::string& s)
{
    size_t k = 0;
    while (k < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
        else if ((c & 0xF0) == 0xE0) extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // The bounds test comes before the read, so a sequence cut off at the end of the string
        // fails instead of reading past it.
        for (size_t j = 1; j <= extra; ++j)
            if (k + j >= s.size() || (static_cast<unsigned char>(s[k + j]) & 0xC0) != 0x80) return false;
        k += extra + 1;
    }
    return true;
}

// Text that can stand in an attribute as it is: printable, valid UTF-8.
bool PlainText(const std::string& s)
{
    // Tabs and line breaks are excluded too: an XML parser turns them into spaces when it
    // normalises an attribute, so they would not survive the round trip. Most other control
    // characters are not allowed in XML at all.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return ValidUtf8(s);
}

std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    // The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15. The byte
    // 0xE9 becomes "e9".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of Hex, accepting capital digits as well. An odd length or a foreign character
// answers false, and out may then hold the part decoded so far; empty text decodes to an empty
// string.
bool Unhex(const char* text, std::string& out)
{
    const size_t n = std::strlen(text);
    if (n % 2) return false;
    out.clear();
    out.reserve(n / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t k = 0; k < n; k += 2) {
        const int hi = nibble(text[k]), lo = nibble(text[k + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// The ampersand needs escaping like the rest, and going character by character keeps the
// ampersands of the inserted entities from being escaped again.
void Escape(std::string& out, const std::string& s)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

// Appends ` name="text"`, or ` name.hex="..."` when the text cannot stand in an attribute.
void Attr(std::string& out, const char* name, const std::string& text)
{
    out += ' ';
    out += name;
    if (PlainText(text)) {
        out += "=\"";
        Escape(out, text);
    } else {
        out += ".hex=\"";
        out += Hex(text);
    }
    out += '"';
}

void AttrInt(std::string& out, const char* name, long long v)
{
    Attr(out, name, std::to_string(v));
}

void Indent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth), ' ');
}

void CommonAttrs(std::string& out, const std::string& doc, const std::string& t25, const std::string& t31,
                 const std::string& t48)
{
    // Empty texts are left out; the reader leaves a text without an attribute empty, so nothing is
    // lost.
    if (!doc.empty()) Attr(out, "doc", doc);
    if (!t25.empty()) Attr(out, "t25", t25);
    if (!t31.empty()) Attr(out, "t31", t31);
    if (!t48.empty()) Attr(out, "t48", t48);
}

// The order is that of StoredProperty::limits, and both the writer and the reader index by it;
// reordering the names would swap limits in existing files.
const char* kLimitNames[4] = {"max", "min", "step", "def"};

// Recurses once per nesting level. The attributes written without a condition include those the
// reader demands (name, pos, type and a property's count), while a repr of 0 is dropped because 0
// is what the reader assumes.
void WriteList(std::string& out, const StoredList& l, int depth)
{
    Indent(out, depth);
    out += "<PropList";
    Attr(out, "name", l.name);
    AttrInt(out, "pos", l.pos);
    AttrInt(out, "type", l.type);
    AttrInt(out, "flags", l.flags);
    if (l.repr) AttrInt(out, "repr", l.repr);
    CommonAttrs(out, l.doc, l.text25, l.text31, l.text48);
    out += ">\n";
    for (const StoredProperty& p : l.props) {
        Indent(out, depth + 1);
        out += "<Property";
        Attr(out, "name", p.name);
        AttrInt(out, "pos", p.pos);
        AttrInt(out, "type", p.type);
        AttrInt(out, "flags", p.flags);
        AttrInt(out, "count", p.count);
        if (p.repr) AttrInt(out, "repr", p.repr);
        CommonAttrs(out, p.doc, p.text25, p.text31, p.text48);
        if (!p.format.empty()) Attr(out, "fmt", p.format);
        // limitSet decides, not the text, because a string property may have a limit that is set
        // and empty.
        for (int k = 0; k < 4; ++k)
            if (p.limitSet[k]) Attr(out, kLimitNames[k], p.limits[k]);
        out += ">\n";
        for (const auto& [text, value] : p.dict) {
            Indent(out, depth + 2);
            out += "<Dict";
            Attr(out, "text", text);
            Attr(out, "value", value);
            out += "/>\n";
        }
        for (const StoredValue& v : p.values) {
            Indent(out, depth + 2);
            out += "<Value";
            AttrInt(out, "i", v.index);
            Attr(out, "v", v.text);
            if (!v.translation.empty()) Attr(out, "t", v.translation);
            out += "/>\n";
        }
        Indent(out, depth + 1);
        out += "</Property>\n";
    }
    for (const StoredList& sub : l.lists) WriteList(out, sub, depth + 1);
    Indent(out, depth);
    out += "</PropList>\n";
}

// ---- reading --------------------------------------------------------------------------------------------------

struct Reader {
    XML_Parser parser = nullptr;
    StoredList* result = nullptr;
    bool failed = false;
    bool rootSeen = false;
    bool listSeen = false;
    int skip = 0;                        // depth inside an element the reader does not know
    // The pointers lead into the vectors of the parent lists. They stay valid because a parent's
    // vector grows only when a new sub-list starts, and by then the previous sibling has been
    // closed and popped.
    std::vector<StoredList*> lists;      // open lists
    // Points into the props of the innermost open list. No property is added there while this one
    // is open, so the vector cannot move it.
    StoredProperty* prop = nullptr;      // open property
    int depth = 0;
    size_t missing = 0;                  // values claimed and not held, so far

    // Stops expat for good (XML_FALSE means not resumable). Expat may still deliver a callback
    // after this, which is why both handlers test failed first.
    void Fail()
    {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

// The attributes of one element, hex forms decoded.
struct Attrs {
    std::vector<std::pair<std::string, std::string>> items;
    bool ok = true;

    explicit Attrs(const XML_Char** atts)
    {
        for (size_t k = 0; atts[k]; k += 2) {
            std::string name = atts[k];
            std::string value = atts[k + 1];
            // The suffix is removed and the value decoded, so "doc.hex" is found as "doc" by the
            // callers. A bad hex value only clears ok here; OnStart then fails the file.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hex") == 0) {
                name.resize(name.size() - 4);
                std::string raw;
                if (!Unhex(value.c_str(), raw)) ok = false;
                value = std::move(raw);
            }
            items.emplace_back(std::move(name), std::move(value));
        }
    }
    const std::string* Get(const char* name) const
    {
        for (const auto& [n, v] : items)
            if (n == name) return &v;
        return nullptr;
    }
    // A missing attribute leaves out untouched and is an error only if required, so callers preset
    // their default. Present text must be a whole number within lo to hi: "12x" and empty text
    // fail.
    bool Int(const char* name, long long lo, long long hi, long long& out, bool required) const
    {
        const std::string* v = Get(name);
        if (!v) return !required;
        if (v->empty()) return false;
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // make a good number fail.
        errno = 0;
        const long long x = std::strtoll(v->c_str(), &end, 10);
        if (errno || *end || x < lo || x > hi) return false;
        out = x;
        return true;
    }
    void Text(const char* name, std::string& out) const
    {
        if (const std::string* v = Get(name)) out = *v;
    }
};

// A number text of a property of `type` that the property can hold; any text for a string.
bool ValidNumber(int type, const std::string& text)
{
    int64_t i = 0;
    double d = 0.0;
    switch (type) {
    case QXP_TYPE_STRING: return true;
    case QXP_TYPE_DOUBLE: return ParseDouble(text, d) && !std::isnan(d);
    // Both types are held to 32 bits: 2147483647 passes, 2147483648 does not. The remaining types
    // may use the full 64-bit range.
    case QXP_TYPE_INT:
    case QXP_TYPE_HANDLE: return ParseInt64(text, i) && i >= INT32_MIN && i <= INT32_MAX;
    default: return ParseInt64(text, i);
    }
}

// The values of a property in index order, each index once (the last one the file gives wins).
void SortValues(std::vector<StoredValue>& values)
{
    const auto before = [](const StoredValue& a, const StoredValue& b) { return a.index < b.index; };
    // Finds the first neighbours that do not strictly rise. Without such a pair the values are
    // already sorted and unique, and the sort is spared.
    if (std::adjacent_find(values.begin(), values.end(), [](const StoredValue& a, const StoredValue& b) {
            return a.index >= b.index;
        }) == values.end())
        return;
    // Must be stable: equal indices keep their file order, so the loop below can keep the last of
    // each run. Indices 3, 1, 3 become 1, 3, 3, and the earlier 3 is dropped.
    std::stable_sort(values.begin(), values.end(), before);
    size_t kept = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        if (k + 1 < values.size() && values[k + 1].index == values[k].index) continue;
        // The test avoids moving an element onto itself, which could empty its strings.
        if (kept != k) values[kept] = std::move(values[k]);
        ++kept;
    }
    values.resize(kept);
}

// Serves lists and properties alike, as both have the same leading fields. On false the target may
// be partly filled; the caller then fails the whole file.
template <class T>
bool ReadCommon(const Attrs& a, T& target)
{
    const std::string* name = a.Get("name");
    if (!name || name->empty()) return false;
    target.name = *name;
    long long pos = 0, type = 0, flags = 0, repr = 0;
    // The flags may be written signed or as an unsigned 32-bit number; 4294967295 is accepted and
    // ends up as -1 in the int.
    if (!a.Int("pos", 0, 0xFFFD, pos, true) || !a.Int("type", -0x7FFFFFFFLL, 0x7FFFFFFFLL, type, true) ||
        !a.Int("flags", -0x80000000LL, 0xFFFFFFFFLL, flags, false) ||
        !a.Int("repr", -0x80000000LL, 0x7FFFFFFFLL, repr, false))
        return false;
    target.pos = static_cast<uint32_t>(pos);
    target.type = static_cast<int>(type);
    target.flags = static_cast<int>(flags);
    target.repr = static_cast<int>(repr);
    a.Text("doc", target.doc);
    a.Text("t25", target.text25);
    a.Text("t31", target.text31);
    a.Text("t48", target.text48);
    return true;
}

void XMLCALL OnStart(void* data, const XML_Char* el, const XML_Char** atts)
{
    Reader& r = *static_cast<Reader*>(data);
    if (r.failed) return;
    ++r.depth;
    // Within a skipped element only the nesting is counted: a child takes skip from 1 to 2, its
    // end back to 1, and the end of the skipped element itself to 0. Its attributes are not
    // decoded.
    if (r.skip) { ++r.skip; return; }
    const Attrs a(atts);
    if (!a.ok) return r.Fail();
    const std::string name = el;
    if (!r.rootSeen) {
        if (name != "PropListFile") return r.Fail();
        r.rootSeen = true;
        return;
    }
    if (r.lists.empty()) {  // directly inside the root
        if (name != "PropList") { r.skip = 1; return; }
        // A second list directly under the root fails the file, since there is only one result to
        // fill.
        if (r.listSeen) return r.Fail();
        r.listSeen = true;
        if (!ReadCommon(a, *r.result)) return r.Fail();
        r.lists.push_back(r.result);
        return;
    }
    if (r.prop) {
        if (name == "Dict") {
            const std::string* text = a.Get("text");
            const std::string* value = a.Get("value");
            if (!text || !value || !ValidNumber(r.prop->type, *value)) return r.Fail();
            r.prop->dict.emplace_back(*text, *value);
            // The element's own end brings skip back to 0, so OnEnd does not treat it as the end
            // of the property.
            r.skip = 1;  // nothing may follow inside
            return;
        }
        if (name == "Value") {
            long long i = -1;
            // The upper bound is count - 1, so a property with count 0 can hold no value at all.
            if (!a.Int("i", 0, static_cast<long long>(r.prop->count) - 1, i, true)) return r.Fail();
            const std::string* v = a.Get("v");
            if (!v || !ValidNumber(r.prop->type, *v)) return r.Fail();
            StoredValue value;
            value.index = static_cast<uint32_t>(i);
            value.text = *v;
            a.Text("t", value.translation);
            r.prop->values.push_back(std::move(value));
            r.skip = 1;
            return;
        }
        r.skip = 1;
        return;
    }
    StoredList& parent = *r.lists.back();
    if (name == "PropList") {
        // The open lists include the stored list itself: with 256 open, a further one is refused.
        // This bounds the recursive walks over the result.
        if (r.lists.size() >= kMaxStoredDepth) return r.Fail();
        parent.lists.emplace_back();
        if (!ReadCommon(a, parent.lists.back())) return r.Fail();
        r.lists.push_back(&parent.lists.back());
        return;
    }
    if (name == "Property") {
        parent.props.emplace_back();
        StoredProperty& p = parent.props.back();
        long long count = 0;
        // The type is settled before anything else, because the checks of limits, format,
        // dictionary and values all depend on it.
        if (!ReadCommon(a, p) || !IsValidPropertyType(p.type) ||
            !a.Int("count", 0, static_cast<long long>(kMaxStoredValues), count, true))
            return r.Fail();
        p.count = static_cast<uint32_t>(count);
        for (int k = 0; k < 4; ++k)
            if (const std::string* v = a.Get(kLimitNames[k])) {
                if (!ValidNumber(p.type, *v)) return r.Fail();
                p.limits[k] = *v;
                p.limitSet[k] = true;
            }
        a.Text("fmt", p.format);
        if (!p.format.empty() && !IsDisplayFormat(p.type, p.format.c_str())) return r.Fail();
        r.prop = &p;
        return;
    }
    r.skip = 1;
}

void XMLCALL OnEnd(void* data, const XML_Char* el)
{
    Reader& r = *static_cast<Reader*>(data);
    if (r.failed) return;
    --r.depth;
    if (r.skip) { --r.skip; return; }
    const std::string name = el;
    if (name == "Property" && r.prop) {
        // Has to precede the subtraction: with each index once and below count, size() cannot
        // exceed count, and the unsigned difference cannot wrap.
        SortValues(r.prop->values);
        // Summed over the whole file, so many small gaps count like one large one. A count of 1000
        // with 10 values adds 990.
        r.missing += r.prop->count - r.prop->values.size();
        if (r.missing > kMaxMissingValues) return r.Fail();
        r.prop = nullptr;
        return;
    }
    if (name == "PropList" && !r.lists.empty()) { r.lists.pop_back(); return; }
}

}  // namespace

std::string ListFile::Write(const StoredList& list)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PropListFile version=\"1\">\n";
    WriteList(out, list, 1);
    out += "</PropListFile>\n";
    return out;
}

bool ListFile::Read(const std::string& text, StoredList& out)
{
    // Starts from an empty list, so nothing of the caller's old content mixes in. After a false
    // answer, out may hold what was read up to the failure.
    out = StoredList{};
    Reader r;
    r.result = &out;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
    if (!parser) return false;
    r.parser = parser.get();
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, OnStart, OnEnd);
    if (text.empty()) return false;
    const size_t chunk = 32768;
    size_t at = 0;
    do {
        // Expat takes the length as an int, so the text goes in pieces: 70000 bytes are passed as
        // 32768, 32768 and 4464, the last one marked final. The final mark makes expat report a
        // truncated document.
        const size_t n = std::min(chunk, text.size() - at);
        const bool last = at + n >= text.size();
        if (XML_Parse(r.parser, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK ||
            r.failed)
            return false;
        at += n;
    } while (at < text.size());
    // Well-formed XML is not enough: a root without a list inside it parses cleanly and is still
    // refused here.
    return r.rootSeen && r.listSeen && r.lists.empty() && !r.failed;
}

}  // namespace qxprop
