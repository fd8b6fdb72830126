// Support of the end-to-end capture tests: an open board, its camera on both sides, requests and their images.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/simboard/SimImage.h"
#include "tests/e2e/E2ESupport.h"

namespace qxtest {

// A test that opens one board of the default set through the host, gives the board's channel 0 and the driver's
// camera description the same camera, and takes requests the way an application does (the request methods, the
// request lists and "ImageBuffer").
class CaptureTest : public DriverLibraryTest {
protected:
  void TearDown() override {
    if (driverData.Handle() != QXP_INVALID_HANDLE) {
      host->Close(driverData);
      driverData = qxhost::Component(QXP_INVALID_HANDLE);
    }
    DriverLibraryTest::TearDown();
  }

  // The simulated board of a serial number of the default set.
  static std::shared_ptr<qxsim::SimBoard> Board(const std::string& serial) {
    auto& sim = qxsim::SimKernelDriver::Instance();
    for (size_t i = 0; i < sim.BoardCount(); ++i)
      if (sim.Board(i)->Config().identity.serial == serial) return sim.Board(i);
    ADD_FAILURE() << "no simulated board " << serial;
    return nullptr;
  }

  // Enumerates and opens the board; `camera` goes to the board's channel 0 first.
  void Open(const std::string& serial, const qxsim::SimCameraModel& camera) {
    ASSERT_GT(host->Enumerate(), 0);
    board = Board(serial);
    ASSERT_NE(board, nullptr);
    board->SetCamera(0, camera);
    driverData = host->Open(host->Device(serial));
  }

  qxhost::Component Setting() const { return driverData.Child("ImagingSubsystem/Setting/Base"); }
  qxhost::Component Description() const { return driverData.Child("CameraDescriptions/CameraLink_Generic"); }

  // Writes the camera into the generic CameraLink description and selects it in the setting "Base". The entries
  // go in the order in which their tables allow the next one.
  void Describe(const qxsim::SimCameraModel& camera, const std::string& tapsX = "1X", const std::string& tapsY = "1Y") {
    Setting().Child("Camera/Type").WriteString("CameraLink_Generic");
    const qxhost::Component d = Description();
    d.Child("Format").WriteString(camera.color == qxsim::SimColor::Bayer ? "Bayer"
                                  : camera.color == qxsim::SimColor::RGB ? "RGB"
                                                                         : "Mono");
    d.Child("BitsPerPixel").WriteInt(camera.bitsPerPixel);
    d.Child("PixelsPerCycle").WriteInt(camera.pixelsPerClock);
    d.Child("TapsXGeometry").WriteString(tapsX);
    d.Child("TapsYGeometry").WriteString(tapsY);
    d.Child("BayerParity").WriteInt(camera.bayerParity);
    d.Child("ScanMode").WriteString(camera.scan == qxsim::SimScan::Line ? "Line" : "Area");
    d.Child("ActiveVideoAoi/W").WriteInt(camera.width);
    d.Child("ActiveVideoAoi/H").WriteInt(camera.height);
  }

  int Call(const std::string& method, const std::vector<int64_t>& args) const {
    std::vector<qxhost::Arg> records;
    for (const int64_t a : args) records.push_back(qxhost::Arg::Int(a));
    return driverData.Child("Methods/" + method).Call(records);
  }
  int Single() const { return Call("ImageRequestSingle@ii", {0}); }
  int WaitFor(int timeout_ms = 5000) const { return Call("ImageRequestWaitFor@iii", {timeout_ms, 0}); }
  int Unlock(int request) const { return Call("ImageRequestUnlock@ii", {request}); }
  qxhost::Component Request(int request) const {
    return driverData.Child("ImagingSubsystem/Requests/Entry " + std::to_string(request));
  }
  int Result(int request) const { return static_cast<int>(Request(request).Child("Result").ReadInt()); }
  int64_t Info(int request, const std::string& name) const { return Request(request).Child("Info/" + name).ReadInt(); }
  void SetRequestCount(int count) const { driverData.Child("System/RequestCount").WriteInt(count); }
  qxhost::Component DeviceSetting() const { return driverData.Child("DeviceSpecificData"); }
  // One request captured and waited for: its number (or the negative code of the step that failed).
  int Capture(int timeout_ms = 5000) const {
    const int nr = Single();
    if (nr < 0) return nr;
    const int waited = WaitFor(timeout_ms);
    return waited == nr ? nr : (waited < 0 ? waited : -1);
  }

