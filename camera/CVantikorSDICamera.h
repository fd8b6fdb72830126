// The SDI description class of the Vantikor HD-SDI board: qx::CVantikorSDICamera with automatic detection.
#pragma once

#include "camera/CSDICamera.h"
#include "camera/IVantikorCameraAutoSetSink.h"

namespace qx {

// The SDI class of the HD-SDI board: with "AutoDetectMode" "On" it uses the
// area, format and bit depth that the HD-SDI capture node detected on the
// input (through its qx::IVantikorCameraAutoSetSink) instead of the
// description's. Created by the HD-SDI capture node with the class name
// "SDI", owned by the container. The sink is set once when the node binds to
// the device lists and stays valid as long as the node; until then the
// description's own values answer. Prepare and GetFormat run in the thread
// that prepares a request or asks the format, and write nothing into the
// description.
class CVantikorSDICamera : public CSDICamera {
public:
  CVantikorSDICamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer, std::string className);

  // With "AutoDetectMode" on and a sink, the detected format of the channel
  // that `hSettingEntry` ("VideoChannel") names; else "Format". 1 to 5, else 0.
  int GetFormat(int hSettingEntry, int hDescriptionEntry) override;
  // 0, -2142 (an empty area after the user AOI) or -2122. `pData` must be a
  // qx::TCameraRequestFields and a qx::TSDIDetectionFields.
  int Prepare(CFuncObj::CFuncObjData* pData, int hSettingEntry, int hDescriptionEntry) override;

  void SetSink(IVantikorCameraAutoSetSink* pSink) { m_pSink = pSink; }
  IVantikorCameraAutoSetSink* GetSink() const { return m_pSink; }

private:
  IVantikorCameraAutoSetSink* m_pSink = nullptr;
};

} // namespace qx
