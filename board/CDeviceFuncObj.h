// The capturing head of the processing chain, first layer: qx::CDeviceFuncObj with its pixel formats and callbacks.
#pragma once

#include <memory>
#include <set>

#include "driver/CFuncObj.h"
#include "driver/CImageLayout2D.h"
#include "foundation/CCompHandle.h"
#include "processing/CameraFormatSource.h"

namespace qx {

// What every capturing node has: the set of buffer pixel formats it can deliver with the published "PixelFormat"
// of each setting, the request time-out, library callback objects made on first use, and the per-request layouts
// its capture goes into. The board's capture node derives from it (through qx::CGrabberFuncObj). Built in the
// thread that opens the device; AddSupportedPixelFormat runs there only, so the format set is read-only while
// requests are prepared. The callback slots are filled by the thread that builds the digital inputs. No lock.
class CDeviceFuncObj : public CFuncObj, public ICameraFormatSource {
public:
  // Per-request data of a capturing node: the layout whose buffer receives the capture, and the layout that
  // describes the capture without memory (the request-control mode "UpdateBufferLayout").
  class CDeviceFuncData : public CFuncObjData {
  public:
    CImageLayout2D outputLayout{ibpfMono8};
    CImageLayout2D virtualLayout{ibpfMono8};
  };

  // The key by which the colour-twist step finds the device-specific input correction: always the user correction.
  static constexpr int kColorCorrectionKey = 0x11000;

  explicit CDeviceFuncObj(CDriver* pDriver);
  // Destroys the callback objects through the library.
  ~CDeviceFuncObj() override;

  // A capturing node installs its own memory; this layer has none to give (-2127).
  int InstallBuffer(CProcHead* pRequest) override;
  // A setting changed. Nothing here (no caller uses it).
  virtual void OnSettingChanged();
  // The colour format of the camera description that the setting `hSetting` selects.
  int GetCameraFormat(int hSetting) override = 0;
  // The application read a digital input: refreshes the inputs. 0.
  virtual int OnDigitalInputsRead();

  // Adds a buffer pixel format the node delivers and, once "PixelFormat" exists, its translation ("Mono8").
  void AddSupportedPixelFormat(int format);
  const std::set<int>& GetSupportedFormats() const { return m_supportedFormats; }
  CCompHandle GetPixelFormatProperty() const { return m_hPixelFormat; }
  int GetColorCorrectionKey() const { return kColorCorrectionKey; }

  // The library callback object of `slot` (0 or 1), made around `stub` with the instance record {3, this node} on
  // first use. Library errors raise.
  QxCallback GetOrCreateCallback(int slot, CallbackFunction stub);
  // The library function of the digital inputs' callback: forwards to OnDigitalInputsRead through the handler
  // trampoline.
  static int OnDigitalInputsReadStub(int hProperty, int reason, const ValueRecord* inst, int instCount);

protected:
  // "PixelFormat" at `position` of the camera feature list (once; later settings inherit it).
  CCompHandle CreatePixelFormatProperty(const CCompHandle& list, int position);
  // "ImageRequestTimeout_ms" at `position` of the camera feature list.
  CCompHandle CreateImageRequestTimeoutProperty(const CCompHandle& list, int position);
  // The instance record every handler, method and callback of the node is registered with: {3, the node as
  // qx::CDeviceFuncObj}, the pointer the stubs cast back (NodeHandlerStub.h).
  ValueRecord NodeInstanceRecord() { return PointerRecord(this); }

  CCompHandle m_hPixelFormat{-1};
  std::set<int> m_supportedFormats;
  QxCallback m_callbacks[2] = {nullptr, nullptr};
};

} // namespace qx
