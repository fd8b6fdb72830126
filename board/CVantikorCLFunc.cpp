// The two CameraLink board variants: digital I/O and controllers, the on-board processor's boot, firmware checks.
#include "board/CVantikorCLFunc.h"

#include "board/BootImage.h"
#include "board/CVantikorModule.h"
#include "board/NodeHandlerStub.h"
#include "driver/DeviceBase.h"
#include "foundation/StringHelpers.h"

namespace qx {

CVantikorCLFunc::CVantikorCLFunc(CDriver* pDriver, CVantikorModule* pModule) : CVantikorFunc(pDriver, pModule) {
  CreateIOSubSystem(m_digitalOutputs, m_digitalInputs, m_pulseStarts);
  RegisterPulseStartHandler();
  InitializeHRTC(m_pModule->QueryBoardValue(vantikor::kQueryControllerClock));
}

CVantikorCLFunc::~CVantikorCLFunc() { StopImageGenerator(); }

CVantikorCLFunc2::CVantikorCLFunc2(CDriver* pDriver, CVantikorModule* pModule) : CVantikorFunc(pDriver, pModule) {
  // No acquisition thread runs yet (the board driver starts it once the node is whole): a refused board leaves
  // nothing running.
  BootAndCheckFirmware();
  BuildRotaryDecoderTables();
  PublishSoftwareTrigger();
  CreateIOSubSystem(m_digitalOutputs, m_digitalInputs, m_pulseStarts);
  // Whatever the firmware, changes of a pulse-start configuration reach its controller.
  RegisterPulseStartHandler();
  InitializeHRTC(m_pModule->QueryBoardValue(vantikor::kQueryControllerClock));
}

CVantikorCLFunc2::~CVantikorCLFunc2() {
  StopImageGenerator();
  m_rotarySources.clear();
  m_rotaryInputPairs.clear();
}

void CVantikorCLFunc2::BootAndCheckFirmware() {
  const std::span<const uint8_t> image = GetBootImage();
  uint32_t bytes = 0;
  if (m_pModule->deviceIoControl(vantikor::IoctlBootProcessor, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                 0, &bytes) == 0) {
    throw Eqx("Vantikor Device On-board processor could not boot", kBootFailure);
  }
  m_firmwareVersion =
      static_cast<uint32_t>(m_pDriver->GetDevice()->GetDeviceListEntry(DeviceBase::dlFirmwareVersion).ReadInt());
  if (m_firmwareVersion < kOldestFirmware) {
    std::string message;
    StringPrintf(message,
                 "Firmware version %d is too old and will not be supported any more by this version of the driver. "
                 "Please update to firmware version %d",
                 static_cast<int>(m_firmwareVersion), static_cast<int>(kRecommendedFirmware));
    throw Eqx(message, kBootFailure);
  }
}

void CVantikorCLFunc2::PublishSoftwareTrigger() {
  try {
    // The settings' trigger controls derive from the template, so the method appears in each of them.
    if (m_hTriggerSignalTemplate.GetHandle() == -1) return;
    const ValueRecord instance = NodeInstanceRecord();
    m_hTriggerSignalTemplate.CreateMethod("TriggerSoftware@i", NodeHandlerStub<CVantikorCLFunc2, &CVantikorCLFunc2::TriggerSoftware>,
                                          &instance, 1, 1, 1);
  } catch (const Eqx& e) {
    if (LogMsgWriter* pWriter = Log()) {
      pWriter->writeError("%s: ERROR!!! Exception %s(%d)\n", "qx::CVantikorCLFunc2::CreateDefTriggerSignalList",
                          e.GetMessage().c_str(), e.GetCode());
    }
  }
}

int CVantikorCLFunc2::TriggerSoftware(int) {
  SendControl(vantikor::IoctlSoftwareTrigger);
  return 0;
}

void CVantikorCLFunc2::BuildRotaryDecoderTables() {
  try {
    const auto sourceMap = [this](std::initializer_list<int32_t> keys) {
      DigitalSignalMap map;
      for (const int32_t key : keys) {
        const auto it = m_digitalInputs.find(key);
        if (it != m_digitalInputs.end()) map.insert(*it);
      }
      return map;
    };
    DigitalSignalMap decoderA = sourceMap({16, 32, 256, 512, 1024, 2048});
    if (!decoderA.empty()) m_rotarySources[kRotaryDecoderA] = std::move(decoderA);
    DigitalSignalMap decoderB = sourceMap({64, 128, 256, 512, 1024, 2048});
    if (!decoderB.empty()) m_rotarySources[kRotaryDecoderB] = std::move(decoderB);
    const std::pair<int32_t, int32_t> pairs[] = {{16, 0}, {64, 0}, {256, 1}, {1024, 2}};
    for (const auto& [key, code] : pairs) {
      const auto it = m_digitalInputs.find(key);
      if (it != m_digitalInputs.end()) m_rotaryInputPairs[it->second.value] = code;
    }
  } catch (...) {
    // The tables keep what was built; a board without them has no rotary decoders.
  }
}

} // namespace qx
