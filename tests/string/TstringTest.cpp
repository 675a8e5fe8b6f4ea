// Tstring block management, sharing, access, appending, comparison, search and hashing.
#include <foundation/core/Texception.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringCounter.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// It copies size() bytes rather than reading up to a NUL, so embedded NULs reach the comparison.
std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

// A random string of bytes 1..255 (no NUL, so C-string and length views agree).
std::string randomText(std::mt19937& rng, size_t maxLength, int alphabet) {
    // With alphabet 255 the draw 0..254 plus one gives bytes 1..255. Smaller alphabets give the
    // first letters from 'a' (3 gives a, b and c), which makes shared prefixes and equal strings
    // common.
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    std::string s(length(rng), ' ');
    for (char& c : s)
        c = static_cast<char>(alphabet >= 255 ? byte(rng) + 1 : 'a' + byte(rng));
    return s;
}

} // namespace

// With nothing but one pointer per object, the length, capacity and share count of a string cannot
// be members of the object.
TEST(Tstring, IsOnePointerWide) {
    EXPECT_EQ(sizeof(Tstring), sizeof(void*));
}

// Worked examples: n = 5 gives (40 / 20) * 20 = 40 bytes, capacity 24, and n = 100 gives (135 /
// 20) * 20 = 120 bytes, capacity 104. Every value of n from 1 to 4 lands in the smallest 20-byte
// block.
TEST(Tstring, NewBlocksAreMultiplesOfTwentyBytes) {
    // capacity = bytes - 16 with bytes = ((n + 35) / 20) * 20
    struct Row {
        unsigned n;
        unsigned capacity;
    } rows[] = {{1, 4}, {4, 4}, {5, 24}, {10, 24}, {24, 24}, {25, 44}, {100, 104}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        // Reserving n and constructing from n characters must choose the same block.
        Tstring reserved(row.n);
        EXPECT_EQ(reserved.capacity(), row.capacity);
        EXPECT_EQ(reserved.size(), 0u);
        Tstring text(std::string(row.n, 'x').c_str());
        EXPECT_EQ(text.capacity(), row.capacity);
        EXPECT_EQ(text.size(), row.n);
    }
}

// Every empty form, including a null pointer, points at the shared kNullStr instead of allocating,
// so dereferencing still yields a valid empty C string.
TEST(Tstring, EmptyStringsAllocateNothing) {
    EXPECT_EQ(Tstring().capacity(), 0u);
    EXPECT_EQ(Tstring(0u).capacity(), 0u);
    EXPECT_EQ(Tstring("").capacity(), 0u);
    EXPECT_EQ(Tstring(static_cast<const char*>(nullptr)).capacity(), 0u);
    EXPECT_STREQ(*Tstring(), "");
    EXPECT_EQ(*Tstring(), Tstring::kNullStr);
}

// Growing a string nobody else shares uses (n + 20) & ~3 bytes, not the twenty-byte rule. For
// example, 40 characters give 60 bytes, capacity 44. reserve with keep false discards the text.
TEST(Tstring, UnsharedGrowthReallocatesByFourByteSteps) {
    Tstring s("abc"); // capacity 4
    s.append("de");   // 5 characters: (5 + 20) & ~3 = 24 bytes
    EXPECT_EQ(s.capacity(), 8u);
    s.append("fghi"); // 9: 28 bytes
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(str(s), "abcdefghi");
    s.reserve(10, true); // fits: nothing happens
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(str(s), "abcdefghi");
    s.reserve(40, false); // grows and, without keep, empties
    EXPECT_EQ(s.capacity(), 44u);
    EXPECT_EQ(s.size(), 0u);
}

// Copies share one block with a count. The first write by either side gives the writer its own
// block and drops both counts back to 1.
TEST(Tstring, CopiesShareUntilOneWrites) {
    Tstring a("shared text");
    Tstring b(a);
    EXPECT_TRUE(a.sharesWith(b));
    EXPECT_EQ(a.shareCount(), 2u);
    b.append("!");
    EXPECT_FALSE(a.sharesWith(b));
    EXPECT_EQ(str(a), "shared text");
    EXPECT_EQ(str(b), "shared text!");
    EXPECT_EQ(a.shareCount(), 1u);
    EXPECT_EQ(b.shareCount(), 1u);
}

