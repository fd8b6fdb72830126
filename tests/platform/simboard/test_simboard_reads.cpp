// Overlapped reads on the simulated board: ordered completion, result entries, time-out, abort, injected failures.
#include "tests/support/SimBoardSupport.h"

#include <chrono>
#include <deque>
#include <thread>

namespace qxsim::test {
namespace {

using namespace vantikor;

class SimReadTest : public SimBoardTest {
protected:
    // The CLb board's 12-bit mono camera, as 16-bit samples.
    void SetUp() override {
        SimBoardTest::SetUp();
        Open(1);
        board_->SetManualFrames(true);
        camera_ = board_->Config().camera[0];
    }
    RequestBuffer& Issue(uint32_t width, uint32_t height, uint32_t timeoutMs = 0) {
        requests_.emplace_back(width * height * 2, CameraLinkBlock(8, 4, width, height, 1, timeoutMs));
        records_.emplace_back();
        const uint32_t status =
            handle_->ReadOverlapped(requests_.back().bytes.data(), requests_.back().Length(), &records_.back());
        // A free-running camera may fill the read before the call returns (the record is complete then).
        if (manualFrames_)
            EXPECT_EQ(status, qxos::kErrorIoPending);
        else
            EXPECT_TRUE(status == qxos::kErrorIoPending || status == qxos::kErrorSuccess) << status;
        return requests_.back();
    }
    void FreeRun() {
        board_->SetManualFrames(false);
        manualFrames_ = false;
    }
    SimCameraModel camera_;
    bool manualFrames_ = true;
    std::deque<RequestBuffer> requests_;
    std::deque<qxos::Overlapped> records_;
};

// Reads complete in issue order, one frame each, with the image and every result entry.
TEST_F(SimReadTest, CompletesInIssueOrderWithImagesAndResults) {
    for (int i = 0; i < 3; ++i)
        Issue(16, 5);
    EXPECT_EQ(board_->PendingReads(), 3u);
    board_->StepFrames(3);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(records_[i].Wait(30000));
        EXPECT_EQ(records_[i].Error(), qxos::kErrorSuccess);
        const RequestBuffer& r = requests_[i];
        EXPECT_EQ(r.Result(0).tag, result::Count);
        EXPECT_EQ(r.ResultValue(result::KernelResult), 0);
        EXPECT_EQ(r.ResultValue(result::FrameNumber), i);
        EXPECT_EQ(r.ResultValue(result::BytesTransferred), 16 * 5 * 2);
        EXPECT_EQ(r.ResultValue(result::LineCounter), 5);
        EXPECT_EQ(r.ResultValue(result::TimeStampLow), (i + 1) * camera_.framePeriodUs);
        EXPECT_EQ(r.ResultValue(result::TimeStampHigh), 0);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t v = r.bytes[2 * (y * 16 + x)] | r.bytes[2 * (y * 16 + x) + 1] << 8;
                ASSERT_EQ(v, SimPixelValue(camera_.pattern, 8 + x, 4 + y, i, 0, 12)) << x << "," << y;
            }
    }
    // The parameter blocks were taken at once, as written.
    auto blocks = board_->ParameterBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].Get(param::XStart), 8u);
    EXPECT_EQ(blocks[0].Get(param::YEnd), 9u);
}

// Frames that come while no read waits are lost: the frame number jumps.
TEST_F(SimReadTest, FramesWithoutReadsAreLost) {
    board_->StepFrames(2);
    while (board_->FrameNumber(0) != 2)
        std::this_thread::yield();
    Issue(4, 1);
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(requests_[0].ResultValue(result::FrameNumber), 2);
}

// No frame within the board's time-out: kernel result 2 and no image.
TEST_F(SimReadTest, TimeOutCompletesWithKernelResult2) {
    RequestBuffer& r = Issue(4, 2, 20);
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(records_[0].Error(), qxos::kErrorSuccess);
    EXPECT_EQ(r.ResultValue(result::KernelResult), kResultTimeout);
    EXPECT_EQ(r.ResultValue(result::FrameNumber), -1);
    EXPECT_EQ(r.bytes[8], 7); // the parameter block is still there: no image was written
}

// Catches time-outs counted from the head of the queue (two queued reads with 100 ms ending at 100 and 200 ms): a
// read's time-out runs from its own issue, so a later read with a time-out ends while an earlier one without a
// time-out still waits.
TEST_F(SimReadTest, TimeOutCountsFromTheReadsOwnIssue) {
    Issue(4, 2);       // no time-out: waits for a frame that does not come
    Issue(4, 2, 30);
    ASSERT_TRUE(records_[1].Wait(30000));
    EXPECT_EQ(requests_[1].ResultValue(result::KernelResult), kResultTimeout);
    EXPECT_TRUE(records_[0].IsPending());
    board_->StepFrames(1);
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(requests_[0].ResultValue(result::KernelResult), kResultNoError);
}

