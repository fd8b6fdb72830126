// Row addressing shared by the Bayer kernels: line `y` of an image at a pitch in bytes.
#pragma once

#include <cstdint>

namespace qx::bayer {

template <class T>
inline const T* Row(const T* p, int pitch, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + static_cast<int64_t>(pitch) * y);
}
template <class T>
inline T* Row(T* p, int pitch, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + static_cast<int64_t>(pitch) * y);
}

} // namespace qx::bayer
