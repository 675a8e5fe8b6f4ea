// The tracked allocator: labelled requests and release through the registry, the per-label
// statistics, the free-memory estimate and its cache, the out-of-memory report and its switch,
// malloc mode, the changing lines of the report, purge, the lazily read purify switch, a registry
// clash, and the new-handler. Settings, memory figures and the clock are all the test's own.
#include <foundation/container/TstringArray.h>
#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/environment/TQuonRegNT.h>
#include <foundation/memory/Tallocator.h>
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/mmap.h>

#include "tests/memory/allocatorTestSupport.h"
#include "tests/testing/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(TmallocAllocator, AllocatesUsableBlocksAndRefusesEmptyOnes) {
    EXPECT_EQ(TmallocAllocator::alloc(0, "none"), nullptr);
    EXPECT_EQ(sMallocAllocator.allocate(0, nullptr), nullptr);
    Tallocator& source = sMallocAllocator;
    for (unsigned int size : {1u, 8u, 4096u, 31743u, 31744u, 1u << 20}) {
        SCOPED_TRACE(size);
        void* block = source.allocate(size, size % 2 ? nullptr : "label");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        std::memset(block, 0xEE, size);
        source.free(block, size);
    }
}

TEST(TmallocAllocator, IsTheDefaultLabelForNamelessPages) {
    EXPECT_STREQ(TmallocAllocator::kDefaultLabel, "Render Arena");
    // An arena on the library's page source works end to end.
    TfixedArena arena(16, 4, sMallocAllocator, nullptr);
    void* blocks[9];
    for (void*& p : blocks) {
        p = arena.allocate();
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x77, 16);
    }
    EXPECT_EQ(arena.allocatedPageMemory(), 3u * (48 + 4 * 24));
    for (void* p : blocks)
        TheapArena::deallocate(p);
}

// ---- the tracked allocator in a controlled world ----

