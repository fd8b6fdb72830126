// The Bayer-conversion step: qx::CBayerConversionFunc, demosaicing with white balance and optional sharpening.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "filters/sensor/CFltBayer.h"
#include "filters/sensor/CFltSharpen.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step behind the mirror step that turns a Bayer image into a colour
// image, a luminance image or four mosaic planes, with a white balance
// (presets, or four user parameter sets that a calibration on the next frame
// can fill in) and an optional sharpening. Publishes its settings directly in
// every setting's "ImageProcessing" (positions 7 to 16) and the template
// "WhiteBalanceParameter". Owns the gain tables and the three work layouts
// that the filters of all requests share without a lock (the chain runs one
// image at a time). Prepare and InstallBuffer run in the thread that prepares
// a request, Execute in the chain's thread, the change handler in the
// application thread that writes a property. The calibration state (pending
// flag and request) is the node's: Prepare sets it (never for the layout
// request, which does not capture), Execute of the calibrating request or
// Unprepare of one that will not run clears it.
class CBayerConversionFunc : public CImageProcFunc {
public:
  // Positions in "ImageProcessing".
  enum TPosition : int {
    posColorProcessing = 7,
    posBayerConversionMode = 8,
    posWhiteBalance = 9,
    posWhiteBalanceCalibration = 10,
    posFirstParameterSet = 11,
    posFilter = 15,
    posSaturation = 16,
  };
  // Positions in a white-balance parameter set.
  enum TParameter : int {
    parAoiMode = 0,
    parAoi = 1,
    parTotalGain = 2,
    parOffset = 3,
    parRedGain = 4,
    parGreenGain = 5,
    parBlueGain = 6,
    parResult = 7,
  };
  // Conversion kinds of a request.
  enum TKind : int { kindColour = 0, kindGrey = 2, kindPlanes = 3, kindPackedColour = 4 };

  class CData : public CFilterData {
  public:
    CData(std::unique_ptr<CGainOffsetLUT>* ppGainTable, CImageLayout2D& mono12Work, CImageLayout2D& yuvWork,
          CImageLayout2D& rgbWork)
        : bayer(ppGainTable, mono12Work), sharpen(yuvWork, rgbWork) {}
    CFltBase& GetFilter() override { return bayer; }
    int kind = kindColour;
    CFltBayer bayer;
    CFltSharpen sharpen;
    // The first entry of the parameter set the last white-balance
    // preparation selected (0: none).
    int hActiveSet = 0;
    // The setting list and its stamp whose gains this request's filter holds.
    int hLoadedList = -1;
    int64_t loadedStamp = -1;
    // This request carries a calibration whose outcome is not written back yet.
    bool calibrating = false;
    // The calibration switch the request's calibration set to "Off" (for Unprepare).
    int hCalibrationSwitch = 0;
  };

  // Publishes the settings; `colorProcessing` is the initial
  // "ColorProcessing" value. A library failure leaves as its exception.
  CBayerConversionFunc(CDriver* pDriver, int colorProcessing);
  ~CBayerConversionFunc() override;

  int Prepare(CProcHead* pRequest) override;
  // A calibrating request that will not run hands the calibration on: the
  // switch goes back to "Calibrate Next Frame" and nothing is pending.
  void Unprepare(CProcHead* pRequest) override;
  int Execute(CProcHead* pRequest) override;
  int InstallBuffer(CProcHead* pRequest) override;
  // Releases the locks of the sharpen work layouts' buffers.
  void Close() override;
  std::unique_ptr<CFuncObjData> CreateData() override;

  // The change handler: shows and hides the entries of the "ImageProcessing"
  // list that holds `hChanged` (or the parameter set that holds it). 0.
  int PropChanged(int hChanged);
  // The library's function for "BayerConversionPropChangedStub@ii": the step
  // named by instance record 0 ({3, step}) reports the change of the handle
  // in argument 0. -2108 without those records; -2124 (logged) for any
  // exception, so nothing escapes into the library.
  static int PropChangedStub(int hMethod, int reserved, const ValueRecord* pInstance, int instanceCount,
                             const ValueRecord* pArgs, int argCount);

  // Asked by the colour twist right behind this step, once the request is prepared with the twist on: when
  // this step delivers the request's image from a linear or edge-sensing conversion into a packed colour
  // format with nothing after it (no sharpening), its filter twists the lines with `twist` as it writes them
  // and the twist only completes the image. True when it does.
  bool TakeTwist(CProcHead* pRequest, CFltColorTwist& twist);

  CGainOffsetLUT& GetGainTable() const { return *m_pGainTable; }
  bool IsCalibrationPending() const { return m_calibrationPending; }
  CCompHandle GetWhiteBalanceTemplate() const { return m_hWhiteBalanceTemplate; }

private:
  // The camera format of a setting (0 without a capture node).
  int CameraFormat(int hSetting) const;
  void PrepareWhiteBalance(CProcHead* pRequest, CData& data);

  // Writes the outcome of the request's calibration into its parameter set
  // and ends the pending calibration, whatever the outcome.
  void EndCalibration(CData& data);

  CCompHandle m_hWhiteBalanceTemplate{-1};
  // Written by Prepare (preparing thread) and Execute (chain thread).
  std::atomic<bool> m_calibrationPending{false};
  std::atomic<int> m_pendingRequestNr{-1};
  std::unique_ptr<CGainOffsetLUT> m_pGainTable;
  CImageLayout2D m_yuvWork{ibpfYUV444Planar};
  CImageLayout2D m_rgbWork{ibpfRGBx888Packed};
  CImageLayout2D m_mono12Work{ibpfMono12};
};

} // namespace qx
