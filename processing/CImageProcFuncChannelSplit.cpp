// The channel-split step: its published settings, the visibility handler and what Prepare gives the filter.
#include "processing/CImageProcFuncChannelSplit.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// Publishes a switch and its settings as properties of a list and, for each request, reads them
// back and hands them to that request's filter object. The constructor builds the list in the
// setting template, and PropertyChanged adjusts which entries are visible when the switch or the
// mode changes. Prepare lets the predecessor finish before it reads the request's pixel format,
// then replaces that format for the steps that follow. The enumerators double as list positions,
// so creation, handler and Prepare depend on the same values.
enum TEntry { kEnable, kMode, kChannelIndex, kDeinterlace };

// A free function, because ComponentVisitor stores a function address together with the argument
// to pass, which is 1 in the constructor.
void SetRepresentation(CCompHandle& component, int representation) { component.SetRepresentation(representation); }

} // namespace

CImageProcFuncChannelSplit::CImageProcFuncChannelSplit(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageProcessing().CreateList("ChannelSplit", 0, 0x3, kListPosition);
  list.SetDocString("Features of this filter will allow to re-arrange pixel data of various multi-channel formats "
                    "into a single channel buffer");
  const CCompHandle enable = list.CreateProperty("ChannelSplitEnable", vtInt, 0x7, 1, "", kEnable)
                                 .AddDictEntry("On", 1)
                                 .AddDictEntry("Off", 0)
                                 .WriteInt(0)
                                 .SetDocString("Enables the filter");
  const CCompHandle mode =
      list.CreateProperty("ChannelSplitMode", vtInt, 0x17, 1, "", kMode)
          .AddDictEntry("Vertical", 0)
          .AddDictEntry("Horizontal", 1)
          .AddDictEntry("ExtractSingle", 2)
          .WriteInt(0)
          .SetDocString("Defines the way the data will be re-arranged. In 'Vertical' mode the channels will be "
                        "re-arranged one after the other thus the resulting image will have the same width but "
                        "'channel count' times more lines then the input image. In 'Horizontal' mode, the resulting "
                        "image will have the same height but 'channel count' times more pixels per line. In "
                        "'ExtractSingle' only one selectable channel will be extracted and forwarded.");
  list.CreateProperty("ChannelSplitChannelIndex", vtInt, 0x17, 1, "", kChannelIndex)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(3, ValueIndexMax)
      .WriteInt(0)
      .SetDocString("If 'ChannelSplitMode' is set to 'ExtractSingle' this property will define which channel shall "
                    "be extracted.");
  list.CreateProperty("ChannelSplitDeinterlaceEnable", vtInt, 0x17, 1, "", kDeinterlace)
      .AddDictEntry("On", 1)
      .AddDictEntry("Off", 0)
      .WriteInt(0)
      .SetDocString("Enables deinterlacing within this filter. If Active odd and even lines within the image will also "
                    "be split(for Bayer data every 2 lines will be considered to belong to one frame)");
  // Runs after the last CreateProperty, since the walk can reach only components that already
  // exist.
  ForEachComponent(list, ComponentVisitor{&SetRepresentation, 1});
  const MethodFunction stub =
      &ImageProcHandlerStub<CImageProcFuncChannelSplit, &CImageProcFuncChannelSplit::PropertyChanged>;
  // One handler method serves both properties: it is created with the switch and then attached to
  // the mode. Both attachments follow the initial writes, so building the template does not run
  // it.
  const CCompHandle method = AttachChangeHandler(enable, "ChannelSplitPropertyChangedHandler", stub);
  mode.AttachChangeHandler(method);
}

bool CImageProcFuncChannelSplit::IsOn(const CProcHead* pRequest) {
  return CDriver::ListEntry(ImageProcessingEntry(pRequest, kListPosition), kEnable).ReadInt() == 1;
}

int CImageProcFuncChannelSplit::Prepare(CProcHead* pRequest) {
  CFltChannelSplit& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  auto value = [&](int position) { return CDriver::ListEntry(list, position).ReadInt(); };
  const bool on = IsOn(pRequest);
  // The supported formats are intersected before the predecessor is prepared, so the restriction
  // is already on the request when the steps in front run. An inactive filter adds no restriction.
  if (on) {
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
  }
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  // Reached only after the predecessor succeeded; on its failure the filter keeps its former state
  // and the buffer count gets nothing from this step.
  filter.SetEnabled(on);
  if (on) {
    // The input format is what the predecessor left in the request, so it has to be taken before
    // the assignment below overwrites it with the output format.
    filter.SetPreparedInputFormat(pRequest->m_processingFormat);
    filter.SetDeinterlace(value(kDeinterlace) == 1);
    filter.SetChannelIndex(value(kChannelIndex));
    filter.SetSplitMode(value(kMode));
    // The steps behind see the mono format of the pieces.
    pRequest->m_processingFormat =
        CFltChannelSplit::OutputFormat(static_cast<BufferPixelFormat>(pRequest->m_processingFormat));
  }
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  return 0;
}

int CImageProcFuncChannelSplit::PropertyChanged(int hChanged) {
  try {
    const CCompHandle changed(hChanged);
    const bool on = changed.ChildAt(kEnable).ReadInt() != 0;
    const int mode = changed.ChildAt(kMode).ReadInt();
    changed.ChildAt(kMode).SetFlags(!on, cfInvisible);
    // The index is shown only if both conditions hold: with the filter on and mode "Vertical" (0)
    // it stays hidden, with "ExtractSingle" (2) it appears.
    changed.ChildAt(kChannelIndex).SetFlags(!(on && mode == CFltChannelSplit::smExtractSingle), cfInvisible);
    changed.ChildAt(kDeinterlace).SetFlags(!on, cfInvisible);
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncChannelSplit::PropertyChanged", e);
  }
  return 0;
}

} // namespace qx
