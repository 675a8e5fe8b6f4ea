// Object statistics: stack and heap classification (the real test and the seam), the counts,
// the object lists, the three report layouts with large values, and the registry's displays,
// sizes and resets.
#include <foundation/diagnostics/TobjectStats.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include "foundation/platform/threadStack.h"
#include "tests/testing/redirectStream.h"

#include <gtest/gtest.h>

#include "tests/testing/stringSink.h"
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using foundation::testing::RedirectStream;
namespace platform = foundation::platform;

using foundation::testing::StringSink;

namespace {

// The header that the table layout prints before its rows when all statistics are listed or one
// name is looked up. Lookup by index prints only the row, and the leak-detector layout never
// prints it.
const char kHeader[] =
    "Create   Destroy  Remaining (Bytes)   Extras     Name\n"
    "======== ======== =================== ========   ==============================\n";

// The old layout's rule, for the seam: addresses above 0x70000000 are on the stack.
bool highAddressesAreStack(const void* address) {
    // The comparison is strict. 0x70000001 counts as stack but 0x70000000 counts as heap, and the
    // boundary test below relies on exactly that split.
    return reinterpret_cast<uintptr_t>(address) > 0x70000000u;
}

// Builds a pointer from a bare number, so a test can pick addresses that the seam classifies as it
// wants.
void* at(uintptr_t address) {
    return reinterpret_cast<void*>(address);
}

// Installs a stack test for the life of the object.
class StackTestScope {
public:
    // Copying is deleted, so only one object clears the installed test back to null when the scope
    // ends.
    explicit StackTestScope(platform::StackTest test) { platform::setStackTest(test); }
    ~StackTestScope() { platform::setStackTest(nullptr); }
    StackTestScope(const StackTestScope&) = delete;
    StackTestScope& operator=(const StackTestScope&) = delete;
};

// Fills `stats` with heap creates/destroys and stack creates/destroys at fake addresses.
void count(TobjectStats& stats, unsigned heapCreates, unsigned heapDestroys, unsigned stackCreates,
           unsigned stackDestroys) {
    // Heap objects start at 0x1000 and stack objects at 0x70001000, 16 bytes apart. Destroys reuse
    // the first addresses that were created, so they match listed objects. For example,
    // count(stats, 5, 2, 3, 1) leaves createCount 5, destroyCount 2, stackCreateCount 3 and
    // stackDestroyCount 1.
    StackTestScope seam(highAddressesAreStack);
    for (unsigned i = 0; i < heapCreates; ++i)
        stats.create(at(0x1000 + 16 * i));
    for (unsigned i = 0; i < heapDestroys; ++i)
        stats.destroy(at(0x1000 + 16 * i));
    for (unsigned i = 0; i < stackCreates; ++i)
        stats.create(at(0x70001000 + 16 * i));
    for (unsigned i = 0; i < stackDestroys; ++i)
        stats.destroy(at(0x70001000 + 16 * i));
}

// Sends print's output to a string sink and returns what was written, so reports can be compared
// whole.
std::string printed(const TobjectStats& stats, TobjectStats::eDetail detail) {
    StringSink sink;
    stats.print(nullptr, detail, sink.out);
    return sink.take();
}

// The registry entries that are alive.
unsigned liveEntries() {
    // Destroyed statistics leave null slots in the registry rather than shrinking it. Only
    // non-null slots are counted, and the count is 0 before any statistics have created the
    // registry.
    unsigned live = 0;
    if (TobjectStats::fsStats)
        for (TobjectStats* stats : *TobjectStats::fsStats)
            live += stats != nullptr;
    return live;
}

} // namespace

TEST(threadStack, TellsTheCallingThreadsStackFromTheHeap) {
    int local = 0;
    auto onHeap = std::make_unique<int>(0);
    static int inData = 0;
    platform::StackBounds bounds;
    ASSERT_TRUE(platform::currentThreadStack(bounds));
    EXPECT_LT(bounds.low, bounds.high);
    EXPECT_TRUE(platform::isOnThreadStack(&local));
    EXPECT_FALSE(platform::isOnThreadStack(onHeap.get()));
    EXPECT_FALSE(platform::isOnThreadStack(&inData));
    EXPECT_FALSE(platform::isOnThreadStack(nullptr));

    // Another thread has a stack of its own: its locals are on its stack, not on ours.
    const void* theirs = nullptr;
    // The flag for our local starts true, so the check below passes only if the other thread
    // actually wrote false.
    bool theirsOnTheirStack = false, oursOnTheirStack = true;
    std::thread other([&] {
        int there = 0;
        theirs = &there;
        theirsOnTheirStack = platform::isOnThreadStack(&there);
        oursOnTheirStack = platform::isOnThreadStack(&local);
    });
    other.join();
    EXPECT_TRUE(theirsOnTheirStack);
    EXPECT_FALSE(oursOnTheirStack);
    // The other thread has been joined, so this pointer is never read. Only its address is tested,
    // and it must not fall inside our own stack.
    EXPECT_FALSE(platform::isOnThreadStack(theirs));
}

