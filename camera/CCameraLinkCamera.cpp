// The CameraLink camera description class qx::CCameraLinkCamera and its consistency rules.
#include "camera/CCameraLinkCamera.h"

#include <cstdlib>
#include <iterator>

#include "camera/CameraHandlerStub.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {

using TE = CCameraLinkCamera;

// Defines the properties of a CameraLink camera description and keeps them in step when one of
// them changes. CreateBase creates the entries and attaches a change handler to five of them. The
// handlers for bits per pixel and pixels per cycle narrow each other's tables to the combinations
// allowed, and the pixel handler also selects the tap geometries. Both finish by deriving the
// video output from the two values. CheckConsistency corrects the X geometry of a description
// loaded from a file, and SetDefaultProps then makes the current values the defaults.
bool ListHasEntry(const CCompHandle& list, const std::string& name) {
  const CCompHandle first = list.FirstChild();
  return first.IsValid() && first.HasChild(name);
}

// The position in this array is the stored value: "1X" is 0, "1X2" is 1 and "4X2E" is 16.
// PixelsPerCycleChanged, TapsXGeometryChanged and CheckConsistency use the same numbers as
// literals, so inserting or reordering texts would break them.
const char* const kTapsX[] = {"1X",  "1X2", "2X",   "2XE",  "2XM", "1X3", "3X",  "1X4", "4X",
                              "2X2", "2X2E", "2X2M", "4XE", "1X8", "8X",  "4X2", "4X2E"};
// The positions 0, 1 and 2 return as literal values in the tables of TapsXGeometryChanged.
const char* const kTapsY[] = {"1Y", "1Y2", "2YE"};
const char* const kParities[] = {"Green-red", "Red-green", "Blue-green", "Green-blue"};

// An int32 property with a table of consecutive values 0.. at `position`.
CCompHandle CreateIndexedProperty(const CCompHandle& list, const char* name, unsigned flags, int position,
                                  const char* const* texts, int count) {
  const CCompHandle entry = list.CreateProperty(name, vtInt, flags, 1, "", position);
  // The count is passed by hand, so it must be changed together with the array or the loop stops
  // short or reads past its end.
  for (int i = 0; i < count; ++i) entry.AddDictEntry(texts[i], i);
  return entry;
}

// Each wrapper turns a member function into a plain function that the library can call as a
// method.
constexpr MethodFunction CameraLinkCameraFormatHandler = &CameraHandlerStub<TE, &TE::FormatChanged>;
constexpr MethodFunction CameraLinkCameraBitsPerPixelHandler = &CameraHandlerStub<TE, &TE::BitsPerPixelChanged>;
constexpr MethodFunction CameraLinkCameraPixelsPerCycleHandler = &CameraHandlerStub<TE, &TE::PixelsPerCycleChanged>;
constexpr MethodFunction CameraLinkCameraScanModeHandler = &CameraHandlerStub<TE, &TE::ScanModeChanged>;
constexpr MethodFunction CameraLinkCameraTapsXGeometryHandler = &CameraHandlerStub<TE, &TE::TapsXGeometryChanged>;

} // namespace

CCameraLinkCamera::CCameraLinkCamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer)
    : CCamera(pLogWriter, "CameraLink", pContainer) {}

void CCameraLinkCamera::LogFailure(const char* where, const Eqx& e) const {
  if (m_pLogWriter) m_pLogWriter->writeError("%s failed (exception: %s(%d))\n", where, e.GetMessage().c_str(), e.GetCode());
}

