// The colour-twist step's constant matrices: the sensors' input corrections and the XYZ-to-RGB output presets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// A 3 x 3 colour matrix, rows in the order R, G, B, each row applied to the
// three input channels in the same order.
struct TColorMatrix3 {
  double m[3][3];
};

// Input-correction modes beside the sensor keys: the user's own rows, and the
// correction of the device's sensor.
constexpr int kColorCorrectionUser = 0x11000;
constexpr int kColorCorrectionDeviceSpecific = 0x12000;

// One camera model of the sensor-correction table: its key (0x10LL00MM), the
// text its mode entry shows, and its sensor's correction.
struct TSensorCorrection {
  int32_t key;
  const char* name;
  const TColorMatrix3* pMatrix;
};

// The sensor-correction table, in the order the mode dictionary lists it.
const TSensorCorrection* SensorCorrections(size_t& count);
// The correction of a sensor key; the identity for a key the table lacks.
const TColorMatrix3& SensorCorrection(int32_t key);

// The output presets by "ColorTwistOutputCorrectionMatrixMode" value: 1
// "XYZToAdobeRGB_D50", 2 "XYZTosRGB_D50", 3 "XYZToWideGamutRGB_D50", 4
// "XYZToAdobeRGB_D65", 5 "XYZTosRGB_D65"; the identity for any other value.
const TColorMatrix3& OutputPreset(int mode);

} // namespace qx
