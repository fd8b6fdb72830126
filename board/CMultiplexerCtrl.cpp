// qx::CMultiplexerCtrl: the selector table's cells and the program lookups.
#include "board/CMultiplexerCtrl.h"

#include <initializer_list>

#include "driver/BufferPixelFormat.h"

namespace qx {
namespace {

// One group of cells: the formats (a bit per format code) that a camera format sends through one program.
struct SelectorCells {
    // The constructor uses the first two values directly as array indexes, so they must stay below
    // 37 and 9.
    int bitsPerPixel;
    int pixelsPerCycle;
    // Bit n stands for format code n. Groups with the same bits and pixels per cycle need disjoint
    // masks, because the constructor lets a later group overwrite an earlier one.
    uint32_t formats;
    int16_t identifier;
};

// Evaluated at compile time for the table below. The format code is the shift count, so a code
// outside 0 to 31 does not compile here; that is why the packed 12-bit code 0x80000000 has no
// group and is handled in GetIdentifier.
constexpr uint32_t Formats(std::initializer_list<BufferPixelFormat> formats) {
    uint32_t mask = 0;
    for (BufferPixelFormat f : formats)
        mask |= 1u << f;
    return mask;
}

// Every cell not named here selects identifier 0.
constexpr SelectorCells kCells[] = {
    {8, 1, Formats({ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}), 0},
    {8, 2, Formats({ibpfRaw, ibpfMono8, ibpfMono16, ibpfYUV422Packed, ibpfMono10, ibpfMono12, ibpfMono14}), 1},
    {8, 3, Formats({ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}), 2},
    {8, 4, Formats({ibpfRaw, ibpfMono8}), 4096},
    {8, 8, Formats({ibpfRaw, ibpfMono8}), 4106},
    {10, 1, Formats({ibpfRaw, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}), 3},
    {10, 1, Formats({ibpfMono8}), 4},
    {10, 2, Formats({ibpfRaw, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfYUV422_10Packed}), 5},
    {10, 2, Formats({ibpfMono8, ibpfYUV422Packed}), 6},
    {10, 3, Formats({ibpfRaw, ibpfMono16, ibpfMono10}), 4097},
    {10, 4, Formats({ibpfMono8, ibpfYUV422Packed}), 4098},
    {10, 4, Formats({ibpfRaw, ibpfMono16, ibpfMono10, ibpfYUV422_10Packed}), 4099},
    {12, 1, Formats({ibpfMono8}), 7},
    {12, 1, Formats({ibpfMono10}), 8},
    {12, 1, Formats({ibpfRaw, ibpfMono16, ibpfMono12, ibpfMono14}), 9},
    {12, 2, Formats({ibpfMono8}), 10},
    {12, 2, Formats({ibpfMono10}), 11},
    {12, 2, Formats({ibpfRaw, ibpfMono16, ibpfMono12, ibpfMono14}), 12},
    {12, 3, Formats({ibpfRaw, ibpfMono16, ibpfMono12}), 4100},
    {12, 4, Formats({ibpfMono8}), 4101},
    {12, 4, Formats({ibpfRaw, ibpfMono16, ibpfMono12}), 4102},
    {14, 1, Formats({ibpfMono8}), 13},
    {14, 1, Formats({ibpfMono10}), 14},
    {14, 1, Formats({ibpfMono12}), 15},
    {14, 1, Formats({ibpfRaw, ibpfMono16, ibpfMono14}), 16},
    {16, 1, Formats({ibpfMono8}), 17},
    {16, 1, Formats({ibpfMono10}), 18},
    {16, 1, Formats({ibpfMono12}), 19},
    {16, 1, Formats({ibpfMono14}), 20},
    {16, 1, Formats({ibpfRaw, ibpfMono16}), 21},
    {24, 1, Formats({ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfRGB888Packed}), 22},
    {24, 1, Formats({ibpfRGBx888Packed}), 23},
    {24, 2, Formats({ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfRGB888Packed}), 4105},
    {30, 1, Formats({ibpfRaw, ibpfRGB101010Packed}), 4103},
    {36, 1, Formats({ibpfRaw, ibpfRGB121212Packed}), 4104},
};

// Every group lies inside the table and names an entry that exists.
constexpr bool CellsAreValid() {
    // Runs only in the compiler, so the constructor can fill the table without any bounds check of
    // its own.
    for (const SelectorCells& c : kCells) {
        // The shift drops the 29 usable format bits; anything left is a format code of 29 or more,
        // which would write past the last table dimension.
        if (c.bitsPerPixel < 0 || c.bitsPerPixel >= CMultiplexerCtrl::kBitsPerPixelRange || c.pixelsPerCycle < 0 ||
            c.pixelsPerCycle >= CMultiplexerCtrl::kPixelsPerCycleRange ||
            (c.formats >> CMultiplexerCtrl::kFormatRange) != 0)
            return false;
        // Identifiers come in two separate ranges, each backed by its own array of entries. One in
        // the gap, 100 for example, belongs to neither and is refused below.
        const bool isShort = c.identifier >= 0 && c.identifier < int(kMultiplexerShortEntryCount);
        const bool isLong = c.identifier >= int(kMultiplexerLongBase) &&
                            c.identifier < int(kMultiplexerLongBase + kMultiplexerLongEntryCount);
        if (!isShort && !isLong)
            return false;
    }
    return true;
}
// A bad row in the cell table stops the build instead of selecting a wrong program at run time.
static_assert(CellsAreValid());

// The entries of an identifier; entry 0 of the other length for an identifier of the other class.
std::span<const MultiplexerPair, kMultiplexerShortPairs> ShortEntry(int id) {
    // Identifier 5 gives short entry 5, while 4099 is out of range here and gives entry 0. The
    // span views shared constant data, so nobody has to free it.
    return kMultiplexerShortEntries[id >= 0 && id < int(kMultiplexerShortEntryCount) ? id : 0];
}

std::span<const MultiplexerPair, kMultiplexerLongPairs> LongEntry(int id) {
    // The base is converted to int so that the difference stays signed: 4099 gives index 3, and
    // the short identifier 5 gives -4091, which the next line turns into long entry 0.
    const int index = id - int(kMultiplexerLongBase);
    return kMultiplexerLongEntries[index >= 0 && index < int(kMultiplexerLongEntryCount) ? index : 0];
}

} // namespace

// The empty braces set the whole table to 0, which gives identifier 0 to each cell that no group
// names.
CMultiplexerCtrl::CMultiplexerCtrl() : selector_{} {
    // Writes one cell per set bit. The group {10, 4, Mono8 and YUV422Packed}, for instance, puts
    // 4098 into two cells of selector_[10][4].
    for (const SelectorCells& c : kCells)
        for (int f = 0; f < kFormatRange; ++f)
            if ((c.formats >> f) & 1u)
                selector_[c.bitsPerPixel][c.pixelsPerCycle][f] = c.identifier;
}

// Every other lookup goes through here, so the special format and the fallback to 0 behave the
// same in all of them.
int CMultiplexerCtrl::GetIdentifier(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    // Must come before the range check: as a signed 32-bit value this code is negative and would
    // otherwise end up as identifier 0.
    if (format == ibpfNonStandardMono12Packed_V1)
        return int(kMultiplexerDefaultEntry);
    if (bitsPerPixel < 0 || bitsPerPixel >= kBitsPerPixelRange || pixelsPerCycle < 0 ||
        pixelsPerCycle >= kPixelsPerCycleRange || format < 0 || format >= kFormatRange)
        return 0;
    // With 12 bits and 4 pixels per cycle, Mono16 gives 4102, but Mono10 is in no group for that
    // pair and gives 0.
    return selector_[bitsPerPixel][pixelsPerCycle][format];
}

// Also true for a special identifier, as the special range lies above the long base; ask
// IsSpecialEntry to tell the two apart.
bool CMultiplexerCtrl::IsExtendedEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    return GetIdentifier(bitsPerPixel, pixelsPerCycle, format) >= int(kMultiplexerLongBase);
}