// A shared string that reserves must leave the shared block, so its new block follows the
// twenty-byte rule for max(request, size). With keep true, max(2, 6) = 6 gives ((6 + 35) / 20) *
// 20 = 40 bytes, capacity 24. With keep false, 50 gives 80 bytes, capacity 64.
TEST(Tstring, SharedGrowthCopiesIntoABlockForTheLargerSize) {
    Tstring a("abcdef"); // capacity 24
    Tstring b(a);
    b.reserve(2, true); // keep: new block for max(2, 6)
    EXPECT_FALSE(a.sharesWith(b));
    EXPECT_EQ(str(b), "abcdef");
    EXPECT_EQ(b.capacity(), 24u);
    Tstring c(a);
    c.reserve(50, false); // without keep: a new empty block
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.capacity(), 64u);
    EXPECT_EQ(str(a), "abcdef");
}

// Self-assignment must not change the share count. A move leaves the source empty and hands its
// share over without adding one. Assigning a C string to a detaches it, leaving c with "one".
TEST(Tstring, AssignmentAndSelfAssignment) {
    Tstring a("one");
    Tstring b("two");
    b = a;
    EXPECT_TRUE(a.sharesWith(b));
    Tstring& alias = b;
    b = alias;
    EXPECT_EQ(a.shareCount(), 2u);
    Tstring c(std::move(b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(c.sharesWith(a));
    a = "three";
    EXPECT_EQ(str(a), "three");
    EXPECT_EQ(str(c), "one");
    a.swap(c);
    EXPECT_EQ(str(a), "one");
    EXPECT_EQ(str(c), "three");
}

// Clearing a shared string drops its share and falls back to the empty null string. Clearing an
// unshared one keeps its block for reuse.
TEST(Tstring, ClearReleasesASharedBlockAndKeepsAnOwnOne) {
    Tstring a("keep me");
    Tstring b(a);
    b.clear();
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(str(a), "keep me");
    unsigned capacity = a.capacity();
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), capacity);
    EXPECT_STREQ(*a, "");
}

// Each call reads from the very buffer being replaced or grown, so the source bytes must be taken
// before the old block is released. Appending a shared string to itself must leave the other
// sharer unchanged.
TEST(Tstring, SetFromOwnCharactersIsSafe) {
    Tstring s("hello world");
    s.set(*s + 6);
    EXPECT_EQ(str(s), "world");
    Tstring t("abc");
    t.append(*t);
    EXPECT_EQ(str(t), "abcabc");
    t.append(t);
    EXPECT_EQ(str(t), "abcabcabcabc");
    Tstring u("xy");
    Tstring shared(u);
    u.append(u);
    EXPECT_EQ(str(u), "xyxy");
    EXPECT_EQ(str(shared), "xy");
}

// The length forms copy exactly that many bytes, NULs included, and copy with a length of 2 takes
// only "xy".
TEST(Tstring, SetWithLengthKeepsEmbeddedBytes) {
    Tstring s("a\0b", 3);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1], '\0');
    EXPECT_EQ(s[2], 'b');
    s.copy("xyz", 2);
    EXPECT_EQ(str(s), "xy");
}

// Reading at or past size() returns 0 instead of failing, and so does reading from an empty
// string.
TEST(Tstring, AccessBeyondTheEndGivesZero) {
    Tstring s("abc");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[99], 0);
    EXPECT_EQ(Tstring()[0], 0);
}

// Byte 0 holds the length and the characters follow. Text longer than 255 bytes is cut to 255, so
// p[255] is the last character kept.
TEST(Tstring, AsPascalCapsAt255) {
    const unsigned char* p = Tstring("hey").asPascal();
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 1), 3), "hey");
    Tstring longText(std::string(300, 'q').c_str());
    p = longText.asPascal();
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[255], 'q');
    EXPECT_EQ(Tstring().asPascal()[0], 0);
}