void CCameraLinkCamera::CreateBase(int hList) {
  // The base class goes first because VideoOutput and the video AOI are looked up right after it
  // and not created here.
  CCamera::CreateBase(hList);
  const CCompHandle list(hList);
  try {
    // Write access is taken away because the value is not chosen but derived in UpdateVideoOut.
    EntryOf(list, cepVideoOutput)
        .AddDictEntry("Base", clvoBase)
        .AddDictEntry("Medium", clvoMedium)
        .AddDictEntry("Full", clvoFull)
        .WriteInt(clvoBase)
        .SetFlags(false, cfWriteAccess);
    const CCompHandle aoi = EntryOf(list, cepActiveVideoAoi);
    if (aoi.GetHandle() != CCompHandle::kInvalid) {
      const int values[4] = {0, 0, 250, 250};
      // Each entry gets its minimum of 0 before its value. Entries 0 and 1 then start at 0,
      // entries 2 and 3 at 250.
      for (const int i : {0, 2, 1, 3}) EntryOf(aoi, i).WriteInt(0, ValueIndexMin).WriteInt(values[i]);
    }
    list.CreateProperty("Format", vtInt, 3, 1, "", cepFormat)
        .AddDictEntry("Mono", cfmtMono)
        .AddDictEntry("Bayer", cfmtBayer)
        .AddDictEntry("RGB", cfmtRGB)
        .WriteInt(cfmtMono);
    CreateIndexedProperty(list, "BayerParity", 0x17, cepBayerParity, kParities, 4).WriteInt(0);
    const CCompHandle bits = list.CreateProperty("BitsPerPixel", vtInt, 0x107, 1, "", cepBitsPerPixel);
    for (const int b : {8, 10, 12, 14, 16, 24, 30, 36}) bits.AddDictEntry(std::to_string(b), b);
    // The maximum of 36 is what GetMaxBitsPerPixel gives for one pixel per cycle, and the 8 set
    // for PixelsPerCycle below is what GetMaxPixelsPerCycle gives for 8 bits. The start values 8
    // and 1 thus already agree with both limits.
    bits.WriteInt(36, ValueIndexMax).WriteInt(8);
    const CCompHandle ppc = list.CreateProperty("PixelsPerCycle", vtInt, 0x107, 1, "", cepPixelsPerCycle);
    for (const int p : {1, 2, 3, 4, 8}) ppc.AddDictEntry(std::to_string(p), p);
    ppc.WriteInt(8, ValueIndexMax).WriteInt(1);
    list.CreateProperty("ScanMode", vtInt, 3, 1, "", cepScanMode).AddDictEntry("Area", 0).AddDictEntry("Line", 1).WriteInt(0);
    list.CreateProperty("DataValid", vtInt, 3, 1, "", cepDataValid)
        .AddDictEntry("Active", 0)
        .AddDictEntry("InActive", 1)
        .WriteInt(1)
        .SetDocString("Defines whether the data valid signal shall be evaluated or not");
    // All 17 geometries are listed at first; PixelsPerCycleChanged later cuts the table down to
    // those that suit the pixel count.
    CreateIndexedProperty(list, "TapsXGeometry", 0x107, cepTapsXGeometry, kTapsX, 17)
        .WriteInt(0)
        .SetDocString("The tap geometry in X direction");
    CreateIndexedProperty(list, "TapsYGeometry", 0x107, cepTapsYGeometry, kTapsY, 3)
        .WriteInt(0)
        .SetDocString("The tap geometry in Y direction");

    const CCompHandle onFormat = CreateHandlerMethod("CameraLinkCameraFormatHandler@ii", CameraLinkCameraFormatHandler);
    const CCompHandle onBits =
        CreateHandlerMethod("CameraLinkCameraBitsPerPixelHandler@ii", CameraLinkCameraBitsPerPixelHandler);
    const CCompHandle onPixels =
        CreateHandlerMethod("CameraLinkCameraPixelsPerCycleHandler@ii", CameraLinkCameraPixelsPerCycleHandler);
    const CCompHandle onScanMode = CreateHandlerMethod("CameraLinkCameraScanModeHandler@ii", CameraLinkCameraScanModeHandler);
    const CCompHandle onTapsX =
        CreateHandlerMethod("CameraLinkCameraTapsXGeometryHandler@ii", CameraLinkCameraTapsXGeometryHandler);
    // The handlers are attached after all start values have been written, so none of them runs
    // while the list is only partly built.
    EntryOf(list, cepFormat).AttachChangeHandler(onFormat);
    EntryOf(list, cepScanMode).AttachChangeHandler(onScanMode);
    EntryOf(list, cepTapsXGeometry).AttachChangeHandler(onTapsX);
    EntryOf(list, cepPixelsPerCycle).AttachChangeHandler(onPixels);
    EntryOf(list, cepBitsPerPixel).AttachChangeHandler(onBits);
  } catch (const Eqx& e) {
    // A failure is logged and not passed on, so the list keeps the entries made up to that point
    // and AddCamera still stores the class object.
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception: %s(%d)\n", "qx::CCameraLinkCamera::CreateBase", e.GetMessage().c_str(),
                               e.GetCode());
    }
  }
}

int CCameraLinkCamera::GetFormat(int, int hDescriptionEntry) {
  const int format = SiblingOf(hDescriptionEntry, cepFormat).ReadInt();
  // Only the three formats offered by CreateBase are passed through; any other value gives 0.
  return format == cfmtMono || format == cfmtBayer || format == cfmtRGB ? format : 0;
}

