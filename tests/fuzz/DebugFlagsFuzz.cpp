// Fuzz target: the debug-flags file "qxDebugFlags.qxd" as the log writer's configuration reader takes it.
#include <cstdint>
#include <cstdio>

#include "foundation/CDebugFileParser.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = qx::fuzz::OpenInput(data, size);
  if (file == nullptr) return 0;
  CDebugFileParser parser("qxfuzz");
  parser.ParseFile(file, 1024, nullptr, "qxfuzz");
  std::fclose(file);
  // Whatever the file held, the result is a configuration the writer can use.
  if (parser.fileFormat < 0 || parser.fileFormat > 2) __builtin_trap();
  return 0;
}
