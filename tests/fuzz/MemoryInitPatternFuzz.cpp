// Fuzz target: the memory-initialisation pattern file loaded by "MemoryInitPatternLoad@i", and the fill it gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "platform/os/QxDebugOutput.h"
#include "platform/proplib/qxPropHandling.h"
#include "tests/driver/DriverFakes.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/MemoryScratch.h"

namespace {

constexpr uint64_t kLargestImage = 4096;

// A driver made once on a fake device, its memory initialisation switched on in mode "Pattern".
struct Driver {
  std::unique_ptr<qxtest::FakeDevice> device;
  qxtest::FakeBoardDriver* driver = nullptr;
  CCompHandle memoryInit{CCompHandle::kInvalid};

  Driver() {
    qxos::SetDebugOutputSink([](std::string_view) {});
    qxtest::FakeDeviceValues values;
    values.startWorker = false;
    device = std::make_unique<qxtest::FakeDevice>(values);
    driver = new qxtest::FakeBoardDriver(device.get());
    driver->m_maxImageSize = kLargestImage;
    memoryInit = CCompHandle::FindComponent(driver->GetDriverData(), "System/MemoryInit");
    Entry(1).WriteInt(2);
    Entry(0).WriteInt(1);
  }
  CCompHandle Entry(int position) const { return CCompHandle((memoryInit.GetListID() << 16) | position); }
  // The binary value of "MemoryInitPattern".
  std::vector<uint8_t> Pattern() const {
    const CCompHandle pattern = Entry(3);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(pattern.GetIntParam(QXP_SEL_BINARY_SIZE), 0)));
    if (!bytes.empty() && PropLibReadBinary(pattern.GetHandle(), bytes.data(), bytes.size(), 1) != 0) __builtin_trap();
    return bytes;
  }
  int Load(const std::string& path) const {
    Entry(4).WriteString(path);
    int result = 0;
    if (PropLibCallMethod(Entry(5).GetHandle(), nullptr, 0, &result, 1) != 0) __builtin_trap();
    return result;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::fuzz::ScratchFolder();
  static Driver d;
  const std::vector<uint8_t> before(d.Pattern());
  const int result = d.Load(qx::fuzz::WriteInputFile("pattern.raw", data, size));
  const std::vector<uint8_t> input(data, data + size);
  // The whole file is the pattern, unless it is empty or larger than the largest image; then nothing changes.
  if (size == 0 || size > kLargestImage) {
    if (result != -2143 || d.Pattern() != before) __builtin_trap();
    return 0;
  }
  if (result != 0 || d.Pattern() != input) __builtin_trap();
  // New memory is filled with the pattern again and again, the last copy cut at the image's end.
  qx::CImageLayout2D layout;
  const uint64_t payload = 1 + (size * 5) / 2;
  d.driver->InstallBuffer(&layout, payload);
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  for (uint64_t i = 0; i < payload; ++i) {
    if (p[i] != data[i % size]) __builtin_trap();
  }
  layout.UnlockBuffer();
  return 0;
}
