// What the simulated board makes of the input-multiplexer programs the driver sends as scan geometry.
#pragma once

#include <cstdint>

// The programs themselves are the driver's constant data; the board recognises them by their words.
#include "board/MultiplexerPrograms.h"

namespace vantikor {

// The sample depth that a program delivers, 0 when it keeps the camera's depth (the programs that narrow the
// samples, by identifier).
constexpr uint32_t MuxProgramSampleBits(uint32_t identifier) {
    switch (identifier) {
    case 4: case 6: case 7: case 10: case 13: case 17: case 4098: case 4101: return 8;
    case 8: case 11: case 14: case 18: return 10;
    case 15: case 19: return 12;
    case 20: return 14;
    default: return 0;
    }
}

} // namespace vantikor