// Appending an empty Tstring or a null pointer changes nothing. Operator + builds a new string and
// leaves its left operand as it was.
TEST(Tstring, AppendingVariants) {
    Tstring s;
    s.append("ab").append("cdef", 2).appendSpace();
    s += Tstring("x");
    s += "y";
    s += 'z';
    s.appendNewline();
    s.catenate("!");
    s.append(Tstring()); // nothing
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(str(s), "abcd xyz\n!");
    Tstring left("left");
    EXPECT_EQ(str(left + Tstring("-right")), "left-right");
    EXPECT_EQ(str(left + "+"), "left+");
    EXPECT_EQ(str(left), "left");
}

// Resizing an unshared block down reallocates by the four-byte rule: 5 gives (5 + 20) & ~3 = 24
// bytes, capacity 8. shrink returns to that same size after growth. A shared string resizing to 2
// gets a new twenty-byte block, capacity 4.
TEST(Tstring, ResizeAndShrink) {
    Tstring s("abcdefghij"); // capacity 24
    s.resize(5);             // (5 + 20) & ~3 = 24 bytes
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(str(s), "abcde");
    s.resize(100);
    EXPECT_GE(s.capacity(), 100u);
    EXPECT_EQ(str(s), "abcde");
    s.shrink();
    EXPECT_EQ(s.capacity(), 8u); // (5 + 20) & ~3 - 16
    Tstring shared(s);
    s.resize(2); // shared: a new block for 2
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_EQ(str(shared), "abcde");
    Tstring empty;
    empty.shrink();
    EXPECT_EQ(empty.capacity(), 0u);
}

TEST(Tstring, CompareMatchesStdStringOrder) {
    // Lengths up to 40 reach the word-at-a-time paths (4, 8, 16 bytes) and the memcmp one;
    // the second string is often the first with one byte changed, cut or extended, so that
    // differences fall at every position.
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> mode(0, 3), byte(1, 255);
    for (int i = 0; i < 20000; ++i) {
        std::string a = randomText(rng, 40, i % 2 ? 3 : 255);
        std::string b = a;
        switch (mode(rng)) {
        case 0: b = randomText(rng, 40, i % 2 ? 3 : 255); break;
        case 1:
            if (!b.empty())
                b[rng() % b.size()] = static_cast<char>(byte(rng));
            break;
        case 2: b.resize(b.size() / 2); break;
        default: b.push_back(static_cast<char>(byte(rng))); break;
        }
        SCOPED_TRACE("seed 20261212, case " + std::to_string(i));
        int expected = a.compare(b);
        // This folds std::string::compare down to -1, 0 or 1, the values Tstring::compare is
        // checked against.
        expected = (expected > 0) - (expected < 0);
        // randomText never produces a NUL, so the c_str views hold the whole of each text.
        Tstring ta(a.c_str()), tb(b.c_str());
        ASSERT_EQ(ta.compare(tb), expected);
        ASSERT_EQ(ta.compare(b.c_str()), expected);
        ASSERT_EQ(ta < tb, a < b);
        ASSERT_EQ(ta <= b.c_str(), a <= b);
        ASSERT_EQ(ta > tb, a > b);
        ASSERT_EQ(ta >= tb, a >= b);
        ASSERT_EQ(ta == tb, a == b);
        ASSERT_EQ(ta != tb, a != b);
        ASSERT_EQ(ta == b.c_str(), a == b);
        ASSERT_EQ(ta != b.c_str(), a != b);
    }
}

// The byte order of Tstring, and of the counted strings ordered by it, must be a strict weak order
// (here a total one: incomparable means equal) on strings of any bytes.
TEST(Tstring, OrderIsAStrictWeakOrderOnRandomBytes) {
    const unsigned seed = 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::string> words = foundation::testing::randomByteStrings(rng, 90);
    foundation::testing::expectStrictWeakOrder<std::string>(
        words,
        [](const std::string& a, const std::string& b) {
            return Tstring(a.c_str()) < Tstring(b.c_str());
        },
        foundation::testing::escapedBytes,
        [](const std::string& a, const std::string& b) {
            return Tstring(a.c_str()) == Tstring(b.c_str());
        });
    // The other forms agree with it.
    for (const std::string& a : words)
        for (const std::string& b : words) {
            const Tstring ta(a.c_str()), tb(b.c_str());
            ASSERT_EQ(ta < b.c_str(), ta < tb);
            // The counts differ (1 and 2) but must not affect the order: counted strings compare
            // by their text alone.
            ASSERT_EQ((TstringCount{ta, 1} < TstringCount{tb, 2}), ta < tb);
        }
}

