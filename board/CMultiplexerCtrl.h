// qx::CMultiplexerCtrl: the table that selects the board's input-multiplexer program for a camera format.
#pragma once

#include <cstdint>
#include <span>

#include "board/MultiplexerPrograms.h"

namespace qx {

// The multiplexer mode sent to the board with a program (tag 0x2000a), by the class of the program's identifier.
inline constexpr uint32_t kMultiplexerModeShort = 0;   // identifiers 0 to 4095: a short entry, 16 words
inline constexpr uint32_t kMultiplexerModeLong = 1;    // identifiers 4096 to 4105: a long entry, 32 words
inline constexpr uint32_t kMultiplexerModeSpecial = 3; // identifiers 4106 and above: a long entry, 32 words

// One program as a parameter block sends it: {0x2000a, mode}, {0x30001, WordCount()}, then Word(0) ... as 0x30002
// entries, the trailing zero pairs included.
struct MultiplexerProgram {
    int identifier;
    uint32_t mode;
    std::span<const MultiplexerPair> pairs; // 8 pairs (mode 0) or 16 (modes 1 and 3)

    uint32_t WordCount() const { return static_cast<uint32_t>(2 * pairs.size()); }
    // The words in memory order: control word, count word, control word, ...
    uint32_t Word(size_t index) const { return index % 2 == 0 ? pairs[index / 2].control : pairs[index / 2].count; }
};

// The selector table [bits per pixel 0-36][pixels per cycle 0-8][buffer pixel format 0-28] of program identifiers,
// filled by the constructor; the programs themselves are the shared constant data of MultiplexerPrograms.h. The
// first base of the capture nodes, built before anything else of a node; read-only after construction, so any
// thread may look programs up without a lock.
//
// Every lookup takes (bits per pixel, pixels per cycle, buffer pixel format). A combination outside the table
// (bits per pixel, pixels per cycle or format out of range, Auto among them) selects identifier 0, as every
// combination in range without a program of its own does. The format code 0x80000000 (Mono12Packed_V1) selects
// the default entry 26 whatever the camera sends.
class CMultiplexerCtrl {
public:
    static constexpr int kBitsPerPixelRange = 37;
    static constexpr int kPixelsPerCycleRange = 9;
    static constexpr int kFormatRange = 29;

    CMultiplexerCtrl();

    // The identifier of the selected program: 0 to 26 a short entry, 4096 to 4106 long entry (identifier - 4096).
    int GetIdentifier(int bitsPerPixel, int pixelsPerCycle, int32_t format) const;
    // True when the selected identifier is 4096 or more.
    bool IsExtendedEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const;
    // True when the selected identifier is 4106 or more.
    bool IsSpecialEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const;
    // The short entry of the selected identifier; entry 0 when it selects a long one.
    std::span<const MultiplexerPair, kMultiplexerShortPairs> GetEntry(int bitsPerPixel, int pixelsPerCycle,
                                                                      int32_t format) const;
    // The long entry of the selected identifier; long entry 0 when it selects a short one.
    std::span<const MultiplexerPair, kMultiplexerLongPairs> GetExtendedEntry(int bitsPerPixel, int pixelsPerCycle,
                                                                             int32_t format) const;
    // What the parameter-block writers send: the selected entry and its mode (special, else extended, else short).
    MultiplexerProgram GetProgram(int bitsPerPixel, int pixelsPerCycle, int32_t format) const;

private:
    int16_t selector_[kBitsPerPixelRange][kPixelsPerCycleRange][kFormatRange];
};

} // namespace qx