  // Waits until the board holds `reads` pending reads (the worker issues them after ImageRequestSingle returns),
  // so that a stepped frame finds its read: false after five seconds.
  bool AwaitPendingReads(uint32_t reads) const {
    for (int i = 0; i < 5000 && board->PendingReads() < reads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return board->PendingReads() >= reads;
  }

  // The image bytes of a ready request, as "ImageBuffer" describes them.
  std::vector<uint8_t> Image(int request) const {
    const qxhost::Component buffer = Request(request).Child("Image");
    const auto* data = static_cast<const uint8_t*>(PointerValue(buffer.Child("Data")));
    const int64_t size = buffer.Child("Size").ReadInt();
    return data != nullptr && size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }

  // The width of the image captured of a camera line (the whole active area, no user AOI): the board transfers
  // whole groups of four pixels that are also whole clocks of the camera's pixels per clock (two camera lines per
  // transfer line for the tap orders 1Y2 and 2YE); the rest of the line is not captured.
  static uint32_t CapturedWidth(const qxsim::SimCameraModel& camera) {
    const uint32_t p = std::max(camera.pixelsPerClock, 1u);
    const uint32_t lines = camera.tapsY == qxsim::kTaps1Y2 || camera.tapsY == qxsim::kTaps2YE ? 2 : 1;
    const uint32_t unit = std::lcm(4u, p / std::gcd(p, lines));
    return camera.width / unit * unit;
  }

  // What the board writes for `frame` in pixel order (no tap read-out) over the captured width, `bytesPerSample`
  // bytes per sample of `sampleBits` significant bits, `samplesPerPixel` samples per pixel (3 for RGB, 4 for RGBx).
  static std::vector<uint8_t> Expected(const qxsim::SimCameraModel& camera, uint32_t frame, uint32_t bytesPerSample,
                                       uint32_t sampleBits, uint32_t samplesPerPixel = 1) {
    return ExpectedArea(camera, frame, 0, 0, CapturedWidth(camera), camera.height, bytesPerSample, sampleBits,
                        samplesPerPixel);
  }
  // The same over the area of `width` x `height` pixels whose first pixel is the camera's pixel (x0, y0).
  static std::vector<uint8_t> ExpectedArea(qxsim::SimCameraModel camera, uint32_t frame, uint32_t x0, uint32_t y0,
                                           uint32_t width, uint32_t height, uint32_t bytesPerSample,
                                           uint32_t sampleBits, uint32_t samplesPerPixel = 1) {
    qxsim::SimImageFormat format;
    format.x0 = x0;
    format.y0 = y0;
    format.width = width;
    format.height = height;
    format.bytesPerSample = bytesPerSample;
    format.sampleBits = sampleBits;
    format.samplesPerPixel = samplesPerPixel;
    format.linePitch = format.width * bytesPerSample * samplesPerPixel;
    camera.tapsX = qxsim::kTaps1X;
    camera.tapsY = qxsim::kTaps1Y;
    std::vector<uint8_t> image(format.ImageBytes());
    qxsim::SimWriteImageReference(camera, format, frame, image.data(), static_cast<uint32_t>(image.size()));
    return image;
  }

  static void* PointerValue(const qxhost::Component& property) {
    QxValSlot slot{};
    QxValBlock block{QXP_TYPE_PTR, 0, 1, &slot};
    return PropLibReadValues(property.Handle(), &block, 0, 1) == 0 ? slot.p : nullptr;
  }

  qxhost::Component driverData{QXP_INVALID_HANDLE};
  std::shared_ptr<qxsim::SimBoard> board;
};

} // namespace qxtest
