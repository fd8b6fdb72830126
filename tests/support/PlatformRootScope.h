// Test support: a fresh platform root per test case, platform restarts, and capture of the debugger output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/os/QxDebugOutput.h"
#include "platform/os/QxPlatformRoot.h"

namespace qxtest {

// Points QX_PLATFORM_ROOT at a new empty folder below the temporary folder for its lifetime, then restores the
// previous value and removes the folder with everything in it. Registry, named objects and documents of the test
// therefore start empty and vanish with it. Create it in the test's thread before the test starts other threads.
class PlatformRootScope {
public:
    PlatformRootScope() {
        if (const char* previous = std::getenv("QX_PLATFORM_ROOT"))
            previous_ = previous;
        std::string pattern = (std::filesystem::temp_directory_path() / "qxroot.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a temporary platform root";
        root_ = pattern;
        ::setenv("QX_PLATFORM_ROOT", root_.c_str(), 1);
    }
    ~PlatformRootScope() {
        if (previous_)
            ::setenv("QX_PLATFORM_ROOT", previous_->c_str(), 1);
        else
            ::unsetenv("QX_PLATFORM_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PlatformRootScope(const PlatformRootScope&) = delete;
    PlatformRootScope& operator=(const PlatformRootScope&) = delete;

    const std::string& Root() const { return root_; }
    // Simulates a restart of the platform: volatile registry keys are gone afterwards.
    void Restart() const { qxos::RestartPlatform(); }

private:
    std::string root_;
    std::optional<std::string> previous_;
};

// A fixture whose every test case runs below its own platform root.
class PlatformRootTest : public ::testing::Test {
protected:
    PlatformRootScope platformRoot_;
};

// Collects everything written to the debugger output for its lifetime (and passes nothing on), then restores the
// sink it replaced. Thread-safe.
class DebugOutputCapture {
public:
    DebugOutputCapture() {
        previous_ = qxos::SetDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            text_.append(text);
        });
    }
    ~DebugOutputCapture() { qxos::SetDebugOutputSink(std::move(previous_)); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    qxos::DebugOutputSink previous_;
};

} // namespace qxtest
