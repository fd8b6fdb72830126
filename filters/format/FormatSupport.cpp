// The converters' per-thread scratch memory.
#include "filters/format/FormatSupport.h"

#include <new>

namespace qx::fmt {

std::uint8_t* ThreadScratch(std::size_t bytes) {
  struct TScratch {
    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t size = 0;
  };
  thread_local TScratch scratch;
  if (scratch.size < bytes) {
    // 64 bytes more, so that the area can start on a cache line.
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[bytes + 64]);
    if (!grown) return nullptr;
    scratch.memory = std::move(grown);
    scratch.size = bytes;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(scratch.memory.get());
  return scratch.memory.get() + ((64 - (at & 63)) & 63);
}

}  // namespace qx::fmt
