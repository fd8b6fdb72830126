// The program of the on-board processor of the CameraLink boards, as the kernel-mode driver loads it.
#pragma once

#include <cstdint>
#include <span>

namespace qx {

// The boot image (27,376 bytes): sent unchanged with the boot control, never interpreted by the driver.
std::span<const uint8_t> GetBootImage();

} // namespace qx