// Catches a camera that sends frames only while reads wait: it free-runs, a frame that finds no read is lost, the
// board counts it and the next result's frame number jumps by exactly the frames lost.
TEST_F(SimReadTest, FreeRunningCameraLosesFramesThatFindNoRead) {
    camera_.framePeriodUs = 1000;
    board_->SetCamera(0, camera_);
    FreeRun();
    Issue(4, 1, 5000);
    ASSERT_TRUE(records_[0].Wait(30000));
    const int64_t first = requests_[0].ResultValue(result::FrameNumber);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // about 20 frames with no read
    Issue(4, 1, 5000);
    ASSERT_TRUE(records_[1].Wait(30000));
    const int64_t second = requests_[1].ResultValue(result::FrameNumber);
    EXPECT_GE(second - first - 1, 5);
    // Once the camera stops, every frame it sent was either delivered (two) or lost.
    board_->SetCameraRunning(false);
    EXPECT_GE(board_->LostFrames(0), uint32_t(second - first - 1));
    EXPECT_EQ(board_->FrameNumber(0), board_->LostFrames(0) + 2);
}

// Catches result areas that only the board itself can make: an injected area replaces the results, wrong first
// tag and entry count past the area included, while the image is still written.
TEST_F(SimReadTest, InjectedResultAreaReplacesTheResults) {
    std::vector<uint8_t> wrongTag(sizeof(KernelMessageEntry));
    KernelMessageEntry e;
    e.SetValue(result::KernelResult, 0);
    std::memcpy(wrongTag.data(), &e, sizeof e);
    std::vector<uint8_t> pastTheArea(2 * sizeof(KernelMessageEntry));
    e.SetValue(result::Count, 100);
    std::memcpy(pastTheArea.data(), &e, sizeof e);
    e.SetValue(result::FrameNumber, 77);
    std::memcpy(pastTheArea.data() + sizeof e, &e, sizeof e);
    board_->InjectResultArea(wrongTag);
    board_->InjectResultArea(pastTheArea);
    Issue(4, 1);
    Issue(4, 1);
    board_->StepFrames(2);
    ASSERT_TRUE(records_[1].Wait(30000));
    const RequestBuffer& a = requests_[0];
    EXPECT_EQ(a.Result(0).tag, result::KernelResult);
    EXPECT_EQ(a.ResultValue(result::FrameNumber), -1);
    EXPECT_EQ(a.Result(1).tag, 0u); // the rest of the area is zero
    EXPECT_EQ(a.bytes[0] | a.bytes[1] << 8, int(SimPixelValue(camera_.pattern, 8, 4, 0, 0, 12)));
    const RequestBuffer& b = requests_[1];
    EXPECT_EQ(b.Result(0).Value32(), 100u);
    EXPECT_EQ(b.ResultValue(result::FrameNumber), 77);
}

// Abort completes every pending read as aborted, with kernel result 3 in its result area.
TEST_F(SimReadTest, AbortCompletesEveryPendingRead) {
    for (int i = 0; i < 3; ++i)
        Issue(4, 2);
    ASSERT_TRUE(handle_->IoControl(IoctlAbort, nullptr, 0, nullptr, 0, nullptr));
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(records_[i].IsPending());
        EXPECT_EQ(records_[i].Error(), qxos::kErrorOperationAborted);
        EXPECT_EQ(requests_[i].ResultValue(result::KernelResult), kResultAborted);
    }
    EXPECT_EQ(board_->PendingReads(), 0u);
}

// Closing the handle aborts its reads too.
TEST_F(SimReadTest, CloseAbortsPendingReads) {
    Issue(4, 2);
    handle_.reset();
    EXPECT_EQ(records_[0].Error(), qxos::kErrorOperationAborted);
}

// A removed board aborts its reads; its open handle fails from then on.
TEST_F(SimReadTest, RemovedBoardDisconnects) {
    Issue(4, 2);
    ASSERT_TRUE(SimKernelDriver::Instance().RemoveBoard(1));
    EXPECT_EQ(records_[0].Error(), qxos::kErrorOperationAborted);
    uint32_t error = 0;
    EXPECT_FALSE(handle_->IoControl(IoctlReset1, nullptr, 0, nullptr, 0, nullptr, &error));
    EXPECT_EQ(error, qxos::kErrorDeviceNotConnected);
    RequestBuffer r(8, CameraLinkBlock(0, 0, 4, 2, 1));
    qxos::Overlapped record;
    EXPECT_EQ(handle_->ReadOverlapped(r.bytes.data(), r.Length(), &record), qxos::kErrorDeviceNotConnected);
    EXPECT_EQ(qxos::EnumerateDeviceInterfaces(kInterfaceClass).size(), 4u);
}

