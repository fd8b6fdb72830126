// The colour-twist step: qx::CColorTwistFunc, which corrects colour images by input, twist and output matrices.
#pragma once

#include <memory>

#include "filters/sensor/CFltColorTwist.h"
#include "processing/CImageProcFunc.h"

namespace qx {

// The step "ColorTwist" at position 17 of every setting's "ImageProcessing",
// behind the Bayer conversion. The application configures up to three parts
// (an input correction for the sensor, the colour twist with its offsets, an
// output correction for the colour space); the change handler multiplies the
// parts that are on into the resulting matrix output x twist x input, whose
// offsets are the twist's, and publishes it read-only in the setting. Prepare
// copies the request's resulting matrix into the request's filter, which
// twists the image in place; Execute is the generic one.
//
// Threads and locks: the handler runs in the application thread that writes
// an entry, Prepare in the thread that prepares a request. The handler
// publishes the twelve resulting values, and Prepare reads them, under the
// property library's data lock (taken alone, nothing else is waited for while
// it is held), so a request never takes a mix of an old and a new matrix; the
// request then runs with the copy in its own filter, whatever the
// application writes meanwhile.
class CColorTwistFunc : public CImageProcFunc {
public:
  // Position of "ColorTwist" in "ImageProcessing", and of its entries.
  static constexpr int kListPosition = 17;
  enum TEntry {
    kInputEnable = 0,
    kInputMode = 1,
    kInputRow0 = 2,
    kTwistEnable = 5,
    kTwistRow0 = 6,
    kOutputEnable = 9,
    kOutputMode = 10,
    kOutputRow0 = 11,
    kResultRow0 = 14,
  };

  class CData : public CFilterData {
  public:
    CFltBase& GetFilter() override { return filter; }
    CFltColorTwist filter;
  };

  // Creates the handler "ColorTwistFeatureChangedHandler@ii" and "ColorTwist"
  // with its 17 entries in the setting template; a library failure leaves as
  // its exception.
  explicit CColorTwistFunc(CDriver* pDriver);

  // 0, or the predecessor's non-zero result.
  int Prepare(CProcHead* pRequest) override;
  std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
  // True: the twist of four-byte pixels is that of the same three bytes (the fourth stays), the format kept.
  bool TakesRGBAsRGBx(CProcHead*) override { return true; }

  // The change handler of entries 0 to 13 of any setting's "ColorTwist":
  // shows the entries of the parts that are on, hides the others, and
  // recomputes the resulting rows. Always 0; a library failure is logged.
  int ColorTwistFeatureChanged(int hChanged);
};

} // namespace qx
