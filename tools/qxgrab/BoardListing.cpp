// The board listing of qxgrab.
#include "tools/qxgrab/BoardListing.h"

#include <algorithm>
#include <array>

namespace qxgrab {

namespace {

// Turns device components into a text table with aligned columns. FormatBoardList reads all cells
// through EntryText first and notes the widest text of each column, because the padding of the
// first line already depends on the last row. An entry that is missing or cannot be read becomes
// "?", so one incomplete board does not stop the listing.
constexpr std::array<const char*, 6> kColumns = {"Serial", "Product", "Firmware", "State", "DeviceID", "Version"};
// Matched to kColumns by index: a cell read through entry c is printed under heading c, so both
// arrays need the same length and order.
constexpr std::array<const char*, 6> kEntries = {"Serial", "Product", "FirmwareVersion", "State", "DeviceID",
                                                 "DeviceVersion"};

// The entry's value as text ("?" when the device list lacks it).
std::string EntryText(const qxhost::Component& device, const char* name)
{
    qxhost::Component entry;
    if (!device.TryChild(name, entry)) return "?";
    try {
        return entry.ReadString();
    } catch (const qxhost::HostError&) {
        return "?";
    }
}

}  // namespace

std::string FormatBoardList(const std::vector<qxhost::Component>& devices, bool withDeviceLists)
{
    if (devices.empty()) return "No boards found.\n";
    std::vector<std::array<std::string, kColumns.size()>> rows;
    std::array<size_t, kColumns.size()> width{};
    for (size_t c = 0; c < kColumns.size(); ++c) width[c] = std::string(kColumns[c]).size();
    for (const qxhost::Component& device : devices) {
        auto& row = rows.emplace_back();
        for (size_t c = 0; c < kEntries.size(); ++c) {
            row[c] = EntryText(device, kEntries[c]);
            width[c] = std::max(width[c], row[c].size());
        }
    }
    auto line = [&](auto cell) {
        std::string text;
        for (size_t c = 0; c < kColumns.size(); ++c) {
            std::string value = cell(c);
            // The last column stays unpadded, so lines carry no trailing blanks. A column whose
            // widest text has 5 characters takes 7.
            if (c + 1 < kColumns.size()) value.resize(width[c] + 2, ' ');
            text += value;
        }
        return text + "\n";
    };
    std::string out = std::to_string(devices.size()) + (devices.size() == 1 ? " board\n" : " boards\n");
    out += line([&](size_t c) { return std::string(kColumns[c]); });
    for (size_t r = 0; r < rows.size(); ++r) {
        out += line([&](size_t c) { return rows[r][c]; });
        // Rows were added one per device in the same order, so r fits both lists.
        if (withDeviceLists) out += devices[r].Dump();
    }
    return out;
}

}  // namespace qxgrab
