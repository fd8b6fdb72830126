// The software scaler filter: qx::CFltSoftScaler resizes an image to a destination size in its own pixel format.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imgprim/qximgprim.h"
#include "processing/CFltBase.h"

namespace qx {

// Resizes mono, RGB and YUV images (8 and 10 to 16 bits, packed, RGBx888
// planar, both 4:2:2 orders) with nearest-neighbour, linear or cubic
// interpolation into a buffer it installs for the request, then releases
// the input. Sample resizes run over stripes of destination lines in
// parallel, each stripe with its own part of the work buffer (the 4:2:2
// resizes in one call). Owned by the soft-scaler step's per-request data: the step
// writes the destination size, interpolation and enabled flag in the
// preparing thread, DoExecute runs in the chain's thread. The work buffer
// of the resize primitives and the reordering buffer of U-Y-V-Y input
// persist between images and only grow; no lock (one image at a time).
class CFltSoftScaler : public CFltBase {
public:
  // The regions, interpolation and work memory of the resize primitives.
  struct ResizeParameters {
    ip::Rect sourceRegion{0, 0, 0, 0};      // width and height: the last input's
    ip::Size sourceSize{0, 0};              // the last input's
    ip::Rect destinationRegion{0, 0, 0, 0}; // width and height: the destination size
    int interpolation = ip::InterNearest;   // ip::InterNearest, ip::InterLinear or ip::InterCubic
    uint8_t* pWorkBuffer = nullptr;
    int workBufferCapacity = 0; // bytes of pWorkBuffer
  };

  CFltSoftScaler();
  ~CFltSoftScaler() override;

  // 1 when enabled: an enabled scaler writes into a buffer of its own.
  int NeedsOutputBuffer() const override { return IsEnabled() ? 1 : 0; }

  void SetDestinationSize(int width, int height) {
    m_parameters->destinationRegion.width = width;
    m_parameters->destinationRegion.height = height;
  }
  void SetInterpolation(int code) { m_parameters->interpolation = code; }
  const ResizeParameters& GetParameters() const { return *m_parameters; }
  // The pixel work of DoExecute without its buffers: resizes `input` into
  // `output`, which holds the destination size in the input's format;
  // throws qx::EImageProcessing when the primitives refuse or no work memory
  // can be had.
  void ResizeImage(const CImageLayout2D& input, CImageLayout2D& output);

protected:
  // Resizes the input into a new buffer and returns that layout; the input
  // buffer is released. A format it does not resize is logged and the input
  // goes on as it came; a resize the primitives refuse, or work memory that
  // cannot be had, throws qx::EImageProcessing after the new buffer was given
  // back, so that the input goes on unprocessed (never changed, a U-Y-V-Y
  // input included).
  CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) override;
  // 64-byte aligned work memory of `size` bytes, null when none can be had
  // (tests replace it).
  virtual uint8_t* AllocateWorkBuffer(int size);

private:
  // Makes the work buffer large enough for the present regions, one part
  // per stripe; returns the bytes of a part. Keeps the buffer it has when a
  // larger one cannot be had (and throws).
  int ReserveWorkBuffer(int channels, int stripes);

  std::unique_ptr<ResizeParameters> m_parameters;
  // A U-Y-V-Y input in Y-U-Y-V order, for the 4:2:2 resize.
  std::vector<uint8_t> m_reordered;
};

} // namespace qx
