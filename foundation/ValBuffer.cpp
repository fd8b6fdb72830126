// The typed value buffer.
#include "foundation/ValBuffer.h"

namespace qx {

ValBuffer::ValBuffer(int32_t type, std::size_t count) : block{type, count, nullptr} {
  if (count > 0) {
    block.slots = new ValSlot[count];
    for (std::size_t i = 0; i < count; ++i) block.slots[i].raw = 0;
  }
}

ValBuffer::~ValBuffer() { delete[] block.slots; }

} // namespace qx
