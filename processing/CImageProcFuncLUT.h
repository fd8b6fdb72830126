// The lookup-table step: qx::CImageProcFuncLUT, which maps images through gamma, direct or interpolated tables.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/format/CFltLUT.h"
#include "processing/CImageProcFunc.h"
#include "processing/LutTables.h"

namespace qx {

// The step "LUTOperations" at position 18 of every setting's
// "ImageProcessing": the filter's switches and, in "LUTs", one list per
// table (LUT-0 to LUT-3) with its gamma curve, value pairs, direct values
// and the ".csv" import. Prepare hands the request's filter one prepared
// table per channel (qx::CLutChannel); computed tables and prepared tables
// are cached per setting (keyed by the setting's "LUTOperations" list), so
// two settings never share a table and a table is made again only when
// what it is made from changed. Change handlers (application threads) show
// and hide the parameters of the chosen mode and mark a channel's table for
// recomputation; Prepare (the preparing thread) reads the cache; both take
// the cache lock, and nothing else is locked.
class CImageProcFuncLUT : public CImageProcFunc {
public:
  static constexpr int kListPosition = 18;

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltLUT filter;
  };

  // Publishes "LUTOperations" with its entries, the four channel lists and
  // the handler methods; a library failure leaves as its exception.
  explicit CImageProcFuncLUT(CDriver* pDriver);

  // 0, or the predecessor's non-zero result. Throws what the property
  // library or a table computation throws.
  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
  // True while the request's filter is off.
  bool IsOff(CProcHead* pRequest) override { return IsFilterOff(pRequest); }

  // -------- change handlers and the import (each returns 0; a library
  // failure is logged and ends the handler)
  int GammaValueChanged(int hChanged);
  int GammaModeChanged(int hChanged);
  int InterpolationModeChanged(int hChanged);
  int InterpolationValuesChanged(int hChanged);
  int InterpolationValueCountChanged(int hChanged);
  int PropertyChanged(int hChanged);
  // "Import@i" of a channel list: reads the ".csv" file named in its
  // "FileName" into "DirectValues" ("Direct") or "ValueCount",
  // "InputValues" and "OutputValues" ("Interpolated"). 0, -2136 (a mode
  // without import), -2112 (no name, or not ".csv"), -2129 (cannot open),
  // -2035 (a malformed file: nothing is written), or the code of a refused
  // write.
  int FileImport(int hMethod);

private:
  // One channel of one setting: what its computed table was made from, the
  // table, and the table prepared for the filter.
  struct TChannelCache {
    bool recompute = true;
    bool gammaValid = false;
    TGammaParameters gamma;
    int mapping = 0;
    std::vector<int> table;
    std::shared_ptr<const CLutChannel> prepared;
  };
  struct TSettingCache {
    TChannelCache channels[4];
  };

  // The cache of the setting whose "LUTOperations" list is `hOperations`
  // (the cache lock held).
  TSettingCache& CacheOf(int hOperations) { return m_cache[hOperations]; }
  // "LUTOperations" of the setting that holds the channel list entry `hEntry`.
  static CCompHandle OperationsOfChannelEntry(const CCompHandle& entry);
  // Marks channel `channel` (all four when -1) of that setting.
  void MarkForRecompute(int hOperations, int channel);
  // The prepared table for `values` (and `levels`) in channel cache `c`:
  // the cached one when it was made from the same, else a new one.
  static std::shared_ptr<const CLutChannel> Prepared(TChannelCache& c, int mode, int interpolation,
                                                     std::vector<int> values, std::vector<int> levels);
  // Logs a handler's failure: "<where> failed (exception: <message>(<code>))".
  void LogHandlerFailure(const char* where, const Eqx& e) const;

  ValueRecord m_self;
  std::mutex m_cacheLock;
  std::map<int, TSettingCache> m_cache;
};

} // namespace qx
