// The HD-SDI node's information lists and the camera-information thread that polls the inputs.
#include <algorithm>
#include <exception>

#include "sdi/CDecoderControl.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/CVantikorHDSDIFunc.h"

namespace qx {

namespace {

// Builds the per-input information lists and keeps them current from a thread. A pass polls an
// input's receiver into a copy of its record, stores that copy under the record lock and writes
// the lists from it; afterwards it sets the camera list's visibility and carries the inputs' rate
// classes into the settings. The update period, register views and format table have to exist
// before the thread starts. One event tells opening that a pass is over; the run flag and a wake
// event stop the thread.
CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// Handle members start at -1, so that value and 0 both count as no entry before the library is
// asked. UpdateCameraOutputs ends its walk over the siblings on this test.
bool Exists(const CCompHandle& h) { return h.GetHandle() != -1 && h.GetHandle() != 0 && h.IsValid(); }

constexpr const char* kThreadName = "qx::CVantikorHDSDIFunc::ThreadUpdateInfos";
constexpr const char* kUnknown = "unknown";

// Runs one step of the thread; an exception is logged and the thread goes on.
template <class Step>
void Guarded(LogMsgWriter* pWriter, Step&& step) {
  // A caught exception ends only this step. Whatever the step had already assigned through its
  // captures stays, which is why UpdateInfos sets `polled` as the last act of its step.
  try {
    step();
  } catch (const Eqx& e) {
    if (pWriter != nullptr)
      pWriter->writeError("%s: Exception %s(%d)\n", kThreadName, e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    if (pWriter != nullptr) pWriter->writeError("%s: Exception %s(%d)\n", kThreadName, e.what(), -2124);
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The information lists

void CVantikorHDSDIFunc::CreateInfo(int hParent, const std::string& name) {
  try {
    CVantikorFuncBase::CreateInfo(hParent, name);
    // One value per input, each with the initial value.
    const auto initialise = [](const CCompHandle& h, int type) {
      // The count is raised before the indexed writes, because input 1 needs a second value to
      // write to.
      h.SetValueCount(static_cast<int>(kChannelCount));
      for (int channel = 0; channel < static_cast<int>(kChannelCount); ++channel) {
        if (type == vtString) {
          h.WriteString(kUnknown, channel);
        } else {
          // An integer with a dictionary starts at 10 because "BitsPerPixel" knows only 10 and 12,
          // and 0 would match neither. Its dictionary entries must therefore be added before this
          // runs; other integers start at 0.
          h.WriteInt(h.GetDictEntryCount() != 0 ? 10 : 0, channel);
        }
      }
      h.SetRepresentation(1);
    };
    const auto create = [this, &initialise](const char* entry, int type, int position) {
      const CCompHandle h = m_hInfoList.CreateProperty(entry, type, 0x45, 1, "", position);
      initialise(h, type);
      return h;
    };
    m_hDecoderStatus = create("DecoderStatus", vtString, ieDecoderStatus);
    m_hSMPTEStandard = create("SMPTEStandard", vtString, ieSMPTEStandard);
    m_hActiveVideoArea = create("ActiveVideoArea", vtString, ieActiveVideoArea);
    m_hWordsPerLine = create("WordsPerLine", vtInt, ieWordsPerLine);
    m_hActiveLinesPerField = create("ActiveLinesPerField", vtInt, ieActiveLinesPerField);
    // Only the list's handle is kept. PublishCamera finds the entries by their TCameraInfoEntry
    // position, so creation and publishing have to use the same constants.
    m_hCameraInfoList = m_hInfoList.CreateList("qxMorvaSDI", 0, 0x41, ieCameraInfo);
    for (const auto& [entry, position] : {std::pair{"Id", ciId},
                                          {"Serial", ciSerial},
                                          {"Firmware", ciFirmware},
                                          {"Format", ciFormat},
                                          {"TwoInOne", ciTwoInOne}}) {
      initialise(m_hCameraInfoList.CreateProperty(entry, vtString, 0x45, 1, "", position), vtString);
    }
    const CCompHandle bits = m_hCameraInfoList.CreateProperty("BitsPerPixel", vtInt, 0x45, 1, "", ciBitsPerPixel);
    bits.AddDictEntry("10", 10).AddDictEntry("12", 12);
    initialise(bits, vtInt);
    for (const auto& [entry, position] :
         {std::pair{"HorizontalFirstPixel", ciHorizontalFirstPixel}, {"HorizontalLastPixel", ciHorizontalLastPixel}}) {
      initialise(m_hCameraInfoList.CreateProperty(entry, vtInt, 0x45, 1, "", position), vtInt);
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! An exception occurred: %s(%d)\n", "qx::CVantikorHDSDIFunc::CreateInfo",
                          e.GetMessage().c_str(), e.GetCode());
    }
    // Raised again after logging, so opening fails instead of going on with some of the handles
    // still at -1.
    throw;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Starting and stopping the thread

void CVantikorHDSDIFunc::StartInfoThread() {
  // A signal left from before would end the wait below although this thread has not polled
  // anything yet.
  m_infoUpdatedEvent.Reset();
  // A failed start returns at once, because no thread would set the event. Opening goes on, and
  // the lists keep their initial values.
  if (m_infoThread.Begin(&CVantikorHDSDIFunc::InfoThreadEntry, this, &m_infoThreadRun) == 0) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! The camera-information thread could not be started.\n",
                          "qx::CVantikorHDSDIFunc::CreateHardwareSettings");
    }
    return;
  }
  // A result of 1 means the event was set. A timeout is not treated as a failure: the thread keeps
  // running and opening continues.
  if (m_infoUpdatedEvent.WaitFor(kFirstPassTimeout_ms) != 1) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError(
          "%s: ERROR!!! The camera-information thread did not poll the inputs within %u ms: the "
          "information lists follow when it does.\n",
          "qx::CVantikorHDSDIFunc::CreateHardwareSettings", kFirstPassTimeout_ms);
    }
  }
}

void CVantikorHDSDIFunc::StopInfoThread() {
  // The flag has to be cleared before the event is set. In the other order the thread could wake,
  // find the flag still set and sleep for another period, up to 60 seconds, while End waits.
  m_infoThreadRun.store(false, std::memory_order_release);
  m_infoWakeEvent.Set();
  // Waits without a limit, since the thread uses this node's records and views and must be gone
  // before they are. The wait can last as long as the pass in progress, and the thread itself must
  // not call this.
  m_infoThread.End(UINT32_MAX);
}

uint32_t CVantikorHDSDIFunc::InfoThreadEntry(void* pNode) {
  static_cast<CVantikorHDSDIFunc*>(pNode)->ThreadUpdateInfos();
  return 0;
}

uint32_t CVantikorHDSDIFunc::UpdatePeriod() const {
  int period = kDefaultUpdatePeriod_ms;
  try {
    // Read again before every wait, so a changed period takes effect after the next pass without a
    // restart.
    period = m_hUpdatePeriod.ReadInt();
  } catch (const Eqx&) {
    // The default period until the property can be read again.
  }
  // Clamped while still signed: -5 becomes 10, whereas a direct conversion to unsigned would give
  // a wait of weeks.
  return static_cast<uint32_t>(std::clamp(period, kMinUpdatePeriod_ms, kMaxUpdatePeriod_ms));
}

void CVantikorHDSDIFunc::ThreadUpdateInfos() {
  // Opening waits for the first pass: it hears of it however the thread ends.
  struct FirstPassSignal {
    CEvent& event;
    // Covers the ways out that skip the Set in the loop, such as a run flag cleared before the
    // first pass. Without it StartInfoThread would sit out its full timeout.
    ~FirstPassSignal() { event.Set(); }
  } signal{m_infoUpdatedEvent};
  while (m_infoThreadRun.load(std::memory_order_acquire)) {
    Guarded(Log(), [this] { UpdateInfos(); });
    m_infoUpdatedEvent.Set();
    // Close clears the flag before it sets the wake event: a stop that came during the pass is seen here, one that
    // comes during the wait ends it.
    if (!m_infoThreadRun.load(std::memory_order_acquire)) break;
    // The period is counted from the end of a pass. With the default 1000 ms and two inputs that
    // gather for 100 ms each, a round takes at least about 1.2 seconds.
    m_infoWakeEvent.WaitFor(UpdatePeriod());
  }
}

// ---------------------------------------------------------------------------------------------------------------
// One pass

void CVantikorHDSDIFunc::UpdateInfos() {
  bool anyCameraPresent = false;
  // Revision 0.92 polls input 0 alone, 0.93 polls both.
  const int channels = m_hardwareVersion < kMultiChannelRevision ? 1 : static_cast<int>(kChannelCount);
  for (int channel = 0; channel < channels; ++channel) {
    // Each step on its own: a list that cannot be written keeps neither the record nor the other list from the
    // input's news.
    VideoInputInfo previous;
    VideoInputInfo info;
    bool polled = false;
    Guarded(Log(), [&] {
      previous = GetVideoInputInfo(channel);
      // The slow board access happens before the lock is taken, so readers wait only for the copy.
      // Reading, polling and storing in separate steps loses nothing, because no other thread
      // writes the records.
      info = PollInput(channel, previous);
      std::lock_guard lock(m_recordLock);
      m_videoInputs[channel] = info;
      polled = true;
    });
    // After a failed poll the record and this input's list values stay as they were, but the input
    // does not count as having a camera in this pass.
    if (!polled) continue;
    anyCameraPresent = anyCameraPresent || info.cameraPresent;
    Guarded(Log(), [&] { PublishCamera(channel, info); });
    // `previous` is the record from before this poll, so the first successful poll leaves the
    // standard at its initial "unknown" and the second one writes it.
    if (previous.polled != 0) Guarded(Log(), [&] { PublishStandard(channel, info); });
  }
  // One list serves all inputs, so it is hidden only when no input polled in this pass has a
  // camera.
  Guarded(Log(), [&] { m_hCameraInfoList.SetFlags(!anyCameraPresent, cfInvisible); });
  Guarded(Log(), [this] { UpdateCameraOutputs(); });
}

VideoInputInfo CVantikorHDSDIFunc::PollInput(int channel, const VideoInputInfo& previous) {
  // Starting from the old record carries the receiver and decoder pointers over; a blank record
  // would lose them for the following passes.
  VideoInputInfo info = previous;
  CGS2960Receiver* pReceiver = info.receiver;
  if (pReceiver != nullptr) {
    pReceiver->DetectVideoStandard(info.videoStandardCode, info.videoStandard);
    pReceiver->ReadANCPackets(kANCGatherTime_ms);
    info.serial = pReceiver->GetANCString(0x4007);
    info.firmware = pReceiver->GetANCString(0x4006);
    pReceiver->GetANCByte(0x4009, info.cameraId);
    // Reset before the read, so that flags of a camera since unplugged cannot stand in when no new
    // ones arrive.
    info.flags = kNoCameraFlags;
    pReceiver->GetANCInt32(0x4008, info.flags);
    pReceiver->GetANCByte(0x400a, info.bayerParity);
    pReceiver->GetANCUInt16(0x400b, info.horizontalFirstPixel);
    pReceiver->GetANCUInt16(0x400c, info.horizontalLastPixel);
  }
  // All three parts are required: with flags and serial number but an empty firmware text, the
  // input still counts as having no camera.
  info.cameraPresent = info.flags != kNoCameraFlags && !info.serial.empty() && !info.firmware.empty();
  // Logged only on a change; otherwise the line would appear for every input in every pass.
  if (info.cameraPresent != previous.cameraPresent) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeInformation("%s: videoInputChannel[%d] qxMorva state changed, flag 0x%x, serial %s, firmware %s\n",
                                kThreadName, channel, static_cast<unsigned>(info.flags), info.serial.c_str(),
                                info.firmware.c_str());
    }
  }
  info.polled = 1;
  const auto entry = m_sdiFormats.lower_bound(info.videoStandardCode);
  // Points into the table itself instead of copying the entry, so the table may not be altered
  // while records exist. A code above the last key gives null, which users of the record have to
  // expect.
  info.formatEntry = entry != m_sdiFormats.end() ? &entry->second : nullptr;
  return info;
}