namespace {

using foundation::detail::TmallocAllocatorAccess;
using foundation::testing::AllocatorWorld;

constexpr long kMiB10 = 10485760;

std::vector<std::string> statistics() {
    TstringArray lines;
    TmallocAllocator::getStatistics(lines);
    std::vector<std::string> out;
    for (const Tstring& line : lines)
        out.emplace_back(*line);
    return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Collects what reaches the error handler.
struct CollectingReporter : Treporter {
    std::vector<std::string>* fSeen;
    explicit CollectingReporter(std::vector<std::string>* seen) : fSeen(seen) {}
    response reportErrorMsg(Tstring* message, Tstring*) override {
        fSeen->emplace_back(message ? **message : "<null>");
        return kAcknowledged;
    }
};

} // namespace

using TrackedAllocator = AllocatorWorld;

TEST_F(TrackedAllocator, RegistryFollowsAllocateAndFree) {
    const size_t before = TmallocAllocatorAccess::registeredCount();
    void* small = TmallocAllocator::alloc(100, "small things");
    void* page = sMallocAllocator.allocate(4000, nullptr);
    void* large = TmallocAllocator::alloc(40001, "large things");
    EXPECT_EQ(TmallocAllocatorAccess::registeredCount(), before + 3);

    struct Row {
        void* block;
        size_t size;
        const char* label;
        bool mapped;
    } rows[] = {{small, 100, "small things", false},
                {page, 4000, "Render Arena", false},
                {large, 40016, "large things", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto record = TmallocAllocatorAccess::registered(row.block);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fAddress, row.block);
        EXPECT_EQ(record->fSize, row.size);
        EXPECT_STREQ(record->fLabel, row.label);
        EXPECT_EQ(record->fMapping, row.mapped ? TmallocAllocator::mapZeroedMemory() : nullptr);
    }
    EXPECT_NE(TmallocAllocator::mapZeroedMemory(), nullptr);
    EXPECT_FALSE(TmallocAllocator::useMalloc());
    EXPECT_EQ(TmallocAllocator::pageSize(), 16u);
    EXPECT_EQ(TmallocAllocator::mask(), 15u);
    EXPECT_EQ(TmallocAllocator::pageAlign(40001), 40016u);
    EXPECT_EQ(TmallocAllocator::pageAlign(SIZE_MAX - 3), SIZE_MAX);

    // The Tallocator face releases through the registry too; the size it is given is not used.
    sMallocAllocator.free(page, 1);
    EXPECT_FALSE(TmallocAllocatorAccess::registered(page));
    EXPECT_EQ(mmapFree(small), 100u);
    EXPECT_EQ(mmapFree(large), 40016u);
    EXPECT_EQ(TmallocAllocatorAccess::registeredCount(), before);
}

TEST_F(TrackedAllocator, ThreadsRegisterAndReleaseAtOnce) {
    // The registry is shared by every thread. Once a second thread exists, every change takes
    // the lock; a change made without it would lose or corrupt records, which the counts and the
    // sizes given back here would show.
    const size_t before = TmallocAllocatorAccess::registeredCount();
    const uint64_t largeBefore = TmallocAllocatorAccess::largeBlockBytes();
    constexpr int kThreads = 4;
    std::atomic<int> wrongSizes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrongSizes] {
            std::vector<std::pair<void*, size_t>> mine;
            for (int round = 0; round < 300; ++round) {
                for (int i = 0; i < 40; ++i) {
                    // Now and then a block large enough to be mapped, which moves the counters.
                    const size_t size = i == 7 ? 40000 : 16 + size_t((i * 24 + t * 8) % 400);
                    mine.emplace_back(mmapAlloc(size, "threads"), size);
                }
                // (40000 is a multiple of 16, so mapped and heap blocks alike give back the
                // size asked for.)
                for (const auto& [block, size] : mine)
                    if (mmapFree(block) != size)
                        ++wrongSizes;
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongSizes.load(), 0);
    EXPECT_EQ(TmallocAllocatorAccess::registeredCount(), before);
    EXPECT_EQ(TmallocAllocatorAccess::largeBlockBytes(), largeBefore);
}

TEST_F(TrackedAllocator, StatisticsSumTheBytesOfEachLabel) {
    void* a1 = TmallocAllocator::alloc(1000, "stats A");
    void* a2 = TmallocAllocator::alloc(40001, "stats A");
    void* b = sMallocAllocator.allocate(2500, nullptr);
    auto unlabelledBytes = [] {
        for (const std::string& line : statistics())
            if (line.find("\t(unlabelled)\n") != std::string::npos)
                return std::stod(line);
        return 0.0;
    };
    const double unlabelledBefore = unlabelledBytes();
    void* unlabelled = TmallocAllocator::alloc(300000, nullptr);
    // A label is compared as text, not by its address.
    std::string copy = "stats A";
    void* a3 = TmallocAllocator::alloc(9, copy.c_str());

    auto lines = statistics();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "  12.288 Mb\tCurrent\n");         // VmRSS + VmSwap of the fake process
    EXPECT_TRUE(hasLine(lines, "   0.041 Mb\tstats A\n")); // 1000 + 40016 + 9
    EXPECT_TRUE(hasLine(lines, "   0.003 Mb\tRender Arena\n"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("stats A") != l.npos; }),
              1);
    // A block allocated with a null label is counted too, under a line of its own.
    EXPECT_NEAR(unlabelledBytes() - unlabelledBefore, 0.300, 0.0015);

    for (void* p : {a1, a2, b, unlabelled, a3})
        mmapFree(p);
    lines = statistics();
    EXPECT_FALSE(hasLine(lines, "   0.041 Mb\tstats A\n"));
    EXPECT_FALSE(hasLine(lines, "   0.003 Mb\tRender Arena\n"));
}

