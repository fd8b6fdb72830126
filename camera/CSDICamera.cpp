// The SDI camera description class qx::CSDICamera: video standards, their active areas, format and bit depth.
#include "camera/CSDICamera.h"

#include "camera/CameraHandlerStub.h"
#include "foundation/LogMsgWriter.h"

namespace qx {

namespace {

// Builds the entries of an SDI camera description and keeps dependent ones in step with what is
// written later. CreateBase fills a new list once, loads the table of areas and attaches the
// change handlers as its last step. From then on a write to "VideoStandard" leads through the
// stamp check to a table lookup, and the result goes into "ActiveVideoAoi". A write to "Format"
// decides whether "BayerParity" is shown, and SetVisibleProperties applies the same rule to a
// whole description.
bool ListHasEntry(const CCompHandle& list, const std::string& name) {
  const CCompHandle first = list.FirstChild();
  return first.IsValid() && first.HasChild(name);
}

// The member function is a template argument of the stub, so each handler is a compile-time
// constant of type MethodFunction that CreateHandlerMethod can take.
constexpr MethodFunction SDICameraFormatHandler = &CameraHandlerStub<CSDICamera, &CSDICamera::FormatChanged>;
constexpr MethodFunction SDICameraVideoStandardHandler =
    &CameraHandlerStub<CSDICamera, &CSDICamera::VideoStandardChanged>;

// Writes an area into entries 0 to 3 (X, Y, W, H) of an "Aoi"-shaped list.
void WriteArea(const CCompHandle& aoiList, const TCameraArea& area) {
  const int values[4] = {area.x, area.y, area.w, area.h};
  for (int i = 0; i < 4; ++i) CCamera::EntryOf(aoiList, i).WriteInt(values[i]);
}

} // namespace

CSDICamera::CSDICamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer, std::string className)
    : CCamera(pLogWriter, std::move(className), pContainer) {}

CSDICamera::~CSDICamera() = default;

void CSDICamera::CreateBase(int hList) {
  // Has to run first: the video output and active area entries are filled below but not created
  // here.
  CCamera::CreateBase(hList);
  const CCompHandle list(hList);
  // A list that already has the entry keeps its values and does not get its handlers attached a
  // second time.
  if (ListHasEntry(list, "VideoStandard")) return;
  try {
    EntryOf(list, cepVideoOutput)
        .AddDictEntry("Auto", sdivoAuto)
        .AddDictEntry("SD-SDI", sdivoSD)
        .AddDictEntry("HD-SDI", sdivoHD)
        .AddDictEntry("3G-SDI", sdivo3G)
        .WriteInt(sdivoAuto)
        .SetFlags(false, cfWriteAccess);
    const CCompHandle aoi = EntryOf(list, cepActiveVideoAoi);
    if (aoi.GetHandle() != CCompHandle::kInvalid) {
      // With a minimum of 0, the zeros that GetActiveArea gives for an unknown standard do not
      // fall below the range.
      for (const int i : {0, 2, 1, 3}) EntryOf(aoi, i).WriteInt(0, ValueIndexMin);
    }
    list.CreateProperty("VideoStandard", vtInt, 7, 1, "", cepVideoStandard)
        .AddDictEntry("480i", svs480i)
        .AddDictEntry("576i", svs576i)
        .AddDictEntry("720p", svs720p)
        .AddDictEntry("1080i", svs1080i)
        .AddDictEntry("1080p", svs1080p)
        .WriteInt(svs720p);
    list.CreateProperty("Format", vtInt, 3, 1, "", cepFormat)
        .AddDictEntry("Bayer", cfmtBayer)
        .AddDictEntry("YUV", cfmtYUV)
        .WriteInt(cfmtYUV);
    list.CreateProperty("BayerParity", vtInt, 0x17, 1, "", cepBayerParity)
        .AddDictEntry("Green-red", 0)
        .AddDictEntry("Red-green", 1)
        .AddDictEntry("Blue-green", 2)
        .AddDictEntry("Green-blue", 3)
        .WriteInt(0);
    list.CreateProperty("BitsPerPixel", vtInt, 0x107, 1, "", cepBitsPerPixel)
        .AddDictEntry("8", 8)
        .AddDictEntry("10", 10)
        .AddDictEntry("12", 12)
        .WriteInt(14, ValueIndexMax)
        .WriteInt(10);
    list.CreateProperty("AutoDetectMode", vtInt, 0x17, 1, "", cepAutoDetectMode)
        .AddDictEntry("Off", 0)
        .AddDictEntry("On", 1)
        .WriteInt(0);

    // VideoStandardChanged looks its areas up here, so the table is complete before that handler
    // is attached. Interlaced standards carry the height of the full frame, hence the same
    // 1920x1080 for 1080i and 1080p.
    m_videoStandards.clear();
    m_videoStandards[svs480i] = {0, 0, 640, 480};
    m_videoStandards[svs576i] = {0, 0, 720, 576};
    m_videoStandards[svs720p] = {0, 0, 1280, 720};
    m_videoStandards[svs1080i] = {0, 0, 1920, 1080};
    m_videoStandards[svs1080p] = {0, 0, 1920, 1080};
    // The active area starts as that of the initial standard, not as an empty area.
    if (aoi.GetHandle() != CCompHandle::kInvalid) WriteArea(aoi, m_videoStandards[svs720p]);

    const CCompHandle onFormat = CreateHandlerMethod("SDICameraFormatHandler@ii", SDICameraFormatHandler);
    const CCompHandle onStandard =
        CreateHandlerMethod("SDICameraVideoStandardHandler@ii", SDICameraVideoStandardHandler);
    // Attached after the initial writes, so that these do not run the handlers. "Format", for
    // instance, gets its first value before "BayerParity", which FormatChanged needs, exists.
    EntryOf(list, cepFormat).AttachChangeHandler(onFormat);
    EntryOf(list, cepVideoStandard).AttachChangeHandler(onStandard);
  } catch (const Eqx& e) {
    // The exception ends here: the caller is not told, and entries created before it stay in the
    // list.
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception: %s(%d)\n", "qx::CSDICamera::CreateBase", e.GetMessage().c_str(),
                               e.GetCode());
    }
  }
}

