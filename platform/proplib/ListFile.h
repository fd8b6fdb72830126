// ListFile.h: a stored list as the library's list files hold it, and its XML text form (read with expat).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxprop {

// A stored property: every value as text (binary and unsafe texts are hex-encoded in the file, plain here).
struct StoredProperty {
    std::string name;
    uint32_t pos = 0;
    int type = 1;
    int flags = 0;
    int repr = 0;
    std::string doc, text25, text31, text48;
    std::vector<std::string> values;
    std::vector<std::string> translations;  // per value: its translation text, empty when it has none
    std::string limits[4];                  // max, min, step, default
    bool limitSet[4] = {false, false, false, false};
    std::vector<std::pair<std::string, std::string>> dict;  // text, value
};

// A stored list with its properties and sub-lists (methods are not stored).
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
};

// Writes and reads the XML form: root element "PropListFile" holding one "PropList". Elements the reader does not
// know (a "HierarchyTable" inserted by the driver, for example) are skipped with everything inside them.
class ListFile {
public:
    static std::string Write(const StoredList& list);
    // Parses a whole file. Answers false for malformed, truncated or foreign content.
    static bool Read(const std::string& text, StoredList& out);
};

}  // namespace qxprop