TEST(TobjectStats, CreateAndDestroyClassifyByTheStack) {
    // createCount counts heap creates only. With the real test, one stack create and two heap
    // creates give 1 and 2, and the extra 99 argument does not change either count.
    TobjectStats stats("Tthing", 16);
    int local = 0;
    auto onHeap = std::make_unique<int>(0);
    stats.create(&local);
    stats.create(onHeap.get(), 99);
    stats.create(onHeap.get());
    stats.destroy(onHeap.get());
    EXPECT_EQ(stats.stackCreateCount(), 1u);
    EXPECT_EQ(stats.createCount(), 2u);
    EXPECT_EQ(stats.destroyCount(), 1u);
    EXPECT_EQ(stats.stackDestroyCount(), 0u);

    // The seam decides both ways: a heap address taken for the stack and a stack address for
    // the heap.
    {
        // A seam that always answers true turns a heap destroy into a stack destroy, and one that
        // answers false turns a stack destroy into a heap destroy. That makes stackDestroyCount 1
        // and destroyCount 2.
        StackTestScope seam([](const void*) { return true; });
        stats.destroy(onHeap.get());
    }
    {
        StackTestScope seam([](const void*) { return false; });
        stats.destroy(&local);
    }
    EXPECT_EQ(stats.stackDestroyCount(), 1u);
    EXPECT_EQ(stats.destroyCount(), 2u);
    {
        StackTestScope seam(highAddressesAreStack);
        stats.create(at(0x70000001));
        stats.create(at(0x70000000));
    }
    EXPECT_EQ(stats.stackCreateCount(), 2u);
    EXPECT_EQ(stats.createCount(), 3u);
}

TEST(TobjectStats, ConstructionAndRegistration) {
    TobjectStats first("Tfirst", 24);
    // A null name reads back as an empty string, and kDetailed is the detail that keeps an object
    // list.
    TobjectStats second(nullptr, 8, TobjectStats::kDetailed);
    ASSERT_NE(TobjectStats::fsStats, nullptr);
    EXPECT_EQ(second.index(), first.index() + 1);
    EXPECT_EQ((*TobjectStats::fsStats)[first.index()], &first);
    EXPECT_STREQ(first.name(), "Tfirst");
    EXPECT_STREQ(second.name(), "");
    EXPECT_EQ(first.objectSize(), 24u);
    EXPECT_FALSE(first.hasObjectList());
    EXPECT_TRUE(second.hasObjectList());
    EXPECT_EQ(first.createCount() + first.destroyCount() + first.extras(), 0u);

    // The name is copied at construction, so changing the source string afterwards leaves the
    // statistics' name as it was.
    std::string name = "Ttransient";
    TobjectStats copied(name.c_str(), 4);
    name.assign("changed");
    EXPECT_STREQ(copied.name(), "Ttransient");

    const unsigned index = first.index();
    {
        TobjectStats gone("Tgone", 1);
        EXPECT_EQ(gone.index(), copied.index() + 1);
    }
    // A statistics object built right after another takes the next index, so its freed slot sits
    // right after copied's.
    EXPECT_EQ((*TobjectStats::fsStats)[copied.index() + 1], nullptr) << "a destroyed entry's slot";
    EXPECT_EQ((*TobjectStats::fsStats)[index], &first) << "the others keep their indexes";
}

TEST(TobjectStats, ReportsAtTheThreeDetailLevels) {
    TobjectStats stats("Twidget", 24);
    // Five heap and three stack creates, two heap and one stack destroys. The table adds both
    // kinds (8+, 3-), leaves 5 at 24 bytes (120 bytes), and the detailed form splits them 3
    // allocated and 2 on stack. It shows "?" because this object keeps no list.
    count(stats, 5, 2, 3, 1);
    stats.setExtras(7);
    EXPECT_EQ(stats.remaining(), 5u);
    EXPECT_EQ(printed(stats, TobjectStats::kTable),
              "      8+       3-       5R (     120)       7X : Twidget\n");
    EXPECT_EQ(printed(stats, TobjectStats::kLeakDetector), "LeakDetector: Twidget 8 3 5 7\n");
    EXPECT_EQ(printed(stats, TobjectStats::kDetailed), "Twidget\n"
                                                       "{\n"
                                                       "   Creates       : 5 (120)\n"
                                                       "   Destroys      : 2 (48)\n"
                                                       "   Stack Creates : 3 (72)\n"
                                                       "   Stack Destroys: 1 (24)\n"
                                                       "   Extras        : 7\n"
                                                       "   Size          : 24\n"
                                                       "   Allocated     ? 3 (72)\n"
                                                       "   On Stack      ? 2 (48)\n"
                                                       "}\n");
}