// In the present table only 8 bits at 8 pixels per cycle, with Raw or Mono8, reaches this range.
bool CMultiplexerCtrl::IsSpecialEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    return GetIdentifier(bitsPerPixel, pixelsPerCycle, format) >= int(kMultiplexerSpecialBase);
}

std::span<const MultiplexerPair, kMultiplexerShortPairs>
CMultiplexerCtrl::GetEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    // A long identifier is not reported as an error but replaced by entry 0, so a caller has to
    // ask IsExtendedEntry first or use GetProgram.
    return ShortEntry(GetIdentifier(bitsPerPixel, pixelsPerCycle, format));
}

std::span<const MultiplexerPair, kMultiplexerLongPairs>
CMultiplexerCtrl::GetExtendedEntry(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    return LongEntry(GetIdentifier(bitsPerPixel, pixelsPerCycle, format));
}

// Looks the identifier up once and derives mode and entry from it, so the two cannot disagree.
MultiplexerProgram CMultiplexerCtrl::GetProgram(int bitsPerPixel, int pixelsPerCycle, int32_t format) const {
    const int id = GetIdentifier(bitsPerPixel, pixelsPerCycle, format);
    // Tested before the long base because 4106 passes both tests; in the other order it would be
    // sent with mode 1 instead of 3. Its entry is still a long one, at index 10.
    if (id >= int(kMultiplexerSpecialBase))
        return {id, kMultiplexerModeSpecial, LongEntry(id)};
    if (id >= int(kMultiplexerLongBase))
        return {id, kMultiplexerModeLong, LongEntry(id)};
    // The fixed-size span becomes one of run-time size that keeps its 8 pairs, so WordCount()
    // gives 16 here and 32 for the long entries above.
    return {id, kMultiplexerModeShort, ShortEntry(id)};
}

} // namespace qx
