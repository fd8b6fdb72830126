// The register map of the GS2960 receiver as the receiver view publishes it: names, offsets, access, bit names.
#pragma once

#include <array>
#include <cstdint>

namespace qx {

// One register of the map.
struct GS2960Register {
  const char* name;
  uint16_t offset; // the chip's register address
  int access;      // the register list's "Access" (qx::AccessMode)
  int span;        // 16-bit words the register covers, as published
  bool hidden;     // the register list carries the hidden flag
  // The names of bits 15 down to 0; none for the ancillary-data FIFO banks.
  std::array<const char*, 16> bits;
};

// The registers in the order and at the positions of the receiver list: register i at position
// kGS2960FirstRegisterPosition + i.
constexpr int kGS2960RegisterCount = 43;
constexpr int kGS2960FirstRegisterPosition = 4;
extern const GS2960Register kGS2960Registers[kGS2960RegisterCount];

// Positions in the receiver list that the driver's own code uses.
enum GS2960Position : int {
  gpChipSelect = 1,
  gpDataFormatDS1 = 10,  // "DATA_FORMAT_DS1": the detected standard
  gpAncControl = 14,     // "ANC_CONTROL"
  gpRasterStruc1 = 33,   // "RASTER_STRUC_1": words per active line
  gpRasterStruc4 = 36,   // "RASTER_STRUC_4": active lines per field
  gpAncFifoBankA = 45,   // "ANCFifoBankA": the ancillary-data FIFO the driver reads
};

} // namespace qx
