// Fuzz target: a simulated board's stored configuration texts ("Configuration", "Camera0"/"Camera1" and the HD-SDI
// board's "Video0"/"Video1" of its registry key), as a board set loaded from the registry store reads them.
#include <cstdint>
#include <string>

#include "platform/simboard/SimBoardStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qxsim::SimBoardConfig defaults = qxsim::VariantDefaults(1, "qxVANTIKOR-CLf");
  // Whatever the text held, the configuration is one the board serves, and it survives being stored again.
  const qxsim::SimBoardConfig settings = qxsim::BoardSettingsFromText(text, defaults);
  if (settings.sharedMemorySize > qxsim::kSimMaxSharedMemory) __builtin_trap();
  const std::string stored = qxsim::BoardSettingsText(settings);
  if (qxsim::BoardSettingsText(qxsim::BoardSettingsFromText(stored, defaults)) != stored) __builtin_trap();
  const qxsim::SimCameraModel camera = qxsim::CameraFromText(text, defaults.camera[0]);
  if (!(qxsim::SimSanitizedCamera(camera) == camera)) __builtin_trap();
  const std::string cameraText = qxsim::CameraToText(camera);
  if (!(qxsim::CameraFromText(cameraText, defaults.camera[0]) == camera)) __builtin_trap();
  // An HD-SDI input's video is in range, survives being stored again, and makes a camera the board serves.
  const qxsim::SimSdiVideo video = qxsim::VideoFromText(text, qxsim::SimSdiVideo{});
  if (!(qxsim::SimSanitizedSdiVideo(video) == video)) __builtin_trap();
  if (!(qxsim::VideoFromText(qxsim::VideoToText(video), qxsim::SimSdiVideo{}) == video)) __builtin_trap();
  const qxsim::SimCameraModel sensor = qxsim::SimSdiCameraModel(video);
  if (!(qxsim::SimSanitizedCamera(sensor) == sensor)) __builtin_trap();
  return 0;
}
