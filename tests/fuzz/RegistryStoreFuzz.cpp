// Fuzz target: the registry store's file as the store reads it, and the file it writes from what it read.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/QxRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string rewritten;
  if (!qxos::RewriteStoreText(text, rewritten)) return 0;
  // What the store writes it reads back whole, and writes the same again.
  std::string again;
  if (!qxos::RewriteStoreText(rewritten, again) || again != rewritten) __builtin_trap();
  return 0;
}
