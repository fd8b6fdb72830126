// qx::CModule against the simulated boards: opening, controls, ordered collection, aborted and failed reads.
#include "tests/support/SimBoardSupport.h"

#include <deque>

#include "board/CModule.h"
#include "board/CVantikorModule.h"
#include "board/KernelResultArea.h"

namespace qx {
namespace {

using namespace vantikor;
using qxsim::test::RequestBuffer;

class CModuleTest : public qxsim::test::SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        ASSERT_TRUE(module_.open(nullptr, kInterfaceClass, 0));
        board_ = qxsim::SimKernelDriver::Instance().Board(0);
        board_->SetManualFrames(true);
    }
    void TearDown() override {
        module_.close();
        for (auto* e : extensions_)
            delete e;
        SimBoardTest::TearDown();
    }
    // Issues one read of a 4 × 2 RGB image (the CLe board's camera) with a new image extension.
    CImageExtension* Issue(uint32_t timeoutMs = 0) {
        buffers_.emplace_back(4 * 2 * 3, qxsim::test::CameraLinkBlock(0, 0, 4, 2, 1, timeoutMs));
        auto* e = new CImageExtension(reinterpret_cast<CProcHead*>(buffers_.size()));
        EXPECT_EQ(module_.asyncRead(buffers_.back().bytes.data(), buffers_.back().Length(), e), -100);
        return e;
    }
    // Collects one read (and owns its extension from then on).
    CImageExtension* Collect(unsigned expected = 1, uint32_t* bytes = nullptr) {
        CModuleExtension* e = nullptr;
        EXPECT_EQ(module_.waitForAsyncReadWrite(5000, &e, bytes), expected);
        if (e != nullptr)
            extensions_.push_back(e);
        return static_cast<CImageExtension*>(e);
    }
    CVantikorModule module_;
    std::deque<RequestBuffer> buffers_;
    std::vector<CModuleExtension*> extensions_;
};

// A closed object answers without the platform: controls 0 without a byte count, reads -103.
TEST(CModuleClosed, AnswersWithoutDevice) {
    qxtest::PlatformRootScope root;
    CModule module;
    uint32_t bytes = 77;
    EXPECT_EQ(module.deviceIoControl(IoctlReset1, nullptr, 0, nullptr, 0, &bytes), 0);
    EXPECT_EQ(bytes, 77u);
    CModuleExtension e;
    uint8_t buffer[700];
    EXPECT_EQ(module.asyncRead(buffer, sizeof buffer, &e), -103);
    EXPECT_EQ(module.pendingCount(), 0u);
    CModuleExtension* out = nullptr;
    EXPECT_EQ(module.waitForAsyncReadWrite(qxos::kInfinite, &out, &bytes), 4u);
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(module.open(nullptr, kInterfaceClass, 99));
    EXPECT_FALSE(module.open("\\\\?\\nothing", kInterfaceClass, 0));
}

