// Reading a lookup table's ".csv" file: splitting lines into fields and checking every number.
#include "processing/LutFileImport.h"

#include <charconv>
#include <cstdint>

namespace qx {

namespace {

constexpr int kMalformed = -2035;

bool IsSeparator(char c) { return c == ',' || c == ';'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The fields of a line, blanks around each removed.
std::vector<std::string_view> Fields(std::string_view line) {
  // The views point into the caller's line, so they hold only until that string changes.
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    std::string_view field = line.substr(start, i - start);
    while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
    // Tests the length before trimming, so "1, ,3" yields three fields with an empty one in the
    // middle. The 3 keeps its column, and the empty field fails as a number if its column is used.
    if (i > start) fields.push_back(field);
  }
  // A line of blanks and separators holds no field.
  for (std::string_view field : fields) {
    if (!field.empty()) return fields;
  }
  fields.clear();
  return fields;
}

// A whole decimal number in 0..max.
bool ParseField(std::string_view field, int max, int& value) {
  // std::from_chars takes no leading plus, so one is dropped here. A lone "+" becomes empty and is
  // refused below.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  int64_t v = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
  // The end check refuses trailing text such as "12a" or "1.5", and a number too large for 64 bits
  // comes back as an error. `value` is written only on success.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() || v < 0 || v > max) return false;
  value = static_cast<int>(v);
  return true;
}

} // namespace

int ReadLutFile(std::istream& in, int columns, int rowLimit, const int (&maxima)[2], TLutFileColumns& rows,
                std::string& problem) {
  rows.first.clear();
  rows.second.clear();
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // std::getline removes only the line feed, so files with CR LF endings leave a carriage return
    // that would spoil the last number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    if (static_cast<int>(fields.size()) < columns) {
      problem = line + "(not enough data)";
      return kMalformed;
    }
    // Checked before the row is stored and after empty lines are skipped: with a limit of 256, the
    // 257th row with values fails, while blank lines after the 256th do no harm.
    if (count == rowLimit) {
      problem = line + "(more than " + std::to_string(rowLimit) + " lines)";
      return kMalformed;
    }
    for (int c = 0; c < columns; ++c) {
      int value = 0;
      // Each column has its own maximum. A failure here can leave earlier rows, or the first half
      // of this one, in `rows`.
      if (!ParseField(fields[static_cast<size_t>(c)], maxima[c], value)) {
        problem = line + "(not a number from 0 to " + std::to_string(maxima[c]) + ")";
        return kMalformed;
      }
      (c == 0 ? rows.first : rows.second).push_back(value);
    }
    ++count;
  }
  if (count == 0) {
    problem = "(no values)";
    return kMalformed;
  }
  return 0;
}

} // namespace qx