TEST_F(TrackedAllocator, TheEstimateIsFreeMemoryAndSwapLessTheReserve) {
    struct Row {
        uint64_t availableKiB, swapKiB;
        long estimate;
    } rows[] = {
        {8000000, 1000000, 9000000L * 1024 - kMiB10},
        {4000, 5000, 0}, // 9 MB in all: below the reserve
        {10240, 0, 0},   // exactly the reserve
        {10241, 0, 1024},
        {0, 20480, 20480L * 1024 - kMiB10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.availableKiB << " + " << row.swapKiB);
        fStatus = foundation::testing::fakeStatus(row.availableKiB, row.swapKiB);
        EXPECT_EQ(TmallocAllocator::setFreeMemory(1), row.estimate);
        EXPECT_EQ(TmallocAllocator::freeMemory(), row.estimate);
    }
    EXPECT_EQ(TmallocAllocator::totalMemory(), (16000000L + 2000000L) * 1024);
}

TEST_F(TrackedAllocator, TheEstimateIsTrustedForFiveSecondsFromItsMeasurement) {
    fStatus = foundation::testing::fakeStatus(100000, 0);
    const long first = TmallocAllocator::setFreeMemory(1);
    EXPECT_EQ(first, 100000L * 1024 - kMiB10);
    fStatus = foundation::testing::fakeStatus(200000, 0);
    const long second = 200000L * 1024 - kMiB10;
    fClock.set(1004.0);
    EXPECT_EQ(TmallocAllocator::setFreeMemory(0), first);
    EXPECT_TRUE(TmallocAllocator::checkFreeMemory(first - 1));
    EXPECT_FALSE(TmallocAllocator::checkFreeMemory(first));
    // The reads from the cache at 1004 did not renew it: at 1005 it is measured again.
    fClock.set(1005.0);
    EXPECT_EQ(TmallocAllocator::setFreeMemory(0), second);
    EXPECT_EQ(TmallocAllocator::adjustFreeMemory(-24), second - 24);
    EXPECT_EQ(TmallocAllocator::freeMemory(), second - 24);
}

TEST_F(TrackedAllocator, LargeBlocksCountAgainstTheEstimate) {
    const long free = TmallocAllocator::setFreeMemory(1);
    const uint64_t large = TmallocAllocatorAccess::largeBlockBytes();
    void* block = mmapAlloc(40001, "estimate");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TmallocAllocator::freeMemory(), free - 40016);
    EXPECT_EQ(TmallocAllocatorAccess::largeBlockBytes(), large + 40016);
    void* grown = mmapRealloc(block, 80000, "estimate");
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(TmallocAllocator::freeMemory(), free - 80000);
    EXPECT_EQ(TmallocAllocatorAccess::largeBlockBytes(), large + 80000);
    void* small = mmapAlloc(100, "estimate");
    EXPECT_EQ(TmallocAllocator::freeMemory(), free - 80000); // heap blocks are not counted
    EXPECT_EQ(mmapFree(grown), 80000u);
    EXPECT_EQ(TmallocAllocator::freeMemory(), free);
    EXPECT_EQ(TmallocAllocatorAccess::largeBlockBytes(), large);
    mmapFree(small);
}

TEST_F(TrackedAllocator, ExhaustionWritesTheReportAndThrows) {
    std::vector<std::string> seen;
    TerrorHandler handler;
    handler.setReporter(new CollectingReporter(&seen));

    void* held = mmapAlloc(100000, "scene buffers");
    ASSERT_NE(held, nullptr);
    // 9 MB free in all: nothing is left above the reserve, and after the cache has expired every
    // large request runs the out-of-memory handler; small ones still come from the heap.
    fStatus = foundation::testing::fakeStatus(4000, 5000);
    fClock.set(1010.0);
    EXPECT_THROW(mmapAlloc(40001, "doomed"), TmemoryException);
    EXPECT_EQ(fErrors.text(), foundation::testing::golden("outOfMemoryReport.txt"));
    EXPECT_EQ(seen, std::vector<std::string>{"Free memory is low. Memory exception thrown"});
    EXPECT_EQ(TmallocAllocator::freeMemory(), 0);
    void* small = mmapAlloc(31743, "small");
    EXPECT_NE(small, nullptr);
    mmapFree(small);

    // An arena on the page source sees the exception too, not a null page.
    TfixedArena arena(4096, 16, sMallocAllocator, "arena pages");
    EXPECT_THROW(arena.allocate(), TmemoryException);
    EXPECT_EQ(mmapFree(held), 100000u);
}

