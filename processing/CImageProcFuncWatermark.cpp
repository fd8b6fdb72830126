// The watermark step: its published settings, the visibility handler and what Prepare copies into the filter.
#include "processing/CImageProcFuncWatermark.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// Positions of the entries inside "WatermarkGenerator". The constructor creates each property at
// its value, Prepare reads by it and PropertyChanged looks up siblings by it, so the order here is
// also the order in the published list.
enum TEntry {
  kEnable,
  kLayout,
  kPositionMode,
  kUserX,
  kUserY,
  kColorMode,
  kColorUser,
  kThicknessMode,
  kThicknessUser,
};

// Gives SetRepresentation the plain function form that ComponentVisitor takes; the number stored
// in the visitor arrives as `representation`.
void SetRepresentation(CCompHandle& component, int representation) { component.SetRepresentation(representation); }

} // namespace

CImageProcFuncWatermark::CImageProcFuncWatermark(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageProcessing().CreateList("WatermarkGenerator", 0, 0x3, kListPosition);
  list.SetDocString("Features of this filter will allow to add a watermark to an image");
  // The defaults describe a single integer without a display format. "WatermarkColorUser" is the
  // one entry that overrides them, with four values shown in hexadecimal.
  auto create = [&](const char* name, int position, unsigned flags = 0x7, int count = 1, const char* format = "") {
    return list.CreateProperty(name, vtInt, flags, count, format, position);
  };
  const CCompHandle enable = create("WatermarkEnable", kEnable)
                                 .AddDictEntry("On", 1)
                                 .AddDictEntry("Off", 0)
                                 .WriteInt(0)
                                 .SetDocString("Enables the filter");
  create("WatermarkLayout", kLayout)
      .AddDictEntry("Cross-hair", 0)
      .WriteInt(0)
      .SetDocString("Allows the selection of the layout for the watermark to be added to the image");
  const CCompHandle position =
      create("WatermarkPositionMode", kPositionMode)
          .AddDictEntry("Centered", 0)
          .AddDictEntry("User", 1)
          .WriteInt(0)
          .SetDocString("Allows the selection of the position for the watermark to be added to the image");
  // The limits exclude negative positions but know nothing of the image size, so a position beyond
  // the right or lower edge can be set here.
  create("WatermarkPositionUserX", kUserX)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(0x7FFFFFFF, ValueIndexMax)
      .WriteInt(0)
      .SetDocString("When 'WatermarkPositionMode' is set to 'User' this allows to define the X-position of the "
                    "watermark");
  create("WatermarkPositionUserY", kUserY)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(0x7FFFFFFF, ValueIndexMax)
      .WriteInt(0)
      .SetDocString("When 'WatermarkPositionMode' is set to 'User' this allows to define the Y-position of the "
                    "watermark");
  const CCompHandle colour =
      create("WatermarkColorMode", kColorMode)
          .AddDictEntry("Standard", 0)
          .AddDictEntry("Inverted", 1)
          .AddDictEntry("User", 2)
          .WriteInt(0)
          .SetDocString("This property allows to define how the watermark is generated. 'Standard' will add 25% of "
                        "the current pixel formats value range to each pixel belonging to the watermark(this can "
                        "result in clipping effects), 'Inverted' will invert all pixels in the image belonging to the "
                        "watermark and 'User' will replace all pixels by a user defined value");
  // One value per channel, up to 0xFFFF (65535) whatever the pixel format, because the format is
  // not known when the settings are created.
  create("WatermarkColorUser", kColorUser, 0x47, 4, "0x%04x")
      .WriteInt(0, ValueIndexMin)
      .WriteInt(0xFFFF, ValueIndexMax)
      .WriteInt(0)
      .SetDocString("This property allows to define a custom intensity per channel for the watermark. Values larger "
                    "then the max. value of the corresponding channel will get truncated");
  const CCompHandle thickness =
      create("WatermarkThicknessMode", kThicknessMode)
          .AddDictEntry("Standard", 0)
          .AddDictEntry("User", 1)
          .WriteInt(0)
          .SetDocString("Allows the selection of the thickness for the watermark to be added to the image");
  // The lower limit 1 keeps a user thickness of 0 out of the filter, since Prepare passes the
  // value on unchanged.
  create("WatermarkThicknessUser", kThicknessUser)
      .WriteInt(1, ValueIndexMin)
      .WriteInt(500, ValueIndexMax)
      .WriteInt(1)
      .SetDocString("When 'WatermarkThicknessMode' is set to 'User' this allows to define the thickness of the "
                    "watermark");
  // Has to follow the last create call, because the walk reaches only entries that already exist.
  ForEachComponent(list, ComponentVisitor{&SetRepresentation, 1});
  const MethodFunction stub = &ImageProcHandlerStub<CImageProcFuncWatermark, &CImageProcFuncWatermark::PropertyChanged>;
  // One method serves all four switches: it is created with the first and then attached to the
  // other three. The handler is therefore written so that it need not know which switch changed.
  const CCompHandle method = AttachChangeHandler(enable, "WatermarkPropHandler", stub);
  for (const CCompHandle& property : {position, colour, thickness}) {
    property.AttachChangeHandler(method);
  }
}

