// The machine and process figures, read from fake /proc texts: ordinary kernels, an old kernel
// without MemAvailable, damaged and hostile texts, and texts that cannot be read; the processor
// names by family; free disk space and the processor count from the real system.
#include <foundation/memory/TresourceQuery.h>
#include <foundation/string/Tstring.h>

#include "foundation/platform/clock.h"
#include "foundation/platform/memoryStatus.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace platform = foundation::platform;

namespace {

// Installs a copy of the given fake for as long as the scope lives and clears it on destruction,
// so one row's fake texts cannot reach the next row or a later test; the pointer handed over
// refers to the scope's own copy, not the caller's.
class FakeStatusScope {
public:
    explicit FakeStatusScope(const platform::FakeMemoryStatus& fake) : fFake(fake) {
        platform::setFakeMemoryStatus(&fFake);
    }
    ~FakeStatusScope() { platform::setFakeMemoryStatus(nullptr); }

private:
    platform::FakeMemoryStatus fFake;
};

} // namespace

// Each row reads one fake meminfo text; every expected figure is in bytes, so kB values are
// multiplied by 1024: MemAvailable 500 kB gives 512000, and swap reserved is total minus free,
// (300 - 200) kB = 102400.
TEST(TresourceQuery, MachineFiguresFromMeminfo) {
    struct Row {
        const char* what;
        std::optional<std::string> meminfo;
        // The physical column is what getSwapLogical reports, taken from MemTotal: 1000 kB gives
        // 1024000.
        long free, swapFree, swapMax, swapReserved, physical;
    } rows[] = {
        {"ordinary", "MemTotal:  1000 kB\nMemFree: 100 kB\nMemAvailable:   500 kB\n"
                     "SwapTotal: 300 kB\nSwapFree:  200 kB\n",
         512000, 204800, 307200, 102400, 1024000},
        {"no MemAvailable: free + buffers + cached",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\n", 153600, 0, 0, 0,
         1024000},
        {"unreadable", std::nullopt, 0, 0, 0, 0, 0},
        {"empty", "", 0, 0, 0, 0, 0},
        {"damaged lines are skipped, others read",
         "MemAvailable: lots kB\nSwapFree 12 kB\nSwapTotal: 7 MB\nMemTotal:\t4 kB\n"
         "SwapFree: 3\n",
         0, 3, 0, 0, 4096},
        {"a longer name is another field", "MemAvailableX: 9 kB\nMemAvailable: 1 kB\n", 1024, 0,
         0, 0, 0},
        {"huge values saturate", "MemAvailable: 99999999999999999999999999 kB\n", LONG_MAX, 0,
         0, 0, 0},
        {"free swap above total is not negative", "SwapTotal: 1 kB\nSwapFree: 2 kB\n", 0, 2048,
         1024, 0, 0},
    };
    // SCOPED_TRACE names the row in any failure, and the scope must stay alive through every query
    // below.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::FakeMemoryStatus fake;
        fake.meminfo = row.meminfo;
        FakeStatusScope scope(fake);
        EXPECT_EQ(TresourceQuery::getMemoryFree(), row.free);
        EXPECT_EQ(TresourceQuery::getSwapFree(), row.swapFree);
        EXPECT_EQ(TresourceQuery::getSwapMax(), row.swapMax);
        EXPECT_EQ(TresourceQuery::getSwapReserved(), row.swapReserved);
        EXPECT_EQ(TresourceQuery::getSwapLogical(), row.physical);
    }
}

