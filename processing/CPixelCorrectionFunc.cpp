// The dark-current and flat-field steps: published list, calibration count-down, storing and loading records.
#include "processing/CPixelCorrectionFunc.h"

#include <algorithm>
#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/StringHelpers.h"

namespace qx {

namespace {
// The qualified name of Prepare in log lines.
const char* PrepareName(const CFltDarkCurrent*) {
  // The overload is chosen by the type of the pointer alone, and the pointer is never read. A
  // further filter type needs its own overload before Prepare compiles for it.
  return "qx::CPixelCorrectionFunc<class qx::CFltDarkCurrent,short,int>::Prepare";
}
const char* PrepareName(const CFltFlatField*) {
  return "qx::CPixelCorrectionFunc<class qx::CFltFlatField,unsigned short,unsigned int>::Prepare";
}
} // namespace

// "Mode" at position 0 and "CalibrationImageCount" at position 1 are read by these numbers in
// Prepare, CountDown and Unprepare.
template <class TFilter>
CPixelCorrectionFunc<TFilter>::CPixelCorrectionFunc(CDriver* pDriver, const std::string& listName, int listPosition)
    : CImageProcFunc(pDriver), m_correction(ibpfMono32), m_listPosition(listPosition) {
  const CCompHandle list = TemplateImageProcessing().CreateList(listName, 0, 0x3, listPosition);
  list.SetDocString("Features of this filter will allow to compensate various image sensor related errors. Supported "
                    "pixel input formats: Mono8, Mono10, Mono12, Mono14 and Mono16(Bayer and Mono)")
      .SetRepresentation(1);
  // Prepare compares the number read from this property directly with the pcm constants and hands
  // it to the filter, so the dictionary values and those constants have to agree.
  list.CreateProperty("Mode", vtInt, 0x7, 1, "", 0)
      .AddDictEntry("Off", 0)
      .AddDictEntry("On", 1)
      .AddDictEntry("Calibrate", 2)
      .WriteInt(0)
      .SetDocString("Controls the operation mode this filter is currently operating in")
      .SetRepresentation(1)
      .AddDictEntry("TransmitCorrectionData", 3);
  list.CreateProperty("CalibrationImageCount", vtInt, 0x7, 1, "", 1)
      .WriteInt(1, ValueIndexMin)
      .WriteInt(255, ValueIndexMax)
      .WriteInt(5)
      .SetDocString("The number of consecutive images to use for the calculation of the correction data")
      .SetRepresentation(1);
}

template <class TFilter>
CPixelCorrectionFunc<TFilter>::~CPixelCorrectionFunc() = default;

template <class TFilter>
int CPixelCorrectionFunc<TFilter>::Prepare(CProcHead* pRequest) {
  // "Mode" goes back to "Off" with the run's last request; a write the library refuses is logged and the run
  // ends all the same (the request goes on, "Mode" stays where it was).
  static const char* const kWhere = "qx::CPixelCorrectionFunc::Prepare";
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  // Cleared before anything can fail. Otherwise Unprepare could take back a count that belongs to
  // an earlier use of the same request data.
  pData->counted = false;
  TFilter& filter = pData->filter;
  const CCompHandle list = ImageProcessingEntry(pRequest, m_listPosition);
  const CCompHandle mode = CDriver::ListEntry(list, 0);
  const int m = mode.ReadInt();
  if (m != pcmOff) {
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
  }
  filter.SetEnabled(m != pcmOff);
  // Added before the predecessors prepare, so they already see the buffer this step needs.
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  int filterMode = m;
  if (m == pcmCalibrate) {
    // Read after the predecessors have run. The check comes before CountDown so that a request
    // refused for its format uses up no image of the run.
    const int format = pRequest->m_processingFormat;
    if (filter.GetSupportedInputFormats().count(format) == 0) {
      if (LogMsgWriter* pLog = GetLogWriter()) {
        pLog->writeError(
            "%s: Format %s is not supported by filter %s.\n", RemoveXMLReservedChars(PrepareName(&filter)).c_str(),
            RemoveXMLReservedChars(CImageLayout2D::GetPixelFormatAsString(static_cast<BufferPixelFormat>(format))).c_str(),
            filter.GetName().c_str());
      }
      return kFormatNotSupported;
    }
    // The layout request is prepared for its buffer layout only and never captures: it takes no image of the run.
    if (pRequest != m_pDriver->GetLayoutRequest()) {
      filterMode = CountDown(list, *pData, kWhere);
    }
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  filter.SetMode(filterMode);
  filter.SetEnabled(filterMode != pcmOff);
  return 0;
}

// Gives the request its place in the calibration run; m_remaining is -1 while no run is open. For
// a count of 5 the first request sets it to 4, three middle requests take it to 1, and the fifth
// sets it back to -1 and ends the run. The lock covers the whole step because requests can be
// queued from several threads.
template <class TFilter>
int CPixelCorrectionFunc<TFilter>::CountDown(const CCompHandle& list, CData& data, const char* where) {
  std::lock_guard<std::mutex> lock(m_countLock);
  // Kept so that Unprepare can put the counter back exactly as it was.
  data.remainingBefore = m_remaining;
  data.endedRun = false;
  int filterMode = pcmCalibrate;
  if (m_remaining == -1) {
    ++m_runSerial;
    // Read only when a run starts, so a count changed during a run applies to the next one.
    m_imageCount = CDriver::ListEntry(list, 1).ReadInt();
    if (m_imageCount <= 1) {
      // A run of one image starts and ends with this request.
      m_imageCount = 1;
      data.endedRun = true;
      filterMode = pcmCalibrateSingle;
    } else {
      m_remaining = m_imageCount - 1;
      filterMode = pcmCalibrateFirst;
    }
  } else if (m_remaining == 1) {
    m_remaining = -1;
    data.endedRun = true;
    filterMode = pcmCalibrateLast;
  } else {
    --m_remaining;
  }
  if (data.endedRun) {
    WriteIntLogged(CDriver::ListEntry(list, 0), pcmOff, where);
  }
  data.runImageCount = m_imageCount;
  data.runSerial = m_runSerial;
  // Grows with each counted request and is never taken back, which lets Unprepare see whether
  // another request was counted after this one.
  data.countSerial = ++m_countSerial;
  data.counted = true;
  return filterMode;
}

// Chooses the mode by the order in which images reach the chain, which can differ from the order
// of preparing once a request has been refused. A run of 3 yields first, middle, last; a run of 1
// yields the single mode. A new run serial restarts the count.
template <class TFilter>
int CPixelCorrectionFunc<TFilter>::ChainRunMode(const CData& data) {
  if (data.runSerial != m_chainRun) {
    m_chainRun = data.runSerial;
    m_chainImages = 0;
  }
  const bool first = m_chainImages == 0;
  const bool last = ++m_chainImages >= data.runImageCount;
  if (first) {
    return last ? pcmCalibrateSingle : pcmCalibrateFirst;
  }
  return last ? pcmCalibrateLast : pcmCalibrate;
}

template <class TFilter>
void CPixelCorrectionFunc<TFilter>::Unprepare(CProcHead* pRequest) {
  CImageProcFunc::Unprepare(pRequest);
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  if (!pData || !pData->counted) {
    return;
  }
  // A second Unprepare of the same request then changes nothing.
  pData->counted = false;
  std::lock_guard<std::mutex> lock(m_countLock);
  // Example with a count of 5: the third request found 3 and left 2, so taking it back restores 3.
  // If the second request is then refused too, the serials differ and the branch below raises 3 to
  // 4, the value that request had found.
  if (pData->countSerial == m_countSerial) {
    // The last request counted: the run is as it was before it.
    m_remaining = pData->remainingBefore;
    // CountDown had already switched "Mode" to "Off" for this request, so it is set to "Calibrate"
    // again for the reopened run.
    if (pData->endedRun) {
      WriteIntLogged(CDriver::ListEntry(ImageProcessingEntry(pRequest, m_listPosition), 0), pcmCalibrate,
                     "qx::CPixelCorrectionFunc::Unprepare");
    }
    return;
  }
  // Requests queued from other threads were counted since. While the request's run is still open, one more
  // request makes its image up (the chain decides which image of a run is its first and its last); a run that
  // has ended lacks it.
  if (pData->runSerial == m_runSerial && m_remaining != -1) {
    ++m_remaining;
  } else if (LogMsgWriter* pLog = GetLogWriter()) {
    pLog->writeError("%s: ERROR!!! Request %d of a calibration run of %s was refused after later requests were "
                     "counted; the run's correction data will not be right. Calibrate again.\n",
                     "qx::CPixelCorrectionFunc::Unprepare", pRequest->GetRequestNr(), pData->filter.GetName().c_str());
  }
}

template <class TFilter>
int CPixelCorrectionFunc<TFilter>::Execute(CProcHead* pRequest) {
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  TFilter& filter = pData->filter;
  const int mode = filter.GetMode();
  if (filter.IsEnabled() && (mode == pcmCalibrate || mode == pcmCalibrateFirst || mode == pcmCalibrateLast ||
                             mode == pcmCalibrateSingle)) {
    // Replaces the mode given by Prepare before the filter runs, so the image that really comes
    // last is the one that ends the run.
    filter.SetMode(ChainRunMode(*pData));
  }
  RunFilter(pRequest);
  if (filter.IsEnabled() && filter.EndsRun()) {
    // A failure to store the data is logged and goes no further: the image still passes to the
    // successor and the request does not fail.
    try {
      filter.UpdateCalibration(m_pDriver, pRequest->m_pCurrentLayout, pData->runImageCount);
    } catch (const Eqx& e) {
      if (LogMsgWriter* pLog = GetLogWriter()) {
        pLog->writeError("%s: ERROR!!! The calibration data of %s could not be stored: %s(%d).\n",
                         "qx::CPixelCorrectionFunc::Execute", filter.GetName().c_str(), e.GetMessage().c_str(),
                         e.GetCode());
      }
    }
  }
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

template <class TFilter>
void CPixelCorrectionFunc<TFilter>::Close() {
  m_correction.UnlockBuffer();
}

// Fills `image` from a stored record. A described record sets the size and the attributes; one
// without a description gives only a row of values whose number is the capacity. An unusable
// record leaves an image of size 0 by 0.
template <class TFilter>
void CPixelCorrectionFunc<TFilter>::LoadCorrectionImage(CImageLayout2D& image, const TRecordPayload& payload,
                                                        bool signedSamples, LogMsgWriter* pLog) {
  static const char* const kWhere = "qx::CPixelCorrectionFunc::OnDriverReady";
  TCorrectionImageView view;
  if (!ParseCorrectionImage(payload, view)) {
    if (payload.status == TRecordStatus::Payload && pLog) {
      pLog->writeError("%s: The stored correction data (%zu bytes) is shorter than its description; nothing loaded.\n",
                       kWhere, payload.size);
    }
    CFltPixelCorrectionBase::SizeCorrectionImage(image, 0, 0);
    return;
  }
  size_t capacity;
  if (view.described) {
    // A negative stored size becomes 0, which makes the capacity 0 and ends the load below before
    // a value is written.
    const int width = std::max(view.width, 0);
    const int height = std::max(view.height, 0);
    CFltPixelCorrectionBase::SizeCorrectionImage(image, width, height);
    image.SetAttributes(view.attributes);
    capacity = size_t(width) * size_t(height);
    if (view.attributesClamped && pLog) {
      pLog->writeError("%s: The stored correction data claims %d attributes; the first %d are loaded.\n", kWhere,
                       view.storedAttributeCount, kMaxStoredAttributes);
    }
  } else {
    // No size: the first corrected image of as many pixels supplies it.
    CFltPixelCorrectionBase::SizeCorrectionImage(image, 0, 0);
    capacity = view.sampleCount;
    // Each value takes four bytes as a 32-bit integer, so 1000 values need 4000 bytes.
    image.SetPayloadSize(uint64_t(capacity) * 4);
  }
  if (view.sampleCount != capacity && pLog) {
    pLog->writeError("%s: The stored correction data holds %zu values for an image of %zu; %zu are loaded.\n", kWhere,
                     view.sampleCount, capacity, std::min(view.sampleCount, capacity));
  }
  auto* pValues = static_cast<int32_t*>(image.GetBufferPointer());
  if (pValues == nullptr || capacity == 0) {
    return;
  }
  const int64_t pitch = image.GetLinePitch(0);
  const int width = image.GetWidth();
  // Decoding straight into the buffer works only when the rows follow each other without a gap.
  // The zeros written first remain wherever the record has too few values: for 640 by 480 the
  // capacity is 307200, and 300000 stored values leave the last 7200 at 0.
  if (!view.described || pitch == int64_t(width) * 4) {
    std::fill(pValues, pValues + capacity, 0);
    DecodeCorrectionSamples(view, signedSamples, pValues, capacity);
    return;
  }
  // With padded rows the values are decoded into a gapless array and copied row by row. At a width
  // of 5 and a pitch of 32 bytes, row 1 starts at byte 32, not at byte 20.
  std::vector<int32_t> values(capacity, 0);
  DecodeCorrectionSamples(view, signedSamples, values.data(), capacity);
  for (int y = 0; y < image.GetHeight(); ++y) {
    std::copy_n(values.data() + size_t(y) * width, width,
                reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(pValues) + y * pitch));
  }
}

// The temporary filter only tells which record to read and whether its samples are signed. Without
// a payload the correction image stays as it is.
template <class TFilter>
void CPixelCorrectionFunc<TFilter>::OnDriverReady() {
  TFilter probe(&m_correction);
  CDeviceSpecificDataReader reader(m_pDriver);
  const TRecordPayload payload = reader.Read(probe.EntryIndex());
  if (payload.status == TRecordStatus::Payload) {
    LoadCorrectionImage(m_correction, payload, probe.SignedSamples(), GetLogWriter());
    // The correction image has just been replaced, so what m_narrow holds no longer counts as
    // current.
    m_narrow.current = false;
  }
}

// The member functions are defined in this source file, so other units can link only to the filter
// types instantiated here.
template class CPixelCorrectionFunc<CFltDarkCurrent>;
template class CPixelCorrectionFunc<CFltFlatField>;

} // namespace qx
