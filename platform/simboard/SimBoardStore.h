// How a simulated board's configuration lives in its device-interface key, and the boards of a fresh platform root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/QxRegistry.h"
#include "platform/simboard/SimBoard.h"

namespace qxsim {

// The most board memory a board maps (a size read from the registry store is outside input).
inline constexpr uint32_t kSimMaxSharedMemory = 1u << 30;

// The boards a fresh platform root gets: one of each CameraLink variant (PCI device identifiers 0 and 1) and one
// HD-SDI board (32), each with the features of its variant and a camera that fits it.
std::vector<SimBoardConfig> DefaultBoardSet();
// The camera a board variant gets by default.
SimCameraModel DefaultCamera(uint32_t pciDeviceId, const std::string& deviceType);
// Everything of a variant's configuration but its identity and board information word: features (every CameraLink
// variant confirms feature 10, its general-purpose connector J6), controller clock, request limit, board memory,
// inputs, trigger controls and cameras.
SimBoardConfig VariantDefaults(uint32_t pciDeviceId, const std::string& deviceType);

// The configuration as a board's interface key holds it. Besides the identity values the key has
//   "Configuration": "ControllerClock=...;MaxRequests=...;MemorySize=...;DigitalInputs=0|1;TriggerControls=0|1;
//                     Features=N:V,N:V,..." (all of them, always written),
//   "BoardInformation": the board information word (only when not 0),
//   "Camera0", "Camera1": a channel's camera when it is not the variant's default,
//                         "Color=...;ScanMode=...;Width=...;...;Name=...";
//   "Video0", "Video1": on the HD-SDI board, an input's video when it is not the default (1080p25, YUV at 10 bits),
//                       "Standard=...;BayerParity=...;Pattern=...;Format=...;RawColor=...;Present=0|1"; the
//                       channel's camera is the sensor of its video.
// Reading starts from the variant's defaults; a missing or malformed field keeps the default, and every value is
// brought into the range the board serves.
SimBoardConfig LoadBoardConfig(const qxos::RegKey& key);
void StoreBoardConfig(const qxos::RegKey& key, const SimBoardConfig& config);
// Rewrites only the "Configuration" value (a board that changes its own settings).
void StoreBoardSettings(const qxos::RegKey& key, const SimBoardConfig& config);
// Writes a CameraLink channel's "Camera0"/"Camera1" value: the next load of the board (another process's included)
// has this camera on the channel.
void StoreBoardCamera(const qxos::RegKey& key, uint32_t channel, const SimCameraModel& camera);

// The texts of the "Configuration" and "Camera0"/"Camera1" values. Reading starts from the given defaults and
// brings every value into range; a camera's name is the rest of its text after "Name=", so it may hold ';'.
std::string BoardSettingsText(const SimBoardConfig& config);
SimBoardConfig BoardSettingsFromText(const std::string& text, SimBoardConfig defaults);
std::string CameraToText(const SimCameraModel& camera);
SimCameraModel CameraFromText(const std::string& text, SimCameraModel defaults);
std::string VideoToText(const SimSdiVideo& video);
SimSdiVideo VideoFromText(const std::string& text, SimSdiVideo defaults);

} // namespace qxsim
