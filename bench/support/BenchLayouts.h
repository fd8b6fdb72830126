// Images of the driver's own layout for the filter benchmarks, in 64-byte aligned memory of their own.
#pragma once

#include <memory>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"

namespace qxbench {

inline std::unique_ptr<qx::CImageLayout2D> PoolLayout(qx::BufferPixelFormat format, int width, int height) {
  auto p = std::make_unique<qx::CImageLayout2D>(format);
  p->Allocate(format, width, height);
  p->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  return p;
}

}  // namespace qxbench
