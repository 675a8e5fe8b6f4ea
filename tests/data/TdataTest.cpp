// Envelopes and letters: values and conversions, the sharing rules step by step, the free list,
// the pairing rules of relations and arithmetic, types, the binary form through a memory IFF
// file, the text form through a formatted file, the letter registry, unknown data and the debug
// dumps. A small letter class of the test's own (a number with every operation) shows what the
// envelope does with letters; a second one overrides nothing and shows the base's failures.
#include <foundation/core/Texception.h>
#include <foundation/data/TDarray.h>
#include <foundation/data/TargList.h>
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataUnknown.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>
#include <foundation/units/Tunit.h>

#include "tests/testing/chunkTree.h"
#include "tests/testing/dataChunks.h"
#include "tests/testing/golden.h"
#include "tests/testing/stringSink.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using foundation::testing::Bytes;
using foundation::testing::dataBytes;

// These declare the metaclasses of the two test letters. The DEFINE and REGISTER macros below give
// them the names "testNumber" and "plainLetter" and the tags TSTN and PLAN, through which binary
// and text reading find them.
FOUNDATION_METACLASS(TtestLetter);
FOUNDATION_METACLASS(TplainLetter);

/// A number as a letter: every comparison and compound assignment (with its own class, and with
/// numbers through envelopes), both stored forms, and a record of the writer hooks.
class TtestLetter : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TtestLetter)

    struct Hook {
        char fWhich;       // 'W' madeIntoWriter, 'N' madeIntoNonWriter
        uint32_t fWriters; // the writer count when the hook ran
        bool operator==(const Hook&) const = default;
    };
    // Live instance count. Tests compare it before and after a scope to show that a letter is
    // deleted with its last reference.
    static inline int fsAlive = 0;
    // Counts copy constructions only, showing when the envelope had to write a copy instead of
    // sharing.
    static inline int fsCopies = 0;
    // Hooks in call order, each with the writer count seen at that moment, so tests can tell
    // whether counting happens before or after the hook.
    static inline std::vector<Hook> fsHooks;

    TtestLetter() { ++fsAlive; }
    explicit TtestLetter(double value) : fValue(value) { ++fsAlive; }
    TtestLetter(const TtestLetter& other) : TdataLetter(other), fValue(other.fValue) {
        ++fsAlive;
        ++fsCopies;
    }
    ~TtestLetter() override { --fsAlive; }

    // The envelope calls copy when it needs a letter of its own to write, and each call shows up
    // in fsCopies.
    TdataLetter* copy() const override { return new TtestLetter(*this); }
    double doubleValue() const override { return fValue; }

    // With an envelope: a letter of this class, or a number.
    bool operator==(const Tdata& o) const override { return fValue == operand(o); }
    bool operator!=(const Tdata& o) const override { return fValue != operand(o); }
    bool operator<=(const Tdata& o) const override { return fValue <= operand(o); }
    bool operator>=(const Tdata& o) const override { return fValue >= operand(o); }
    bool operator<(const Tdata& o) const override { return fValue < operand(o); }
    bool operator>(const Tdata& o) const override { return fValue > operand(o); }
    bool operator==(const TdataLetter& o) const override { return fValue == other(o); }
    bool operator!=(const TdataLetter& o) const override { return fValue != other(o); }
    bool operator<=(const TdataLetter& o) const override { return fValue <= other(o); }
    bool operator>=(const TdataLetter& o) const override { return fValue >= other(o); }
    bool operator<(const TdataLetter& o) const override { return fValue < other(o); }
    bool operator>(const TdataLetter& o) const override { return fValue > other(o); }

    TdataLetter& operator+=(const Tdata& o) override { return fValue += operand(o), *this; }
    TdataLetter& operator-=(const Tdata& o) override { return fValue -= operand(o), *this; }
    TdataLetter& operator*=(const Tdata& o) override { return fValue *= operand(o), *this; }
    TdataLetter& operator/=(const Tdata& o) override { return fValue /= operand(o), *this; }
    TdataLetter& operator+=(const TdataLetter& o) override { return fValue += other(o), *this; }
    TdataLetter& operator-=(const TdataLetter& o) override { return fValue -= other(o), *this; }
    TdataLetter& operator*=(const TdataLetter& o) override { return fValue *= other(o), *this; }
    TdataLetter& operator/=(const TdataLetter& o) override { return fValue /= other(o), *this; }

    void madeIntoWriter() override { fsHooks.push_back({'W', writerCount()}); }
    void madeIntoNonWriter() override { fsHooks.push_back({'N', writerCount()}); }

    // Reads exactly 8 bytes through a number envelope under the number tag. Fewer than 8 are
    // refused before anything moves. The local copies keep the inner read from running past those
    // 8 bytes, and the caller's cursor and remaining advance only afterwards.
    int readBinary(TiffTag, unsigned long& remaining, const void*& cursor) override {
        if (remaining < 8)
            return -1;
        Tdata number;
        unsigned long left = 8;
        const void* at = cursor;
        number.readBinary(TdataTmeta->tag(), left, at);
        fValue = number.doubleValue();
        cursor = at;
        remaining -= 8;
        return 0;
    }
    // Writes through a number envelope, so the letter's chunk body is the same 8 bytes as a
    // double's.
    int writeBinary(TiffFile& file) override { return Tdata(fValue).writeBinary(file); }
    // On a failed read of the number, the value is left alone and -1 is returned. The index is
    // whatever the number's own read left, which is unchanged on refusal.
    int readASCII(TargList& args, unsigned& index, long type) override {
        Tdata number;
        if (number.readASCII(args, index, type) != 0)
            return -1;
        fValue = number.doubleValue();
        return 0;
    }
    int writeASCII(Tfile& file, long type) override { return Tdata(fValue).writeASCII(file, type); }

    double fValue = 0;

private:
    double other(const TdataLetter& o) const {
        // requireSameClass throws TincompatibleData for a letter of another class, as the pairing
        // tests below expect.
        requireSameClass(o);
        return static_cast<const TtestLetter&>(o).fValue;
    }
    double operand(const Tdata& o) const {
        return o.letter() ? other(*o.letter()) : o.doubleValue();
    }
};

/// A letter that overrides nothing it need not.
class TplainLetter : public TdataLetter {
    // Only copy is overridden. Every relation, compound assignment and text read falls to the
    // base, which throws or returns -1.
    FOUNDATION_TYPED_CLASS(TplainLetter)
    TdataLetter* copy() const override { return new TplainLetter(*this); }
};

FOUNDATION_DEFINE_TYPED_CLASS(TtestLetter, "testNumber", FOUNDATION_CREATOR(TtestLetter),
                              foundation::detail::tagOf("TSTN"), TdataLetter)
FOUNDATION_DEFINE_TYPED_CLASS(TplainLetter, "plainLetter", FOUNDATION_CREATOR(TplainLetter),
                              foundation::detail::tagOf("PLAN"), TdataLetter)
FOUNDATION_REGISTER_LETTER(TtestLetter);
FOUNDATION_REGISTER_LETTER(TplainLetter);

