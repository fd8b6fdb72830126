// The HD-SDI request path: a request prepared, its parameter block with the decoder's mode, and its image finished.
#include <algorithm>

#include "board/KernelMessageEntry.h"
#include "board/ParameterBlockWriter.h"
#include "camera/CSDICamera.h"
#include "driver/BufferPixelFormat.h"
#include "driver/CProcHead.h"
#include "sdi/CDecoderControl.h"
#include "sdi/CVantikorHDSDIFunc.h"
#include "sdi/FieldWeaver.h"
#include "sdi/SdiRequestRules.h"

namespace qx {

namespace {

using namespace vantikor::param;

// Takes an HD-SDI request from preparation to finished image. Prepare settles the channel, pixel
// format and pixels per clock in the request's CHDSDIData. WriteRequestParameters later turns that
// data into a parameter block placed in the image buffer itself, and sets the decoder's mode when
// the capture mode differs from the channel's record. WaitForMultipleRequests then uses the same
// data to trim or reshape the layout of the completed image and to weave its fields. The request's
// data links the three steps, so they depend on that order, while the record kept for a channel is
// shared by successive requests on it.
CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// The pixel formats the board transfers, in the order "PixelFormat" offers them.
constexpr BufferPixelFormat kTransferFormats[] = {ibpfMono8, ibpfMono10, ibpfMono12, ibpfYUV422Packed,
                                                  ibpfYUV422_10Packed};

// The camera output whose connectors have the second list of names.
constexpr int kSecondPinListSelector = 5;

// Values of data.format; with a 3G output, Prepare sets four pixels per clock for these three.
constexpr int kCameraMono = 1;
constexpr int kCameraRGB = 4;
constexpr int kCameraYUV = 5;

// The parameter-block entries before the trigger program's words, and those from its end to the geometry words.
constexpr uint64_t kEntriesBeforeProgram = 31;
// Stands for FramerateDivider, MuxMode and MuxWordCount. An entry added to the block in
// WriteRequestParameters must be added to one of these two counts as well, or the fit check works
// with too small a number.
constexpr uint64_t kEntriesAfterProgram = 3;

// The decoder's mode bits that a request's capture mode sets.
constexpr uint32_t kModeBits = gpb3GMode | gpbRawMode | gpbInterlaced;

} // namespace

// The cast is unchecked and the pointer is dereferenced at once, so the request must be non-null
// and its number must already have data of this type.
CVantikorHDSDIFunc::CHDSDIData& CVantikorHDSDIFunc::HDSDIDataOf(const CProcHead* pRequest) {
  return *static_cast<CHDSDIData*>(GetRequestData(pRequest->GetRequestNr()));
}

// Does nothing without a log writer. The code is printed as unsigned hexadecimal, so a negative
// one such as -2122 would read fffff7b6.
void CVantikorHDSDIFunc::LogError(const char* where, int code) const {
  if (LogMsgWriter* pWriter = Log()) pWriter->writeError("%s: error %x\n", where, static_cast<unsigned>(code));
}

// ---------------------------------------------------------------------------------------------------------------
// The setting's lists

void CVantikorHDSDIFunc::CreateBase(int hParent, const std::string& name) {
  try {
    CVantikorFuncBase::CreateBase(hParent, name);
    for (const BufferPixelFormat format : kTransferFormats) AddSupportedPixelFormat(format);
  } catch (const Eqx& e) {
    // The exception ends here and the method has no result, so the caller learns of a failure only
    // through the log.
    LogException("qx::CVantikorHDSDIFunc::CreateBase", e);
  }
}

void CVantikorHDSDIFunc::SetVisibleConnectorProperties(int hConnector) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::SetVisibleConnectorProperties";
  try {
    const CCompHandle connector(hConnector);
    const int selector = ConnectorOutputSelector(connector);
    // The second list stays empty on this board: every input is an SDI input.
    const std::vector<std::string>& names = selector == kSecondPinListSelector ? m_mediumFullPinDescriptions : m_basePinDescriptions;
    // Without names the method returns before ShowConnectorPin, so it changes nothing on the
    // connector.
    if (names.empty()) {
      if (LogMsgWriter* pWriter = Log()) {
        pWriter->writeError("%s: ERROR!!! The board has no connector names for the camera output %d.\n", kWhere, selector);
      }
      return;
    }
    ShowConnectorPin(connector, names);
  } catch (const Eqx& e) {
    LogException(kWhere, e);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Preparing a request (the application's thread)

int CVantikorHDSDIFunc::Prepare(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::Prepare";
  try {
    CHDSDIData& data = HDSDIDataOf(pRequest);
    const CCompHandle setting = pRequest->GetSetting();
    const CCompHandle camera = setting.ChildAt(slCamera);
    const CCompHandle connector = setting.ChildAt(slConnector);
    // The setting's value is forced into the valid range instead of being refused: -1 becomes 0,
    // and a value of kChannelCount or more becomes the last channel. The calls below that take the
    // channel rely on this.
    data.channel = std::clamp(Entry(connector, ceVideoChannel).ReadInt(), 0, static_cast<int>(kChannelCount) - 1);
    // Kept in the request because WaitForMultipleRequests needs the detected format after the
    // read, to decide whether each line holds two image lines.
    data.formatDetected = GetAutoDetectedFormat(data.channel, data.detectedStandard, data.detectedFormat);
    const int prepared = CVantikorFuncBase::Prepare(pRequest);
    if (prepared != 0) {
      LogError(kWhere, prepared);
      return prepared;
    }
    // While input 0 carries a 3G signal (four pixels of 10 bits per clock) the board has no room for another input.
    if (data.channel > 0) {
      const VideoInputInfo first = GetVideoInputInfo(0);
      // A null formatEntry is tested first and is no ground for refusal; the request then goes on.
      // Both the four pixels and the 10 bits must match to refuse it.
      if (first.formatEntry != nullptr && first.formatEntry->pixelsPerCycle == 4 && first.formatEntry->bitsPerPixel == 10) {
        LogError(kWhere, kInputSharingRefused);
        return kInputSharingRefused;
      }
    }
    // An explicitly chosen format is taken as it stands. Only ibpfAuto enters the block below, so
    // only then can pixelsPerCycle be changed here.
    int format = Entry(camera, cfPixelFormat).ReadInt();
    if (format == ibpfAuto) {
      std::vector<int> scratch;
      // The scratch vector is not read afterwards; the choice below works with the request's own
      // GetCandidateFormats.
      pRequest->IntersectFormats(m_supportedFormats, scratch);
      // Must come before the transfer format is chosen, since that choice may lower the value
      // again: a 3G mono request gets 4 here and ends with 1 if the choice asks for one pixel per
      // cycle.
      if (data.cameraOutput == sdivo3G && (data.format == kCameraMono || data.format == kCameraRGB || data.format == kCameraYUV))
        data.pixelsPerCycle = 4;
      const TSdiTransferChoice choice =
          ChooseSdiTransferFormat(data.format, data.bitsPerPixel, pRequest->m_destinationFormat, pRequest->GetCandidateFormats());
      if (choice.format == kNoTransferFormat) {
        if (LogMsgWriter* pWriter = Log()) {
          pWriter->writeError("%s: ERROR!!! No pixel format of this board leads to the destination format %d.\n", kWhere,
                              pRequest->m_destinationFormat);
        }
        LogError(kWhere, kNoTransferFormatFound);
        return kNoTransferFormatFound;
      }
      if (choice.onePixelPerCycle) data.pixelsPerCycle = 1;
      format = choice.format;
    }
    // WriteRequestParameters derives both the multiplexer program and the block window from this
    // value.
    data.pixelFormat = format;
    HandOverToRequest(pRequest, data, Entry(connector, ceCameraOutputUsed).ReadInt());
    data.bufferParameter = 0;
    return 0;
  } catch (const Eqx& e) {
    LogException(kWhere, e);
    // One fixed code stands for every Eqx caught here; the exception itself goes only to the log.
    return -2122;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The parameter block and the decoder's mode (the worker)

int CVantikorHDSDIFunc::WriteRequestParameters(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::WriteRequestParameters";
  CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
  // The block is written through the buffer pointer, so a request without a layout, buffer or
  // address is turned away before any data or record is touched.
  if (pLayout == nullptr || pLayout->GetBuffer() == nullptr || pLayout->GetBufferPointer() == nullptr)
    return rrUnprocessibleRequest;
  CHDSDIData& data = HDSDIDataOf(pRequest);
  const int channel = std::clamp(data.channel, 0, static_cast<int>(kChannelCount) - 1);
  const VideoInputInfo input = GetVideoInputInfo(channel);
  // A reference, not a copy: the words must not change until the loop below has written them,
  // because their number enters both the size check and ProgramWordCount.
  const std::vector<uint32_t>& words = data.triggerController.GetWords();
  const MultiplexerProgram program = GetProgram(data.bitsPerPixel, data.pixelsPerCycle, data.pixelFormat);

  // The block is written where the image goes and must lie within the bytes the read transfers.
  const uint64_t entries = kEntriesBeforeProgram + words.size() + kEntriesAfterProgram + program.WordCount();
  // With 4 trigger words and 8 multiplexer words the block needs 31 + 4 + 3 + 8 = 46 entries.
  // Returning here leaves the channel's record untouched, so a block that was not written never
  // counts as the last mode sent.
  if (!ParameterBlockFits(pRequest, *pLayout, entries, kWhere)) return rrNotEnoughMemory;

  // The channel's record keeps what its last block asked for; the decoder follows only a change.
  data.standardCode = input.videoStandardCode;
  CHDSDIData& record = *static_cast<CHDSDIData*>(GetChannelData(channel));
  data.channel = channel;
  // The comparison has to precede StoreCaptureMode, which makes the two equal and clears
  // neverSent; the other way round no change would ever be seen. The channel and standard code of
  // the data are set above because both are compared.
  const bool changed = record.neverSent || !SameCaptureMode(record, data);
  StoreCaptureMode(record, data);

  const TSdiBlockWindow window = SdiBlockWindow(data.offsetX, data.offsetY, data.width, data.height, data.fieldMode != 0,
                                                data.pixelFormat, data.pixelsPerCycle);
  const TriggerSignalConfig& frameStart = data.triggers[tgFrameStart];
  const TriggerSignalConfig& frameStop = data.triggers[tgFrameStop];
  ParameterBlockWriter block(pLayout->GetBufferPointer());
  block.Value(Count, static_cast<uint32_t>(GetParameterCount(data)));
  block.Value(Timeout, static_cast<uint32_t>(data.requestTimeout_ms));
  // The board is told of a change by the same flag that decides below whether the decoder is
  // written.
  block.Value(Changed, changed ? 1 : 0);
  block.Value(Channel, static_cast<uint32_t>(channel));
  block.Value(XStart, static_cast<uint32_t>(window.xStart));
  block.Value(XEnd, static_cast<uint32_t>(window.xEnd));
  block.Value(YStart, static_cast<uint32_t>(window.yStart));
  block.Value(YEnd, static_cast<uint32_t>(window.yEnd));
  block.Value(Attribute1, static_cast<uint32_t>(data.fieldMode));
  block.Value(LinePitch, static_cast<uint32_t>(pLayout->GetLinePitch(0)));
  block.Value(Attribute2, static_cast<uint32_t>(data.fieldValue));
  // This entry and the next invert their setting: a stored 0 is sent as 1, and any other value as
  // 0.
  block.Value(AreaScan, data.scanMode == 0 ? 1 : 0);
  block.Value(DataValidActive, data.dataValid == 0 ? 1 : 0);
  block.Value(RequestNumber, static_cast<uint32_t>(pRequest->m_sequenceStamp));
  block.Pointer(RequestObject, pRequest);
  block.Value(Reserved40002, 0);
  block.Value(BufferParameter, static_cast<uint32_t>(data.bufferParameter));
  block.Value(Enable, 1);
  block.BufferEntries(pLayout->GetPayloadSize(), pLayout->GetFooterSize());
  block.Value(TriggerChannel, static_cast<uint32_t>(channel));
  block.Value(TriggerMode, static_cast<uint32_t>(frameStart.mode));
  block.Value(TriggerOverlap, static_cast<uint32_t>(frameStart.overlap));
  block.Value(FrameStopMode, static_cast<uint32_t>(frameStop.mode));
  block.Value(Trigger80004, static_cast<uint32_t>(frameStop.overlap));
  // The count goes ahead of its words, here and for the multiplexer program below, so keep each
  // count directly tied to its loop.
  block.Value(ProgramWordCount, static_cast<uint32_t>(words.size()));
  for (const uint32_t word : words) block.Value(ProgramWord, word);
  block.Value(FramerateDivider, static_cast<uint32_t>(data.frameRateDivider));
  block.Value(MuxMode, program.mode);
  block.Value(MuxWordCount, program.WordCount());
  for (uint32_t i = 0; i < program.WordCount(); ++i) block.Value(MuxWord, program.Word(i));
  block.RewriteCount();

  if (changed && !WriteDecoderMode(input, data)) {
    // The next request of the channel tries again.
    record.neverSent = true;
  }
  // A decoder that did not take its mode does not fail the request; it shows only in the log and
  // in neverSent.
  return 0;
}

// The fields compared here must be the ones StoreCaptureMode keeps. One compared but not stored
// could make every request look changed; one stored but not compared would let its change pass
// unnoticed. The neverSent flag is left to the caller.
bool CVantikorHDSDIFunc::SameCaptureMode(const CHDSDIData& record, const CHDSDIData& data) {
  return SameTransferWindow(record, data) && record.channel == data.channel && record.pixelFormat == data.pixelFormat &&
         record.cameraOutput == data.cameraOutput && record.format == data.format &&
         record.bitsPerPixel == data.bitsPerPixel && record.fieldMode == data.fieldMode &&
         record.standardCode == data.standardCode;
}

// Clears neverSent before the decoder has been written, so the caller must set it again when that
// write fails.
void CVantikorHDSDIFunc::StoreCaptureMode(CHDSDIData& record, const CHDSDIData& data) {
  KeepTransferWindow(record, data);
  record.channel = data.channel;
  record.pixelFormat = data.pixelFormat;
  record.cameraOutput = data.cameraOutput;
  record.format = data.format;
  record.bitsPerPixel = data.bitsPerPixel;
  record.fieldMode = data.fieldMode;
  record.standardCode = data.standardCode;
  record.neverSent = false;
}

bool CVantikorHDSDIFunc::WriteDecoderMode(const VideoInputInfo& input, const CHDSDIData& data) {
  uint32_t bits = 0;
  // One standard code can have several rows, told apart by format, bits and pixels per cycle. An
  // unknown code gives an empty range, hence no mode and bits of 0.
  const auto [first, end] = m_sdiFormats.equal_range(input.videoStandardCode);
  const auto mode = std::find_if(first, end, [&](const auto& entry) {
    return entry.second.cameraFormat == data.format && entry.second.bitsPerPixel == data.bitsPerPixel &&
           entry.second.pixelsPerCycle == data.pixelsPerCycle;
  });
  if (mode != end) {
    if (mode->second.threeGMode != 0) bits |= gpb3GMode;
    if (mode->second.rawMode != 0) bits |= gpbRawMode;
  }
  // The write also happens when no row matched, with bits 0. A missing decoder counts as a
  // failure, so the caller marks the record and the channel's next request tries again.
  if (input.decoder != nullptr && input.decoder->UpdateGeneralPortIO(kModeBits, bits) == 0) return true;
  if (LogMsgWriter* pWriter = Log()) {
    pWriter->writeError("%s: ERROR!!! The decoder of input %d did not take its mode 0x%x.\n",
                        "qx::CVantikorHDSDIFunc::WriteRequestParameters", data.channel, bits);
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// A completed read (the acquisition thread)

int CVantikorHDSDIFunc::WaitForMultipleRequests(CProcHead*& pRequest) {
  static const char* const kWhere = "qx::CVantikorHDSDIFunc::WaitForMultipleRequests";
  const int result = CVantikorFuncBase::WaitForMultipleRequests(pRequest);
  // A failed wait, or one that delivers no request or layout, passes on the base result unchanged.
  if (result != 0 || pRequest == nullptr || pRequest->m_pCurrentLayout == nullptr) return result;
  const CHDSDIData& data = HDSDIDataOf(pRequest);
  CImageLayout2D& layout = *pRequest->m_pCurrentLayout;
  try {
    const TriggerSignalConfig& frameStart = data.triggers[tgFrameStart];
    const TriggerSignalConfig& frameStop = data.triggers[tgFrameStop];
    const int pitch = layout.GetLinePitch(0);
    // Only a frame trigger combined with previous-frame overlap or a frame stop trims the image.
    // The pitch test also protects the division below.
    if (frameStart.mode == kTriggerModeOn && pitch > 0 &&
        (frameStart.overlap == kTriggerOverlapPreviousFrame || frameStop.mode == kTriggerModeOn)) {
      // Whole lines only: the rest of a line the stop cut short holds whatever the memory held before.
      const int64_t lines = std::min<int64_t>(static_cast<uint32_t>(data.resultValues[3]) / pitch, layout.GetHeight());
      // With 1,000,000 bytes and a pitch of 1920, 520 whole lines remain and the last 1600 bytes
      // are dropped. The minimum keeps the height from growing beyond the existing layout.
      layout.Allocate(layout.GetPixelFormat(), layout.GetWidth(), static_cast<int>(lines));
    }
    // Follows the trimming, which counts lines as they were transferred. A 3840x1080 layout
    // becomes 1920x2160, the same number of pixels.
    if (data.formatDetected && data.detectedFormat.fromCamera && data.detectedFormat.code == kCameraFormatTwoLinesInOne)
      layout.Allocate(layout.GetPixelFormat(), layout.GetWidth() / 2, layout.GetHeight() * 2);
  } catch (const Eqx& e) {
    LogException(kWhere, e);
    return rrUnprocessibleRequest;
  }
  if (data.fieldMode == 0) return 0;
  // Read again because either Allocate call above may have changed the layout.
  const int pitch = layout.GetLinePitch(0);
  // Fewer bytes than one line trim the height to 0; such an image has nothing to weave and still
  // counts as success.
  if (pitch <= 0 || layout.GetHeight() <= 0) return 0;
  // Works in place on the final height and pitch, so it has to stay behind both layout changes.
  if (!WeaveFields(static_cast<uint8_t*>(layout.GetBufferPointer()), static_cast<uint32_t>(layout.GetHeight()),
                   static_cast<uint32_t>(pitch), m_weaveScratch.load())) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Request %d: no memory to weave the fields of its %dx%d image.\n", kWhere,
                          pRequest->GetRequestNr(), layout.GetWidth(), layout.GetHeight());
    }
    return rrNotEnoughMemory;
  }
  return 0;
}

} // namespace qx
