// The mirror step: qx::CImageProcFuncMirror flips the channels of every image top-down, left-right or both.
#pragma once

#include <memory>

#include "filters/format/CFltMirror.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "Mirror" behind gain and offset and in front of the Bayer
// conversion. Publishes "Mirror" (position 6 of "ImageProcessing") with one
// global mode or a mode per channel, and the deprecated, hidden "MirrorMode"
// (position 5), still honoured when the others mirror nothing. Keeps the
// work layout that every request's filter uses as its scratch plane (the
// chain runs one image at a time, so they never use it together). Execute is
// the generic one; the handler "MirrorOperationModeHandler@ii" shows the
// settings of the chosen operation mode and runs through the handler stub.
// No lock (see qx::CImageProcFunc).
class CImageProcFuncMirror : public CImageProcFunc {
public:
  static constexpr int kDeprecatedModePosition = 5;
  static constexpr int kListPosition = 6;

  class CData : public CFilterData {
  public:
    explicit CData(CImageLayout2D* pWorkLayout) : filter(pWorkLayout) {}
    CFltBase& GetFilter() override { return filter; }
    CFltMirror filter;
  };

  // Creates the entries in the setting template; a library failure leaves as
  // its exception.
  explicit CImageProcFuncMirror(CDriver* pDriver);

  // 0, or the predecessor's non-zero result.
  int Prepare(CProcHead* pRequest) override;
  // Releases the lock on the work layout's buffer.
  void Close() override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(&m_workLayout); }

  // "MirrorOperationMode" changed: 0 shows "MirrorModeGlobal" and hides
  // "MirrorChannels" with everything below it, 1 the other way round; other
  // values change nothing. Library failures are logged; returns 0.
  int MirrorOperationModeChanged(int hChanged);

  CImageLayout2D& GetWorkLayout() { return m_workLayout; }

private:
  CImageLayout2D m_workLayout;
};

} // namespace qx