TEST_F(TrackedAllocator, WithoutMemoryExceptionsTheAllocationGoesOn) {
    writeSettings("QUON_NO_MEMORY_EXCEPTION=1\n");
    const size_t files = filesMade();
    fStatus = foundation::testing::fakeStatus(4000, 5000);
    fClock.set(1010.0);
    // The estimate refuses, the system does not: the block is given, without a report.
    void* block = mmapAlloc(40001, "goes on");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(fErrors.text(), "");
    EXPECT_EQ(mmapFree(block), 40016u);
    // The system refuses too: a null result, and the system's reason.
    EXPECT_EQ(mmapAlloc(size_t{1} << 62, "refused"), nullptr);
    EXPECT_EQ(fErrors.text().rfind("mmap: ", 0), 0u) << fErrors.text();
    EXPECT_EQ(fErrors.text().find("Cause of memory exception"), std::string::npos);
    // Reading the switch wrote nothing: the settings store was not started.
    EXPECT_EQ(filesMade(), files);
}

TEST_F(TrackedAllocator, MallocModeRegistersNothing) {
    writeSettings("QUON_USE_MALLOC=\n"); // defined, even empty
    const size_t files = filesMade();
    TmallocAllocatorAccess::reopen();
    const size_t before = TmallocAllocatorAccess::registeredCount();
    EXPECT_TRUE(TmallocAllocator::useMalloc());
    EXPECT_EQ(TmallocAllocator::mapZeroedMemory(), nullptr);
    void* small = mmapAlloc(100, "malloc mode");
    void* large = mmapAlloc(40001, "malloc mode");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(TmallocAllocatorAccess::registeredCount(), before);
    EXPECT_EQ(mmapSize(large), 0u);
    EXPECT_FALSE(mmapGrow(large, 80000));
    std::memset(large, 0x11, 40001);
    large = mmapRealloc(large, 80000, "malloc mode");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(large)[40000], 0x11);
    if (before == 0) {
        EXPECT_EQ(statistics(), std::vector<std::string>{"  12.288 Mb\tCurrent\n"});
    }
    EXPECT_EQ(mmapFree(small), 0u);
    EXPECT_EQ(mmapFree(large), 0u);
    EXPECT_EQ(filesMade(), files);
}

TEST_F(TrackedAllocator, TheSwitchesAreReadThroughARunningStore) {
    // Once the application has started the store, the switches come through GETENV and PUTENV.
    foundation::testing::ScopedEnvironmentVariable path("PATH", "/usr/bin:/bin");
    char assignment[] = "QUON_NO_MEMORY_EXCEPTION=yes";
    ASSERT_EQ(PUTENV(assignment), 0);
    fStatus = foundation::testing::fakeStatus(4000, 5000);
    fClock.set(1010.0);
    void* block = mmapAlloc(40001, "goes on");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(fErrors.text().find("Cause of memory exception"), std::string::npos);
    mmapFree(block);
}

TEST_F(TrackedAllocator, PageFaultsAndResidentSizeAreReportedWhenTheyChange) {
    std::ostringstream first, second, third;
    sMallocAllocator.printStatistics(first);
    EXPECT_NE(first.str().find("    1239\tPage faults\n"), std::string::npos);
    EXPECT_NE(first.str().find("  20.972 Mb\tMax resident size\n"), std::string::npos);
    sMallocAllocator.printStatistics(second);
    EXPECT_EQ(second.str().find("Page faults"), std::string::npos);
    EXPECT_EQ(second.str().find("Max resident size"), std::string::npos);
    fStatus.minorFaults += 40;
    fStatus.selfStatus = "VmHWM:\t30000 kB\nVmRSS:\t12000 kB\n";
    sMallocAllocator.printFootPrint(third, "unused");
    EXPECT_NE(third.str().find("      40\tPage faults\n"), std::string::npos);
    EXPECT_NE(third.str().find("  30.720 Mb\tMax resident size\n"), std::string::npos);
    EXPECT_EQ(third.str().rfind("====================================\n", 0), 0u);
}

