// The capture node of the CameraLink boards: qx::CVantikorFunc with its per-request data and its pin tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "board/CVantikorFuncBase.h"

namespace qx {

// The head of the processing chain of every CameraLink board: the board node with the CameraLink description in
// its camera container, the pixel formats a CameraLink transfer can deliver, the transfer format chosen per
// request, the request parameter block (written into every request buffer before its read), one record per video
// channel of what the channel was sent last, the pin tables and connector list of the board variant and the
// CameraLink hardware settings. Made only as one of the two board variants (CVantikorCLFunc, CVantikorCLFunc2).
//
// Threads as qx::CVantikorFuncBase. The per-channel records are read and written only by the parameter-block
// writer, which runs in the worker, one request at a time; the handlers run in application threads and touch only
// the published lists and the kernel's controls.
class CVantikorFunc : public CVantikorFuncBase {
public:
  // The CameraLink additions to the per-request data; also the record of a video channel.
  class CCLData : public CVantikorData {
  public:
    int reservedValue = 0;
    bool enable = true;
    int expandLineValid = 0;
    int lineScanStartCondition = 0;
    // A channel record that no parameter block has been written from yet: the first block on the channel carries
    // the change flag and the trigger program whatever the request's values are.
    bool neverSent = true;
  };

  // The capability bits of a board variant.
  enum TCapability : uint32_t {
    capJ1 = 1,          // CameraLink connector J1 (first channel)
    capJ2 = 2,          // CameraLink connector J2 (second channel)
    capJ3 = 4,          // trigger connector J3
    capJ4 = 8,          // trigger connector J4
    capGeneralIO = 16,  // general-purpose I/O connector J6
  };
  // The feature of query 2 that confirms J6.
  static constexpr uint32_t kFeatureGeneralPurposeIO = 10;

  CVantikorFunc(CDriver* pDriver, CVantikorModule* pModule);
  ~CVantikorFunc() override;

  int Prepare(CProcHead* pRequest) override;
  void Close() override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CCLData>(); }
  void CreateBase(int hParent, const std::string& name) override;
  void CreateConnector(int hParent, const std::string& name) override;
  void SetVisibleConnectorProperties(int hConnector) override;
  void CreateInfo(int hParent, const std::string& name) override;
  CVantikorData* GetChannelData(int channel) override;
  int WaitForMultipleRequests(CProcHead*& pRequest) override;
  int WriteRequestParameters(CProcHead* pRequest) override;
  void CreateHardwareSettings(int hParent) override;

  // The capability mask of a product name (any letter case); 31 for a product the table does not know.
  uint32_t LookupCapabilityMask(const std::string& product) const;
  uint32_t GetCapabilityMask() const { return m_capabilityMask; }

  // "ResetChannelLink@v" called. 0.
  int ResetChannelLink(int hMethod);

protected:
  // The transfer pixel format of a request: the setting's "PixelFormat", or the automatic choice.
  int ChooseTransferFormat(CProcHead* pRequest, const CCLData& data, int settingFormat) const;

private:
  // The product capability table, the mask of this board and the pin tables (trigger signals, digital inputs,
  // pulse starts, digital outputs).
  void FillPinTables();

  std::map<std::string, uint32_t> m_productCapabilities;
  uint32_t m_capabilityMask = 31;
  CCLData m_channels[2];
  CCompHandle m_hExpandLineValid{-1};
  CCompHandle m_hLineScanStartCondition{-1};
};

} // namespace qx
