// The tap-sort step: its published list and the per-request decision whether and how to sort.
#include "processing/CTapSortFunc.h"

#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"

namespace qx {

namespace {

// The X geometries that read a line in more than one place.
bool SortsLines(int tapsX) {
  switch (tapsX) {
  case tgx2X:
  case tgx2XE:
  case tgx2XM:
  case tgx3X:
  case tgx4X:
  case tgx2X2:
  case tgx2X2E:
  case tgx2X2M:
  case tgx4XE:
  case tgx8X:
  case tgx4X2:
  case tgx4X2E: return true;
  default: return false;
  }
}

} // namespace

CTapSortFunc::CTapSortFunc(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle list = TemplateImageProcessing().CreateList("TapSort", 0, 0x3, kListPosition);
  list.SetDocString("Features of this filter will allow to re-arrange data from multi-tap image sources");
  // "On" by default, yet this alone sorts nothing: Prepare also requires a tap geometry that needs
  // sorting.
  list.CreateProperty("TapSortEnable", vtInt, 0x7, 1, "", 0)
      .AddDictEntry("Off", 0)
      .AddDictEntry("On", 1)
      .WriteInt(1)
      .SetDocString("Enables the filter");
}

int CTapSortFunc::Prepare(CProcHead* pRequest) {
  CFltTapSort& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const bool on = CDriver::ListEntry(ImageProcessingEntry(pRequest, kListPosition), 0).ReadInt() != 0;
  // The steps in front run first, so the format and tap geometry read below are the ones they
  // leave in the request.
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  // A preference only: the branch for lines from two places overrides it.
  bool inPlace = SystemEntry(kOptimizationPosition).ReadInt() == 1;
  bool sort = false;
  if (on) {
    const int tapsX = pRequest->m_tapGeometryX;
    const int tapsY = pRequest->m_tapGeometryY;
    if (SortsLines(tapsX)) {
      sort = true;
    } else if (tapsY == tgy1Y2 || tapsY == tgy2YE) {
      // Lines from two places never sort in place.
      sort = true;
      inPlace = false;
    }
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
    // The filter gets the geometry as it arrived. This must come before the request's own copy is
    // reset to single tap further down.
    filter.SetGeometry(tapsX, tapsY);
    filter.SetInPlace(inPlace);
  }
  // False when the setting is "Off" and also when it is "On" but the geometry already delivers
  // pixels in order.
  filter.SetEnabled(sort);
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  if (sort) {
    // A sorted image is single tap for whatever reads the request next: tgx2X with tgy1Y becomes
    // tgx1X with tgy1Y. Without sorting the geometry stays, so the request still describes its
    // data truthfully.
    pRequest->m_tapGeometryX = tgx1X;
    pRequest->m_tapGeometryY = tgy1Y;
  }
  return 0;
}

} // namespace qx
