// Fuzz target: the log list "files.qxloglist" as the log writer reads it, and the list written from what was read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CLogFileListParser.h"
#include "platform/os/QxDebugOutput.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

std::vector<std::string> Parse(const uint8_t* data, size_t size, bool& complete) {
  std::FILE* file = qx::fuzz::OpenInput(data, size);
  CLogFileListParser parser;
  complete = file != nullptr && parser.ParseFile(file, 1024, nullptr, "qxfuzz");
  if (file != nullptr) std::fclose(file);
  return parser.names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Unknown elements are reported to the debugger: not on every input.
  static const bool silenced = (qxos::SetDebugOutputSink([](std::string_view) {}), true);
  (void)silenced;
  bool complete = false;
  const std::vector<std::string> names = Parse(data, size, complete);
  // Written again, every name comes back as the writer keeps it (without its folder), white space included.
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    const size_t at = name.find_last_of("/\\");
    expected.push_back(at == std::string::npos ? name : name.substr(at + 1));
  }
  const std::string text = CLogFileListParser::Format(names);
  bool again = false;
  const std::vector<std::string> back =
      Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again);
  if (!again || back != expected) __builtin_trap();
  return 0;
}
