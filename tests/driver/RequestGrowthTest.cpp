// Growing the request array up to what the property library can hold.
#include <vector>

#include "foundation/Eqx.h"
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

// Takes lists of the library until it refuses one, then gives `spare` of them
// back; the rest go back when the scope ends. So a test reaches the end of the
// library's lists without building thousands of requests first.
class ListFiller {
public:
  explicit ListFiller(int spare) : m_list(CCompHandle(0).CreateList("Filler", 0, 3)) {
    // In groups of a few hundred: a list with thousands of entries is slow to add to.
    std::vector<CCompHandle> taken;
    try {
      for (int group = 0;; ++group) {
        const CCompHandle parent = m_list.CreateList("G" + std::to_string(group), 0, 3);
        for (int k = 0; k < 256; ++k) taken.push_back(parent.CreateList("L" + std::to_string(k), 0, 3));
      }
    } catch (const qx::Eqx&) {
      // The library has no list left.
    }
    for (int k = 0; k < spare && !taken.empty(); ++k) {
      taken.back().DeleteList();
      taken.pop_back();
    }
  }
  ListFiller(const ListFiller&) = delete;
  ListFiller& operator=(const ListFiller&) = delete;
  ~ListFiller() { m_list.DeleteList(); }

private:
  CCompHandle m_list;
};

using RequestGrowth = EngineTest;

// Every request takes several lists of the library, which holds at most
// 32,766: "RequestCount" near its maximum cannot be built. Catches a growth
// that leaves a half-built request behind, a "RequestCount" that claims
// requests that do not exist, and requests that stop working afterwards.
TEST_F(RequestGrowth, StopsWhereTheLibraryRunsOutOfLists) {
  const ListFiller filler(200);
  WriteInt("System/RequestCount", 32767);
  const int count = m_pDriver->GetRequestCount();
  ASSERT_GT(count, 8);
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
  WriteInt("System/RequestCount", 4);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 4);
  WriteInt("System/RequestCount", 8);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 8);
  EXPECT_EQ(Find("System/RequestCount").ReadInt(), 8);
}

} // namespace
} // namespace qxtest
