// Fuzz target: a lookup table's ".csv" file as the lookup-table step's import reads it, in both column layouts.
#include <cstdint>
#include <sstream>
#include <string>

#include "processing/LutFileImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int maxima[2] = {4095, 65535};
  for (int columns : {1, 2}) {
    std::istringstream in(text);
    qx::TLutFileColumns rows;
    std::string problem;
    const int result = qx::ReadLutFile(in, columns, 256, maxima, rows, problem);
    if (result != 0) {
      // A refused file names its problem.
      if (result != -2035 || problem.empty()) __builtin_trap();
      continue;
    }
    // An accepted file: whole rows, within the limit, every value in range.
    const size_t n = rows.first.size();
    if (n == 0 || n > 256 || rows.second.size() != (columns == 2 ? n : 0)) __builtin_trap();
    for (int v : rows.first) {
      if (v < 0 || v > maxima[0]) __builtin_trap();
    }
    for (int v : rows.second) {
      if (v < 0 || v > maxima[1]) __builtin_trap();
    }
  }
  return 0;
}
