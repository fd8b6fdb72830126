// The colour-twist step's constant matrices.
#include "processing/ColorTwistMatrices.h"

namespace qx {

namespace {

// The fallback of both lookups below. It is handed out by reference, so it has to live as long as
// the program, and it leaves colours unchanged.
const TColorMatrix3 kIdentity = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// Sensor corrections: every row sums to 1, so grey stays grey.
const TColorMatrix3 kSensorA = {{{1.6021, -0.4213, -0.1808}, {-0.2497, 1.4801, -0.2304}, {-0.0486, -0.5527, 1.6013}}};
// For example, the first row gives 1.4210 - 0.3032 - 0.1178 = 1, so a grey of 100 in all channels
// stays 100. Whoever changes one coefficient must balance it within the same row.
const TColorMatrix3 kSensorB = {{{1.4210, -0.3032, -0.1178}, {-0.2015, 1.3498, -0.1483}, {0.0204, -0.4412, 1.4208}}};
const TColorMatrix3 kSensorC = {{{1.7804, -0.6011, -0.1793}, {-0.3196, 1.6203, -0.3007}, {-0.0391, -0.7002, 1.7393}}};
const TColorMatrix3 kSensorD = {{{1.2507, -0.1802, -0.0705}, {-0.1198, 1.2199, -0.1001}, {0.0013, -0.3011, 1.2998}}};
const TColorMatrix3 kSensorE = {{{1.5512, -0.3904, -0.1608}, {-0.2803, 1.5106, -0.2303}, {-0.0602, -0.4798, 1.5400}}};

// Models share matrices by pointer, so editing kSensorE changes every model that refers to it.
// Keys must be unique, as the lookup takes the first match, and they have gaps (0x10050005 is
// followed by 0x10050013), so a key can't serve as an index.
const TSensorCorrection kSensors[] = {
    {0x10020001, "VKC-CL201C", &kSensorA}, {0x10020002, "VKC-CL202C", &kSensorA},
    {0x10020003, "VKC-CL203C", &kSensorB}, {0x10020004, "VKC-CL204C", &kSensorB},
    {0x10020005, "VKC-CL205C", &kSensorC}, {0x10020006, "VKC-CL206C", &kSensorC},
    {0x10020007, "VKC-CL207C", &kSensorD}, {0x10020008, "VKC-CL208C", &kSensorE},
    {0x10030001, "VKC-CL301C", &kSensorA}, {0x10030002, "VKC-CL302C", &kSensorB},
    {0x10030003, "VKC-CL303C", &kSensorC}, {0x10030004, "VKC-CL304C", &kSensorD},
    {0x10030005, "VKC-CL305C", &kSensorE}, {0x10030006, "VKC-CL306C", &kSensorE},
    {0x10040001, "VKC-HD401C", &kSensorB}, {0x10040002, "VKC-HD402C", &kSensorB},
    {0x10040003, "VKC-HD403C", &kSensorD}, {0x10040004, "VKC-HD404C", &kSensorD},
    {0x10040005, "VKC-HD405C", &kSensorE}, {0x10040006, "VKC-HD406C", &kSensorA},
    {0x10050001, "VKC-LS501C", &kSensorC}, {0x10050002, "VKC-LS502C", &kSensorC},
    {0x10050003, "VKC-LS503C", &kSensorA}, {0x10050004, "VKC-LS504C", &kSensorD},
    {0x10050005, "VKC-LS505C", &kSensorE}, {0x10050013, "VKC-LS519C", &kSensorB},
};

// The published XYZ-to-RGB matrices of the working spaces.
const TColorMatrix3 kOutputPresets[] = {
    {{{1.9624274, -0.6105343, -0.3413404}, {-0.9787684, 1.9161415, 0.0334540}, {0.0286869, -0.1406752, 1.3487655}}},
    {{{3.1338561, -1.6168667, -0.4906146}, {-0.9787684, 1.9161415, 0.0334540}, {0.0719453, -0.2289914, 1.4052427}}},
    {{{1.4628067, -0.1840623, -0.2743606}, {-0.5217933, 1.4472381, 0.0677227}, {0.0349342, -0.0968930, 1.2884099}}},
    {{{2.0413690, -0.5649464, -0.3446944}, {-0.9692660, 1.8760108, 0.0415560}, {0.0134474, -0.1183897, 1.0154096}}},
    {{{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}}},
};

} // namespace

const TSensorCorrection* SensorCorrections(size_t& count) {
  // Derived from the array itself, so a new row is counted without further changes. The pointer
  // refers to static data that the caller must not free.
  count = sizeof(kSensors) / sizeof(kSensors[0]);
  return kSensors;
}

const TColorMatrix3& SensorCorrection(int32_t key) {
  for (const TSensorCorrection& sensor : kSensors) {
    if (sensor.key == key) {
      return *sensor.pMatrix;
    }
  }
  // Also reached for kColorCorrectionUser and kColorCorrectionDeviceSpecific, which are no table
  // keys; a caller has to resolve those modes before asking here.
  return kIdentity;
}

const TColorMatrix3& OutputPreset(int mode) {
  // Modes count from 1 and the array from 0: mode 5 picks index 4, while 0 and 6 fall through to
  // the identity. The check also keeps the index inside the array, so a sixth preset needs a new
  // upper bound.
  if (mode >= 1 && mode <= 5) {
    return kOutputPresets[mode - 1];
  }
  return kIdentity;
}

} // namespace qx