void CCameraLinkCamera::SetDefaultProps(int hDescription) {
  try {
    const CCompHandle list(hDescription);
    for (const int position : {cepBitsPerPixel, cepPixelsPerCycle, cepTapsXGeometry, cepTapsYGeometry}) {
      const CCompHandle entry = EntryOf(list, position);
      if (entry.GetHandle() == CCompHandle::kInvalid) continue;
      // Writes the current value as the default and then restores the default, so the value itself
      // does not change. With BitsPerPixel at 12, the default becomes 12 and the restore leaves
      // 12. An entry that is absent is skipped, but an error ends the loop for those that follow.
      entry.WriteInt(entry.ReadInt(), ValueIndexDefault);
      const int result = PropLibRestoreDefault(entry.GetHandle(), QXP_CALL);
      if (result != 0) RaiseComponentError(entry, result);
    }
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::SetDefaultProps", e);
  }
}

int CCameraLinkCamera::SetVisibleProperties(int hDescription) {
  CCamera::SetVisibleProperties(hDescription);
  const CCompHandle list(hDescription);
  for (const int position : {cepActiveVideoAoi, cepBitsPerPixel, cepPixelsPerCycle, cepScanMode, cepFormat})
    ShowEntry(EntryOf(list, position), true);
  const CCompHandle format = EntryOf(list, cepFormat);
  // A list without a Format entry is treated as format 0.
  const int f = format.GetHandle() != CCompHandle::kInvalid ? format.ReadInt() : 0;
  ShowEntry(EntryOf(list, cepBayerParity), f == cfmtBayer || f == cfmtBayerPacked);
  ShowEntry(EntryOf(list, cepDataValid), true);
  ShowEntry(EntryOf(list, cepTapsXGeometry), true);
  const CCompHandle scanMode = EntryOf(list, cepScanMode);
  // The Y geometry is shown for area scan and also when there is no ScanMode entry.
  // ScanModeChanged follows the same rule when the mode changes later.
  ShowEntry(EntryOf(list, cepTapsYGeometry),
            scanMode.GetHandle() == CCompHandle::kInvalid || scanMode.ReadInt() == 0);
  return 0;
}

// Picks the smallest configuration that carries the given pixels per clock. At 8 bits, 3 pixels
// fit Base, 4 need Medium and 8 need Full; at 12 bits, 2 pixels still fit Base while 3 need
// Medium. An unlisted depth gives Base.
int CCameraLinkCamera::VideoOutputFor(int bitsPerPixel, int pixelsPerCycle, bool wideTwentyFour) {
  const int p = pixelsPerCycle;
  switch (bitsPerPixel) {
  case 8:
    return p > 4 ? clvoFull : (p == 4 ? clvoMedium : clvoBase);
  case 10:
  case 12:
    return p > 2 ? clvoMedium : clvoBase;
  case 14:
  case 16:
    return p > 1 ? clvoMedium : clvoBase;
  case 24:
    // More than one 24-bit pixel leads to Medium only if the caller asks for it; UpdateVideoOut
    // passes false and so gets Base.
    return wideTwentyFour && p > 1 ? clvoMedium : clvoBase;
  case 30:
  case 36:
    return p == 1 ? clvoMedium : clvoBase;
  default:
    return clvoBase;
  }
}

int CCameraLinkCamera::UpdateVideoOut(int hEntry) {
  try {
    // Both inputs are read as siblings of the entry that changed, so either handler can call this
    // with its own entry.
    const int p = SiblingOf(hEntry, cepPixelsPerCycle).ReadInt();
    const int b = SiblingOf(hEntry, cepBitsPerPixel).ReadInt();
    SiblingOf(hEntry, cepVideoOutput).WriteInt(VideoOutputFor(b, p, false));
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::UpdateVideoOut", e);
  }
  return 0;
}

// The limits work in pairs with GetMaxBitsPerPixel. 8 bits allow up to 8 pixels and 12 bits allow
// 4, while 14 bits or more allow just 1.
int CCameraLinkCamera::GetMaxPixelsPerCycle(int bitsPerPixel) {
  if (bitsPerPixel == 8) return 8;
  return bitsPerPixel == 10 || bitsPerPixel == 12 ? 4 : 1;
}

// One pixel allows every depth up to 36, two to four pixels allow 12 bits, and 8 pixels allow only
// 8.
int CCameraLinkCamera::GetMaxBitsPerPixel(int pixelsPerCycle) {
  if (pixelsPerCycle == 1) return 36;
  return pixelsPerCycle >= 2 && pixelsPerCycle <= 4 ? 12 : 8;
}

