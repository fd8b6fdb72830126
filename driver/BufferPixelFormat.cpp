// The mapping from the format conversion's destination values to buffer pixel formats.
#include "driver/BufferPixelFormat.h"

#include <string>

#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

// Translates the format conversion's destination numbers into BufferPixelFormat with a single
// switch. The two numberings agree only in places, so a plain cast will not do: 2 becomes
// ibpfMono8 (1), and 9 becomes ibpfMono16 (2).
BufferPixelFormat ToBufferFormat(int destinationFormat) {
  switch (destinationFormat) {
  case 0: return ibpfAuto;
  case 1: return ibpfRaw;
  case 2: return ibpfMono8;
  case 3: return ibpfRGBx888Packed;
  case 4: return ibpfYUV422Packed;
  case 5: return ibpfRGBx888Planar;
  case 6: return ibpfMono10;
  case 7: return ibpfMono12;
  case 8: return ibpfMono14;
  case 9: return ibpfMono16;
  case 10: return ibpfRGB888Packed;
  case 13: return ibpfYUV422Planar;
  case 14: return ibpfRGB101010Packed;
  case 15: return ibpfRGB121212Packed;
  case 16: return ibpfRGB141414Packed;
  case 17: return ibpfRGB161616Packed;
  case 18: return ibpfYUV422_UYVYPacked;
  case 19: return ibpfMono12Packed_V2;
  case 0x8000000: return ibpfNonStandardMono12Packed_V1;
  default:
    // From 20 to 28 both numberings coincide, so the value is cast. Unlisted numbers outside this
    // range, such as 11 and 12, go on to the throw.
    if (destinationFormat >= 20 && destinationFormat <= 28) {
      return static_cast<BufferPixelFormat>(destinationFormat);
    }
    std::string message;
    StringPrintf(message, "Invalid input format detected in function %s(%d).\n", "qx::CFuncObj::ToBufferFormat",
                 destinationFormat);
    throw EInternalError(message, -2124);
  }
}

} // namespace qx
