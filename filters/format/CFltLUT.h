// The lookup-table filter: qx::CFltLUT maps every sample of an image through its channel's table, in place.
#pragma once

#include <array>
#include <memory>

#include "filters/format/LutChannel.h"
#include "processing/CFltBase.h"

namespace qx {

// Maps the samples of mono, RGB and YUV 4:4:4 images (8 and 10 to 16 bits)
// through up to four tables, in place, in a parallel loop over image
// stripes; needs no buffer of its own. Table 0 serves mono images; colour
// images take tables 1 to 3 by channel (red or Y 1, green or U 2, blue or V
// 3, in the order the format holds them); the fourth byte of RGBx888Packed
// stays. Owned by the lookup-table step's per-request data: the step writes
// the modes and tables in the preparing thread, DoExecute runs in the
// chain's thread. Tables are shared read-only (qx::CLutChannel), so the
// filter takes no lock.
class CFltLUT : public CFltBase {
public:
  CFltLUT();

  int NeedsOutputBuffer() const override { return 0; }

  void SetMode(int mode) { m_mode = mode; }
  void SetInterpolationMode(int interpolation) { m_interpolation = interpolation; }
  int GetMode() const { return m_mode; }
  int GetInterpolationMode() const { return m_interpolation; }
  // Table t (0 to 3); null or an empty table leaves every image that needs
  // it unchanged, with a logged error.
  void SetTable(int t, std::shared_ptr<const CLutChannel> table) { m_tables.at(static_cast<size_t>(t)) = std::move(table); }
  const std::shared_ptr<const CLutChannel>& GetTable(int t) const { return m_tables.at(static_cast<size_t>(t)); }

protected:
  // Maps the input in place and returns it. An unknown mode or
  // interpolation, or a missing or empty table, is logged and the image
  // stays as it came; a table the primitives refuse, or an image they
  // refuse, or an image whose memory does not hold its lines, throws
  // qx::EImageProcessing (the stripes before a refusal stay mapped);
  // a format outside the supported set throws qx::EInvalidInputFormat.
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;

private:
  int m_mode = lmInterpolated;
  int m_interpolation = liLinear;
  std::array<std::shared_ptr<const CLutChannel>, 4> m_tables;
};

} // namespace qx