// Replaces the table of an entry and keeps its value where the new table still allows it. A limit
// of 0 leaves the maximum alone, as the tap geometries need.
void CCameraLinkCamera::RebuildTable(const CCompHandle& entry, int limit, const TTableEntry* entries, int count,
                                     bool suspend) {
  std::unique_ptr<CCompBoolScope> scope;
  // Holds back the entry's notifications until the function is left, also by an exception, so that
  // no handler sees a table that is cleared or half filled.
  if (suspend) scope = std::make_unique<CCompBoolScope>(entry, true);
  // Read before the table is cleared, since clearing it or lowering the maximum may change the
  // value.
  const int previous = entry.ReadInt();
  const int result = PropLibClearDict(entry.GetHandle(), QXP_CALL);
  if (result != 0) RaiseComponentError(entry, result);
  if (limit != 0) entry.WriteInt(limit, ValueIndexMax);
  for (int i = 0; i < count; ++i) entry.AddDictEntry(entries[i].text, entries[i].value);
  // Writes the old value back only if it was lost and the new table accepts it. When
  // PixelsPerCycle was 8 and the limit drops to 4, the 8 fails the test and is not written back.
  if (entry.ReadInt() != previous && entry.TestValue(previous)) entry.WriteInt(previous);
}

int CCameraLinkCamera::FormatChanged(int hEntry) {
  const int format = SiblingOf(hEntry, cepFormat).ReadInt();
  ShowEntry(SiblingOf(hEntry, cepBayerParity), format == cfmtBayer || format == cfmtBayerPacked);
  return 0;
}

int CCameraLinkCamera::BitsPerPixelChanged(int hEntry) {
  try {
    const int t = GetMaxPixelsPerCycle(SiblingOf(hEntry, cepBitsPerPixel).ReadInt());
    const CCompHandle pixels = SiblingOf(hEntry, cepPixelsPerCycle);
    // The maximum tells which table is loaded. Rebuilding only when it differs spares needless
    // work and keeps this handler and PixelsPerCycleChanged from rebuilding each other's tables
    // over and over.
    if (pixels.ReadInt(ValueIndexMax) != t) {
      static const TTableEntry kUpTo8[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"8", 8}};
      // The table is ascending, so a limit is a matter of taking the first entries: 12 bits give a
      // limit of 4 and the entries 1 to 4, while 8 bits give all five, up to 8.
      const int count = t == 2 ? 2 : t == 4 ? 4 : t == 8 ? 5 : 1;
      RebuildTable(pixels, t, kUpTo8, count, true);
    }
    UpdateVideoOut(hEntry);
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::BitsPerPixelChanged", e);
  }
  return 0;
}

int CCameraLinkCamera::PixelsPerCycleChanged(int hEntry) {
  try {
    const int p = SiblingOf(hEntry, cepPixelsPerCycle).ReadInt();
    const CCompHandle tapsX = SiblingOf(hEntry, cepTapsXGeometry);
    if (tapsX.GetHandle() != CCompHandle::kInvalid) {
      // The texts are subsets of kTapsX and keep their numbers from there, so a stored value means
      // the same geometry whichever table is loaded.
      static const TTableEntry k2[] = {{"1X2", 1}, {"1X", 0}, {"2X", 2}, {"2XE", 3}, {"2XM", 4}};
      static const TTableEntry k3[] = {{"1X3", 5}, {"3X", 6}};
      static const TTableEntry k4[] = {{"1X4", 7}, {"1X2", 1}, {"2X", 2},    {"2XE", 3},   {"2XM", 4},
                                       {"4X", 8},  {"2X2", 9}, {"2X2E", 10}, {"2X2M", 11}, {"4XE", 12}};
      static const TTableEntry k8[] = {{"1X8", 13}, {"8X", 14}, {"4X2", 15}, {"4X2E", 16}};
      static const TTableEntry k1[] = {{"1X", 0}};
      switch (p) {
      case 2: RebuildTable(tapsX, 0, k2, static_cast<int>(std::size(k2)), true); break;
      case 3: RebuildTable(tapsX, 0, k3, static_cast<int>(std::size(k3)), true); break;
      case 4: RebuildTable(tapsX, 0, k4, static_cast<int>(std::size(k4)), true); break;
      case 8: RebuildTable(tapsX, 0, k8, static_cast<int>(std::size(k8)), true); break;
      // One pixel per cycle, or a count without a table of its own, leaves "1X" as the only
      // choice.
      default: RebuildTable(tapsX, 0, k1, 1, true); break;
      }
      // The Y geometries depend on the pixels per cycle too, also when the X geometry stays.
      TapsXGeometryChanged(hEntry);
    }
    const int m = GetMaxBitsPerPixel(p);
    const CCompHandle bits = SiblingOf(hEntry, cepBitsPerPixel);
    if (bits.ReadInt(ValueIndexMax) != m) {
      // By thresholds on the maximum: each depth once, in this order.
      static const TTableEntry kDepths[] = {{"8", 8},   {"10", 10}, {"12", 12}, {"24", 24},
                                            {"14", 14}, {"16", 16}, {"30", 30}, {"36", 36}};
      // The count takes a leading part of kDepths, so the order of that array matters. A limit of
      // 12 gives 8, 10 and 12; a limit of 36 gives all eight depths; a limit of 8 gives just the
      // first.
      const int count = m >= 36 ? 8 : m >= 24 ? 4 : m >= 12 ? 3 : m >= 8 ? 1 : 0;
      RebuildTable(bits, m, kDepths, count, true);
    }
    // Comes after the rebuild because the new table may have changed the depth from which the
    // output is derived.
    UpdateVideoOut(hEntry);
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::PixelsPerCycleChanged", e);
  }
  return 0;
}

