// What arrives at an HD-SDI input: the standard the receiver locks to, its raster, and how the camera fills the words.
#pragma once

#include <cstdint>

#include "platform/simboard/SimCamera.h"

namespace qxsim {

// How a camera fills the words of an SDI line. An active line of a standard with W active words per line carries
// 2W ten-bit words in transmission order, two per 4:2:2 pixel (the luma stream's word, then the colour stream's).
// Every word is a pure function of (word, SDI line, frame) through the camera's pixel function; x and y below are
// the camera's sensor position.
enum class SimSdiFormat : uint32_t {
    Yuv10 = 0,         // YUV 4:2:2, 10 bits: word 2i the luma of pixel i, word 2i + 1 the pair's U (i even) or V
    Yuv8 = 1,          // the same with 8-bit samples in the words' high bits (the low two bits 0)
    Raw10 = 2,         // one 10-bit mono or Bayer sample per word: pixel x of a line in word x, 2W pixels a line
    Raw10TwoLines = 3, // the same, with two sensor lines of W pixels in one SDI line: 2 × lines per frame
    Raw12 = 4,         // one 12-bit sample per word pair: word 2i its high ten bits, word 2i + 1 its low two
    Rgb10 = 5,         // 10-bit RGB: words 3i, 3i + 1, 3i + 2 the red, green and blue of pixel i (2W / 3 pixels)
};
inline constexpr uint32_t kSimSdiFormatCount = 6;

// The raster of a standard as the receiver measures it, and its frame timing.
struct SimSdiGeometry {
    uint32_t code = 0;
    uint32_t activeWords = 0;    // W: 4:2:2 pixels (words of each stream) per active line
    uint32_t activeLines = 0;    // active lines of a frame, both fields
    uint32_t totalWords = 0, totalLines = 0;
    bool interlaced = false;     // two fields per frame (segmented frames included)
    uint32_t rate = 0;           // "RATE_SEL_READBACK": 0 SD, 1 HD, 2 3G
    bool m = false;              // a 525-line standard (1/1.001 frame rates)
    bool levelA = false;         // a 3G standard whose two streams the decoder follows only in its 3G mode
    uint32_t framePeriodUs = 0;  // total words × total lines at the word clock of the rate (13.5, 74.25, 148.5 MHz)

    bool HasVideo() const { return activeWords != 0 && activeLines != 0; }
};
inline constexpr uint32_t kSimSdiRateSD = 0, kSimSdiRateHD = 1, kSimSdiRate3G = 2;

// The raster of every VD_STD code: the 41 codes the receiver detects, and 0x1C (a raster without a format name).
// Other codes have no raster: an input that carries one sends no video.
SimSdiGeometry SimSdiGeometryOf(uint32_t code);

// What arrives at one HD-SDI input: the signal and the camera behind it.
struct SimSdiVideo {
    uint32_t standard = 0x0D;                  // the VD_STD code of the signal (0 to 63)
    SimSdiFormat format = SimSdiFormat::Yuv10; // how the camera fills the words
    SimColor rawColor = SimColor::Mono;        // raw formats: Mono or Bayer samples
    uint32_t bayerParity = kParityGR;          // raw Bayer samples: the colours of the first two sensor pixels
    uint32_t pattern = kPatternRamp;           // the camera's pixel function
    bool present = true;                       // false: no signal at the input (no lock, no video, no packets)

    bool operator==(const SimSdiVideo&) const = default;
    SimSdiGeometry Geometry() const { return SimSdiGeometryOf(standard); }
    // A picture to send: a signal whose standard has a raster.
    bool HasVideo() const { return present && Geometry().HasVideo(); }
};

// The video with every field brought into range (a configuration read from the registry store is outside input):
// the code to 6 bits, a known format, Mono or Bayer, the parity to 2 bits; unknown patterns stay (they read as the
// ramp).
SimSdiVideo SimSanitizedSdiVideo(SimSdiVideo video);

// The camera whose pixel function makes the words: YUV 4:2:2 of W × lines pixels at 10 or 8 bits, raw 10-bit
// samples of 2W × lines, two-line raw of W × 2 lines, raw 12-bit samples of W × lines, RGB of 2W / 3 × lines at
// 10 bits; two pixels per clock (four for a 3G standard), the standard's frame period. A standard without a raster gives a 1 × 1 camera at 25 frames per
// second.
SimCameraModel SimSdiCameraModel(const SimSdiVideo& video);

// The format bits (5 and 6) of the camera family's flags packet: 0x20 YUV, 0 raw 10 bits, 0x40 two lines in one,
// 0x60 raw 12 bits; kSimSdiNoFlags for RGB, which no camera of the family sends (its flags packet is left out).
inline constexpr uint32_t kSimSdiNoFlags = 0x7FFFFFFE;
uint32_t SimSdiFormatFlags(SimSdiFormat format);

// The video that fits a camera model: the standard of its height and frame rate (1080 lines at 60 and 50 frames per
// second over 3G-SDI, other rates 25 frames per second), YUV at its depth, raw 12 bits for 12 bits and more, raw 10
// bits otherwise; its pattern and parity.
SimSdiVideo SimSdiVideoFor(const SimCameraModel& camera);
uint32_t SimSdiStandardFor(const SimCameraModel& camera);

// Bits of the decoder's port register that decide how it takes the words.
namespace sdidecoder {
inline constexpr uint32_t kRawMode = 0x10000;     // joins word pairs into 12-bit samples
inline constexpr uint32_t k3GMode = 0x20000;      // follows both streams of a level-A 3G signal
inline constexpr uint32_t kInterlaced = 0x80000;  // weaves the two fields into one frame itself
} // namespace sdidecoder

} // namespace qxsim
