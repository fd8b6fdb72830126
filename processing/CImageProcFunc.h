// The common base of the processing steps: qx::CImageProcFunc, its handler stub and the per-channel texts.
#pragma once

#include <string>

#include "driver/CFuncObj.h"
#include "foundation/CCompHandle.h"
#include "foundation/ObjectHandlerCall.h"
#include "processing/CFltBase.h"

namespace qx {

// One image-processing step of the chain: publishes its settings in the
// setting template's "ImageProcessing" (or "ImageDestination") list, keeps one
// filter per request in its per-request data, copies the request's settings
// into that filter in Prepare and runs it in Execute. Owned by the driver
// through its function-object map. Prepare runs in the thread that prepares
// the request, Execute in the thread that runs the chain, change handlers in
// the application thread that writes the property; a step takes no lock of
// its own (each request touches only its own filter).
class CImageProcFunc : public CFuncObj {
public:
  // Per-request data of a step: the request's filter.
  class CFilterData : public CFuncObjData {
  public:
    virtual CFltBase& GetFilter() = 0;
  };

  explicit CImageProcFunc(CDriver* pDriver);

  // The generic execution: the request's image becomes its filter's result
  // (qx::CFltBase::Execute: filter errors are logged there and leave the
  // image as it was), then the successor runs. Any other exception of the
  // filter (a buffer that could not be installed) is logged, becomes the
  // request's result, and the unprocessed image goes on: the request always
  // reaches the tail. Returns the successor's result, 0 at the end.
  int Execute(CProcHead* pRequest) override;
  // The first half of Execute: the filter's run with that error policy, no successor. The first processing
  // step of the chain starts the request's processing timer here (timer 1, read by the format conversion).
  void RunFilter(CProcHead* pRequest);
  // True when no processing step runs in front of this one.
  bool IsFirstStep() const;
  // Asked by a step in front while the request is prepared (this step's part in front of its predecessor has
  // run): true when this step is off for the request and hands the image on as it came. The base says false.
  virtual bool IsOff(CProcHead* pRequest);
  // Asked as IsOff is: true when this step delivers the same bytes whether it is handed the image as
  // RGB888Packed or as RGBx888Packed (the fourth byte aside) and hands it on in the format it was given, so
  // that the step in front may write three-byte pixels where the chain ends in a format without the fourth
  // byte. The base: IsOff.
  virtual bool TakesRGBAsRGBx(CProcHead* pRequest) { return IsOff(pRequest); }
  // True when the format conversion follows this step and every processing step between answers `test` with
  // true for the request.
  bool StepsUpToTheFormatConversion(CProcHead* pRequest, bool (CImageProcFunc::*test)(CProcHead*)) const;

  // -------- helpers of the steps
  // The setting template's "ImageProcessing" and "ImageDestination" lists.
  CCompHandle TemplateImageProcessing() const;
  CCompHandle TemplateImageDestination() const;
  // Entry `position` of the "ImageProcessing" list of the request's setting.
  static CCompHandle ImageProcessingEntry(const CProcHead* pRequest, int position);
  // Entry `position` of the driver's "System" list.
  CCompHandle SystemEntry(int position) const;
  // Creates "<name>@ii" at the end of the driver's "Callbacks" (flags 1,
  // bound to this step), to be attached as change handler to entries.
  CCompHandle CreateChangeHandler(const std::string& name, MethodFunction stub);
  // Creates "<name>@ii" as CreateChangeHandler does and attaches it as
  // change handler to `property`.
  CCompHandle AttachChangeHandler(const CCompHandle& property, const std::string& name, MethodFunction stub);
  // The layout-only pass ("UpdateBufferLayout") of a step that changes the
  // image's format or size: the request's current layout becomes `format`
  // at width x height, its buffer kept (data offset 0) or a pool buffer
  // installed, with the memory initialisation; without a current layout
  // the failure is logged and nothing is installed.
  void InstallLayout(CProcHead* pRequest, int format, int width, int height);
  // The middle of a step's preparation: when `on`, narrows the request's
  // candidate formats to the filter's; switches the filter on or off; adds
  // its buffer need to the request; prepares the predecessor. Returns the
  // predecessor's result (0 without one).
  int PrepareFilter(CProcHead* pRequest, CFltBase& filter, bool on);
  // True when the request's filter is switched off (a step whose preparation decides that in front of its
  // predecessor's, as PrepareFilter does).
  bool IsFilterOff(CProcHead* pRequest);
  // Logs "<where> failed (exception: <message>(<code>))" for a handler that
  // catches its own library failures.
  void LogHandlerFailure(const char* where, const Eqx& e) const;
  // Writes `value` into `property` (a mode written back, a count published):
  // a write the library refuses is logged with `where` and the property's
  // name and answers false; nothing escapes, so the request being prepared
  // or run goes on.
  bool WriteIntLogged(const CCompHandle& property, int value, const char* where) const noexcept;

private:
  ValueRecord m_instance;
};

// The stub through which the property library calls the change handler
// `Handler` of step class T ("<name>@ii"): instance record 0 names the step,
// argument 0 is the handle of the changed component. Every handler of the
// processing steps is registered through it, so none lets an exception
// escape: -2112 without an argument, -2111 when the record names no step of
// class T, -2124 (logged) for any exception.
template <class T, int (T::*Handler)(int)>
int ImageProcHandlerStub(int, int, const ValueRecord* pInstance, int instanceCount, const ValueRecord* pArgs,
                         int argCount) {
  if (pArgs == nullptr || argCount < 1) return hrMissingArgument;
  return ObjectHandlerCall<CImageProcFunc>(
      [](CImageProcFunc* pStep, int hChanged, const ValueRecord*, int) -> int {
        T* pClass = dynamic_cast<T*>(pStep);
        return pClass ? (pClass->*Handler)(hChanged) : static_cast<int>(hrNoDriverObject);
      },
      pArgs[0].v.i, pInstance, instanceCount);
}

// The documentation text of a step's list for channel `channel` (0 to 3),
// with the Bayer wording when `bayer` is set; "" for channel 3 without it.
std::string BuildChannelDescription(int channel, bool bayer);

} // namespace qx
