// The camera ranges and the tap read-out orders of the simulated cameras.
#include "platform/simboard/SimCamera.h"

namespace qxsim {

// Camera settings are forced into their supported ranges, and a tap geometry is expanded into a
// start and step per tap. The sanitizer clamps sizes and timing but replaces unknown enum values
// with a basic mode, settling the colour before the depth that depends on it. The tap function is
// independent of it and reports an unlisted geometry with a count of 0.
SimCameraModel SimSanitizedCamera(SimCameraModel c) {
    auto clamp = [](uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    c.width = clamp(c.width, 1, 65535);
    c.height = clamp(c.height, 1, 65535);
    c.pixelsPerClock = clamp(c.pixelsPerClock, 1, 8);
    if (static_cast<uint32_t>(c.color) > static_cast<uint32_t>(SimColor::YUV422))
        c.color = SimColor::Mono;
    // RGB depths round down to a supported one: 33 becomes 30, anything under 30 becomes 24.
    if (c.color == SimColor::RGB)
        c.bitsPerPixel = c.bitsPerPixel >= 36 ? 36 : c.bitsPerPixel >= 30 ? 30 : 24;
    else
        c.bitsPerPixel = clamp(c.bitsPerPixel, 8, 16);
    if (static_cast<uint32_t>(c.scan) > static_cast<uint32_t>(SimScan::Line))
        c.scan = SimScan::Area;
    // Wraps instead of clamping: 5 becomes 1.
    c.bayerParity &= 3;
    if (c.tapsX > kTaps4X2E)
        c.tapsX = kTaps1X;
    if (c.tapsY > kTaps2YE)
        c.tapsY = kTaps1Y;
    c.framePeriodUs = clamp(c.framePeriodUs, 100, 10000000);
    return c;
}

uint32_t SimTapOrder(uint32_t tapsX, uint32_t tapsY, uint32_t width, uint32_t height, SimTap t[8],
                     uint32_t* linesPerGroup) {
    // Signed 64-bit values let starts and steps combine with the negative steps of taps that read
    // backwards.
    const int64_t W = width, H = height;
    auto line = [&](std::initializer_list<SimTap> taps) {
        uint32_t n = 0;
        for (const SimTap& tap : taps)
            t[n++] = tap;
        return n;
    };
    *linesPerGroup = 1;
    // 1Y2 is handled here only with 1X; with other column geometries it uses the one-line table
    // below.
    if (tapsY == kTaps2YE || (tapsY == kTaps1Y2 && tapsX == kTaps1X)) {
        // Two lines per group row: the second line pair comes from the bottom for 2YE.
        *linesPerGroup = 2;
        switch (tapsX) {
        case kTaps1X:
            if (tapsY == kTaps1Y2)
                return line({{0, 1, 0, 2}, {0, 1, 1, 2}});
            return line({{0, 1, 0, 1}, {0, 1, H - 1, -1}});
        case kTaps1X2:
            return line({{0, 2, 0, 1}, {1, 2, 0, 1}, {0, 2, H - 1, -1}, {1, 2, H - 1, -1}});
        case kTaps2X:
            return line({{0, 1, 0, 1}, {W / 2, 1, 0, 1}, {0, 1, H - 1, -1}, {W / 2, 1, H - 1, -1}});
        case kTaps2XE:
            return line({{0, 1, 0, 1}, {W - 1, -1, 0, 1}, {0, 1, H - 1, -1}, {W - 1, -1, H - 1, -1}});
        case kTaps2XM:
            return line({{W / 2 - 1, -1, 0, 1}, {W / 2, 1, 0, 1}, {W / 2 - 1, -1, H - 1, -1}, {W / 2, 1, H - 1, -1}});
        // 2YE with a column geometry not listed falls through to the one-line table, so the group
        // height goes back to 1.
        default:
            break;
        }
        *linesPerGroup = 1;
    }
    switch (tapsX) {
    case kTaps2X:
        return line({{0, 1, 0, 1}, {W / 2, 1, 0, 1}});
    case kTaps2XE:
        return line({{0, 1, 0, 1}, {W - 1, -1, 0, 1}});
    case kTaps2XM:
        return line({{W / 2 - 1, -1, 0, 1}, {W / 2, 1, 0, 1}});
    case kTaps3X:
        return line({{0, 1, 0, 1}, {W / 3, 1, 0, 1}, {2 * W / 3, 1, 0, 1}});
    case kTaps4X:
        return line({{0, 1, 0, 1}, {W / 4, 1, 0, 1}, {W / 2, 1, 0, 1}, {3 * W / 4, 1, 0, 1}});
    case kTaps2X2:
        return line({{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 2, 2, 0, 1}, {W / 2 + 1, 2, 0, 1}});
    case kTaps2X2E:
        // The right pair moves inward but keeps its two columns ascending: for width 640, group 0
        // reads 638 and 639, group 1 reads 636 and 637.
        return line({{0, 2, 0, 1}, {1, 2, 0, 1}, {W - 2, -2, 0, 1}, {W - 1, -2, 0, 1}});
    case kTaps2X2M:
        return line({{W / 2 - 2, -2, 0, 1}, {W / 2 - 1, -2, 0, 1}, {W / 2, 2, 0, 1}, {W / 2 + 1, 2, 0, 1}});
    case kTaps4XE:
        // For width 640 the starts are 0 and 160 going right, 479 and 639 going left.
        return line({{0, 1, 0, 1}, {W / 4, 1, 0, 1}, {3 * W / 4 - 1, -1, 0, 1}, {W - 1, -1, 0, 1}});
    case kTaps8X: {
        // Multiplying before dividing spreads the rounding when the width is not a multiple of 8.
        for (int64_t k = 0; k < 8; ++k)
            t[k] = {k * W / 8, 1, 0, 1};
        return 8;
    }
    case kTaps4X2:
        return line({{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 4, 2, 0, 1}, {W / 4 + 1, 2, 0, 1}, {W / 2, 2, 0, 1},
                     {W / 2 + 1, 2, 0, 1}, {3 * W / 4, 2, 0, 1}, {3 * W / 4 + 1, 2, 0, 1}});
    case kTaps4X2E:
        return line({{0, 2, 0, 1}, {1, 2, 0, 1}, {W / 4, 2, 0, 1}, {W / 4 + 1, 2, 0, 1}, {3 * W / 4 - 2, -2, 0, 1},
                     {3 * W / 4 - 1, -2, 0, 1}, {W - 2, -2, 0, 1}, {W - 1, -2, 0, 1}});
    default:
        return 0;
    }
}

} // namespace qxsim
