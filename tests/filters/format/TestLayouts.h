// Small layouts with buffers of their own for the filters' kernel tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"

namespace qxtest {

// A layout of `format` at width x height with a buffer of its payload size, every byte `fill`.
inline std::unique_ptr<qx::CImageLayout2D> Layout(qx::BufferPixelFormat format, int width, int height,
                                                  uint8_t fill = 0) {
  auto p = std::make_unique<qx::CImageLayout2D>(format);
  p->Allocate(format, width, height);
  p->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  std::memset(p->GetBufferPointer(), fill, p->GetPayloadSize());
  return p;
}

// A layout of `format` on `memory` from byte `offset` on, lines `pitch` bytes apart.
inline std::unique_ptr<qx::CImageLayout2D> LayoutOn(std::vector<uint8_t>& memory, int offset,
                                                    qx::BufferPixelFormat format, int width, int height, int pitch) {
  auto p = std::make_unique<qx::CImageLayout2D>(format);
  p->Allocate(format, width, height);
  p->SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(memory.data() + offset, memory.size() - offset));
  p->SetLinePitch(0, pitch);
  p->SetPayloadSize(uint64_t(pitch) * height);
  return p;
}

}  // namespace qxtest
