// Small layouts with buffers of their own for the filters' kernel tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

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

}  // namespace qxtest
