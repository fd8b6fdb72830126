// The SDI description class of the Vantikor HD-SDI board: qx::CVantikorSDICamera with automatic detection.
#include "camera/CVantikorSDICamera.h"

#include "camera/CameraRequestData.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

namespace {

// The value an entry of a description would show after it was reset to its
// defaults, read without resetting it: for an entry of a derived list the
// value of its base entry, else its default.
int DefaultValue(const CCompHandle& entry) {
  const CCompHandle base(entry.ParentList().GetIntParam(QXP_SEL_BASE));
  // The low 16 bits of a handle are the position in its list, and the base list is read at that
  // same position: 0x00120006 leads to entry 6.
  if (base.GetHandle() != CCompHandle::kInvalid) return CCamera::EntryOf(base, entry.GetHandle() & 0xFFFF).ReadInt();
  return entry.ReadInt(ValueIndexDefault);
}

TCameraArea DefaultArea(const CCompHandle& aoiList) {
  int v[4];
  for (int i = 0; i < 4; ++i) v[i] = DefaultValue(CCamera::EntryOf(aoiList, i));
  return TCameraArea{v[0], v[1], v[2], v[3]};
}

} // namespace

CVantikorSDICamera::CVantikorSDICamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer, std::string className)
    : CSDICamera(pLogWriter, pContainer, std::move(className)) {}

int CVantikorSDICamera::GetFormat(int hSettingEntry, int hDescriptionEntry) {
  int format = SiblingOf(hDescriptionEntry, cepFormat).ReadInt();
  // Detection is asked of the sink at the time of the call, whereas Prepare works from the
  // detection fields carried in the request.
  if (SiblingOf(hDescriptionEntry, cepAutoDetectMode).ReadInt() != 0) {
    const int channel = SiblingOf(hSettingEntry, 0).ReadInt();
    VideoStandardEntry standard;
    CameraFormatDescriptor detected;
    // Without a sink, or when it reports nothing for the channel, the format read from the
    // description stays in place.
    if (m_pSink != nullptr && m_pSink->GetAutoDetectedFormat(channel, standard, detected))
      format = detected.cameraFormat;
  }
  // The check covers a detected format too. Being a range, it lets 3 through, which the base class
  // turns into 0.
  return format >= cfmtMono && format <= cfmtYUV ? format : 0;
}

int CVantikorSDICamera::Prepare(CFuncObj::CFuncObjData* pData, int hSettingEntry, int hDescriptionEntry) {
  try {
    auto* pFields = dynamic_cast<TCameraRequestFields*>(pData);
    if (pFields == nullptr) throw EInternalError("request data without camera fields");
    TCameraRequestFields& d = *pFields;
    // Without detection fields the request is treated as one without a signal.
    const TSDIDetectionFields noDetection;
    const auto* pDetection = dynamic_cast<const TSDIDetectionFields*>(pData);
    const TSDIDetectionFields& detection = pDetection != nullptr ? *pDetection : noDetection;

    const CCompHandle description(hDescriptionEntry);
    const CCompHandle aoi = SiblingOf(description, cepActiveVideoAoi);
    const bool autoDetect = SiblingOf(description, cepAutoDetectMode).ReadInt() != 0;
    const VideoStandardEntry& standard = detection.detectedStandard;
    const CameraFormatDescriptor& format = detection.detectedFormat;

    // Comes from the description, from the detected standard or from the defaults. A detected
    // standard counts only if both its line length and its line count are nonzero; with detection
    // on, the current area of the description is not used.
    TCameraArea area;
    if (!autoDetect) {
      area = ReadArea(aoi);
    } else if (detection.formatDetected && standard.wordsPerLine != 0 && standard.activeLines != 0) {
      area = TCameraArea{standard.offsetX, standard.offsetY, standard.wordsPerLine, standard.activeLines};
    } else {
      area = DefaultArea(aoi);
    }
    // Needs the area chosen above, which it narrows in place; the result tells whether a user AOI
    // is in force.
    const bool userAoi = ApplyUserAOI(hSettingEntry, area);
    // Two camera lines travel as one, so a user AOI of 640x480 is requested as 1280x240. The
    // offsets stay as they are.
    if (autoDetect && userAoi && format.code == kCameraFormatTwoLinesInOne) {
      area.w *= 2;
      area.h /= 2;
    }
    d.offsetX = area.x;
    d.offsetY = area.y;
    // Rounds down to a multiple of four: 1283 becomes 1280, and a width of 3 becomes 0, which the
    // check at the end refuses for a user AOI.
    d.width = area.w & ~3;
    d.height = area.h;
    d.fieldMode = autoDetect ? standard.interlaced : 0;
    d.fieldValue = 3;
    d.scanMode = 0;
    d.dataValid = 1;
    // Holds for every case but one: a recognised camera on a 3G signal with format code 0 or two
    // lines in one raises it to 4 below.
    d.pixelsPerCycle = 2;
    if (!autoDetect) {
      d.format = SiblingOf(description, cepFormat).ReadInt();
      d.bayerParity = SiblingOf(description, cepBayerParity).ReadInt();
      d.bitsPerPixel = SiblingOf(description, cepBitsPerPixel).ReadInt();
    } else if (detection.formatDetected && format.fromCamera) {
      // Needs a recognised camera as well as a detected format. A signal without one can still
      // supply the area above, while format and bit depth then come from the defaults.
      d.bayerParity = format.bayerParity;
      d.format = format.cameraFormat;
      d.bitsPerPixel = format.bitsPerPixel;
      if (standard.videoStandard == kVideoStandard3G && (format.code == 0 || format.code == kCameraFormatTwoLinesInOne))
        d.pixelsPerCycle = 4;
    } else {
      // No camera recognised: the description's defaults, read without resetting the user's description.
      d.format = DefaultValue(SiblingOf(description, cepFormat));
      d.bitsPerPixel = DefaultValue(SiblingOf(description, cepBitsPerPixel));
    }
    // Tests the rounded width, after the request fields have been filled; an empty area without a
    // user AOI is not refused here.
    if (userAoi && (d.width == 0 || d.height == 0)) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! The user AOI leaves no pixel of the active video area (%dx%d at %d,%d).\n",
                                 "qx::CVantikorSDICamera::Prepare", d.width, d.height, area.x, area.y);
      }
      return -2142;
    }
    return 0;
  } catch (const Eqx& e) {
    // Fields written before the exception keep their new values, so after -2122 the request data
    // may be partly filled.
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception: %s(%d)\n", "qx::CVantikorSDICamera::Prepare", e.GetMessage().c_str(),
                               e.GetCode());
    }
    return -2122;
  }
}

} // namespace qx