void CVantikorHDSDIFunc::PublishCamera(int channel, const VideoInputInfo& info) {
  const auto camera = [this](int position) { return Entry(m_hCameraInfoList, position); };
  if (info.cameraPresent) {
    // The format is derived from the flags, which hold a real value only in this branch. A key
    // missing from the format map yields an empty descriptor, and so an empty "Format".
    const CameraFormatDescriptor format = GetCameraFormat(CameraFormatKey(info.flags));
    // "Id" is a text that shows the identifier's number.
    camera(ciId).WriteString(std::to_string(info.cameraId), channel);
    camera(ciSerial).WriteString(info.serial, channel);
    camera(ciFirmware).WriteString(info.firmware, channel);
    camera(ciFormat).WriteString(format.name, channel);
    camera(ciTwoInOne).WriteString(format.code == kCameraFormatTwoLinesInOne ? "on" : "off", channel);
    camera(ciBitsPerPixel).WriteInt(format.bitsPerPixel, channel);
    camera(ciHorizontalFirstPixel).WriteInt(info.horizontalFirstPixel, channel);
    camera(ciHorizontalLastPixel).WriteInt(info.horizontalLastPixel, channel);
  } else {
    // The same eight entries are written as in the other branch, so nothing of a removed camera
    // remains in the list.
    camera(ciId).WriteString("-1", channel);
    for (const int position : {ciSerial, ciFirmware, ciFormat, ciTwoInOne})
      camera(position).WriteString("Unknown", channel);
    // Again 10 rather than 0, to stay within the dictionary of "BitsPerPixel".
    camera(ciBitsPerPixel).WriteInt(10, channel);
    camera(ciHorizontalFirstPixel).WriteInt(0, channel);
    camera(ciHorizontalLastPixel).WriteInt(0, channel);
  }
}

