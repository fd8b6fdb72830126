// Test support for the simulated boards: a fresh platform root per test, a board handle, request buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/QxDeviceIo.h"
#include "platform/simboard/SimKernelDriver.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/support/PlatformRootScope.h"

namespace qxsim::test {

class SimBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.emplace();
        SimKernelDriver::Instance().Reload();
    }
    void TearDown() override {
        handle_.reset();
        board_.reset();
        SimKernelDriver::Instance().Reload();
        root_.reset();
    }
    // Opens board i through the OS layer, as the driver does.
    qxos::DeviceHandle& Open(size_t index) {
        auto interfaces = qxos::EnumerateDeviceInterfaces(vantikor::kInterfaceClass);
        EXPECT_LT(index, interfaces.size());
        handle_ = qxos::DeviceHandle::Open(interfaces.at(index).path);
        EXPECT_NE(handle_, nullptr);
        board_ = SimKernelDriver::Instance().Board(index);
        return *handle_;
    }
    template <typename Record>
    uint32_t InOut(uint32_t code, Record& record) {
        uint32_t bytes = 0xDEAD;
        EXPECT_TRUE(handle_->IoControl(code, &record, sizeof record, &record, sizeof record, &bytes));
        return bytes;
    }

    std::optional<qxtest::PlatformRootScope> root_;
    std::unique_ptr<qxos::DeviceHandle> handle_;
    std::shared_ptr<SimBoard> board_;
};

// A request buffer with a parameter block at its start, as the driver writes it.
struct RequestBuffer {
    std::vector<uint8_t> bytes;
    uint32_t imageSize;

    RequestBuffer(uint32_t image, std::vector<std::pair<uint32_t, uint32_t>> params)
        : bytes(image + vantikor::kResultAreaSize, 0xCD), imageSize(image) {
        std::vector<vantikor::KernelMessageEntry> entries(params.size() + 1);
        entries[0].SetValue(vantikor::param::Count, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < params.size(); ++i)
            entries[i + 1].SetValue(params[i].first, params[i].second);
        std::memcpy(bytes.data(), entries.data(), entries.size() * sizeof entries[0]);
    }
    uint32_t Length() const { return static_cast<uint32_t>(bytes.size()); }
    vantikor::KernelMessageEntry Result(uint32_t i) const {
        vantikor::KernelMessageEntry e;
        std::memcpy(&e, bytes.data() + imageSize + i * sizeof e, sizeof e);
        return e;
    }
    // The value of a result tag, -1 when absent (as the driver reads it).
    int64_t ResultValue(uint32_t tag) const {
        if (Result(0).tag != vantikor::result::Count)
            return -1;
        for (uint32_t i = 0; i < std::min(Result(0).Value32(), vantikor::kResultEntryCount); ++i)
            if (Result(i).tag == tag)
                return Result(i).Value32();
        return -1;
    }
};

// A CameraLink block for an area of interest of the board's camera (x, width in pixels).
inline std::vector<std::pair<uint32_t, uint32_t>> CameraLinkBlock(uint32_t x, uint32_t y, uint32_t width,
                                                                  uint32_t height, uint32_t ppc,
                                                                  uint32_t timeoutMs = 0, uint32_t channel = 0) {
    using namespace vantikor::param;
    return {{Timeout, timeoutMs}, {Channel, channel}, {XStart, x / ppc}, {YStart, y}, {XEnd, (x + width) / ppc},
            {YEnd, y + height}};
}

} // namespace qxsim::test
