// The gain and offset step: its published list, the visibility handler and the preparation of its filter.
#include "processing/CImageProcFuncGainOffsetKnee.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// Publishes a master offset and four gain and offset pairs, and copies them per request into that
// request's filter object. SetLimits gives the floating-point properties their range before their
// value, and the constructor uses it for the master offset and for each channel. Prepare sets the
// switch and counts the output buffer before it calls the predecessor, but transfers values and
// pixel format only afterwards. PropertyChanged works on the published entries alone and does not
// touch a filter, so a changed setting reaches the image path through the next Prepare.
void SetLimits(const CCompHandle& property, double maximum, double minimum, double step, double value) {
  property.WriteDouble(maximum, ValueIndexMax)
      .WriteDouble(minimum, ValueIndexMin)
      .WriteDouble(step, ValueIndexStep)
      .WriteDouble(value);
}

} // namespace

CImageProcFuncGainOffsetKnee::CImageProcFuncGainOffsetKnee(CDriver* pDriver, bool bayer) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageProcessing().CreateList("GainOffsetKnee", 0, 0x3, kListPosition);
  list.SetRepresentation(1).SetDocString(
      "Features of this filter will allow to apply different gains, offsets and knee points to all channels of an image");
  const CCompHandle enable = list.CreateProperty("GainOffsetKneeEnable", vtInt, 0x7, 1, "", 0);
  enable.AddDictEntry("On", 1).AddDictEntry("Off", 0).WriteInt(0).SetRepresentation(1).SetDocString("Enables the filter");
  const CCompHandle master = list.CreateProperty("GainOffsetKneeMasterOffset_pc", vtDouble, 0x7, 1, "%.2f %%", 1);
  SetLimits(master, 100, -100, 0.05, 0);
  master.SetRepresentation(1).SetDocString("Defines the master offset(in percent) of this filter");
  const CCompHandle channels = list.CreateList("GainOffsetKneeChannels", 4, 0x7, 2);
  // The loop index is also the position in the channel list, and Prepare walks the entries with a
  // counter from 0, so "Channel-2" supplies filter channel 2.
  for (int i = 0; i < 4; ++i) {
    const CCompHandle channel = channels.CreateList("Channel-" + std::to_string(i), 2, 0x7, i);
    const std::string text = BuildChannelDescription(i, bayer);
    // The same text is stored twice, as documentation and as string parameter 25, so a change of
    // wording must reach both.
    channel.SetRepresentation(1).SetDocString(text).SetStringParam(25, text);
    const CCompHandle gain = channel.CreateProperty("Gain", vtDouble, 0x7, 1, "%.4f", 0);
    SetLimits(gain, 10, 0, 0.0625, 1);
    gain.SetRepresentation(1);
    const CCompHandle offset = channel.CreateProperty("Offset_pc", vtDouble, 0x7, 1, "%.2f %%", 1);
    SetLimits(offset, 100, -100, 0.05, 0);
    offset.SetRepresentation(1);
  }
  AttachChangeHandler(enable, "GainOffsetKneePropHandler",
                      ImageProcHandlerStub<CImageProcFuncGainOffsetKnee, &CImageProcFuncGainOffsetKnee::PropertyChanged>);
}

int CImageProcFuncGainOffsetKnee::Prepare(CProcHead* pRequest) {
  CFltGainOffsetKnee& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  const bool on = CDriver::ListEntry(list, 0).ReadInt() == 1;
  // Only an active filter narrows the formats, and it does so before the predecessor's Prepare, so
  // that the steps in front meet the narrowed set.
  if (on) {
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
  }
  filter.SetEnabled(on);
  // Asked after SetEnabled, so the answer belongs to this request's switch. The sum is changed
  // even if the predecessor fails afterwards.
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  if (!on) {
    return 0;
  }
  int channel = 0;
  // Stops at the first invalid handle or after four channels, whichever comes first, so the filter
  // never gets a channel index above 3.
  for (CCompHandle c = CDriver::ListEntry(list, 2).FirstChild(); c.IsValid() && channel < 4;
       c = c.NextSibling(), ++channel) {
    filter.SetGain(channel, CDriver::ListEntry(c, 0).ReadDouble());
    filter.SetOffset(channel, CDriver::ListEntry(c, 1).ReadDouble());
  }
  filter.SetMasterOffset(CDriver::ListEntry(list, 1).ReadDouble());
  // The format is read last because a predecessor may replace m_processingFormat during its own
  // Prepare.
  filter.SetTargetFormat(pRequest->m_processingFormat);
  return 0;
}

// Starts from the switch's own handle: ChildAt reaches the neighbours in the same list, here
// positions 1 and 2. A library failure ends the walk, and entries already visited keep their new
// flag.
int CImageProcFuncGainOffsetKnee::PropertyChanged(int hEnable) {
  try {
    const CCompHandle enable(hEnable);
    const bool hide = enable.ReadInt() == 0;
    const CCompHandle master = enable.ChildAt(1);
    const CCompHandle channels = enable.ChildAt(2);
    master.SetFlags(hide, 0x10);
    channels.SetFlags(hide, 0x10);
    // The flag is set on each channel list and also on its entries, so the state of an entry does
    // not depend on that of its list.
    for (CCompHandle c = channels.FirstChild(); c.IsValid(); c = c.NextSibling()) {
      c.SetFlags(hide, 0x10);
      for (CCompHandle p = c.FirstChild(); p.IsValid(); p = p.NextSibling()) {
        p.SetFlags(hide, 0x10);
      }
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pLog = GetLogWriter()) {
      pLog->writeError("%s failed (exception: %s(%d))\n", "qx::CImageProcFuncGainOffsetKnee::PropertyChanged",
                       e.GetMessage().c_str(), e.GetCode());
    }
  }
  return 0;
}

} // namespace qx