// Copies the settings into the filter that belongs to this request. A setting changed afterwards
// takes effect with the next request that is prepared, not with this one.
int CImageProcFuncWatermark::Prepare(CProcHead* pRequest) {
  CFltWatermark& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  auto value = [&](int position) { return CDriver::ListEntry(list, position).ReadInt(); };
  const bool on = value(kEnable) == 1;
  const int result = PrepareFilter(pRequest, filter, on);
  if (result != 0) {
    return result;
  }
  // With the filter off, its format and settings keep what an earlier request left in them.
  if (!on) {
    return 0;
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  CFltWatermark::TSettings& s = filter.Settings();
  s.layout = value(kLayout);
  s.positionMode = value(kPositionMode);
  s.userX = value(kUserX);
  s.userY = value(kUserY);
  s.colourMode = value(kColorMode);
  // The user colours are read for mode 2 only. The loop stops at the shorter of the list and the
  // four slots, so a list of two values would change slots 0 and 1 and leave the others as they
  // were.
  if (s.colourMode == 2) {
    std::vector<int> colours;
    CDriver::ListEntry(list, kColorUser).ReadInts(colours);
    for (size_t k = 0; k < colours.size() && k < 4; ++k) s.userColour[k] = colours[k];
  }
  s.thicknessMode = value(kThicknessMode);
  // The user value counts only in mode "User": with 20 stored, mode 1 gives 20 and mode 0 gives 1.
  s.thickness = s.thicknessMode == 1 ? value(kThicknessUser) : 1;
  return 0;
}

// Works out the visibility of all eight dependent entries afresh on each call, from the current
// values and not from the kind of change, so the result is the same whichever switch triggered it.
int CImageProcFuncWatermark::PropertyChanged(int hChanged) {
  try {
    const CCompHandle changed(hChanged);
    // ChildAt on the changed property finds its siblings by position, which works from any of the
    // four switches.
    auto entry = [&](int position) { return changed.ChildAt(position); };
    auto hide = [&](int position, bool hidden) { entry(position).SetFlags(hidden, cfInvisible); };
    const bool on = entry(kEnable).ReadInt() != 0;
    hide(kLayout, !on);
    hide(kPositionMode, !on);
    // A user entry needs both the main switch and its own mode. With the filter on, position mode
    // 1 and colour mode 0, the X and Y positions show and the user colour is hidden. Switching the
    // filter off hides them too but keeps the modes, so switching it on again brings back the same
    // view.
    const bool userPosition = on && entry(kPositionMode).ReadInt() == 1;
    hide(kUserX, !userPosition);
    hide(kUserY, !userPosition);
    hide(kColorMode, !on);
    hide(kColorUser, !(on && entry(kColorMode).ReadInt() == 2));
    hide(kThicknessMode, !on);
    hide(kThicknessUser, !(on && entry(kThicknessMode).ReadInt() == 1));
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncWatermark::PropertyChanged", e);
  }
  return 0;
}

} // namespace qx
