// The CameraLink description class of the Vantikor CameraLink boards: qx::CVantikorCLCamera.
#include "camera/CVantikorCLCamera.h"

#include <algorithm>
#include <numeric>

#include "camera/CameraRequestData.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {
// X tap geometries the board can cut to a user AOI: "1X", "1X2", "1X3", "1X4", "1X8".
bool IsSingleTapX(int tapsX) { return tapsX == 0 || tapsX == 1 || tapsX == 5 || tapsX == 7 || tapsX == 13; }

// The board takes a line in whole clocks of `pixelsPerCycle` pixels from a clock boundary on, and in whole groups
// of four pixels; `lines` camera lines (1 or 2) travel as one transfer line. Moves the area's left edge right to
// the next clock and narrows the width to what the board transfers, so that the request describes the very pixels
// that arrive: a window that is not whole clocks would make the board start earlier or end lines sooner than the
// buffer's lines, and every line after the first would be shifted.
void FitToClocks(TCameraArea& area, int pixelsPerCycle, int lines) {
  const int p = std::max(pixelsPerCycle, 1);
  const int skip = (p - area.x % p) % p;
  area.x += skip;
  area.w = std::max(0, area.w - skip);
  const int unit = std::lcm(4, p / std::gcd(p, lines));
  area.w -= area.w % unit;
}
} // namespace

CVantikorCLCamera::CVantikorCLCamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer)
    : CCameraLinkCamera(pLogWriter, pContainer) {}

void CVantikorCLCamera::CreateBase(int hList) {
  CCameraLinkCamera::CreateBase(hList);
  const CCompHandle format = EntryOf(hList, cepFormat);
  const int result = PropLibClearDict(format.GetHandle(), QXP_CALL);
  if (result != 0) RaiseComponentError(format, result);
  format.AddDictEntry("Mono", cfmtMono)
      .AddDictEntry("Bayer", cfmtBayer)
      .AddDictEntry("BayerPacked", cfmtBayerPacked)
      .AddDictEntry("RGB", cfmtRGB)
      .WriteInt(cfmtMono);
}

int CVantikorCLCamera::GetFormat(int, int hDescriptionEntry) {
  const int format = SiblingOf(hDescriptionEntry, cepFormat).ReadInt();
  return format >= cfmtMono && format <= cfmtRGB ? format : 0;
}

int CVantikorCLCamera::UpdateVideoOut(int hEntry) {
  try {
    const int p = SiblingOf(hEntry, cepPixelsPerCycle).ReadInt();
    const int b = SiblingOf(hEntry, cepBitsPerPixel).ReadInt();
    SiblingOf(hEntry, cepVideoOutput).WriteInt(VideoOutputFor(b, p, true));
  } catch (const Eqx& e) {
    LogFailure("qx::CVantikorCLCamera::UpdateVideoOut", e);
  }
  return 0;
}

int CVantikorCLCamera::GetMaxPixelsPerCycle(int bitsPerPixel) {
  return bitsPerPixel == 24 ? 2 : CCameraLinkCamera::GetMaxPixelsPerCycle(bitsPerPixel);
}

int CVantikorCLCamera::GetMaxBitsPerPixel(int pixelsPerCycle) {
  return pixelsPerCycle == 2 ? 24 : CCameraLinkCamera::GetMaxBitsPerPixel(pixelsPerCycle);
}

int CVantikorCLCamera::Prepare(CFuncObj::CFuncObjData* pData, int hSettingEntry, int hDescriptionEntry) {
  try {
    auto* pFields = dynamic_cast<TCameraRequestFields*>(pData);
    if (pFields == nullptr) throw EInternalError("request data without camera fields");
    TCameraRequestFields& d = *pFields;
    const CCompHandle description(hDescriptionEntry);
    TCameraArea area = ReadArea(SiblingOf(description, cepActiveVideoAoi));
    d.fieldMode = 0;
    d.fieldValue = 3;
    const int tapsX = SiblingOf(description, cepTapsXGeometry).ReadInt();
    const int tapsY = SiblingOf(description, cepTapsYGeometry).ReadInt();
    d.tapGeometryX = tapsX;
    d.tapGeometryY = tapsY;

    int result = 0;
    const bool userAoi = SiblingOf(hSettingEntry, sceAoiMode).ReadInt() == kAoiModeUser;
    if (userAoi && (!IsSingleTapX(tapsX) || tapsY != 0)) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! A user AOI needs the X tap geometry 1X, 1X2, 1X3, 1X4 or 1X8 with 1Y "
                                 "(TapsXGeometry %d, TapsYGeometry %d).\n",
                                 "qx::CVantikorCLCamera::Prepare", tapsX, tapsY);
      }
      result = -2142;
    }
    d.cameraWidth = area.w & ~3;
    d.cameraHeight = area.h;
    ApplyUserAOI(hSettingEntry, area);
    const int pixelsPerCycle = SiblingOf(description, cepPixelsPerCycle).ReadInt();
    FitToClocks(area, pixelsPerCycle, tapsY == 1 || tapsY == 2 ? 2 : 1);
    d.offsetX = area.x;
    d.offsetY = area.y;
    int w = area.w;
    int h = area.h;
    if (tapsY == 1 || tapsY == 2) {
      w *= 2;
      h /= 2;
    }
    d.width = d.transferWidth = w;
    d.height = d.transferHeight = h;
    d.format = SiblingOf(description, cepFormat).ReadInt();
    d.bayerParity = SiblingOf(description, cepBayerParity).ReadInt();
    d.pixelsPerCycle = pixelsPerCycle;
    d.bitsPerPixel = SiblingOf(description, cepBitsPerPixel).ReadInt();
    d.scanMode = SiblingOf(description, cepScanMode).ReadInt();
    d.dataValid = SiblingOf(description, cepDataValid).ReadInt();
    if (result == 0 && (w == 0 || h == 0)) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! %s leaves no pixel to capture (%dx%d at %d,%d).\n",
                                 "qx::CVantikorCLCamera::Prepare",
                                 userAoi ? "The user AOI" : "The active video area", w, h, area.x, area.y);
      }
      result = -2142;
    }
    return result;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception: %s(%d)\n", "qx::CVantikorCLCamera::Prepare", e.GetMessage().c_str(),
                               e.GetCode());
    }
    return -2122;
  }
}

} // namespace qx