int CCameraLinkCamera::ScanModeChanged(int hEntry) {
  try {
    // Line scan, value 1, hides the Y geometry.
    ShowEntry(SiblingOf(hEntry, cepTapsYGeometry), SiblingOf(hEntry, cepScanMode).ReadInt() != 1);
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::ScanModeChanged", e);
  }
  return 0;
}

int CCameraLinkCamera::TapsXGeometryChanged(int hEntry) {
  try {
    const CCompHandle tapsY = SiblingOf(hEntry, cepTapsYGeometry);
    if (tapsY.GetHandle() == CCompHandle::kInvalid) return 0;
    const int x = SiblingOf(hEntry, cepTapsXGeometry).ReadInt();
    const int p = SiblingOf(hEntry, cepPixelsPerCycle).ReadInt();
    // True where the X geometry covers only half of the pixels per cycle, so the other half must
    // come from a second line. With 4 pixels and "2X" (value 2), X accounts for two pixels and Y
    // offers "1Y2" or "2YE"; with "4X" (value 8), a single line is enough and only "1Y" remains.
    const bool twoLines = (p == 2 && x == 0) || (p == 4 && x >= 1 && x <= 4);
    static const TTableEntry kTwoLines[] = {{"1Y2", 1}, {"2YE", 2}};
    static const TTableEntry kOneLine[] = {{"1Y", 0}};
    if (twoLines) {
      // Notifications are not held back here; this class attaches no handler of its own to the Y
      // geometry.
      RebuildTable(tapsY, 0, kTwoLines, 2, false);
    } else {
      RebuildTable(tapsY, 0, kOneLine, 1, false);
    }
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::TapsXGeometryChanged", e);
  }
  return 0;
}

void CCameraLinkCamera::CheckConsistency(int hDescription, int hSource) {
  try {
    const CCompHandle source(hSource);
    // The source is the temporary list imported from the file. If the file lacks one of the three
    // entries there is nothing to compare, and the description stays as loaded.
    if (!ListHasEntry(source, "PixelsPerCycle") || !ListHasEntry(source, "TapsXGeometry") ||
        !ListHasEntry(source, "TapsYGeometry"))
      return;
    const CCompHandle tapsX = EntryOf(hDescription, cepTapsXGeometry);
    if (tapsX.GetHandle() == CCompHandle::kInvalid) return;
    // The imported properties are one level down, inside the first child of the list.
    const CCompHandle first = source.FirstChild();
    const std::string pixelsText = first.FindChild("PixelsPerCycle").ReadAsString();
    const std::string xText = first.FindChild("TapsXGeometry").ReadAsString();
    const std::string yText = first.FindChild("TapsYGeometry").ReadAsString();
    const long p = std::strtol(pixelsText.c_str(), nullptr, 10);
    // "1X" with "1Y" describes a single pixel per cycle. Only this pair can contradict a higher
    // pixel count here; any other geometry in the file is left as it is.
    if (xText != "1X" || yText != "1Y") return;
    // The new values are positions in kTapsX: 2 pixels give "1X2" (1), 3 give "1X3" (5), 4 give
    // "1X4" (7) and 8 give "1X8" (13). One pixel already fits, and text that is not a number is
    // read as 0, so both change nothing.
    switch (p) {
    case 2: tapsX.WriteInt(1); break;
    case 3: tapsX.WriteInt(5); break;
    case 4: tapsX.WriteInt(7); break;
    case 8: tapsX.WriteInt(13); break;
    default: break;
    }
  } catch (const Eqx& e) {
    LogFailure("qx::CCameraLinkCamera::CheckConsistency", e);
  }
}

} // namespace qx