void CVantikorHDSDIFunc::PublishStandard(int channel, const VideoInputInfo& info) {
  m_hSMPTEStandard.WriteString(info.videoStandard.standard, channel);
  m_hActiveVideoArea.WriteString(info.videoStandard.formatName, channel);
  m_hWordsPerLine.WriteInt(info.videoStandard.wordsPerLine, channel);
  m_hActiveLinesPerField.WriteInt(info.videoStandard.activeLines, channel);
  std::string status;
  // The status is asked of the decoder at this moment and is not part of the record. When there is
  // no decoder or it gives no status, the previous text stays.
  if (info.decoder != nullptr && info.decoder->GetDecoderStatus(status)) m_hDecoderStatus.WriteString(status, channel);
}

void CVantikorHDSDIFunc::UpdateCameraOutputs() {
  const bool multiChannel = m_hardwareVersion >= kMultiChannelRevision;
  // The caller guards the whole walk, not the single setting: an exception at one setting leaves
  // those after it to the next pass.
  for (CCompHandle setting = m_pDriver->GetSettingContainer().FirstChild(); Exists(setting);
       setting = setting.NextSibling()) {
    const CCompHandle connector = Entry(setting, slConnector);
    // Below revision 0.93 the setting's own channel is not even read, since only input 0 is polled
    // there.
    const int channel = multiChannel ? Entry(connector, ceVideoChannel).ReadInt() : 0;
    // Fetched per setting, because two settings may select different inputs. It is a copy, so the
    // record lock is free again before the property is written.
    const int rateClass = GetVideoInputInfo(channel).videoStandard.videoStandard;
    const CCompHandle output = Entry(connector, ceCameraOutputUsed);
    // An equal value is left alone, so an unchanged signal causes no property write in every
    // period.
    if (output.ReadInt() == rateClass) continue;
    const CCompBoolScope scope(output, true);
    output.WriteInt(rateClass);
  }
}

} // namespace qx
