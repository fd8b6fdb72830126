// The CameraLink request parameter block: every entry the kernel-mode driver takes from a request buffer.
#include <algorithm>
#include <vector>

#include "board/CVantikorFunc.h"
#include "board/KernelMessageEntry.h"
#include "board/ParameterBlockWriter.h"
#include "driver/CProcHead.h"

namespace qx {

namespace {

using namespace vantikor::param;

// Entries before the trigger program, the program's header included.
constexpr int kEntriesBeforeProgram = 32;

} // namespace

// Fails before touching the buffer or the channel record, so a refused request leaves both as they
// were and the next request still compares against the last block that was really written.
int CVantikorFunc::WriteRequestParameters(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CVantikorFunc::WriteRequestParameters";
  CCLData& data = *static_cast<CCLData*>(GetRequestData(pRequest->GetRequestNr()));
  CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
  if (pLayout == nullptr) return rrUnprocessibleRequest;
  void* pBuffer = pLayout->GetBufferPointer();
  if (pLayout->GetBuffer() == nullptr || pBuffer == nullptr) return rrNotEnoughMemory;

  // Any value other than 1 counts as channel 0.
  const int channel = data.channel == 1 ? 1 : 0;
  // The record keeps the settings of the channel's last written block; both change tests below
  // compare it with this request's data.
  CCLData& record = *static_cast<CCLData*>(GetChannelData(channel));
  const TriggerSignalConfig& frameStart = data.triggers[tgFrameStart];
  const TriggerSignalConfig& frameStop = data.triggers[tgFrameStop];
  const TriggerSignalConfig& acquisitionStart = data.triggers[tgAcquisitionStart];
  // The trigger program goes with the first block of a channel and whenever the channel's last block carried
  // another trigger configuration, so that no request runs with the program of another setting.
  const bool triggersChanged = record.neverSent || record.triggers != data.triggers;
  const std::vector<uint32_t> noWords;
  // With unchanged triggers the reference binds to the empty vector, so the program goes out as a
  // word count of 0 and no words.
  const std::vector<uint32_t>& words = triggersChanged ? data.triggerController.GetWords() : noWords;
  const MultiplexerProgram program = GetProgram(data.bitsPerPixel, data.pixelsPerCycle, data.pixelFormat);

  // The block is written where the image goes and must lie within the bytes the read transfers.
  const uint64_t entries = kEntriesBeforeProgram + words.size() + 1 + (channel == 1 ? 1 : 0) + 2 +
                           program.WordCount() + 1;
  // The sum must match the writes below, optional ones included. On channel 1 with 10 trigger
  // words and 4 multiplexer words it is 32 + 10 + 1 + 1 + 2 + 4 + 1 = 51 entries; channel 0 needs
  // 50.
  if (!ParameterBlockFits(pRequest, *pLayout, entries, kWhere)) return rrNotEnoughMemory;

  // Keeps the divisions for XStart and XEnd from dividing by zero.
  const int pixelsPerCycle = std::max(data.pixelsPerCycle, 1);
  const bool lineScan = data.scanMode != 0;
  // Line scan ignores offsetY, so YEnd is then just the height.
  const uint32_t yStart = lineScan ? 0 : static_cast<uint32_t>(data.offsetY);
  ParameterBlockWriter block(pBuffer);
  block.Value(Count, static_cast<uint32_t>(GetParameterCount(data)));
  block.Value(Timeout, static_cast<uint32_t>(data.requestTimeout_ms));
  block.Value(Channel, static_cast<uint32_t>(channel));
  block.Value(XStart, static_cast<uint32_t>(data.offsetX / pixelsPerCycle));
  block.Value(YStart, yStart);
  // X positions count steps of pixelsPerCycle, rounded down, and the end is exclusive: offset 16,
  // width 640 and 8 pixels per cycle give 2 to 82.
  block.Value(XEnd, static_cast<uint32_t>((data.offsetX + data.width) / pixelsPerCycle));
  block.Value(YEnd, yStart + static_cast<uint32_t>(data.height));
  block.Value(Attribute1, static_cast<uint32_t>(data.fieldMode));
  block.Value(Attribute2, static_cast<uint32_t>(data.fieldValue));
  block.Value(AreaScan, lineScan ? 0 : 1);
  block.Value(DataValidActive, data.dataValid == 0 ? 1 : 0);
  block.Value(RequestNumber, static_cast<uint32_t>(pRequest->GetRequestNr()));
  block.Pointer(RequestObject, pRequest);
  block.Value(Reserved40002, 0);
  block.Value(BufferParameter, static_cast<uint32_t>(data.reservedValue));
  block.Value(Enable, data.enable ? 1 : 0);
  block.Value(ExpandLineValid, static_cast<uint32_t>(data.expandLineValid));
  block.Value(LineScanStart, lineScan ? static_cast<uint32_t>(data.lineScanStartCondition) : 0);
  block.BufferEntries(pLayout->GetPayloadSize(), pLayout->GetFooterSize());
  block.Value(TriggerChannel, static_cast<uint32_t>(channel));
  // One entry carries both modes, combined bit by bit.
  block.Value(TriggerMode, static_cast<uint32_t>(frameStart.mode | acquisitionStart.mode));
  block.Value(TriggerOverlap, static_cast<uint32_t>(frameStart.overlap));
  // Both level activations, high and low, give 1; every other activation gives 0.
  block.Value(TriggerLevel, frameStart.activation == taLevelHigh || frameStart.activation == taLevelLow ? 1 : 0);
  block.Value(FrameStopMode, static_cast<uint32_t>(frameStop.mode));
  block.Value(Trigger80004, 0);
  block.Value(ProgramWordCount, static_cast<uint32_t>(words.size()));
  for (const uint32_t word : words) block.Value(ProgramWord, word);
  block.Value(FramerateDivider, static_cast<uint32_t>(data.frameRateDivider));
  // Only channel 1 repeats its channel number here; the entry count above allows for it.
  if (channel == 1) block.Value(TriggerChannel, 1);
  block.Value(MuxMode, program.mode);

  // Must be worked out before the record is overwritten below, or the comparison would find the
  // request equal to itself and Changed would go out as 0.
  const bool changed = record.neverSent || !SameTransferWindow(record, data) || record.channel != channel ||
                       record.cameraOutput != data.cameraOutput || record.expandLineValid != data.expandLineValid ||
                       record.lineScanStartCondition != data.lineScanStartCondition;
  KeepTransferWindow(record, data);
  record.channel = channel;
  record.triggers = data.triggers;
  record.cameraOutput = data.cameraOutput;
  record.expandLineValid = data.expandLineValid;
  record.lineScanStartCondition = data.lineScanStartCondition;
  // Cleared last, since both change tests read it: a channel's first block counts as changed
  // whatever the record holds.
  record.neverSent = false;

  block.Value(MuxWordCount, program.WordCount());
  for (uint32_t i = 0; i < program.WordCount(); ++i) block.Value(MuxWord, program.Word(i));
  block.Value(Changed, changed ? 1 : 0);
  // Has to follow the last entry, because Count was written first, before the others were in
  // place.
  block.RewriteCount();
  return 0;
}

} // namespace qx
