// The kernel-interface records on the driver side: the tagged entry, the result-area reader and the result codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/KernelMessageEntry.h"
#include "board/KernelResultArea.h"
#include "board/KernelResultCodeTable.h"
#include "platform/os/QxErrors.h"
#include "tests/support/CaseName.h"

namespace qx {
namespace {

using namespace vantikor;

// The entry's bytes: tag, reserved, 8-byte value, count 1, pointer flag.
TEST(KernelMessageEntryTest, WireLayout) {
    KernelMessageEntry e;
    e.SetValue(0x10004, 2000);
    uint8_t bytes[24];
    std::memcpy(bytes, &e, 24);
    const uint8_t expected[24] = {0x04, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0, 0, 0, 0,
                                  1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);
    int object = 0;
    e.SetPointer(0x40001, &object);
    EXPECT_EQ(e.value, reinterpret_cast<uintptr_t>(&object));
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.isPointer, 1u);
    EXPECT_EQ(IoctlCode(0x25), 0x80012094u);
    EXPECT_EQ(IoctlAbort, 0x80012004u);
    EXPECT_EQ(IoctlReleaseBuffer, 0x80012068u);
}

// A buffer of image bytes followed by a result area (and spare room behind it).
struct ResultBuffer {
    static constexpr uint32_t kImage = 40;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kImage + kResultAreaSize + 48, 0);
    void Put(uint32_t index, uint32_t tag, uint32_t value) {
        KernelMessageEntry e;
        e.SetValue(tag, value);
        std::memcpy(bytes.data() + kImage + index * sizeof e, &e, sizeof e);
    }
};

// The count entry must come first; without it nothing is found and the result counts as missing.
TEST(KernelResultAreaTest, FirstEntryMustBeTheCount) {
    ResultBuffer b;
    b.Put(0, result::KernelResult, 0);
    b.Put(1, result::Count, 2);
    KernelResultArea area(b.bytes.data(), ResultBuffer::kImage);
    EXPECT_EQ(area.GetCount(), -1);
    EXPECT_EQ(area.GetKernelResult(), -1);
    KernelResultCodeTable table;
    EXPECT_EQ(table.RequestResult(static_cast<uint32_t>(area.GetKernelResult())), kKernelMapsToError);
}

// A count of 100 is read as 28: the last entry of the area is found, nothing behind it.
TEST(KernelResultAreaTest, CountIsCappedAtTheArea) {
    ResultBuffer b;
    b.Put(0, result::Count, 100);
    b.Put(1, result::FrameNumber, 17);
    b.Put(1 + 1, result::FrameNumber, 99); // a later duplicate: the first wins
    b.Put(27, result::LineCounter, 480);
    b.Put(28, result::BytesTransferred, 1234); // behind the area
    KernelResultArea area(b.bytes.data(), ResultBuffer::kImage);
    EXPECT_EQ(area.GetCount(), 100);
    EXPECT_EQ(area.GetValue(result::FrameNumber), 17);
    EXPECT_EQ(area.GetValue(result::LineCounter), 480);
    EXPECT_EQ(area.GetValue(result::BytesTransferred), -1);
    EXPECT_EQ(area.GetValue(result::TimeStampLow), -1);
    // A small count hides the entries after it.
    b.Put(0, result::Count, 1);
    EXPECT_EQ(KernelResultArea(b.bytes.data(), ResultBuffer::kImage).GetValue(result::FrameNumber), -1);
    // Clearing before a read removes an old count entry.
    KernelResultArea::Clear(b.bytes.data(), ResultBuffer::kImage);
    EXPECT_EQ(KernelResultArea(b.bytes.data(), ResultBuffer::kImage).GetCount(), -1);
}

struct CodeCase {
    uint32_t kernel;
    uint32_t request;
    const char* text;
};

class KernelCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(KernelCodeTest, MapsToRequestResult) {
    KernelResultCodeTable table;
    EXPECT_EQ(table.RequestResult(GetParam().kernel), GetParam().request);
    const auto* entry = table.Find(GetParam().kernel);
    if (GetParam().text == nullptr) {
        EXPECT_EQ(entry, nullptr);
    } else {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, KernelCodeTest,
    ::testing::Values(CodeCase{0, 0, "NoError"}, CodeCase{1, 2, "DMA transfer cancelled"},
                      CodeCase{2, 1, "timeout occured"}, CodeCase{3, 3, "DMA transfer aborted"},
                      CodeCase{4, 2, "result queue is empty"}, CodeCase{5, 2, "result packet aborted"},
                      CodeCase{6, 0x80000002u, "error during building scattergather address list"},
                      CodeCase{7, 7, "input data fifo overflow error detected"},
                      CodeCase{0x80000000u, 2, "error no property start code found"}, CodeCase{8, 2, nullptr},
                      CodeCase{0xFFFFFFFFu, 2, nullptr}),
    [](const auto& i) { return "kernel_" + std::to_string(i.param.kernel) + "_" + ::qx::test::CaseName(i.param.text != nullptr ? i.param.text : "no entry"); });

// A read that ends with an I/O error instead of a result area: aborted gives 3, any other error 2.
TEST(KernelResultCodeTableTest, CompletionErrors) {
    EXPECT_EQ(KernelResultCodeTable::RequestResultForCompletion(qxos::kErrorSuccess), 0u);
    EXPECT_EQ(KernelResultCodeTable::RequestResultForCompletion(qxos::kErrorOperationAborted), 3u);
    EXPECT_EQ(KernelResultCodeTable::RequestResultForCompletion(qxos::kErrorIoDevice), 2u);
    EXPECT_EQ(KernelResultCodeTable().Entries().size(), 9u);
}

} // namespace
} // namespace qx
