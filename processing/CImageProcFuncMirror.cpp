// The mirror step: its published settings, the visibility handler and what Prepare gives the filter.
#include "processing/CImageProcFuncMirror.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// A mirror-mode property: "Off" 0, "TopDown" 1, "LeftRight" 2, as a bit mask
// (3 flips both ways).
CCompHandle CreateMirrorMode(const CCompHandle& list, int position, const std::string& name) {
  // The values are bits, so 3 works although the dictionary has no entry for it. The start value 0
  // mirrors nothing until a mode is chosen.
  return list.CreateProperty(name, vtInt, 0x27, 1, "", position)
      .AddDictEntry("Off", 0)
      .AddDictEntry("TopDown", 1)
      .AddDictEntry("LeftRight", 2)
      .WriteInt(0);
}

} // namespace

// Prepare and MirrorOperationModeChanged find these entries by position (operation mode 0, global
// mode 1, channel lists 2), so a position changed here must be changed in both as well.
CImageProcFuncMirror::CImageProcFuncMirror(CDriver* pDriver) : CImageProcFunc(pDriver), m_workLayout(ibpfMono8) {
  const CCompHandle imageProcessing = TemplateImageProcessing();
  CreateMirrorMode(imageProcessing, kDeprecatedModePosition, "MirrorMode")
      .SetFlags(true, cfInvisible)
      .SetDocString("This feature has been declared deprecated. Use the features grouped under the list 'Mirror' "
                    "instead");
  const CCompHandle list = imageProcessing.CreateList("Mirror", 0, 0x3, kListPosition);
  list.SetDocString("Features of this filter will allow to flip channels of an image vertically and/or horizontally");
  const CCompHandle operationMode = list.CreateProperty("MirrorOperationMode", vtInt, 0x7, 1, "", 0)
                                        .AddDictEntry("Global", 0)
                                        .AddDictEntry("ChannelBased", 1)
                                        .WriteInt(0)
                                        .SetDocString("When set to global, 'MirrorModeGlobal' will be applied to ALL "
                                                      "channels of the image, when set to 'ChannelBased' each channel "
                                                      "of the image get have a different mirror mode.");
  CreateMirrorMode(list, 1, "MirrorModeGlobal")
      .SetDocString("Defines the global mirror mode to be applied to all channels of the image");
  const CCompHandle channels = list.CreateList("MirrorChannels", 3, 0x7, 2);
  channels.SetDocString("Contains features that can be configured per channel of the input image");
  for (int i = 0; i < 3; ++i) {
    const std::string description = BuildChannelDescription(i, false);
    // The three lists match the three modes Prepare collects, and "MirrorMode" has to stay the
    // first child of each, because Prepare reads it with FirstChild.
    const CCompHandle channel = channels.CreateList("Channel-" + std::to_string(i), 1, 0x7, i);
    channel.SetDocString(description).SetStringParam(25, description);
    CreateMirrorMode(channel, 0, "MirrorMode")
        .SetDocString("Defines the mirror mode to be applied to this channel of the image");
  }
  // Attached after the start values are written, so those writes do not run the handler.
  AttachChangeHandler(operationMode, "MirrorOperationModeHandler",
                      &ImageProcHandlerStub<CImageProcFuncMirror, &CImageProcFuncMirror::MirrorOperationModeChanged>);
}

// The modes are worked out first because PrepareFilter must be told whether the filter is on. The
// format and the modes go into the filter only after PrepareFilter has returned 0.
int CImageProcFuncMirror::Prepare(CProcHead* pRequest) {
  CFltMirror& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  const int operationMode = CDriver::ListEntry(list, 0).ReadInt();
  int modes[3] = {0, 0, 0};
  bool on = false;
  if (operationMode == 0) {
    const int global = CDriver::ListEntry(list, 1).ReadInt();
    if (global != 0) {
      modes[0] = modes[1] = modes[2] = global;
      on = true;
    }
  } else if (operationMode == 1) {
    // One flipping channel is enough to switch the filter on: the modes 0, 2, 0 give on = true,
    // and only the second channel is mirrored left-right.
    CCompHandle channel = CDriver::ListEntry(list, 2).FirstChild();
    for (int i = 0; i < 3; ++i, channel = channel.NextSibling()) {
      modes[i] = channel.FirstChild().ReadInt();
      on = on || modes[i] != 0;
    }
  }
  // The old "MirrorMode" counts only when the list above gave no mirroring. With
  // "MirrorModeGlobal" 2 and "MirrorMode" 1 the result is 2, 2, 2; with "MirrorModeGlobal" 0 it is
  // 1, 1, 1. An operation mode other than 0 and 1 also ends up here.
  if (!on) {
    const int deprecated = ImageProcessingEntry(pRequest, kDeprecatedModePosition).ReadInt();
    if (deprecated != 0) {
      modes[0] = modes[1] = modes[2] = deprecated;
      on = true;
    }
  }
  const int result = PrepareFilter(pRequest, filter, on);
  if (result != 0) {
    return result;
  }
  if (!on) {
    return 0;
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  filter.SetChannelModes(modes[0], modes[1], modes[2]);
  return 0;
}

void CImageProcFuncMirror::Close() { m_workLayout.UnlockBuffer(); }

int CImageProcFuncMirror::MirrorOperationModeChanged(int hChanged) {
  try {
    const CCompHandle changed(hChanged);
    const int operationMode = changed.ReadInt();
    const CCompHandle global = changed.ChildAt(1); // siblings by position
    const CCompHandle channels = changed.ChildAt(2);
    // The channel modes sit two levels below "MirrorChannels", so hiding has to go down the tree,
    // while the global mode is a single property with one flag to set.
    if (operationMode == 0) {
      SetHiddenRecursive(channels, true);
      global.SetFlags(false, cfInvisible);
    } else if (operationMode == 1) {
      SetHiddenRecursive(channels, false);
      global.SetFlags(true, cfInvisible);
    }
  } catch (const Eqx& e) {
    // The exception ends here, and 0 is returned all the same. A visibility change made before the
    // failure stays in place.
    LogHandlerFailure("qx::CImageProcFuncMirror::MirrorOperationModeChanged", e);
  }
  return 0;
}

} // namespace qx