namespace {

// ---- values ----

TEST(Tdata, ValuesAndConversions) {
    struct Case {
        const char* label;
        Tdata value;
        bool numeric, time, null;
        double number;
        int32_t int32;
        int16_t int16;
        uint8_t byte;
        size_t size;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integer conversions truncate toward zero and saturate at the type's limits. For example, 2.5
    // gives 2, -2.5 gives -2, and 4e9 gives INT32_MAX. Bytes and size_t clamp negatives to 0, and
    // NaN gives 0 everywhere. A time converts at 6000 ticks a second: 6000 ticks is 1.0 and -9000
    // is -1.5.
    const Case cases[] = {
        {"2.5", Tdata(2.5), true, false, false, 2.5, 2, 2, 2, 2},
        {"-2.5", Tdata(-2.5), true, false, false, -2.5, -2, -2, 0, 0},
        {"default", Tdata(), true, false, false, 0.0, 0, 0, 0, 0},
        {"int", Tdata(7), true, false, false, 7.0, 7, 7, 7, 7},
        {"long", Tdata(-9L), true, false, false, -9.0, -9, -9, 0, 0},
        {"unsigned", Tdata(4000000000u), true, false, false, 4e9, INT32_MAX, INT16_MAX, 255,
         4000000000u},
        {"byte", Tdata(static_cast<unsigned char>(200)), true, false, false, 200, 200, 200, 200,
         200},
        {"huge", Tdata(1e300), true, false, false, 1e300, INT32_MAX, INT16_MAX, 255, SIZE_MAX},
        {"-huge", Tdata(-1e300), true, false, false, -1e300, INT32_MIN, INT16_MIN, 0, 0},
        {"NaN", Tdata(nan), true, false, false, nan, 0, 0, 0, 0},
        {"6000 ticks", Tdata(TanimTime(6000L)), false, true, false, 1.0, 1, 1, 1, 1},
        {"-9000 ticks", Tdata(TanimTime(-9000L)), false, true, false, -1.5, -1, -1, 0, 0},
        {"null letter", Tdata(static_cast<TdataLetter*>(nullptr)), false, false, true, 0, 0, 0, 0,
         0},
        {"letter", Tdata(new TtestLetter(3.75)), false, false, false, 3.75, 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.isNumeric(), c.numeric);
        EXPECT_EQ(c.value.isAnimTime(), c.time);
        EXPECT_EQ(c.value.isNULL(), c.null);
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(c.value.doubleValue()));
            EXPECT_TRUE(std::isnan(c.value.floatValue()));
        } else {
            EXPECT_EQ(c.value.doubleValue(), c.number);
            EXPECT_EQ(c.value.floatValue(), float(c.number));
        }
        EXPECT_EQ(c.value.int32Value(), c.int32);
        EXPECT_EQ(c.value.int16Value(), c.int16);
        EXPECT_EQ(c.value.byteValue(), c.byte);
        EXPECT_EQ(c.value.size_tValue(), c.size);
        // This holds for NaN as well: NaN != 0 is true, so NaN converts to true.
        EXPECT_EQ(c.value.booleanValue(), c.value.doubleValue() != 0.0);
    }
    // 65.9 truncates to 65, the character 'A'. 1e9 saturates at char's maximum.
    EXPECT_EQ(Tdata(65.9).charValue(), 'A');
    EXPECT_EQ(Tdata(1e9).charValue(), std::numeric_limits<char>::max());
    EXPECT_EQ(Tdata(TanimTime(1234L)).timeValue().inTicks(), 1234);
    // 0.5 s × 6000 = 3000 ticks. 1/12000 s is half a tick, which rounds to the even 0.
    EXPECT_EQ(Tdata(0.5).timeValue().inTicks(), 3000);      // a number is taken as seconds
    EXPECT_EQ(Tdata(1.0 / 12000).timeValue().inTicks(), 0); // half a tick, to even
}

TEST(Tdata, AssignmentsReplaceTheValue) {
    // Each assignment replaces the whole value. fsAlive back at its start shows the first letter
    // was deleted when d dropped its only reference.
    const int before = TtestLetter::fsAlive;
    Tdata d(new TtestLetter(1));
    d = 3.5;
    EXPECT_EQ(TtestLetter::fsAlive, before); // the letter went with its only reference
    EXPECT_TRUE(d.isNumeric());
    EXPECT_EQ(d.doubleValue(), 3.5);
    // 12000 ticks / 6000 = 2.0 seconds.
    d = TanimTime(12000L);
    EXPECT_TRUE(d.isAnimTime());
    EXPECT_EQ(d.doubleValue(), 2.0);
    d = short(-4);
    EXPECT_EQ(d.doubleValue(), -4.0);
    d = 5L;
    EXPECT_EQ(d.doubleValue(), 5.0);
    d = 6u;
    EXPECT_EQ(d.doubleValue(), 6.0);
    d = static_cast<unsigned char>(7);
    EXPECT_EQ(d.doubleValue(), 7.0);
    TtestLetter source(8);
    d = source; // holds a copy
    ASSERT_NE(d.letter(), nullptr);
    EXPECT_NE(d.letter(), &source);
    EXPECT_EQ(d.doubleValue(), 8.0);
    EXPECT_TRUE(d.holder());
    d.setToNULL();
    EXPECT_TRUE(d.isNULL());
    // setToNULL dropped d's copy, so only source remains beyond the starting count.
    EXPECT_EQ(TtestLetter::fsAlive, before + 1); // only `source`
    // The cache flag can be set and cleared, and the NULL state reached above is not in the way.
    d.fromCache(true);
    EXPECT_TRUE(d.isFromCache());
    d.fromCache(false);
    EXPECT_FALSE(d.isFromCache());
}

// ---- sharing ----

struct Counts {
    // An envelope counts as either a holder or the writer of its letter, never both, so holders
    // plus writers is the number of envelopes that refer to it.
    uint32_t holders, writers;
    bool operator==(const Counts&) const = default;
};
Counts counts(const TdataLetter* l) {
    return {l->holderCount(), l->writerCount()};
}

