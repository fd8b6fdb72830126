// ListFile.h: a stored list as the library's list files hold it, and its XML text form (read with expat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxprop {

// What one list file may hold; a file past any of these is malformed, and the library writes none that is.
inline constexpr size_t kMaxStoredDepth = 256;          // lists nested in one another, the stored list included
inline constexpr size_t kMaxStoredValues = 1u << 20;    // values of one property
inline constexpr size_t kMaxMissingValues = 1u << 20;   // values the file's properties claim but it does not hold

// One value a file holds: its index, its text and its translation text (empty when it has none).
struct StoredValue {
    uint32_t index = 0;
    std::string text;
    std::string translation;
};

// A stored property: its values as text (binary and unsafe texts are hex-encoded in the file, plain here). A file
// may hold fewer values than the property has; those it does not hold take the default.
struct StoredProperty {
    std::string name;
    uint32_t pos = 0;
    int type = 1;
    int flags = 0;
    int repr = 0;
    std::string doc, text25, text31, text48;
    std::string format;                     // the display format, empty when the property has none
    uint32_t count = 0;                     // the number of values of the property
    std::vector<StoredValue> values;        // the values the file holds, in index order, each index once
    std::string limits[4];                  // max, min, step, default
    bool limitSet[4] = {false, false, false, false};
    std::vector<std::pair<std::string, std::string>> dict;  // text, value
};

// A stored list with its properties and sub-lists (methods are not stored). A stored list read from a file nests at
// most kMaxStoredDepth deep, so walks over it may recurse.
struct StoredList {
    std::string name;
    uint32_t pos = 0;
    int type = 0;
    int flags = 0;
    int repr = 0;
    std::string doc, text25, text31, text48;
    std::vector<StoredProperty> props;
    std::vector<StoredList> lists;

    size_t ListCount() const;
    // The levels of lists, this one included.
    size_t Height() const;
};

// Writes and reads the XML form: root element "PropListFile" holding one "PropList". Elements the reader does not
// know (a "HierarchyTable" inserted by the driver, for example) are skipped with everything inside them.
class ListFile {
public:
    static std::string Write(const StoredList& list);
    // Parses a whole file. Answers false for malformed, truncated or foreign content: a number or hex text that does
    // not parse as its property's type, an index past the count, a file past one of the bounds above.
    static bool Read(const std::string& text, StoredList& out);
};

}  // namespace qxprop
