// The camera format of a setting, asked of the head of the chain.
#include "processing/CameraFormatSource.h"

#include "driver/CDriver.h"

namespace qx {

int QueryCameraFormat(const CDriver& driver, int hSetting) {
  auto* pSource = dynamic_cast<ICameraFormatSource*>(driver.GetHeadFuncObj());
  return pSource ? pSource->GetCameraFormat(hSetting) : -1;
}

} // namespace qx
