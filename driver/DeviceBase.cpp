// The device object as the driver core sees it: write protection and entry access.
#include "driver/DeviceBase.h"

namespace qx {

DeviceBase::DeviceBase() = default;

DeviceBase::~DeviceBase() = default;

int DeviceBase::MakeValue(int value, int& result) {
  result = value;
  return value;
}

CCompHandle DeviceBase::GetDeviceListEntry(int position) const {
  return m_hDeviceList.FirstChild().ChildAt(position);
}

void DeviceBase::SetPropertiesWriteProtected(bool protect) {
  static const int kWritablePositions[] = {9, 11, 12, 14, 15, 16, 17};
  const CCompHandle first = m_hDeviceList.FirstChild();
  for (int position : kWritablePositions) {
    CCompHandle entry = first.ChildAt(position);
    if (entry.IsValid()) {
      entry.SetFlags(!protect, 0x2);
    }
  }
}

} // namespace qx
