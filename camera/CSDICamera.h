// The SDI camera description class qx::CSDICamera: video standards, their active areas, format and bit depth.
#pragma once

#include <cstdint>
#include <map>

#include "camera/CCamera.h"

namespace qx {

// Values of "VideoStandard" and "VideoOutput" of an SDI description.
enum TSDIVideoStandard : int { svs480i = 4, svs576i = 5, svs720p = 6, svs1080i = 7, svs1080p = 8 };
enum TSDIVideoOutput : int { sdivoAuto = 0, sdivoSD = 11, sdivoHD = 12, sdivo3G = 13 };

// Describes cameras connected through an SD-, HD- or 3G-SDI input: the video
// standard, colour format and Bayer parity, bit depth and automatic
// detection. A change of "VideoStandard" writes the standard's active video
// area into "ActiveVideoAoi". The class name is given by the creator ("SDI"
// on the board). Owned by the container; threads as qx::CCamera. The table
// of areas is filled once by CreateBase; the change stamps seen by the
// video-standard handler are kept per description and touched only by it.
class CSDICamera : public CCamera {
public:
  CSDICamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer, std::string className);
  ~CSDICamera() override;

  void CreateBase(int hList) override;
  // "Format" when it is 1, 2, 4 or 5, else 0.
  int GetFormat(int hSettingEntry, int hDescriptionEntry) override;
  int SetVisibleProperties(int hDescription) override;

  // Change handlers (entry handle) -> 0.
  int FormatChanged(int hEntry);
  int VideoStandardChanged(int hEntry);

  // The active area of a "VideoStandard" value; zeros for an unknown one.
  TCameraArea GetActiveArea(int videoStandard) const;

protected:
  std::map<int, TCameraArea> m_videoStandards;
  // Last "VideoStandard" stamp seen, per description list ID.
  std::map<int, int64_t> m_lastStamps;
};

} // namespace qx