// The counts are traced step by step. There are two holders {2,0}. a becomes the writer {1,1}. b
// copies, leaving the original {0,1} and the copy {0,1}. c holds the original {1,1}. a turns
// holder {2,0}. c is replaced {1,0}, then c takes b's copy.
TEST(TdataSharing, HoldersWritersAndCopyOnConflictingWrite) {
    const int alive = TtestLetter::fsAlive;
    const int copies = TtestLetter::fsCopies;
    auto* letter = new TtestLetter(10);
    {
        Tdata a(letter);
        Tdata b = a; // rule 1: a second holder, no copy
        EXPECT_EQ(counts(letter), (Counts{2, 0}));
        EXPECT_TRUE(a.holder() && b.holder());
        EXPECT_FALSE(a.hasWriter());

        a.makeWritable(); // rule 3 without a writer: a becomes the writer, no copy
        EXPECT_EQ(a.letter(), letter);
        EXPECT_TRUE(a.isLetterWritable());
        EXPECT_EQ(counts(letter), (Counts{1, 1}));
        EXPECT_EQ(TtestLetter::fsCopies, copies);
        EXPECT_TRUE(b.hasWriter());

        // Writing through the writer's letter is seen by every holder, because holders never get
        // copies of their own.
        static_cast<TtestLetter*>(a.letter())->fValue = 11; // holders see the writer's change
        EXPECT_EQ(b.doubleValue(), 11);

        // A letter has at most one writer. b, as a holder, must write a copy: fsCopies rises by
        // one, and the original keeps a as writer with no holders left.
        b.makeWritable(); // rule 3 with a writer: b writes a copy
        EXPECT_NE(b.letter(), letter);
        EXPECT_EQ(TtestLetter::fsCopies, copies + 1);
        EXPECT_EQ(counts(letter), (Counts{0, 1}));
        EXPECT_EQ(counts(b.letter()), (Counts{0, 1}));
        EXPECT_EQ(b.doubleValue(), 11);

        Tdata c;
        c = a; // rule 1: a holder of a's letter
        EXPECT_EQ(counts(letter), (Counts{1, 1}));
        // Assigning an envelope that refers to the same letter leaves a as its writer, so the
        // counts stay {1,1}.
        a = c; // same letter: a keeps standing as its writer
        EXPECT_TRUE(a.writer());
        EXPECT_EQ(counts(letter), (Counts{1, 1}));

        a.makeHolder(); // rule 4
        EXPECT_TRUE(a.holder());
        EXPECT_EQ(counts(letter), (Counts{2, 0}));

        // c drops its hold on the letter and stores the number inline, so the letter keeps one
        // holder.
        c = 1.0; // rule 2 and 5: a number replaces c's reference
        EXPECT_EQ(counts(letter), (Counts{1, 0}));
        c = b;
        // c already holds b's copy, so reset leaves the copy alive with c as its only holder.
        b.reset(); // b becomes a null holder; the copy stays with c
        EXPECT_TRUE(b.isNULL());
        EXPECT_TRUE(b.holder());
        EXPECT_EQ(counts(c.letter()), (Counts{1, 0}));

        Tdata inline1(2.0);
        inline1.makeWritable(); // inline values are already writable
        EXPECT_TRUE(inline1.isNumeric());
        EXPECT_TRUE(inline1.hasWriter());
        // Inline values and a null envelope have no letter to share, so they report a writer at
        // once.
        EXPECT_TRUE(Tdata(static_cast<TdataLetter*>(nullptr)).hasWriter());
    }
    // Both the original and b's copy were deleted when the last envelopes left scope.
    EXPECT_EQ(TtestLetter::fsAlive, alive); // rule 5: both letters went with their references
}

TEST(TdataSharing, SelfAndCrossAssignmentKeepLettersAlive) {
    const int alive = TtestLetter::fsAlive;
    {
        Tdata a(new TtestLetter(1));
        Tdata& alias = a;
        // Self-assignment must not drop the only reference before taking it again, or the letter
        // would be deleted. The count stays {1,0}.
        a = alias;
        EXPECT_EQ(counts(a.letter()), (Counts{1, 0}));
        a = a.letter(); // re-sharing its own letter
        EXPECT_EQ(counts(a.letter()), (Counts{1, 0}));
        // Assigning a letter object installs a copy and releases the old letter. The count is
        // {1,0} on the new letter and the value is unchanged.
        a = *a.letter(); // a copy of its own letter replaces it
        EXPECT_EQ(counts(a.letter()), (Counts{1, 0}));
        EXPECT_EQ(a.doubleValue(), 1);
        TDarray array;
        // The array stores envelopes that hold the letter. Two additions bring it to 3 holders,
        // copying the array adds 2 more for 5, and removing one element leaves 4.
        array.addLast(a);
        array.addLast(a);
        EXPECT_EQ(counts(a.letter()), (Counts{3, 0}));
        TDarray copied(array);
        EXPECT_EQ(counts(a.letter()), (Counts{5, 0}));
        array.removeAt(0);
        EXPECT_EQ(counts(a.letter()), (Counts{4, 0}));
        // find compares by value: a new letter of 1 matches element 0.
        EXPECT_EQ(copied.find(Tdata(new TtestLetter(1))), 0);
    }
    EXPECT_EQ(TtestLetter::fsAlive, alive);
}

TEST(TdataLetter, HookOrderAndCounts) {
    auto* letter = new TtestLetter(0);
    TtestLetter::fsHooks.clear();
    letter->reference(kDataHolder);
    letter->reference(kDataWriter);   // counted, then the hook: sees 1
    letter->unreference(kDataWriter); // the hook, then uncounted: sees 1
    letter->reference(kDataWriter);
    letter->unreferenceNoDelete(kDataWriter); // uncounted, then the hook: sees 0
    letter->unreferenceNoDelete(kDataWriter); // nothing left to drop: no hook
    const std::vector<TtestLetter::Hook> expected = {{'W', 1}, {'N', 1}, {'W', 1}, {'N', 0}};
    EXPECT_EQ(TtestLetter::fsHooks, expected);
    // The writer traffic above leaves only the first holder reference.
    EXPECT_EQ(letter->referenceCount(kDataHolder), 1u);
    EXPECT_FALSE(letter->hasWriter());
    letter->unreferenceNoDelete(kDataHolder);
    // unreferenceNoDelete never deletes, even at zero references.
    EXPECT_EQ(counts(letter), (Counts{0, 0})); // still alive: no delete
    const int alive = TtestLetter::fsAlive;
    letter->reference(kDataHolder);
    letter->unreference(kDataHolder);
    // A plain unreference of the last reference deletes the letter.
    EXPECT_EQ(TtestLetter::fsAlive, alive - 1);
}

// Freed Tdata blocks go onto a list that is reused last in, first out. Two deletes lengthen it by
// 2, and the next two allocations get the second block freed, then the first.
TEST(Tdata, FreeListReusesTheLastFreedBlock) {
    Tdata* first = new Tdata(1.0);
    Tdata* second = new Tdata(2.0);
    const unsigned long before = Tdata::freeListLength();
    void* firstBlock = first;
    void* secondBlock = second;
    delete first;
    delete second;
    EXPECT_EQ(Tdata::freeListLength(), before + 2);
    Tdata* again = new Tdata(TanimTime(5L));
    EXPECT_EQ(static_cast<void*>(again), secondBlock); // the most recently freed
    Tdata* more = new Tdata();
    EXPECT_EQ(static_cast<void*>(more), firstBlock);
    EXPECT_EQ(Tdata::freeListLength(), before);
    EXPECT_EQ(again->timeValue().inTicks(), 5);
    delete again;
    delete more;
    // Many at once: the list grows past its first eight places and gives every block back.
    std::vector<Tdata*> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(new Tdata(double(i)));
    // The length is measured after the 40 allocations have drained the list. Deleting all 40 must
    // add exactly 40 back.
    const unsigned long low = Tdata::freeListLength();
    for (Tdata* d : many)
        delete d;
    EXPECT_EQ(Tdata::freeListLength(), low + 40);
}

// ---- relations and arithmetic ----

