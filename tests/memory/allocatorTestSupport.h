// A controlled world for the tracked allocator: settings files in a scratch directory (the XDG
// places point there), memory figures from fake /proc texts, a clock under the test's control,
// the error stream collected, and the allocator opened afresh so that it reads all of these.
#pragma once

#include <foundation/memory/Tallocator.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/memory/TallocatorPrivate.h"
#include "foundation/platform/memoryStatus.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/fakeClock.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace foundation::testing {

class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : fName(name) {
        if (const char* old = std::getenv(name))
            fOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (fOld)
            ::setenv(fName, fOld->c_str(), 1);
        else
            ::unsetenv(fName);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* fName;
    std::optional<std::string> fOld;
};

/// The machine and process of the fake /proc: `availableKiB` of free memory and `swapKiB` of
/// free swap; the process holds 12000 kB, has peaked at 20480 kB and taken 1239 page faults.
inline platform::FakeMemoryStatus fakeStatus(uint64_t availableKiB, uint64_t swapKiB) {
    platform::FakeMemoryStatus fake;
    fake.meminfo = "MemTotal:       16000000 kB\nMemFree:          100000 kB\nMemAvailable:   " +
                   std::to_string(availableKiB) + " kB\nSwapTotal:       2000000 kB\nSwapFree:  " +
                   std::to_string(swapKiB) + " kB\n";
    fake.selfStatus = "Name:\tfoundation\nVmHWM:\t   20480 kB\nVmRSS:\t   12000 kB\nVmSwap:\t       0 kB\n";
    fake.cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n";
    fake.hasResourceUsage = true;
    fake.minorFaults = 1234;
    fake.majorFaults = 5;
    fake.maxResidentKiB = 20480;
    return fake;
}

class AllocatorWorld : public ::testing::Test {
protected:
    AllocatorWorld()
        : fDir("allocator"), fConfigHome("XDG_CONFIG_HOME", fDir.file("config")),
          fConfigDirs("XDG_CONFIG_DIRS", fDir.file("xdg")), fStatus(fakeStatus(8000000, 1000000)),
          fClock(1000.0) {
        foundation::detail::resetSettingsStore();
        platform::setFakeMemoryStatus(&fStatus);
        foundation::detail::TmallocAllocatorAccess::reopen();
    }
    ~AllocatorWorld() override {
        foundation::detail::resetSettingsStore();
        platform::setFakeMemoryStatus(nullptr);
        foundation::detail::TmallocAllocatorAccess::reopen();
    }

    /// Writes the user's settings file with `lines` under [Settings].
    void writeSettings(const std::string& lines) {
        const std::string path = foundation::detail::userSettingsPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TempDirectory::write(path, "[Settings]\n" + lines);
    }
    /// Every file under the scratch directory.
    size_t filesMade() const {
        size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fDir.path()))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }

    TempDirectory fDir;
    ScopedEnvironmentVariable fConfigHome, fConfigDirs;
    platform::FakeMemoryStatus fStatus;
    FakeClock fClock;
    CaptureErrorStream fErrors;
};

} // namespace foundation::testing
