// The typed value buffer.
#include "foundation/ValBuffer.h"

namespace qx {

ValBuffer::ValBuffer(int32_t type, std::size_t count) : block{type, 0, count, nullptr} {
  if (count > 0) block.values = new ValSlot[count]{};
}

ValBuffer::~ValBuffer() { delete[] block.values; }

} // namespace qx
