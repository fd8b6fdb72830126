// Growing the request array up to what the property library can hold.
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

using RequestGrowth = EngineTest;

// Every request takes several lists of the library, which holds at most
// 32,766: "RequestCount" near its maximum cannot be built. Catches a growth
// that leaves a half-built request behind, a "RequestCount" that claims
// requests that do not exist, and requests that stop working afterwards.
TEST_F(RequestGrowth, StopsWhereTheLibraryRunsOutOfLists) {
  WriteInt("System/RequestCount", 32767);
  const int count = m_pDriver->GetRequestCount();
  ASSERT_GT(count, 4);
  ASSERT_LT(count, 32767);
  EXPECT_EQ(Find("System/RequestCount").ReadInt(), count);
  EXPECT_NE(LogText().find("qx::CDriver::UpdateRequestArray: The request count cannot be raised to 32767"),
            std::string::npos)
      << LogText();
  EXPECT_FALSE(View("ImagingSubsystem/Requests/Entry " + std::to_string(count)).found);
  EXPECT_TRUE(View("ImagingSubsystem/Requests/Entry " + std::to_string(count - 1) + "/Image/Width").found);
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), count);

  // The last request built works like every other.
  EXPECT_EQ(Configure(count - 1), 0);
  EXPECT_EQ(State(count - 1), qx::rsBeingConfigured);
  EXPECT_EQ(Unlock(count - 1), 0);
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(kLongWait_ms), n);
  EXPECT_EQ(Result(n), qx::rrOK);
  EXPECT_TRUE(HoldsFrame(n, 0));
  EXPECT_EQ(Unlock(n), 0);

  // Shrinking gives the lists back, so the array can grow again.
  WriteInt("System/RequestCount", 8);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 8);
  WriteInt("System/RequestCount", 16);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 16);
  EXPECT_EQ(Find("System/RequestCount").ReadInt(), 16);
}

} // namespace
} // namespace qxtest
