// qx::KernelMessageEntry: the 24-byte tagged entry exchanged with the boards' kernel-mode driver.
#pragma once

#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

// {tag, reserved 0, 8-byte value (a 32-bit value in its low half, or a pointer), count 1, pointer flag}; filled
// with SetValue (pointer flag 0) or SetPointer (pointer flag 1). Request parameter blocks, result areas,
// digital-output and controller messages are arrays of it. The layout is the kernel-mode driver's own.
using KernelMessageEntry = vantikor::KernelMessageEntry;

} // namespace qx
