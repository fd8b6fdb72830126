// Fuzz target: the setting hierarchy stored in a settings file, and the block written from what was read.
#include <cstdint>
#include <string>

#include "driver/SettingHierarchyProcessor.h"
#include "foundation/Eqx.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"
#include "tests/fuzz/SettingHierarchyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A setting name with a dot in it is the path of its settings file.
  const std::string path = qx::fuzz::WriteInputFile("fuzz.xml", data, size);
  qx::SettingHierarchyProcessor processor(nullptr);
  qx::SettingHierarchyMap map;
  try {
    processor.query(path, map, 0, 1);
  } catch (const qx::Eqx&) {
    __builtin_trap(); // the file exists: a malformed one is an incomplete read, not a failure
  }
  // Every entry lies below "" or below another entry that was read.
  for (const auto& [name, base] : map) {
    if (!base.empty() && map.count(base) == 0) __builtin_trap();
  }
  // Stored again, the tree below "Base" comes back as it was.
  const std::string text = "<PropListFile>\n" + qx::SettingHierarchyProcessor::BuildBlock(map) + "</PropListFile>\n";
  const std::string again =
      qx::fuzz::WriteInputFile("again.xml", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  qx::SettingHierarchyMap back;
  if (!processor.query(again, back, 0, 1) || back != qx::fuzz::ReachedFromBase(map)) __builtin_trap();
  return 0;
}