TEST(TobjectStats, MoreDestroysThanCreatesLeaveNothing) {
    TobjectStats stats("Tover", 10);
    // Nine destroys against five creates: remaining and the detailed estimates stop at 0 instead
    // of going below zero or wrapping.
    count(stats, 5, 7, 0, 2);
    EXPECT_EQ(stats.remaining(), 0u);
    EXPECT_EQ(printed(stats, TobjectStats::kTable),
              "      5+       9-       0R (       0)       0X : Tover\n");
    EXPECT_EQ(printed(stats, TobjectStats::kDetailed),
              "Tover\n{\n   Creates       : 5 (50)\n   Destroys      : 7 (70)\n"
              "   Stack Creates : 0 (0)\n   Stack Destroys: 2 (20)\n   Extras        : 0\n"
              "   Size          : 10\n   Allocated     ? 0 (0)\n   On Stack      ? 0 (0)\n}\n");
}

TEST(TobjectStats, LargeByteCountsAreNeverNegative) {
    // 16 objects of 2^28 bytes make 2^32 bytes, which a 32-bit "%d" would show as 0; and counts
    // past 2^31 would show negative.
    TobjectStats big("Tbig", 0x10000000u);
    // The bytes field grows past its eight-column width rather than being cut.
    count(big, 16, 0, 0, 0);
    EXPECT_EQ(printed(big, TobjectStats::kTable),
              "     16+       0-      16R (4294967296)       0X : Tbig\n");
    big.setExtras(3000000000u);
    EXPECT_EQ(printed(big, TobjectStats::kLeakDetector), "LeakDetector: Tbig 16 0 16 3000000000\n");
    const std::string detailed = printed(big, TobjectStats::kDetailed);
    EXPECT_NE(detailed.find("   Creates       : 16 (4294967296)\n"), std::string::npos) << detailed;
    EXPECT_NE(detailed.find("   Allocated     ? 16 (4294967296)\n"), std::string::npos) << detailed;

    StringSink sink;
    // printSize writes the size without the five-column padding that the registry's size listing
    // uses.
    big.printSize(sink.out);
    EXPECT_EQ(sink.take(), "268435456 bytes for Tbig\n");
}

TEST(TobjectStats, DetailedStatsListTheLiveObjects) {
    TobjectStats stats("Tlisted", 8, TobjectStats::kDetailed);
    int a = 0, b = 0;
    auto h1 = std::make_unique<int>(0), h2 = std::make_unique<int>(0),
         h3 = std::make_unique<int>(0);
    stats.create(h1.get());
    stats.create(h2.get());
    stats.create(h3.get());
    stats.create(&a);
    stats.create(&b);
    stats.destroy(h2.get());
    stats.destroy(&b);
    // The real stack test classes this address as heap, which is why destroyCount reaches 2.
    stats.destroy(at(0x10)); // never created: counted, but nothing to unlist
    EXPECT_EQ(stats.unmatchedCount(), 2u);
    EXPECT_EQ(stats.stackUnmatchedCount(), 1u);
    EXPECT_EQ(stats.destroyCount(), 2u);
    const std::string detailed = printed(stats, TobjectStats::kDetailed);
    // With a list, the two lines show ":" and the live objects actually listed: h1 and h3 on the
    // heap, a on the stack.
    EXPECT_NE(detailed.find("   Allocated     : 2 (16)\n   On Stack      : 1 (8)\n}\n"),
              std::string::npos)
        << detailed;

    // Without a list both counts are 0.
    TobjectStats plain("Tplain", 8);
    plain.create(h1.get());
    EXPECT_EQ(plain.unmatchedCount(), 0u);
    EXPECT_EQ(plain.stackUnmatchedCount(), 0u);

    // reset with an object changes nothing; with none it clears the counts, extras and lists.
    stats.setExtras(4);
    stats.reset(h1.get());
    EXPECT_EQ(stats.createCount(), 3u);
    EXPECT_EQ(stats.extras(), 4u);
    EXPECT_EQ(stats.unmatchedCount(), 2u);
    stats.reset();
    EXPECT_EQ(stats.createCount() + stats.destroyCount() + stats.stackCreateCount() +
                  stats.stackDestroyCount() + stats.extras(),
              0u);
    EXPECT_EQ(stats.unmatchedCount() + stats.stackUnmatchedCount(), 0u);
}

