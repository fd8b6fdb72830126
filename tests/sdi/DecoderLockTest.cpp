// The decoder's port register under concurrent transactions: no thread's read-modify-write loses another's bits.
#include "tests/sdi/SdiTestSupport.h"

#include <atomic>
#include <thread>

#include "sdi/CDecoderControl.h"

namespace qx::test {
namespace {

// Two threads each own one mode bit of input 0's port register and set, check, clear and check it again through
// the decoder's read-modify-write while a third refreshes the register through "Execute@i" as the application
// does. Without one transaction lock per decoder a thread writes back a stale copy of the other's bit.
TEST_F(SdiTest, PortRegisterTransactionsDoNotLoseBits) {
  CDecoderControl decoder(m_owner, "DecoderControl-0", 0x200, m_hardwareSettings, 9);
  constexpr int kRounds = 5000;
  std::atomic<int> lost{0};
  std::atomic<bool> done{false};
  std::atomic<int> ready{0};
  auto own = [&](uint32_t bit) {
    for (++ready; ready < 2;) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      uint32_t value = 0;
      if (decoder.UpdateGeneralPortIO(bit, bit) != 0 || !decoder.GetGeneralPortIO(value) || (value & bit) == 0) ++lost;
      if (decoder.UpdateGeneralPortIO(bit, 0) != 0 || !decoder.GetGeneralPortIO(value) || (value & bit) != 0) ++lost;
    }
  };
  std::thread reader([&] {
    const CCompHandle reg = decoder.GetGeneralPortIOList();
    Component(reg, rlpAccess).WriteInt(amReadOnly);
    while (!done) Execute(reg);
  });
  std::thread raw([&] { own(gpbRawMode); });
  std::thread threeG([&] { own(gpb3GMode); });
  raw.join();
  threeG.join();
  done = true;
  reader.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(Sim().Register(0x200) & (gpbRawMode | gpb3GMode), 0u);
}

} // namespace
} // namespace qx::test
