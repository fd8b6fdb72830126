// The camera model of a simulated board channel and the pixel function that makes every image predictable.
#pragma once

#include <cstdint>
#include <string>

namespace qxsim {

enum class SimColor : uint32_t { Mono = 0, Bayer = 1, RGB = 2, YUV422 = 3 };
enum class SimScan : uint32_t { Area = 0, Line = 1 };

// Tap geometries in the numbering of the camera descriptions ("1X" = 0 ... "4X2E" = 16; "1Y" = 0, "1Y2" = 1,
// "2YE" = 2).
enum SimTapsX : uint32_t {
    kTaps1X = 0, kTaps1X2, kTaps2X, kTaps2XE, kTaps2XM, kTaps1X3, kTaps3X, kTaps1X4, kTaps4X, kTaps2X2, kTaps2X2E,
    kTaps2X2M, kTaps4XE, kTaps1X8, kTaps8X, kTaps4X2, kTaps4X2E
};
enum SimTapsY : uint32_t { kTaps1Y = 0, kTaps1Y2 = 1, kTaps2YE = 2 };

// Test patterns of the pixel function.
enum SimPattern : uint32_t {
    kPatternRamp = 0, // (x + 3y + 7 frame + 85 component) modulo 2^bits: neighbours differ, easy to read
    kPatternHash = 1, // a hash of (x, y, frame, component): every misplaced sample shows
    kPatternFlat = 2, // one value per (frame, component): flat colour fields for colour processing
};

// Bayer parities in the values of the camera descriptions: 0 green-red, 1 red-green, 2 blue-green, 3 green-blue
// (the colours of the first two pixels of the first line).
inline constexpr uint32_t kParityGR = 0, kParityRG = 1, kParityBG = 2, kParityGB = 3;

// Components: mono and Bayer samples use 0 (Bayer: the colour of the site, 0 red, 1 green, 2 blue); RGB uses 0 red,
// 1 green, 2 blue, and writes them blue first in memory, then green, then red (RGBx adds a zero fourth sample),
// because the capture side reads an RGB transfer as RGB888Packed, RGBx888Packed, RGB101010Packed or
// RGB121212Packed, which hold blue, green, red. YUV uses 0 Y, 1 U, 2 V, written as Y then U (even pixels) or V (odd
// pixels): Y U Y V.
struct SimCameraModel {
    std::string name = "SimCamera";
    uint32_t width = 640;        // pixels per line
    uint32_t height = 480;       // lines per frame (line scan: lines per image)
    uint32_t bitsPerPixel = 8;   // 8 to 16 for mono and Bayer; 24, 30, 36 for RGB; 8, 10 for YUV
    uint32_t pixelsPerClock = 1; // 1, 2, 3, 4, 8
    SimColor color = SimColor::Mono;
    uint32_t bayerParity = kParityGR;
    SimScan scan = SimScan::Area;
    uint32_t tapsX = kTaps1X;
    uint32_t tapsY = kTaps1Y;
    uint32_t framePeriodUs = 20000;
    uint32_t pattern = kPatternRamp;

    bool operator==(const SimCameraModel&) const = default;
    // Bits of one sample: bits per pixel, divided by 3 for RGB.
    uint32_t SampleBits() const { return color == SimColor::RGB ? bitsPerPixel / 3 : bitsPerPixel; }
};

// The camera with every field brought into the range the board serves (a configuration read from the registry
// store is outside input): sizes 1 to 65535, depths 8 to 16 (RGB 24, 30 or 36), 1 to 8 pixels per clock, known
// colours, scan modes and tap geometries, a frame period of at least 100 microseconds.
SimCameraModel SimSanitizedCamera(SimCameraModel camera);

// The hash pattern: the four inputs are spread by their own odd factors, xored, then mixed.
namespace simhash {
inline constexpr uint32_t kX = 0x9E3779B1u, kY = 0x85EBCA77u, kYOffset = 0x7F4A7C15u, kFrame = 0xC2B2AE3Du,
                          kComponent = 0x27D4EB2Fu, kMix = 0x2C1B3C6Du;
inline uint32_t Mix(uint32_t h) {
    h ^= h >> 15;
    h *= kMix;
    return h ^ (h >> 12);
}
} // namespace simhash

// The value of one sample under pattern P, masked to the depth (mask = 2^bits - 1).
template <uint32_t P>
inline uint32_t SimPatternValue(uint32_t x, uint32_t y, uint32_t frame, uint32_t component, uint32_t mask) {
    if constexpr (P == kPatternHash) {
        using namespace simhash;
        return Mix(x * kX ^ (y + kYOffset) * kY ^ (frame + 1u) * kFrame ^ (component + 3u) * kComponent) & mask;
    } else if constexpr (P == kPatternFlat) {
        return (frame * 16u + component * 64u + 32u) & mask;
    } else {
        return (x + 3u * y + 7u * frame + 85u * component) & mask;
    }
}

inline constexpr uint32_t SimDepthMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The value of one sample: a pure function of the pattern, the sensor position, the frame number and the
// component, within [0, 2^bits). Unknown patterns give the ramp.
inline uint32_t SimPixelValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t frame, uint32_t component,
                              uint32_t bits) {
    switch (pattern) {
    case kPatternHash:
        return SimPatternValue<kPatternHash>(x, y, frame, component, SimDepthMask(bits));
    case kPatternFlat:
        return SimPatternValue<kPatternFlat>(x, y, frame, component, SimDepthMask(bits));
    default:
        return SimPatternValue<kPatternRamp>(x, y, frame, component, SimDepthMask(bits));
    }
}

// The colour (0 red, 1 green, 2 blue) of a Bayer site.
inline uint32_t SimBayerColor(uint32_t parity, uint32_t x, uint32_t y) {
    // Colours of the 2 x 2 cell (first line: c00 c01, second line: c10 c11) for each parity.
    constexpr uint8_t kCell[4][4] = {
        {1, 0, 2, 1}, // green-red
        {0, 1, 1, 2}, // red-green
        {2, 1, 1, 0}, // blue-green
        {1, 2, 0, 1}, // green-blue
    };
    return kCell[parity & 3][(y & 1) * 2 + (x & 1)];
}

// One tap of a read-out: pixel k of group j of group row i comes from column startColumn + j * columnStep and line
// startLine + i * lineStep (columns and lines of the image, which is width × height pixels).
struct SimTap {
    int64_t startColumn, columnStep, startLine, lineStep;
};

// The read-out order of a tap geometry: T taps, L lines per group row. Returns the tap count (0 for a geometry
// that reads in pixel order).
uint32_t SimTapOrder(uint32_t tapsX, uint32_t tapsY, uint32_t width, uint32_t height, SimTap taps[8],
                     uint32_t* linesPerGroup);

} // namespace qxsim