// ---- the registry ----

class TobjectStatsRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the fixture's four entries may be alive, for exact listings.
        ASSERT_EQ(liveEntries(), 4u) << "statistics outlived their test";
        count(fWidget, 5, 2, 3, 1);
        count(fGadget, 1, 0, 0, 0);
        count(fTwin, 2, 2, 0, 0);
        fGadget.setExtras(2);
    }

    TobjectStats fWidget{"Twidget", 24};
    TobjectStats fEmpty{"Tempty", 4};
    TobjectStats fGadget{"Tgadget", 100, TobjectStats::kDetailed};
    TobjectStats fTwin{"Twidget", 8};
    StringSink fSink;
};

TEST_F(TobjectStatsRegistry, DisplayAllAtEachDetail) {
    // sDisplay answers true only when no slot is null. Earlier tests in the same process may have
    // left holes, so the expected answer is computed first.
    const bool noHoles = liveEntries() == TobjectStats::fsStats->length();
    unsigned remaining = 10;
    // With the empty-entries flag false, Tempty's all-zero row is left out. The remaining objects
    // (5 + 1 + 0) are added to the 10 already in the count.
    EXPECT_EQ(TobjectStats::sDisplay(fSink.out, TobjectStats::kTable, false, remaining), noHoles);
    EXPECT_EQ(fSink.take(), std::string(kHeader) +
                                "      8+       3-       5R (     120)       0X : Twidget\n"
                                "      1+       0-       1R (     100)       2X : Tgadget\n"
                                "      2+       2-       0R (       0)       0X : Twidget\n");
    EXPECT_EQ(remaining, 16u) << "the remaining objects are added to the caller's count";

    remaining = 0;
    // The leak-detector layout has no header, and with the flag true the empty entry appears.
    TobjectStats::sDisplay(fSink.out, TobjectStats::kLeakDetector, true, remaining);
    EXPECT_EQ(fSink.take(), "LeakDetector: Twidget 8 3 5 0\n"
                            "LeakDetector: Tempty 0 0 0 0\n"
                            "LeakDetector: Tgadget 1 0 1 2\n"
                            "LeakDetector: Twidget 2 2 0 0\n");
    EXPECT_EQ(remaining, 6u);

    remaining = 0;
    TobjectStats::sDisplayOne(fSink.out, fGadget.index(), TobjectStats::kDetailed, false,
                              remaining);
    EXPECT_EQ(fSink.take(), "Tgadget\n{\n   Creates       : 1 (100)\n   Destroys      : 0 (0)\n"
                            "   Stack Creates : 0 (0)\n   Stack Destroys: 0 (0)\n"
                            "   Extras        : 2\n   Size          : 100\n"
                            "   Allocated     : 1 (100)\n   On Stack      : 0 (0)\n}\n");
}

TEST_F(TobjectStatsRegistry, DisplayOneByNameOrIndex) {
    unsigned remaining = 0;
    EXPECT_TRUE(
        TobjectStats::sDisplayOne(fSink.out, "Twidget", TobjectStats::kTable, false, remaining));
    EXPECT_EQ(fSink.take(), std::string(kHeader) +
                                "      8+       3-       5R (     120)       0X : Twidget\n"
                                "      2+       2-       0R (       0)       0X : Twidget\n");
    EXPECT_EQ(remaining, 5u);

    EXPECT_FALSE(TobjectStats::sDisplayOne(fSink.out, "Tnone", TobjectStats::kLeakDetector, true,
                                           remaining));
    // The cast selects the lookup by name. A null name finds nothing and prints nothing.
    EXPECT_FALSE(TobjectStats::sDisplayOne(fSink.out, static_cast<const char*>(nullptr),
                                           TobjectStats::kLeakDetector, true, remaining));
    EXPECT_EQ(fSink.take(), "");

    // By index: no header; an empty entry is skipped unless asked for, and still counts as
    // found.
    EXPECT_TRUE(TobjectStats::sDisplayOne(fSink.out, fEmpty.index(), TobjectStats::kTable, false,
                                          remaining));
    EXPECT_EQ(fSink.take(), "");
    EXPECT_TRUE(TobjectStats::sDisplayOne(fSink.out, fEmpty.index(), TobjectStats::kTable, true,
                                          remaining));
    EXPECT_EQ(fSink.take(), "      0+       0-       0R (       0)       0X : Tempty\n");
    EXPECT_FALSE(
        TobjectStats::sDisplayOne(fSink.out, 100000u, TobjectStats::kTable, true, remaining));
    EXPECT_EQ(remaining, 5u);
}