// Injected kernel results and I/O errors reach exactly the next read.
TEST_F(SimReadTest, InjectedResultsAndIoErrors) {
    for (int i = 0; i < 3; ++i)
        Issue(4, 2);
    board_->InjectKernelResult(kResultFifoOverflow);
    board_->InjectIoError(qxos::kErrorIoDevice);
    board_->StepFrames(3);
    for (auto& r : records_)
        ASSERT_TRUE(r.Wait(30000));
    EXPECT_EQ(records_[0].Error(), qxos::kErrorSuccess);
    EXPECT_EQ(requests_[0].ResultValue(result::KernelResult), kResultFifoOverflow);
    EXPECT_EQ(records_[1].Error(), qxos::kErrorIoDevice);
    EXPECT_EQ(records_[1].BytesTransferred(), 0u);
    EXPECT_EQ(requests_[2].ResultValue(result::KernelResult), kResultNoError);
}

// A parameter block whose count does not fit the read, or a read without room for results, does not start.
TEST_F(SimReadTest, MalformedParameterBlockIsRefused) {
    RequestBuffer r(64, {});
    vantikor::KernelMessageEntry count;
    count.SetValue(param::Count, 1000);
    std::memcpy(r.bytes.data(), &count, sizeof count);
    qxos::Overlapped record;
    EXPECT_EQ(handle_->ReadOverlapped(r.bytes.data(), r.Length(), &record), qxos::kErrorInvalidParameter);
    EXPECT_FALSE(record.IsPending());
    EXPECT_EQ(handle_->ReadOverlapped(r.bytes.data(), 100, &record), qxos::kErrorInvalidParameter);
    EXPECT_EQ(handle_->ReadOverlapped(r.bytes.data(), r.Length(), nullptr), qxos::kErrorInvalidParameter);
    EXPECT_EQ(board_->PendingReads(), 0u);
}

// A wait covers any number of reads: 100 pending reads, collected in issue order.
TEST_F(SimReadTest, WaitCoversMoreThan64Reads) {
    for (int i = 0; i < 100; ++i)
        Issue(4, 1);
    std::vector<const qxos::Overlapped*> all;
    for (auto& r : records_)
        all.push_back(&r);
    size_t index = 0;
    EXPECT_EQ(qxos::WaitForAnyCompletion(all.data(), all.size(), 10, &index), qxos::WaitResult::Timeout);
    board_->StepFrames(100);
    ASSERT_EQ(qxos::WaitForAnyCompletion(all.data(), all.size(), 5000, &index), qxos::WaitResult::Completed);
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(records_.back().Wait(30000));
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(requests_[i].ResultValue(result::FrameNumber), i);
}

// In timer mode frames come by themselves; a stopped camera lets reads time out.
TEST_F(SimReadTest, TimerFramesAndStoppedCamera) {
    FreeRun();
    Issue(4, 1, 2000);
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(requests_[0].ResultValue(result::KernelResult), kResultNoError);
    board_->SetCameraRunning(false);
    Issue(4, 1, 10);
    ASSERT_TRUE(records_[1].Wait(30000));
    EXPECT_EQ(requests_[1].ResultValue(result::KernelResult), kResultTimeout);
}

// A triggered read waits for the software trigger; the trigger counters travel in the results.
TEST_F(SimReadTest, TriggeredReadWaitsForSoftwareTrigger) {
    board_->SetManualFrames(false);
    board_->SetTriggerCounters(0, 0xFFFFFFF0u, 7);
    requests_.emplace_back(8, CameraLinkBlock(0, 0, 4, 1, 1, 0));
    {
        auto& r = requests_.back();
        vantikor::KernelMessageEntry e[8];
        std::memcpy(e, r.bytes.data(), sizeof e);
        e[0].SetValue(param::Count, 8);
        e[7].SetValue(param::TriggerMode, 1);
        std::memcpy(r.bytes.data(), e, sizeof e);
    }
    records_.emplace_back();
    ASSERT_EQ(handle_->ReadOverlapped(requests_[0].bytes.data(), requests_[0].Length(), &records_[0]),
              qxos::kErrorIoPending);
    EXPECT_FALSE(records_[0].Wait(60));
    ASSERT_TRUE(handle_->IoControl(IoctlSoftwareTrigger, nullptr, 0, nullptr, 0, nullptr));
    ASSERT_TRUE(records_[0].Wait(30000));
    EXPECT_EQ(requests_[0].ResultValue(result::FrameStartCounter), 0xFFFFFFF1u);
    EXPECT_EQ(requests_[0].ResultValue(result::AcquisitionStartCounter), 7);
}

} // namespace
} // namespace qxsim::test