TEST(Tdata, RelationsFollowThePairingRules) {
    struct Case {
        const char* label;
        Tdata a, b;
        // eq and lt decide all six relations: gt holds when neither does.
        bool eq, lt; // the others follow from these two
    };
    // Rows traced: 7 ticks > 6 ticks. 6000 ticks is 1 s, equal to 1.0. 0.5 is less than 6000 ticks
    // (1 s). A letter of 3 equals 3.0. 5.0 is greater than a letter of 4, since the pair compares
    // by value whichever side holds the letter.
    const Case cases[] = {
        {"numbers", Tdata(1.0), Tdata(2.0), false, true},
        {"equal numbers", Tdata(2.0), Tdata(2.0), true, false},
        {"times", Tdata(TanimTime(7L)), Tdata(TanimTime(6L)), false, false},
        {"time and number in seconds", Tdata(TanimTime(6000L)), Tdata(1.0), true, false},
        {"number and time", Tdata(0.5), Tdata(TanimTime(6000L)), false, true},
        {"letters", Tdata(new TtestLetter(3)), Tdata(new TtestLetter(4)), false, true},
        {"letter and number", Tdata(new TtestLetter(3)), Tdata(3.0), true, false},
        {"number and letter", Tdata(5.0), Tdata(new TtestLetter(4)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool gt = !c.eq && !c.lt;
        EXPECT_EQ(c.a == c.b, c.eq);
        EXPECT_EQ(c.a != c.b, !c.eq);
        EXPECT_EQ(c.a < c.b, c.lt);
        EXPECT_EQ(c.a <= c.b, c.lt || c.eq);
        EXPECT_EQ(c.a > c.b, gt);
        EXPECT_EQ(c.a >= c.b, gt || c.eq);
    }
    const Tdata null(static_cast<TdataLetter*>(nullptr));
    // Two null envelopes are equal, and a null is unequal to 0.0. Ordering a null against a number
    // throws instead of answering.
    EXPECT_TRUE(null == Tdata(static_cast<TdataLetter*>(nullptr)));
    EXPECT_FALSE(null == Tdata(0.0));
    EXPECT_TRUE(null != Tdata(0.0));
    EXPECT_THROW((void)(null < Tdata(0.0)), TincompatibleData);
    // The base letter throws even between two letters of its own class. A TtestLetter meeting a
    // TplainLetter throws in requireSameClass.
    EXPECT_THROW((void)(Tdata(new TplainLetter()) == Tdata(new TplainLetter())), TincompatibleData);
    EXPECT_THROW((void)(Tdata(new TtestLetter(1)) == Tdata(new TplainLetter())), TincompatibleData);
    // A number on the left still reaches the letter on the right, whose base relations throw.
    EXPECT_THROW((void)(Tdata(1.0) < Tdata(new TplainLetter())), TincompatibleData);
}

TEST(Tdata, ArithmeticFollowsThePairingRules) {
    struct Case {
        const char* label;
        Tdata a, b;
        Tdata sum, difference, product, quotient;
    };
    const TanimTime t6000(6000L), t3000(3000L);
    // Times traced in ticks: 6000 + 3000 = 9000. 6000 × 3000 = 18,000,000. 6000 / 3000 = 2. With
    // 0.5 as a number: 0.5 s adds or subtracts 3000 ticks, while × 0.5 and / 0.5 give 3000 and
    // 12000. A number meets 3000 ticks as 0.5 s: 3 + 0.5, 3 − 0.5, 3 × 0.5 and 3 / 0.5.
    const Case cases[] = {
        {"numbers", Tdata(6.0), Tdata(4.0), Tdata(10.0), Tdata(2.0), Tdata(24.0), Tdata(1.5)},
        {"times", Tdata(t6000), Tdata(t3000), Tdata(TanimTime(9000L)), Tdata(t3000),
         Tdata(TanimTime(18000000L)), Tdata(TanimTime(2L))},
        // A time with a number: seconds for + and -, a factor for * and /; a time results.
        {"time and number", Tdata(t6000), Tdata(0.5), Tdata(TanimTime(9000L)), Tdata(t3000),
         Tdata(t3000), Tdata(TanimTime(12000L))},
        // A number with a time: the time in seconds; a number results.
        {"number and time", Tdata(3.0), Tdata(t3000), Tdata(3.5), Tdata(2.5), Tdata(1.5),
         Tdata(6.0)},
        {"letters", Tdata(new TtestLetter(6)), Tdata(new TtestLetter(4)), Tdata(10.0), Tdata(2.0),
         Tdata(24.0), Tdata(1.5)},
        {"letter and number", Tdata(new TtestLetter(6)), Tdata(4.0), Tdata(10.0), Tdata(2.0),
         Tdata(24.0), Tdata(1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const double before = c.a.doubleValue();
        const Tdata results[] = {c.a + c.b, c.a - c.b, c.a * c.b, c.a / c.b};
        const Tdata* expected[] = {&c.sum, &c.difference, &c.product, &c.quotient};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].isAnimTime(), expected[i]->isAnimTime());
            EXPECT_EQ(results[i].doubleValue(), expected[i]->doubleValue());
            // A result is a plain number only when the expected value is one and a has no letter.
            // With a letter on the left, the result is a letter whose value matches.
            EXPECT_EQ(results[i].isNumeric(), expected[i]->isNumeric() && !c.a.letter());
        }
        EXPECT_EQ(c.a.doubleValue(), before); // the binary operators leave the operand alone

        Tdata compound = c.a;
        compound += c.b;
        EXPECT_EQ(compound.doubleValue(), c.sum.doubleValue());
        compound -= c.b;
        compound *= c.b;
        EXPECT_EQ(compound.doubleValue(), c.product.doubleValue());
        // (a + b − b) × b / b comes back to a exactly, because every value in the table is exact
        // in binary.
        compound /= c.b;
        EXPECT_EQ(compound.doubleValue(), before);
    }
    const Tdata null(static_cast<TdataLetter*>(nullptr));
    // Arithmetic with a number on the left accepts neither a null nor a letter on the right,
    // unlike the relations. A failed += leaves the number as it was.
    EXPECT_THROW(Tdata(1.0) + null, TincompatibleData);
    EXPECT_THROW(Tdata(1.0) + Tdata(new TtestLetter(1)), TincompatibleData);
    Tdata number(1.0);
    EXPECT_THROW(number += Tdata(new TtestLetter(1)), TincompatibleData);
    EXPECT_EQ(number.doubleValue(), 1.0);
}

TEST(Tdata, CompoundAssignmentWritesThroughTheWriter) {
    const int copies = TtestLetter::fsCopies;
    Tdata a(new TtestLetter(1));
    Tdata b = a;
    // A compound assignment makes a writable first. With no writer yet, a takes the shared letter
    // without a copy.
    a += Tdata(1.0); // a takes the letter as its writer: b, a holder, sees the sum
    EXPECT_TRUE(a.isLetterWritable());
    EXPECT_EQ(a.letter(), b.letter());
    EXPECT_EQ(b.doubleValue(), 2.0);
    EXPECT_EQ(TtestLetter::fsCopies, copies);
    // a already writes the letter, so b gets a copy before adding 10 to 2.
    b += Tdata(10.0); // a writes the letter already: b writes a copy
    EXPECT_NE(a.letter(), b.letter());
    EXPECT_EQ(a.doubleValue(), 2.0);
    EXPECT_EQ(b.doubleValue(), 12.0);
    // Both operands are the same shared letter: 2 + 2 = 4, then 4 × 12 = 48.
    a += a; // through one shared letter
    EXPECT_EQ(a.doubleValue(), 4.0);
    a *= b;
    EXPECT_EQ(a.doubleValue(), 48.0);
}

TEST(TdataLetter, BaseFailsAndFreesItsCopies) {
    TplainLetter plain;
    const Tdata number(1.0);
    EXPECT_THROW((void)(plain == number), TincompatibleData);
    EXPECT_THROW((void)(plain != plain), TincompatibleData);
    EXPECT_THROW((void)(plain <= plain), TincompatibleData);
    EXPECT_THROW((void)(plain >= number), TincompatibleData);
    EXPECT_THROW((void)(plain < plain), TincompatibleData);
    EXPECT_THROW((void)(plain > number), TincompatibleData);
    EXPECT_THROW(plain += number, TincompatibleData);
    EXPECT_THROW(plain -= plain, TincompatibleData);
    EXPECT_THROW(plain *= number, TincompatibleData);
    EXPECT_THROW(plain /= plain, TincompatibleData);
    // The sum's copy is freed when the compound assignment fails (the sanitizer build checks).
    EXPECT_THROW((void)(plain + plain), TincompatibleData);
    EXPECT_THROW((void)(plain / plain), TincompatibleData);
    // The base letter's doubleValue is 0.
    EXPECT_EQ(plain.doubleValue(), 0.0);
    EXPECT_EQ(std::string(plain.typeName()), "plainLetter");
    EXPECT_EQ(plain.iffTag(), TiffTag("PLAN"));
    unsigned index = 0;
    TargList args("1");
    // The base refuses text with -1 and leaves the index where it was.
    EXPECT_EQ(plain.readASCII(args, index, 0), -1);
    EXPECT_EQ(index, 0u);

    TtestLetter three(3);
    // The binary operator leaves three unchanged and returns a new letter on the heap. The caller
    // owns it until an envelope takes it over.
    TdataLetter& sum = three + TtestLetter(4);
    EXPECT_EQ(sum.doubleValue(), 7.0);
    EXPECT_EQ(three.fValue, 3.0);
    Tdata owner(&sum); // the new letter arrives with no references
    // The owning envelope makes the single holder and deletes the letter at the end of the test.
    EXPECT_EQ(counts(&sum), (Counts{1, 0}));
}

// ---- types ----

TEST(Tdata, TypesCastsAndConstruction) {
    Tdata number(1.0), time(TanimTime(1L)), null(static_cast<TdataLetter*>(nullptr));
    Tdata letter(new TtestLetter(1));
    // Numbers and times share the TdataNumeric metaclass. A null envelope reports plain Tdata, and
    // an envelope with a letter reports the letter's class.
    EXPECT_EQ(number.typeof(), TdataNumericTmeta);
    EXPECT_EQ(time.typeof(), TdataNumericTmeta);
    EXPECT_EQ(null.typeof(), TdataTmeta);
    EXPECT_EQ(letter.typeof(), TtestLetterTmeta);
    EXPECT_TRUE(TdataNumericTmeta->isa(TdataTmeta));
    EXPECT_EQ(std::string(TdataTmeta->name()), "Tdata");
    EXPECT_EQ(std::string(TdataNumericTmeta->name()), "TdataNumeric");

    // cast returns the envelope itself for the envelope classes, the letter for a letter class it
    // is or derives from, and nullptr otherwise.
    EXPECT_EQ(number.cast(TdataTmeta), &number);
    EXPECT_EQ(time.cast(TdataNumericTmeta), &time);
    EXPECT_EQ(number.cast(TdataLetterTmeta), nullptr);
    EXPECT_EQ(letter.cast(TdataLetterTmeta), letter.letter());
    EXPECT_EQ(letter.cast(TtestLetterTmeta), letter.letter());
    EXPECT_EQ(letter.cast(TplainLetterTmeta), nullptr);

    // A null envelope has the number's tag.
    EXPECT_EQ(number.tag(), TiffTag("DBLE"));
    EXPECT_EQ(null.tag(), TiffTag("DBLE"));
    EXPECT_EQ(letter.tag(), TiffTag("TSTN"));

    // construct makes a numeric zero for the envelope metaclasses, and for a letter class an
    // envelope that holds a new letter of it. The abstract letter base, a class that is not data,
    // and nullptr give nullptr.
    for (Tmetaclass* type : {TdataTmeta, TdataNumericTmeta}) {
        Tdata* made = Tdata::construct(type);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isNumeric());
        EXPECT_EQ(made->doubleValue(), 0.0);
        delete made;
    }
    Tdata* made = Tdata::construct(TtestLetterTmeta);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeof(), TtestLetterTmeta);
    EXPECT_TRUE(made->holder());
    delete made;
    EXPECT_EQ(Tdata::construct(TdataLetterTmeta), nullptr); // abstract
    EXPECT_EQ(Tdata::construct(TincompatibleDataTmeta), nullptr);
    EXPECT_EQ(Tdata::construct(nullptr), nullptr);
    // The metaclass can construct directly too. It returns void*, and the caller deletes it as a
    // Tdata.
    void* viaMetaclass = TdataTmeta->construct(TdataTmeta);
    ASSERT_NE(viaMetaclass, nullptr);
    delete static_cast<Tdata*>(viaMetaclass);
}