TEST_F(TobjectStatsRegistry, ADestroyedEntryMakesDisplayAnswerFalse) {
    unsigned remaining = 0;
    unsigned goneIndex;
    {
        // The destroyed entry leaves a null slot. Every call by that index answers false, and the
        // full display answers false because of the hole.
        TobjectStats gone("Tgone", 1);
        goneIndex = gone.index();
    }
    EXPECT_FALSE(TobjectStats::sDisplay(fSink.out, TobjectStats::kLeakDetector, true, remaining));
    EXPECT_FALSE(TobjectStats::sDisplayOne(fSink.out, goneIndex, TobjectStats::kLeakDetector, true,
                                           remaining));
    EXPECT_FALSE(TobjectStats::sDisplaySize(fSink.out, goneIndex));
    EXPECT_FALSE(TobjectStats::sResetOne(goneIndex));
    EXPECT_EQ(fSink.take().find("Tgone"), std::string::npos);
}

TEST_F(TobjectStatsRegistry, SizesAndResets) {
    // The size listing pads sizes to five columns, in registry order, and includes entries that
    // were never counted.
    TobjectStats::sDisplaySizes(fSink.out);
    EXPECT_EQ(fSink.take(), "   24 bytes for Twidget\n"
                            "    4 bytes for Tempty\n"
                            "  100 bytes for Tgadget\n"
                            "    8 bytes for Twidget\n");
    EXPECT_TRUE(TobjectStats::sDisplaySize(fSink.out, "Twidget"));
    EXPECT_EQ(fSink.take(), "   24 bytes for Twidget\n    8 bytes for Twidget\n");
    EXPECT_TRUE(TobjectStats::sDisplaySize(fSink.out, fGadget.index()));
    EXPECT_EQ(fSink.take(), "  100 bytes for Tgadget\n");
    EXPECT_FALSE(TobjectStats::sDisplaySize(fSink.out, "Tnone"));

    // A reset by name clears every entry with that name, both Twidget entries here, and leaves the
    // others alone.
    EXPECT_TRUE(TobjectStats::sResetOne("Twidget"));
    EXPECT_EQ(fWidget.createCount() + fWidget.stackCreateCount() + fTwin.createCount(), 0u);
    EXPECT_EQ(fGadget.createCount(), 1u);
    EXPECT_FALSE(TobjectStats::sResetOne("Tnone"));
    // A reset by index clears the counts, the extras and the object list.
    EXPECT_TRUE(TobjectStats::sResetOne(fGadget.index()));
    EXPECT_EQ(fGadget.createCount() + fGadget.extras() + fGadget.unmatchedCount(), 0u);

    count(fWidget, 1, 0, 0, 0);
    count(fGadget, 1, 0, 0, 0);
    TobjectStats::sReset();
    EXPECT_EQ(fWidget.createCount() + fGadget.createCount(), 0u);
}

TEST_F(TobjectStatsRegistry, StandardOutputFormsWriteToStandardError) {
    // The forms without a stream write to std::cerr, which is captured here.
    RedirectStream err(std::cerr);
    unsigned remaining = 0;
    // The full display skips Tempty because its flag is false. The count becomes 6, and the later
    // lookups of Tgadget (1) and Tempty (0) bring it to 7.
    TobjectStats::sDisplay(TobjectStats::kLeakDetector, false, remaining);
    TobjectStats::sDisplayOne("Tgadget", TobjectStats::kLeakDetector, false, remaining);
    TobjectStats::sDisplayOne(fEmpty.index(), TobjectStats::kLeakDetector, true, remaining);
    TobjectStats::sDisplaySizes();
    TobjectStats::sDisplaySize("Tempty");
    TobjectStats::sDisplaySize(fGadget.index());
    EXPECT_EQ(err.text(), "LeakDetector: Twidget 8 3 5 0\n"
                          "LeakDetector: Tgadget 1 0 1 2\n"
                          "LeakDetector: Twidget 2 2 0 0\n"
                          "LeakDetector: Tgadget 1 0 1 2\n"
                          "LeakDetector: Tempty 0 0 0 0\n"
                          "   24 bytes for Twidget\n"
                          "    4 bytes for Tempty\n"
                          "  100 bytes for Tgadget\n"
                          "    8 bytes for Twidget\n"
                          "    4 bytes for Tempty\n"
                          "  100 bytes for Tgadget\n");
    EXPECT_EQ(remaining, 7u);
}
