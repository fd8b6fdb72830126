// A driver with the fake capture node at its head, and the application's calls of the request methods.
#include "tests/driver/EngineFixture.h"

#include <chrono>
#include <thread>

namespace qxtest {

void EngineTest::SetUp() {
  // The factory has to be in m_values before the base SetUp runs, since the driver opened there
  // takes its head from it.
  m_values.makeCaptureNode = [](qx::CDriver* pDriver) { return std::make_unique<FakeCaptureNode>(pDriver); };
  DriverTest::SetUp();
  // The cast is unchecked and relies on the factory above. The pointer does not own the node.
  m_pNode = static_cast<FakeCaptureNode*>(m_pDriver->GetHeadFuncObj());
}

int EngineTest::Call(const std::string& name, const std::vector<int>& args) const {
  std::vector<qx::ValueRecord> records;
  for (int value : args) {
    records.push_back(qx::IntRecord(value));
  }
  int result = 0;
  Find("Methods/" + name).CallMethod(&result, records.data(), static_cast<int>(records.size()));
  return result;
}

bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      // Asks once more after the deadline: this thread may have been held up since the last check,
      // and a condition met meanwhile still counts.
      return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void EngineTest::SetHeadNotReady() const {
  // Read before the flag changes. Taken afterwards, the count could already include the worker's
  // answer, and the wait would look for yet another one.
  const int answers = m_pNode->m_notReadyAnswers.load();
  m_pNode->m_ready = false;
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_TRUE(Eventually([&] { return m_pNode->m_notReadyAnswers.load() > answers; }))
      << "the worker never looked at the head";
}

int EngineTest::State(int n) const {
  return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/State").ReadInt();
}

int EngineTest::Result(int n) const {
  return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt();
}

// Reads one request after another, so the list is a consistent picture only while no request
// changes state.
std::vector<int> EngineTest::States() const {
  std::vector<int> states;
  for (int n = 0; n < m_pDriver->GetRequestCount(); ++n) {
    states.push_back(State(n));
  }
  return states;
}

CCompHandle EngineTest::Image(int n, const std::string& entry) const {
  return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/" + entry);
}

void EngineTest::SetControl(const std::string& entry, int value) const {
  WriteInt("ImagingSubsystem/ImageRequestCtrl/Base/" + entry, value);
}

int EngineTest::Statistic(const std::string& name) const { return Find("Statistics/" + name).ReadInt(); }

bool EngineTest::HoldsFrame(int n, int64_t frameNr) const {
  const auto* p = static_cast<const uint8_t*>(Image(n, "Data").ReadPointer());
  const int width = Image(n, "Width").ReadInt();
  const int height = Image(n, "Height").ReadInt();
  const int pitch = Image(n, "LinePitch").ReadInt();
  // Compares with the node's present size, so a test that changes m_width after the capture gets
  // false here.
  if (!p || width != m_pNode->m_width || height != m_pNode->m_height) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows start a pitch apart and padding is not compared: with a pitch of 32, pixel x = 1, y =
      // 2 is byte 65.
      if (p[y * pitch + x] != FakeCaptureNode::Pixel(x, y, frameNr)) {
        return false;
      }
    }
  }
  return true;
}

} // namespace qxtest
