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

// The pixels that a program takes per clock cycle of the camera's data, by identifier; 0 for an identifier of no
// program.
constexpr uint32_t MuxProgramPixelsPerClock(uint32_t identifier) {
    switch (identifier) {
    case 0: case 3: case 4: case 7: case 8: case 9: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23: case 26: case 4103: case 4104: return 1;
    case 1: case 5: case 6: case 10: case 11: case 12: case 4105: return 2;
    case 2: case 4097: case 4100: return 3;
    case 4096: case 4098: case 4099: case 4101: case 4102: return 4;
    case 4106: return 8;
    default: return 0;
    }
}

// The depth of the samples a program delivers (the camera's, or the one it narrows to), 0 for the default program.
constexpr uint32_t MuxProgramOutputBits(uint32_t identifier) {
    if (const uint32_t narrowed = MuxProgramSampleBits(identifier))
        return narrowed;
    switch (identifier) {
    case 3: case 5: case 4097: case 4099: case 4103: return 10;
    case 9: case 12: case 4100: case 4102: case 4104: return 12;
    case 16: return 14;
    case 21: return 16;
    case 26: return 0;
    default: return 8; // the 8-bit and 24-bit RGB programs
    }
}

} // namespace vantikor