// ---- binary form ----

/// The tag and data of one chunk.
struct Chunk {
    TiffTag fTag;
    Bytes fData;
};

/// Reads `chunk` into `into`; the count of bytes it left.
unsigned long readChunk(Tdata& into, const Chunk& chunk, int expected = 0) {
    unsigned long remaining = chunk.fData.size();
    const void* cursor = chunk.fData.data();
    EXPECT_EQ(into.readBinary(chunk.fTag, remaining, cursor), expected);
    EXPECT_EQ(static_cast<const unsigned char*>(cursor) + remaining,
              chunk.fData.data() + chunk.fData.size());
    return remaining;
}

TEST(TdataBinary, BytesOfEachKind) {
    struct Case {
        const char* label;
        Tdata value;
        const char* tag;
        Bytes bytes;
    };
    // Numbers and times share the DBLE tag, but a number writes 8 bytes and a time 4. The letter's
    // body is what its writeBinary produces.
    const Case cases[] = {
        {"1.0", Tdata(1.0), "DBLE", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"-2.0", Tdata(-2.0), "DBLE", {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"6000 ticks", Tdata(TanimTime(6000L)), "DBLE", {0, 0, 0x17, 0x70}},
        {"-1 tick", Tdata(TanimTime(-1L)), "DBLE", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"letter", Tdata(new TtestLetter(1.0)), "TSTN", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tdata value = c.value;
        EXPECT_EQ(value.tag(), TiffTag(c.tag));
        const Chunk chunk{value.tag(), dataBytes(value)};
        EXPECT_EQ(chunk.fData, c.bytes);

        // Read back into an envelope of the same kind (a time is known by its envelope).
        Tdata back = value.isAnimTime() ? Tdata(TanimTime()) : Tdata(0.0);
        EXPECT_EQ(readChunk(back, chunk), 0u);
        EXPECT_EQ(back.typeof(), value.typeof());
        EXPECT_TRUE(back == value);
    }
}

// A read with too few bytes changes nothing: remaining, cursor and value all stay. A time of 5
// ticks reads back as 5 / 6000 seconds.
TEST(TdataBinary, ShortDataIsRefusedWholeAndNullHasNoForm) {
    const unsigned char bytes[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* label;
        Tdata into;
        const char* tag;
        unsigned long size;
    };
    const Case cases[] = {
        {"number from 7", Tdata(5.0), "DBLE", 7},
        {"time from 3", Tdata(TanimTime(5L)), "DBLE", 3},
        {"letter from 7", Tdata(new TtestLetter(5)), "TSTN", 7},
        {"new letter from 0", Tdata(5.0), "TSTN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tdata into = c.into;
        unsigned long remaining = c.size;
        const void* cursor = bytes;
        EXPECT_EQ(into.readBinary(TiffTag(c.tag), remaining, cursor), -1);
        EXPECT_EQ(remaining, c.size);
        EXPECT_EQ(cursor, static_cast<const void*>(bytes));
        EXPECT_DOUBLE_EQ(into.doubleValue(), into.isAnimTime() ? 5.0 / 6000 : 5.0);
    }
    // A null envelope and the base letter have no stored form.
    foundation::testing::DataChunkFile file;
    // write reports false for a value with no stored form.
    EXPECT_FALSE(file.write({Tdata(static_cast<TdataLetter*>(nullptr))}));
    EXPECT_FALSE(file.write({Tdata(TplainLetter())}));
}

TEST(TdataBinary, ReadingATagMakesItsLetterAndKeepsUnknownBytes) {
    // A registered tag: the envelope becomes a holder of a new letter of that class.
    Chunk known{TiffTag("TSTN"), {0x40, 0x08, 0, 0, 0, 0, 0, 0}};
    Tdata value(1.0);
    EXPECT_EQ(readChunk(value, known), 0u);
    EXPECT_EQ(value.typeof(), TtestLetterTmeta);
    EXPECT_EQ(value.doubleValue(), 3.0);
    EXPECT_TRUE(value.holder());

    // An unregistered tag: the bytes are kept and written back byte for byte.
    Chunk unknown{TiffTag("ZQX9"), {0, 1, 2, 0xFE, 0xFF, 0x80, 7}};
    Tdata kept(1.0);
    EXPECT_EQ(readChunk(kept, unknown), 0u);
    ASSERT_EQ(kept.typeof(), TdataUnknownTmeta);
    EXPECT_EQ(kept.tag(), TiffTag("ZQX9"));
    EXPECT_EQ(std::string(kept.letter()->typeName()), "");
    EXPECT_EQ(dataBytes(kept), unknown.fData);

    // The same through the registry directly.
    TdataLetter* letter = TmetaLetter::construct(TiffTag("ZQX9"));
    Tdata held(letter);
    EXPECT_EQ(held.tag(), TiffTag("ZQX9"));
    unsigned long remaining = unknown.fData.size();
    const void* cursor = unknown.fData.data();
    held.makeWritable();
    EXPECT_EQ(held.letter()->readBinary(unknown.fTag, remaining, cursor), 0);
    EXPECT_EQ(remaining, 0u);
    // Two unknowns with the same tag and bytes compare equal.
    EXPECT_TRUE(held == kept);
    EXPECT_TRUE(static_cast<TdataUnknown*>(held.letter())->isBinary());

    // An empty chunk of an unknown tag is kept as no bytes.
    Chunk empty{TiffTag("EMPT"), {}};
    Tdata none(1.0);
    EXPECT_EQ(readChunk(none, empty), 0u);
    EXPECT_TRUE(dataBytes(none).empty());
}

TEST(TdataUnknown, HostileSizesAreRefused) {
    TdataUnknown unknown;
    const unsigned char byte = 1;
    // A size past what a chunk can hold is refused, with remaining unchanged. So is a null cursor
    // with bytes still claimed.
    unsigned long remaining = 0x80000000ul; // more than a chunk can hold
    const void* cursor = &byte;
    EXPECT_EQ(unknown.readBinary(TiffTag("HUGE"), remaining, cursor), -1);
    EXPECT_EQ(remaining, 0x80000000ul);
    // A default unknown carries the tag UNKN and no bytes.
    EXPECT_EQ(unknown.iffTag(), TiffTag("UNKN"));
    EXPECT_FALSE(unknown.isBinary());
    remaining = 1;
    cursor = nullptr;
    EXPECT_EQ(unknown.readBinary(TiffTag("NULL"), remaining, cursor), -1);
}

// ---- text form ----

/// What `write` wrote to a formatted file, and the status it returned.
template <class Write> std::string written(Write write, int* status = nullptr) {
    foundation::testing::TempDirectory directory("tdata");
    const std::string path = directory.file("value.txt");
    {
        Tfile file;
        file.open(path.c_str(), std::ios::out | std::ios::trunc);
        const int rc = write(file);
        if (status)
            *status = rc;
        file.close();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Restores the user-interface units when a test has changed them.
struct UnitScope {
    Tunit::TunitSystem fLinear = Tunit::ui();
    TangleUnit::TangleUnitSystem fAngle = TangleUnit::ui();
    TtimeUnitSystem fTime = TtimeUnit::ui();
    ~UnitScope() {
        Tunit::setUI(fLinear);
        TangleUnit::setUI(fAngle);
        TtimeUnit::setUI(fTime);
    }
};

// Code 6 converts from the internal centimetres to the interface's millimetres: 2.5 becomes 25.
// Code 7 converts radians to degrees: π becomes 180. The other codes leave the number alone. A
// time is shown in frames at 24: 12000 ticks is 2 s, which is 48 frames, and 250 ticks is 1 frame
// even under code 6.
TEST(TdataText, TypeCodesConvertUnits) {
    UnitScope scope;
    ASSERT_EQ(Tunit::internal(), Tunit::kCentiMeter);
    ASSERT_EQ(TangleUnit::internal(), TangleUnit::kRadians);
    Tunit::setUI(Tunit::kMilliMeter);
    TangleUnit::setUI(TangleUnit::kDegrees);
    TtimeUnit::setUI(kTimeFrames24);
    struct Case {
        const char* label;
        Tdata value;
        long type;
        double shown; // the number the text holds
    };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {"code 0", Tdata(2.5), 0, 2.5},
        {"code 1", Tdata(2.5), 1, 2.5},
        {"code 2", Tdata(2.5), 2, 2.5},
        {"code 3", Tdata(2.5), 3, 2.5},
        {"code 5", Tdata(2.5), 5, 2.5},
        {"code 8", Tdata(2.5), 8, 2.5},
        {"code 6: cm as mm", Tdata(2.5), 6, 25},
        {"code 7: radians as degrees", Tdata(pi), 7, 180},
        {"time in frames at 24", Tdata(TanimTime(12000L)), 0, 48},
        {"time ignores the code", Tdata(TanimTime(250L)), 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tdata value = c.value;
        int rc = -1;
        const std::string text =
            written([&](Tfile& file) { return value.writeASCII(file, c.type); }, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_DOUBLE_EQ(std::stod(text), c.shown);

        // Read back under the same code into an envelope of the same kind.
        TargList args(text.c_str());
        unsigned index = 0;
        Tdata back = value.isAnimTime() ? Tdata(TanimTime()) : Tdata(0.0);
        // Reading under the same code converts back, within 1e-12, into the same kind of envelope.
        ASSERT_EQ(back.readASCII(args, index, c.type), 0);
        EXPECT_EQ(index, 1u);
        EXPECT_NEAR(back.doubleValue(), value.doubleValue(), 1e-12);
        EXPECT_EQ(back.isAnimTime(), value.isAnimTime());
    }
}

TEST(TdataText, ReadingRefusesWhatIsNotANumber) {
    // The whole word must read as a decimal number. Trailing characters, doubled signs, a bare
    // sign, a leading space and a hex prefix are all refused, leaving both index and value
    // untouched.
    const char* words[] = {"", "abc", "1.5x", "--1", "+-5", "++5", "+", " 1", "0x10"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        TargList args;
        args.append(word);
        unsigned index = 0;
        Tdata value(4.0);
        EXPECT_EQ(value.readASCII(args, index, 0), -1);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(value.doubleValue(), 4.0);
    }
    // A leading +, an exponent and "inf" are accepted, each read taking one word. A fourth read
    // past the end fails with the index left at 3.
    TargList args("+1e3 -0.25 inf");
    unsigned index = 0;
    Tdata value;
    const double expected[] = {1000, -0.25, std::numeric_limits<double>::infinity()};
    for (double e : expected) {
        ASSERT_EQ(value.readASCII(args, index, 0), 0);
        EXPECT_EQ(value.doubleValue(), e);
    }
    EXPECT_EQ(value.readASCII(args, index, 0), -1); // past the end
    EXPECT_EQ(index, 3u);
}

TEST(TdataText, TypePrefixNamesTheLetterClass) {
    struct Case {
        const char* label;
        Tdata value;
        const char* text;
    };
    const Case cases[] = {
        {"registered", Tdata(new TtestLetter(1.5)), "-type \"testNumber\" 1.5"},
        {"number has no prefix", Tdata(1.5), "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tdata value = c.value;
        int rc = -1;
        const std::string text =
            written([&](Tfile& file) { return value.writeASCII(file, 0, 1); }, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(text, c.text);
        TargList args(text.c_str());
        unsigned index = 0;
        // Reading into a null envelope lets the prefix pick the letter class through the registry.
        Tdata back(static_cast<TdataLetter*>(nullptr));
        ASSERT_EQ(back.readASCII(args, index, 0), 0);
        EXPECT_EQ(index, args.count());
        EXPECT_EQ(back.typeof(), value.typeof());
        EXPECT_TRUE(back == value);
    }
    // An unknown type name keeps the rest of the arguments as text, and writes it back.
    TargList args("-type mesh \"a b\" 3 q\\\"");
    unsigned index = 0;
    Tdata unknown;
    ASSERT_EQ(unknown.readASCII(args, index, 0), 0);
    EXPECT_EQ(index, 5u);
    ASSERT_EQ(unknown.typeof(), TdataUnknownTmeta);
    auto* letter = static_cast<TdataUnknown*>(unknown.letter());
    EXPECT_TRUE(letter->isAscii());
    EXPECT_EQ(std::string(letter->typeName()), "mesh");
    const std::string text = written([&](Tfile& file) { return unknown.writeASCII(file, 0, 1); });
    EXPECT_EQ(text, "-type \"mesh\"  \"a b\" 3 \"q\\\"\"");
    TargList again(text.c_str());
    // Parsing the written text again yields the same five arguments, with the space and the
    // escaped quote intact.
    ASSERT_EQ(again.count(), 5u);
    EXPECT_EQ(std::string(*again[2]), "a b");
    EXPECT_EQ(std::string(*again[4]), "q\"");

    Tdata null(static_cast<TdataLetter*>(nullptr));
    int rc = 0;
    // A null envelope has no text form: it writes nothing and returns -1.
    EXPECT_EQ(written([&](Tfile& file) { return null.writeASCII(file, 0, 1); }, &rc), "");
    EXPECT_EQ(rc, -1);
    Tfile closed; // a file that is not open fails the write
    EXPECT_EQ(Tdata(1.0).writeASCII(closed, 0), -1);
}

TEST(TdataUnknown, FormsTypeAndCopies) {
    TdataUnknown unknown;
    EXPECT_FALSE(unknown.isAscii());
    EXPECT_FALSE(unknown.isBinary());
    EXPECT_EQ(unknown.iffTag(), TiffTag("UNKN"));
    EXPECT_EQ(std::string(unknown.typeName()), "");
    Tstring name("mesh");
    unknown.setType(name);
    EXPECT_EQ(std::string(unknown.typeName()), "mesh");

    TargList args("one two");
    // Starting at index 1, the unknown takes the single word "two" as its text and moves the index
    // to 2. Once nothing is left, it refuses.
    unsigned index = 1;
    ASSERT_EQ(unknown.readASCII(args, index, 0), 0);
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(unknown.isAscii());
    EXPECT_EQ(std::string(*unknown.text()), "two");
    EXPECT_EQ(unknown.readASCII(args, index, 0), -1); // nothing left

    // Text has no binary form and bytes have no text form.
    EXPECT_FALSE(foundation::testing::DataChunkFile().write({Tdata(unknown)}));
    TdataUnknown binary(TiffTag("BINY"));
    const unsigned char bytes[2] = {1, 2};
    unsigned long remaining = 2;
    const void* cursor = bytes;
    // The zero tag leaves the unknown's tag as it was, while the bytes are still taken.
    ASSERT_EQ(binary.readBinary(TiffTag(0), remaining, cursor), 0);
    EXPECT_EQ(binary.iffTag(), TiffTag("BINY")); // the zero tag keeps the one it had
    EXPECT_EQ(written([&](Tfile& f) { return binary.writeASCII(f, 0); }), "");

    Tdata copy(static_cast<const TdataLetter&>(binary));
    EXPECT_TRUE(copy == Tdata(binary));
    EXPECT_FALSE(Tdata(binary) == Tdata(unknown));
    // An unknown meeting a plain number throws like any other pairing that is not defined.
    EXPECT_THROW((void)(Tdata(binary) == Tdata(1.0)), TincompatibleData);
    // reset clears the bytes and the binary flag but keeps the tag.
    binary.reset();
    EXPECT_FALSE(binary.isBinary());
    EXPECT_TRUE(binary.bytes().empty());
    EXPECT_EQ(binary.iffTag(), TiffTag("BINY"));
}

// ---- registry ----

TEST(TmetaLetter, FindsByTagAndNameAndMakesUnknownsForTheRest) {
    // Lookups by name or tag find registered classes, and TdataUnknown is itself registered under
    // its name and UNKN. An empty name, a null name, the zero tag or a name nobody registered give
    // nullptr.
    EXPECT_EQ(TmetaLetter::findTypeid("testNumber"), TtestLetterTmeta);
    EXPECT_EQ(TmetaLetter::findTypeid(TiffTag("TSTN")), TtestLetterTmeta);
    EXPECT_EQ(TmetaLetter::findTypeid("TdataUnknown"), TdataUnknownTmeta);
    EXPECT_EQ(TmetaLetter::findTypeid(TiffTag("UNKN")), TdataUnknownTmeta);
    EXPECT_EQ(TmetaLetter::findTypeid(""), nullptr);
    EXPECT_EQ(TmetaLetter::findTypeid(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(TmetaLetter::findTypeid(TiffTag()), nullptr);
    EXPECT_EQ(TmetaLetter::findTypeid("nothing"), nullptr);

    // construct never returns null. A name or tag nobody registered, or a null name, gives a
    // TdataUnknown carrying what was asked for.
    std::unique_ptr<TdataLetter> byName(TmetaLetter::construct("testNumber"));
    EXPECT_EQ(byName->typeof(), TtestLetterTmeta);
    std::unique_ptr<TdataLetter> byTag(TmetaLetter::construct(TiffTag("TSTN")));
    EXPECT_EQ(byTag->typeof(), TtestLetterTmeta);
    std::unique_ptr<TdataLetter> unknownName(TmetaLetter::construct("nothing"));
    EXPECT_EQ(unknownName->typeof(), TdataUnknownTmeta);
    EXPECT_EQ(std::string(unknownName->typeName()), "nothing");
    std::unique_ptr<TdataLetter> unknownTag(TmetaLetter::construct(TiffTag("NONE")));
    EXPECT_EQ(unknownTag->iffTag(), TiffTag("NONE"));
    std::unique_ptr<TdataLetter> nullName(
        TmetaLetter::construct(static_cast<const char*>(nullptr)));
    EXPECT_EQ(nullName->typeof(), TdataUnknownTmeta);

    bool sawTest = false, sawUnknown = false;
    // The registrations form a list walked from first() through next(), and both classes must
    // appear in it.
    for (const TmetaLetter* r = TmetaLetter::first(); r; r = r->next()) {
        sawTest |= r->metaclass() == TtestLetterTmeta;
        sawUnknown |= r->metaclass() == TdataUnknownTmeta;
    }
    EXPECT_TRUE(sawTest && sawUnknown);
}

// The slot the test metaclass is given. It is set to the metaclass right after construction.
Tmetaclass* TsecondTmeta = nullptr;

// For a tag, the first registration wins: TSTN keeps finding TtestLetter while the second class is
// registered. The second class is still found by its own name, and both lookups return to their
// earlier answers once the registration is gone.
TEST(TmetaLetter, FirstRegistrationWinsAndLeavingHandsOver) {
    // A class of its own name under a tag that is already taken.
    Tmetaclass second(&TsecondTmeta, "secondNumber", sizeof(TtestLetter),
                      FOUNDATION_CREATOR(TtestLetter), foundation::detail::tagOf("TSTN"), 0,
                      &TtestLetterTmeta);
    TsecondTmeta = &second;
    {
        TmetaLetter registration(&second);
        EXPECT_EQ(std::string(registration.name()), "secondNumber");
        EXPECT_EQ(registration.iffTag(), TiffTag("TSTN"));
        EXPECT_EQ(TmetaLetter::findTypeid(TiffTag("TSTN")), TtestLetterTmeta);
        EXPECT_EQ(TmetaLetter::findTypeid("secondNumber"), &second);
        std::unique_ptr<TdataLetter> made(registration.createDataLetter());
        ASSERT_NE(made, nullptr);
        {
            // A second registration of the same class changes nothing and leaves cleanly.
            TmetaLetter again(&second);
        }
        // The duplicate registration leaving did not remove the first one.
        EXPECT_EQ(TmetaLetter::findTypeid("secondNumber"), &second);
    }
    EXPECT_EQ(TmetaLetter::findTypeid("secondNumber"), nullptr);
    EXPECT_EQ(TmetaLetter::findTypeid(TiffTag("TSTN")), TtestLetterTmeta);
}

// ---- diagnostics ----

TEST(Tdata, FootprintsCountTheEnvelopeAndItsLetterOnce) {
    // An envelope's footprint is 16 bytes. A letter's is the size of the letter class.
    unsigned size = 0;
    EXPECT_EQ(Tfootprint::sFindFootprint("Tdata", &size), &Tdata::_sGetFootprint);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(Tfootprint::sFindFootprint("TdataLetter", &size), &TdataLetter::_sGetFootprint);
    EXPECT_EQ(size, unsigned(sizeof(TdataLetter)));

    Tdata number(1.0), letter(new TtestLetter(2));
    Tfootprint footprint;
    footprint.addObject("Tdata", &number);
    footprint.addObject("Tdata", &letter);
    ASSERT_EQ(footprint.recordCount(), 2u);
    // Records come out newest first, so the envelope added second holds record 0.
    const TfootprintInfo& withLetter = footprint.record(0); // newest first
    const TfootprintInfo& inlineOnly = footprint.record(1);
    EXPECT_EQ(inlineOnly.size(), 16u);
    EXPECT_EQ(inlineOnly.full(), 16u);
    EXPECT_EQ(inlineOnly.childCount(), 0u);
    EXPECT_EQ(std::string(*withLetter.name()), "Tdata");
    ASSERT_EQ(withLetter.childCount(), 1u);
    const TfootprintInfo& child = withLetter.child(0);
    EXPECT_EQ(std::string(*child.name()), "Letter");
    // The child is measured at the size of the concrete letter class, not of TdataLetter.
    EXPECT_EQ(child.size(), unsigned(sizeof(TtestLetter))); // the concrete class's size
    EXPECT_EQ(withLetter.full(), 16u + sizeof(TtestLetter));
    EXPECT_EQ(withLetter.unknown(), 0u);

    // Two envelopes sharing one letter inside one measurement count it once.
    Tdata shared = letter;
    TfootprintInfo root(nullptr);
    letter._getFootprint(root);
    const uint32_t once = root.full();
    root.addPtr("Tdata", &shared);
    EXPECT_EQ(root.full(), once + 16u);
}

TEST(Tdata, DebugDumps) {
    foundation::testing::StringSink sink;
    Tdata number(2.5), time(TanimTime(-12L)), null(static_cast<TdataLetter*>(nullptr));
    Tdata letter(new TtestLetter(1));
    Tdata shared = letter;
    // shared becomes the writer, so both sharing states, holder and writer, appear in the dump.
    shared.makeWritable();
    Tdata unknown(TmetaLetter::construct("mesh"));
    TargList args("a \"b c\"");
    unsigned index = 0;
    ASSERT_EQ(unknown.readASCII(args, index, 0), 0);
    Chunk bytes{TiffTag("Q\001RS"), {1, 2, 3}};
    Tdata binary;
    readChunk(binary, bytes);
    for (const Tdata* d : {&number, &time, &null, &letter, &shared, &unknown, &binary})
        d->debug(sink.out, 0);
    // Addresses are masked before comparing with the golden file, since they change from run to
    // run.
    EXPECT_EQ(foundation::testing::maskAddresses(sink.take()),
              foundation::testing::golden("envelopeDebug.txt"));
}

} // namespace