// Comparing with a null pointer gives 1 even for an empty string, yet == treats null as equal to
// empty. The last line checks that bytes compare unsigned, so 0xFF sorts after 'a'.
TEST(Tstring, ComparisonWithNullAndEmpty) {
    Tstring empty, text("a");
    EXPECT_EQ(text.compare(static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(empty.compare(static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(text.caseCompare(static_cast<const char*>(nullptr)), 1);
    EXPECT_TRUE(empty == Tstring(""));
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    EXPECT_FALSE(text == static_cast<const char*>(nullptr));
    EXPECT_FALSE(text != static_cast<const char*>(nullptr)); // != gives false for null
    EXPECT_EQ(Tstring("\xff").compare("a"), 1);              // unsigned byte order
}

// caseCompare returns exactly -1, 0 or 1, as the other comparisons do.
TEST(Tstring, CaseCompareIgnoresCase) {
    EXPECT_EQ(Tstring("Hello").caseCompare("hELLO"), 0);
    EXPECT_EQ(Tstring("apple").caseCompare(Tstring("BANANA")), -1);
    EXPECT_EQ(Tstring("Zebra").caseCompare("apple"), 1);
}

// Worked example for "abc": 0x61 shifted left gives 0xC2, xor 0x62 gives 0xA0, shifted left gives
// 0x140, and xor 0x63 gives 0x123. The final h ^ (h >> 10) ^ (h >> 20) adds nothing below 1024.
// The empty string hashes to all ones rather than to 0.
TEST(Tstring, HashValues) {
    EXPECT_EQ(Tstring().hash(), 0xFFFFFFFFu);
    EXPECT_EQ(Tstring("a").hash(), 0x61u);
    EXPECT_EQ(Tstring("abc").hash(), 0x123u);
    // Characters are signed: 0xFF widens to 0xFFFFFFFF.
    uint32_t h = 0xFFFFFFFFu;
    EXPECT_EQ(Tstring("\xff").hash(), h ^ (h >> 10) ^ (h >> 20));
}

TEST(Tstring, HashOfLongStringsMatchesTheFullShiftXor) {
    // Bytes of every value, letters and every plain ASCII character (hashed eight at a time),
    // and letters with a rare byte of the upper half, which must send the rest of the string
    // through the step-by-step path.
    std::mt19937 rng(7);
    for (int i = 0; i < 1200; ++i) {
        std::string s = randomText(rng, 200, i % 4 == 0 ? 255 : 26);
        if (i % 4 == 2 && !s.empty())
            s[rng() % s.size()] = static_cast<char>(0x80 + rng() % 128);
        if (i % 4 == 3)
            for (char& c : s)
                c = static_cast<char>(1 + rng() % 127);
        uint32_t h = 0;
        for (char c : s)
            h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        uint32_t expected = s.empty() ? 0xFFFFFFFFu : h ^ (h >> 10) ^ (h >> 20);
        SCOPED_TRACE("seed 7, case " + std::to_string(i) + ", length " + std::to_string(s.size()));
        EXPECT_EQ(Tstring(s.c_str()).hash(), expected);
    }
}

// index searches forward from the given position. rindex searches only below the given position,
// so rindex('a', 0) misses the 'a' at 0. Positions past the end are refused by index but clamped
// by rindex.
TEST(Tstring, IndexAndRindex) {
    Tstring path("a/b/c");
    EXPECT_EQ(path.index('/'), 1);
    EXPECT_EQ(path.index('/', 2), 3);
    EXPECT_EQ(path.index('/', 4), -1);
    EXPECT_EQ(path.index('/', 100), -1);
    EXPECT_EQ(path.rindex('/'), 3);
    EXPECT_EQ(path.rindex('/', 3), 1);
    EXPECT_EQ(path.rindex('a', 0), -1);
    EXPECT_EQ(path.rindex('c', 1000), 4);
    EXPECT_EQ(Tstring().index('x'), -1);
    EXPECT_EQ(Tstring().rindex('x'), -1);
}

// An empty needle is found at 0 even in an empty string, while a non-empty needle is never found
// in an empty string.
TEST(Tstring, FindstrFollowsStrstr) {
    Tstring s("the cat sat");
    EXPECT_EQ(s.findstr(Tstring("at")), 5);
    EXPECT_EQ(s.findstr(Tstring("dog")), -1);
    EXPECT_EQ(s.findstr(Tstring()), 0);
    EXPECT_EQ(Tstring().findstr(Tstring()), 0);
    EXPECT_EQ(Tstring().findstr(Tstring("a")), -1);
}

// The end is inclusive: (1, 3) yields "ell" and returns 0. A range covering the whole string
// shares the source block instead of copying. A start after the end, or at the length, yields
// empty. Writing into the source itself must still work.
TEST(Tstring, Substring) {
    Tstring s("hello");
    Tstring out("previous");
    EXPECT_EQ(s.substring(1, 3, out), 0);
    EXPECT_EQ(str(out), "ell");
    s.substring(0, 1000, out);
    EXPECT_TRUE(out.sharesWith(s));
    s.substring(3, 1, out);
    EXPECT_EQ(out.size(), 0u);
    s.substring(5, 9, out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(str(s.substring(4, 4)), "o");
    EXPECT_EQ(Tstring().substring(0, 3).size(), 0u);
    s.substring(1, 2, s); // into itself
    EXPECT_EQ(str(s), "el");
}

// Each size is far beyond any block, so the request throws TmemoryException without exhausting
// memory. The string and its sharer must keep their text, and the share count must stay 2.
TEST(Tstring, RequestsBeyondMemoryThrowAndKeepTheText) {
    // Each request is larger than a block can be, so it fails as exhausted memory does, without
    // exhausting it; the string, and any string sharing its block, must keep the text.
    struct Case {
        const char* what;
        void (*request)(Tstring&);
    };
    const Case cases[] = {
        {"resize", [](Tstring& s) { s.resize(0xFFFFFF01ul); }},
        {"resize to the largest value", [](Tstring& s) { s.resize(0xFFFFFFFFul); }},
        {"reserve keeping", [](Tstring& s) { s.reserve(0xFFFFFFF0u, true); }},
        {"reserve without keeping", [](Tstring& s) { s.reserve(0xFFFFFFF0u, false); }},
    };
    for (const Case& c : cases) {
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shared ? ", shared block" : ", own block"));
            Tstring s("precious text");
            Tstring sharer;
            if (shared)
                sharer = s;
            EXPECT_THROW(c.request(s), TmemoryException);
            EXPECT_EQ(str(s), "precious text");
            if (shared) {
                EXPECT_EQ(str(sharer), "precious text");
                EXPECT_EQ(s.shareCount(), 2u);
            }
        }
    }
}

// The last check bounds the waste: the capacity may be at most twice the size plus 16.
TEST(Tstring, ManySmallAppendsReallocateLogarithmically) {
    // Short strings keep their exact block sizes; a long one at least doubles, so the
    // 32,000 appends here change the capacity a few dozen times rather than once per append.
    Tstring s;
    unsigned changes = 0, capacity = 0;
    for (int i = 0; i < 32000; ++i) {
        s.append("0123456789", 10);
        if (s.capacity() != capacity) {
            ++changes;
            capacity = s.capacity();
        }
    }
    EXPECT_EQ(s.size(), 320000u);
    EXPECT_EQ(std::string(*s, 20), "01234567890123456789");
    EXPECT_LT(changes, 60u);
    EXPECT_LE(s.capacity(), 2u * 320000u + 16u);

    Tstring shortText("ab"); // ((2 + 35) / 20) * 20 = 20 bytes, capacity 4
    EXPECT_EQ(shortText.capacity(), 4u);
    shortText.append("cdefgh"); // 8 characters: (8 + 20) & ~3 = 28 bytes, capacity 12
    EXPECT_EQ(shortText.capacity(), 12u);
}