// Heap is VmRSS plus VmSwap, (2000 + 100) kB = 2150400; peak is VmHWM, or getrusage's 4000 kB =
// 4096000 when VmHWM is absent; faults are minor plus major, 15 + 2 = 17, but only when resource
// usage is available.
TEST(TresourceQuery, ProcessFiguresFromStatusAndResourceUsage) {
    struct Row {
        const char* what;
        std::optional<std::string> status;
        bool usage;
        long heap, peak, faults;
    } rows[] = {
        {"ordinary", "VmPeak:\t 9000 kB\nVmHWM:\t 3000 kB\nVmRSS:\t 2000 kB\nVmSwap:\t 100 kB\n",
         true, 2150400, 3072000, 17},
        {"peak from getrusage without VmHWM", "VmRSS:\t 2000 kB\n", true, 2048000, 4096000, 17},
        {"nothing known", std::nullopt, false, 0, 0, 0},
        {"status only", "VmHWM: 1 kB\nVmRSS: 1 kB\n", false, 1024, 1024, 0},
        {"trailing garbage after the unit", "VmRSS:\t 2000 kBytes\nVmHWM: 5 kB junk\n", false, 0,
         0, 0},
    };
    // The resource-usage figures are the same in every row; only the status text and its
    // availability change.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::FakeMemoryStatus fake;
        fake.selfStatus = row.status;
        fake.hasResourceUsage = row.usage;
        fake.minorFaults = 15;
        fake.majorFaults = 2;
        fake.maxResidentKiB = 4000;
        FakeStatusScope scope(fake);
        EXPECT_EQ(TresourceQuery::getMemoryHeap(), row.heap);
        EXPECT_EQ(TresourceQuery::getMaxResidentSize(), row.peak);
        // Both outputs start at -1, so the checks prove each one is written, including the zero of
        // the second.
        long faults = -1, other = -1;
        TresourceQuery::getPageFaults(&faults, &other);
        EXPECT_EQ(faults, row.faults);
        EXPECT_EQ(other, 0);
        // The call must accept null for either output and write nothing.
        TresourceQuery::getPageFaults(nullptr, nullptr); // either output may be null
    }
    // The fake is no longer installed here, and block I/O in and out are still both expected to be
    // zero.
    long in = -1, out = -1;
    TresourceQuery::getBlockIO(&in, &out);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
}

// Families 3 and 4 give their own names, and 5 and 25 give the same name; family 2, a non-numeric
// family, a line without a colon, and unreadable text all give an empty name.
TEST(TresourceQuery, ProcessorNamesByFamily) {
    struct Row {
        std::optional<std::string> cpuinfo;
        const char* name;
    } rows[] = {
        {"processor\t: 0\ncpu family\t: 3\n", "Intel 80386"},
        {"cpu family\t: 4\n", "Intel 80486"},
        {"cpu family\t: 5\n", "Intel Pentium(R) Processor or higher"},
        {"processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\ncpu family\t: 3\n",
         "Intel Pentium(R) Processor or higher"}, // the first processor counts
        {"processor\t: 0\nCPU architecture: 8\n", ""}, // not x86
        {"cpu family\t: 2\n", ""},
        {"cpu family: x\n", ""},
        {"cpu family\n", ""},
        {std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpuinfo.value_or("<unreadable>"));
        platform::FakeMemoryStatus fake;
        fake.cpuinfo = row.cpuinfo;
        FakeStatusScope scope(fake);
        // Both strings start as "old", so each row shows that the call overwrites them, even with
        // an empty name, and returns true when nothing is recognised.
        Tstring board("old"), cpu("old");
        EXPECT_TRUE(TresourceQuery::getBoardType(board));
        EXPECT_TRUE(TresourceQuery::getCpuType(cpu));
        EXPECT_STREQ(*board, row.name);
        EXPECT_STREQ(*cpu, row.name);
    }
    // Codes with no known name, such as 8664, give an empty string.
    EXPECT_STREQ(TresourceQuery::processorName(4000), "MIPS R4000 Processor");
    EXPECT_STREQ(TresourceQuery::processorName(21064), "DEC ALPHA 21604 Processor");
    EXPECT_STREQ(TresourceQuery::processorName(8664), "");
}

// These run against the real machine, so they check only ranges and relations, not exact values.
TEST(TresourceQuery, RealSystemFigures) {
    foundation::testing::TempDirectory dir("resources");
    EXPECT_GT(TresourceQuery::getDiskFree(dir.path().c_str()), 0);
    // A path whose parent does not exist, and a null path, both give zero free space.
    EXPECT_EQ(TresourceQuery::getDiskFree((dir.path() / "missing" / "deeper").c_str()), 0);
    EXPECT_EQ(TresourceQuery::getDiskFree(nullptr), 0);
    EXPECT_GE(TresourceQuery::getNumberOfCPUs(), 1);
    EXPECT_EQ(TresourceQuery::getNumberOfUnrestrictedCPUs(), TresourceQuery::getNumberOfCPUs());
    EXPECT_GT(TresourceQuery::getSwapLogical(), 0);
    EXPECT_GT(TresourceQuery::getMemoryHeap(), 0);
    // Microseconds must lie in [0, 1000000), and the start seconds must not be later than the
    // monotonic clock's current reading.
    const TresourceQuery::Ttimeval start = TresourceQuery::startTime();
    EXPECT_GE(start.tv_usec, 0);
    EXPECT_LT(start.tv_usec, 1000000);
    EXPECT_LE(static_cast<double>(start.tv_sec), platform::monotonicSeconds());
}
