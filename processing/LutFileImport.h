// Reading a lookup table's ".csv" file: qx::ReadLutFile.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace qx {

// The columns of a table file, as numbers.
struct TLutFileColumns {
  std::vector<int> first;
  std::vector<int> second; // two-column files only
};

// Reads the text of a table file: one row per line, fields separated by ','
// or ';' (runs count as one, leading and trailing separators give no field),
// blanks around a field and a carriage return at the line's end ignored,
// lines without a field skipped, fields past `columns` (1 or 2) ignored.
// Every field used must be a whole decimal number in 0..maxima[column].
// Returns 0 with the columns filled, or -2035 with `problem` naming the line
// and what is wrong with it (too few fields, a field that is no number in
// range, more rows than `rowLimit`, no row at all); then `columns` holds nothing usable.
int ReadLutFile(std::istream& in, int columns, int rowLimit, const int (&maxima)[2], TLutFileColumns& rows,
                std::string& problem);

} // namespace qx