int CSDICamera::GetFormat(int, int hDescriptionEntry) {
  // The packed Bayer format is not among the accepted values and gives 0. The setting entry is
  // unused here; the board's override reads the channel through it.
  const int format = SiblingOf(hDescriptionEntry, cepFormat).ReadInt();
  return format == cfmtMono || format == cfmtBayer || format == cfmtRGB || format == cfmtYUV ? format : 0;
}

int CSDICamera::SetVisibleProperties(int hDescription) {
  CCamera::SetVisibleProperties(hDescription);
  const CCompHandle list(hDescription);
  // Comes after the base class call, so these four end up shown whatever that call decided.
  for (const int position : {cepActiveVideoAoi, cepBitsPerPixel, cepFormat, cepVideoStandard})
    ShowEntry(EntryOf(list, position), true);
  const CCompHandle format = EntryOf(list, cepFormat);
  ShowEntry(EntryOf(list, cepBayerParity),
            format.GetHandle() != CCompHandle::kInvalid && format.ReadInt() == cfmtBayer);
  return 0;
}

int CSDICamera::FormatChanged(int hEntry) {
  ShowEntry(SiblingOf(hEntry, cepBayerParity), SiblingOf(hEntry, cepFormat).ReadInt() == cfmtBayer);
  return 0;
}

int CSDICamera::VideoStandardChanged(int hEntry) {
  const CCompHandle standard = SiblingOf(hEntry, cepVideoStandard);
  const int value = standard.ReadInt();
  // The stamp tells a new write from a repeated notification. A repeat returns before WriteArea
  // and so leaves an area edited in the meantime alone.
  const int64_t stamp = standard.GetParam(QXP_SEL_STAMP).v.l;
  // One stamp per description: a change in one never hides a change in another.
  const int descriptionId = static_cast<int>(static_cast<uint32_t>(standard.GetHandle()) >> 16);
  const auto seen = m_lastStamps.find(descriptionId);
  if (seen != m_lastStamps.end() && seen->second == stamp) return 0;
  m_lastStamps[descriptionId] = stamp;
  WriteArea(SiblingOf(hEntry, cepActiveVideoAoi), GetActiveArea(value));
  return 0;
}

TCameraArea CSDICamera::GetActiveArea(int videoStandard) const {
  // A lookup with find adds no row for an unknown standard, which operator[] would do.
  const auto row = m_videoStandards.find(videoStandard);
  return row != m_videoStandards.end() ? row->second : TCameraArea{};
}

} // namespace qx