TEST_F(TrackedAllocator, ThePeakOfMappedMemoryIsResetByEachReport) {
    void* a = mmapAlloc(200000, "peak");
    void* b = mmapAlloc(100000, "peak");
    mmapFree(a);
    std::ostringstream first, second;
    sMallocAllocator.printStatistics(first);
    EXPECT_NE(first.str().find("   0.300 Mb\tPeak arena size\n"), std::string::npos) << first.str();
    EXPECT_NE(first.str().find("  12.288 Mb\tPeak total size(Estimated)\n"), std::string::npos);
    sMallocAllocator.printStatistics(second);
    EXPECT_NE(second.str().find("   0.100 Mb\tPeak arena size\n"), std::string::npos)
        << second.str();
    mmapFree(b);
}

TEST_F(TrackedAllocator, PurgeClosesAndDeletesTheDiskFile) {
    EXPECT_EQ(TmallocAllocator::mapDiskFile(), nullptr);
    TmallocAllocator::purge(); // nothing to do
    const std::string path = fDir.file("mapping");
    std::FILE* file = std::fopen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    TmallocAllocatorAccess::adoptDiskFile(file, path.c_str());
    EXPECT_NE(TmallocAllocator::mapDiskFile(), nullptr);
    TmallocAllocator::purge();
    EXPECT_EQ(TmallocAllocator::mapDiskFile(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TrackedAllocator, PurifyIsReadAtTheFirstArenaUseWithoutWritingSettings) {
    struct Row {
        const char* settings;
        bool purify;
    } rows[] = {{"PURIFY=1\n", true}, {"PURIFY=\n", true}, {"OTHER=1\n", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        writeSettings(row.settings);
        const size_t files = filesMade();
        TpureArena::sPurifyInUse = TpureArena::kPurifyUnread;
        EXPECT_EQ(TpureArena::usePurify(), row.purify);
        EXPECT_EQ(filesMade(), files);
    }
    TpureArena::sPurifyInUse = 0;
}

TEST_F(TrackedAllocator, AnAddressReleasedBehindItsBackIsReportedWhenItComesBack) {
#ifdef FOUNDATION_ARENA_ASAN
    GTEST_SKIP() << "the sanitizer's heap does not hand a released address straight back";
#else
    void* first = mmapAlloc(200, "first");
    const uintptr_t firstAddress = reinterpret_cast<uintptr_t>(first);
    std::free(first); // not through mmapFree: the registry still lists it
    void* second = mmapAlloc(200, "second");
    if (reinterpret_cast<uintptr_t>(second) != firstAddress) {
        mmapFree(second);
        GTEST_SKIP() << "the heap did not reuse the address";
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "Invalid entry in mmapAlloc %lx\n",
                  static_cast<unsigned long>(firstAddress));
    EXPECT_EQ(fErrors.text(), expected);
    // The new block replaces the stale record.
    auto record = TmallocAllocatorAccess::registered(second);
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->fLabel, "second");
    EXPECT_EQ(mmapFree(second), 200u);
#endif
}

// ---- the new-handler ----

TEST(NewHandler, ThrowsAMemoryExceptionThatIsAlsoBadAlloc) {
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_THROW(handler(), TmemoryException);
    EXPECT_THROW(handler(), std::bad_alloc);
#ifndef FOUNDATION_ARENA_ASAN
    // The sanitizer's operator new stops the program on such sizes instead of asking the handler.
    // Not a constant, so that the compiler cannot refuse the array size outright.
    volatile size_t impossibleSize = size_t{1} << 62;
    const size_t impossible = impossibleSize;
    EXPECT_THROW((void)::operator new(impossible), TmemoryException);
    EXPECT_EQ(new (std::nothrow) char[impossible], nullptr);
#endif
}