// Opening by path reaches the same board; the board-value query answers, or -1 without bytes.
TEST_F(CModuleTest, OpenByPathAndQueryBoardValue) {
    EXPECT_EQ(module_.QueryBoardValue(kQueryControllerClock), 53333333);
    board_->SetNoBytes(IoctlBoardInfo, true);
    EXPECT_EQ(module_.QueryBoardValue(kQueryControllerClock), -1);
    CVantikorModule byPath;
    ASSERT_TRUE(byPath.open(module_.devicePath().c_str(), kInterfaceClass, 42));
    EXPECT_EQ(byPath.deviceIoControl(IoctlReset2, nullptr, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(board_->Controls().back().code, IoctlReset2);
}

// Reads completed before the wait come back earliest first, with their byte counts.
TEST_F(CModuleTest, CollectsInIssueOrder) {
    CImageExtension* first = Issue();
    CImageExtension* second = Issue();
    board_->StepFrames(2);
    ASSERT_EQ(second->WaitFor(5000), 1);
    uint32_t bytes = 0;
    EXPECT_EQ(Collect(1, &bytes), first);
    EXPECT_EQ(bytes, buffers_[0].Length());
    EXPECT_EQ(Collect(1, &bytes), second);
    EXPECT_EQ(module_.pendingCount(), 0u);
    EXPECT_EQ(Collect(4), nullptr);
    KernelResultArea area(buffers_[1].bytes.data(), buffers_[1].imageSize);
    EXPECT_EQ(area.GetKernelResult(), 0);
    EXPECT_EQ(area.GetValue(result::FrameNumber), 1);
}

// A wait without a completed read times out with 2 and collects nothing.
TEST_F(CModuleTest, WaitTimesOut) {
    Issue();
    CModuleExtension* e = nullptr;
    EXPECT_EQ(module_.waitForAsyncReadWrite(20, &e, nullptr), 2u);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(module_.pendingCount(), 1u);
    extensions_.push_back(e);
    board_->StepFrames(1);
    Collect();
}

// Aborted reads come back with 1, no byte count, the aborted completion and kernel result 3 in their area.
TEST_F(CModuleTest, AbortedReadsComeBack) {
    Issue();
    Issue();
    ASSERT_EQ(module_.deviceIoControl(IoctlAbort, nullptr, 0, nullptr, 0, nullptr), 1);
    uint32_t bytes = 5;
    CImageExtension* a = Collect(1, &bytes);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(a->GetCompletionError(), qxos::kErrorOperationAborted);
    EXPECT_NE(Collect(), nullptr);
    EXPECT_EQ(module_.pendingCount(), 0u);
    EXPECT_EQ(KernelResultArea(buffers_[0].bytes.data(), buffers_[0].imageSize).GetKernelResult(), 3);
}

// A read that ends with another I/O error is taken off the pending list and returned (it used to stay forever).
TEST_F(CModuleTest, FailedReadIsCollected) {
    CImageExtension* failing = Issue();
    CImageExtension* good = Issue();
    board_->InjectIoError(qxos::kErrorIoDevice);
    board_->StepFrames(1);
    ASSERT_EQ(failing->WaitFor(5000), 1);
    EXPECT_EQ(Collect(), failing);
    EXPECT_EQ(failing->GetCompletionError(), qxos::kErrorIoDevice);
    EXPECT_EQ(module_.pendingCount(), 1u);
    board_->StepFrames(1);
    EXPECT_EQ(Collect(), good);
    EXPECT_EQ(good->GetRequest(), reinterpret_cast<CProcHead*>(2));
}

// A successful read wins over an earlier aborted one... and both come back.
TEST_F(CModuleTest, SuccessWinsOverAborted) {
    CImageExtension* early = Issue();
    CImageExtension* late = Issue();
    board_->StepFrames(1); // completes `early` successfully
    ASSERT_EQ(early->WaitFor(5000), 1);
    ASSERT_EQ(module_.deviceIoControl(IoctlAbort, nullptr, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(Collect(), early);
    EXPECT_EQ(Collect(), late);
}

// More than 64 reads may be pending: 100 reads come back in issue order.
TEST_F(CModuleTest, NoLimitOfPendingReads) {
    std::vector<CImageExtension*> issued;
    for (int i = 0; i < 100; ++i)
        issued.push_back(Issue());
    EXPECT_EQ(module_.pendingCount(), 100u);
    board_->StepFrames(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Collect(), issued[i]) << i;
}

// The identity readers take the interface's registry values; a missing value leaves the default.
TEST_F(CModuleTest, IdentityReaders) {
    std::string serial = "x", type = "y", revision = "z";
    uint32_t firmware = 1, pci = 1;
    ASSERT_TRUE(GetDeviceInterfaceIdentity(kInterfaceClass, 4, serial, type));
    EXPECT_EQ(serial, "VS000100005");
    EXPECT_EQ(type, "qxVANTIKOR-HD-SDI");
    ASSERT_TRUE(GetDeviceInterfacePCIDeviceID(kInterfaceClass, 4, pci));
    EXPECT_EQ(pci, 32u);
    auto& sim = qxsim::SimKernelDriver::Instance();
    ASSERT_TRUE(sim.DropRegistryValue(4, kValueFirmwareVersion));
    ASSERT_TRUE(sim.DropRegistryValue(4, kValueRevision));
    ASSERT_TRUE(GetDeviceInterfaceFirmwareVersion(kInterfaceClass, 4, firmware));
    EXPECT_EQ(firmware, 0u);
    ASSERT_TRUE(GetDeviceInterfaceRevision(kInterfaceClass, 4, revision));
    EXPECT_EQ(revision, "");
    EXPECT_FALSE(GetDeviceInterfaceRevision(kInterfaceClass, 5, revision));
    EXPECT_EQ(GetDeviceInterfaceCount(kInterfaceClass), 5);
}

// A driver that publishes many interfaces of the boards' class and opens none.
class ManyInterfaces : public qxos::DeviceDriver {
public:
    void ListInterfaces(const qxos::InterfaceClassId& cls, std::vector<qxos::DeviceInterfaceEntry>& out) override {
        if (cls == kInterfaceClass)
            for (int i = 0; i < 300; ++i)
                out.push_back({"many#" + std::to_string(i), ""});
    }
    std::unique_ptr<qxos::DeviceFile> Open(const std::string&) override { return nullptr; }
};

// The interface count stops at 256; an interface without a registry key has no identity.
TEST_F(CModuleTest, InterfaceCountStopsAt256) {
    ManyInterfaces many;
    qxos::RegisterDeviceDriver(&many);
    EXPECT_EQ(GetDeviceInterfaceCount(kInterfaceClass), 256);
    std::string serial, type;
    EXPECT_FALSE(GetDeviceInterfaceIdentity(kInterfaceClass, 100, serial, type));
    CModule module;
    EXPECT_FALSE(module.open(nullptr, kInterfaceClass, 100));
    qxos::UnregisterDeviceDriver(&many);
    EXPECT_EQ(GetDeviceInterfaceCount(kInterfaceClass), 5);
}

} // namespace
} // namespace qx
