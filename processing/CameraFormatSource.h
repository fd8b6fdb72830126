// What a capturing node tells the processing steps about its camera: qx::ICameraFormatSource.
#pragma once

namespace qx {

class CDriver;

// The colour format of the camera description a setting selects (2 "Bayer",
// 3 "BayerPacked", any other value not Bayer), answered by the capture node
// at the head of the chain. Called in the thread that prepares a request or
// writes a property.
class ICameraFormatSource {
public:
  virtual ~ICameraFormatSource() = default;
  virtual int GetCameraFormat(int hSetting) = 0;
};

// The camera format of setting `hSetting` as the head of the driver's chain
// answers it; -1 when the head is no capturing node (the driver has none).
int QueryCameraFormat(const CDriver& driver, int hSetting);

} // namespace qx
