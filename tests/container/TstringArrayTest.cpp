// Arrays of shared strings: Tstring::split, TstringArray and TsortedStringArray. Elements share
// their character blocks with the strings they were made from, so the tests follow the blocks'
// share counts through insertion, removal, copying and reallocation (across the 64512-byte line
// too): a count that drifts is a leak or a block freed while still in use.
#include <foundation/container/TstringArray.h>

#include <foundation/memory/mmap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds from the pointer and size() rather than stopping at a NUL, so fields with embedded NUL
// bytes compare in full.
std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

// Works for any range of Tstring, both TstringArray and TsortedStringArray, and gives a vector
// that EXPECT_EQ can compare and print whole.
template <class A> std::vector<std::string> texts(const A& a) {
    std::vector<std::string> out;
    for (const Tstring& s : a)
        out.push_back(str(s));
    return out;
}

// Passes the length explicitly, so text with embedded NULs, as in the split rows, keeps every
// byte.
Tstring make(const std::string& text) {
    return Tstring(text.data(), text.size());
}

} // namespace

// ---- split ----

TEST(TstringSplit, KeepsOnlyNonEmptyFields) {
    // A row's fields are the non-empty runs between separators. For example, ",a,,b," cuts into
    // "", "a", "", "b", "" and only "a" and "b" remain. A text with no separator, such as "a b" on
    // ',', comes back whole as one field.
    struct Row {
        std::string text;
        char separator;
        std::vector<std::string> fields;
    } rows[] = {
        {",a,,b,", ',', {"a", "b"}},
        {"", ',', {}},
        {",", ',', {}},
        {",,,", ',', {}},
        {"abc", ',', {"abc"}},
        {"a,b,c", ',', {"a", "b", "c"}},
        {",,first", ',', {"first"}},
        {"last,,", ',', {"last"}},
        {"/usr//local/bin/", '/', {"usr", "local", "bin"}},
        {"a b", ',', {"a b"}},
        // Embedded NULs are characters like any other, and may separate.
        {std::string("a\0b,c", 5), ',', {std::string("a\0b", 3), "c"}},
        {std::string("\0x\0\0y\0", 6), '\0', {"x", "y"}},
        {std::string("\xff"
                     "a\xff",
                     3),
         '\xff',
         {"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << '"' << row.text << "\" on '" << row.separator << "'");
        TstringArray out;
        // split returns 0 for every row, including those that add nothing. A fresh array per row
        // keeps earlier fields out of the comparison.
        EXPECT_EQ(make(row.text).split(row.separator, out), 0);
        EXPECT_EQ(texts(out), row.fields);
    }
}

TEST(TstringSplit, AppendsWithoutClearing) {
    TstringArray out;
    out.addLast(Tstring("keep"));
    // Fields go after "keep" and after each other. ";z;" adds only "z" because its empty leading
    // and trailing fields are dropped.
    Tstring("x;y").split(';', out);
    Tstring(";z;").split(';', out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"keep", "x", "y", "z"}));
    // A string split into the array it belongs to.
    out[3].set("p;q");
    // The source is out[3] itself. It stays "p;q" in place and its two fields land after it, even
    // though the array may have to grow while one of its own elements is being read.
    out[3].split(';', out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"keep", "x", "y", "p;q", "p", "q"}));
}

// ---- TstringArray ----

TEST(TstringArray, ElementsShareTheirBlocks) {
    // s.shareCount() is s's own reference plus one for each element holding its block; the
    // numbered expectations below add up that way.
    Tstring s("shared text");
    Tstring other("other");
    // Every reference to `s` is `s` itself or an element of the array.
    auto held = [&](const TstringArray& a) {
        unsigned n = 0;
        for (const Tstring& e : a)
            n += e.sharesWith(s);
        return n;
    };
    {
        TstringArray a(2);
        a.addLast(s);
        EXPECT_TRUE(a[0].sharesWith(s));
        EXPECT_EQ(*a[0], *s);
        // Two references: s and a[0].
        EXPECT_EQ(s.shareCount(), 2u);
        // Position 100 is past the length, yet the count still rises, so the element is added; the
        // random test below treats such a position as the end.
        a.insert(s, 0);
        a.insert(s, 100);
        EXPECT_EQ(s.shareCount(), 4u);
        {
            const Tstring list[] = {s, other, s};
            a.addLast(list, 3);
            EXPECT_EQ(s.shareCount(), 8u); // s, two in the list, five in the array
        }
        EXPECT_EQ(s.shareCount(), 6u);
        // After three copies of s, the list adds s, other and s at indices 3, 4 and 5.
        EXPECT_TRUE(a[4].sharesWith(other));
        EXPECT_EQ(other.shareCount(), 2u);

        // Growth relocates the elements without losing or adding a reference.
        for (int i = 0; i < 200; ++i)
            a.addLast(s);
        // 206 = s itself + 5 earlier elements + 200 added.
        EXPECT_EQ(s.shareCount(), 206u);
        a.removeAt(0, 100); // takes `other` with it
        EXPECT_EQ(other.shareCount(), 1u);
        EXPECT_EQ(s.shareCount(), 1 + held(a));
        // Before the removal the array held 205 copies of s plus `other` at index 4. Indices 0 to
        // 99 held 99 copies of s and `other`, so 106 copies remain: 106 + 1 = 107.
        EXPECT_EQ(s.shareCount(), 107u);
        // 56 elements remain, so 57.
        a.removeLast(50);
        EXPECT_EQ(s.shareCount(), 57u);
        // Shrinking the logical size to 10 releases 46 references, leaving 11.
        a.changeLogicalSizeTo(10);
        EXPECT_EQ(s.shareCount(), 11u);
        // New elements are empty strings with no block.
        a.changeLogicalSizeTo(12);
        EXPECT_EQ(a[11].shareCount(), 0u);
        EXPECT_EQ(*a[11], Tstring::kNullStr);
        // pack leaves the elements and their references unchanged.
        a.pack();
        EXPECT_EQ(s.shareCount(), 11u);
        // A physical size of 4 keeps only the first four elements, all copies of s. The rest are
        // released, including the two empty ones: 4 + 1 = 5.
        a.changePhysicalSizeTo(4);
        EXPECT_EQ(s.shareCount(), 5u);
        // reset releases every element. The five additions after it show the array stays usable.
        a.reset();
        EXPECT_EQ(s.shareCount(), 1u);
        for (int i = 0; i < 5; ++i)
            a.addLast(s);
        EXPECT_EQ(s.shareCount(), 6u);
    }
    // The array's destruction releases its references.
    EXPECT_EQ(s.shareCount(), 1u);
}

// Appending through a[0] gives it a block of its own. a[1] and s still share the original, so its
// count stays 2.
TEST(TstringArray, WritingToAnElementLeavesTheOthersAlone) {
    Tstring s("abc");
    TstringArray a;
    a.addLast(s);
    a.addLast(s);
    a[0].append("d");
    EXPECT_EQ(str(a[0]), "abcd");
    EXPECT_EQ(str(a[1]), "abc");
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.shareCount(), 2u);
}

// Each addition below reads its source from the array itself, right after pack. addLast(begin, 2)
// copies "one" and "two", addLast(a[1]) copies "two", and insert(a[0], 1) puts "one" at index 1.
// Each text is then held by its own string and three elements, hence 4.
TEST(TstringArray, AddLastFromItselfWhileGrowing) {
    Tstring one("one");
    Tstring two("two");
    TstringArray a(1);
    a.addLast(one);
    a.addLast(two);
    a.pack();
    a.addLast(a.begin(), 2);
    a.pack();
    a.addLast(a[1]);
    a.pack();
    a.insert(a[0], 1);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"one", "one", "two", "one", "two", "two"}));
    EXPECT_EQ(one.shareCount(), 4u);
    EXPECT_EQ(two.shareCount(), 4u);
}

// find and remove match by text, not by block. find sets index to the first match, or to the
// length (4 here) when nothing matches. A prefix such as "alph" is not a match.
TEST(TstringArray, FindAndRemoveCompareText) {
    TstringArray a;
    for (const char* t : {"alpha", "", "beta", "alpha"})
        a.addLast(Tstring(t));
    unsigned index = 99;
    // Equal text in another block is found.
    EXPECT_EQ(a.find(Tstring("alpha"), index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(a.find(Tstring("beta"), index), 0);
    EXPECT_EQ(index, 2u);
    // The empty string, whether null or an empty block, equals an empty element.
    EXPECT_EQ(a.find(Tstring(), index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(a.find(Tstring(4u), index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(a.find(Tstring("gamma"), index), -1);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(a.find(Tstring("alph")), -1);
    // remove takes out only the first equal element, index 0, and leaves the later "alpha".
    EXPECT_EQ(a.remove(Tstring("alpha")), 0);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"", "beta", "alpha"}));
    EXPECT_EQ(a.remove(Tstring("gamma")), -1);
    EXPECT_EQ(a.length(), 3u);
}

// copy replaces what b held, so "dropped" goes. x is then held by x, a[0] and b[0]: 3.
TEST(TstringArray, CopyAndCatenateShareBlocks) {
    Tstring x("x");
    Tstring y("y");
    TstringArray a;
    a.addLast(x);
    a.addLast(y);
    TstringArray b;
    b.addLast(Tstring("dropped"));
    b.copy(a);
    EXPECT_EQ(texts(b), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(b[0].sharesWith(x));
    EXPECT_EQ(x.shareCount(), 3u);
    b.catenate(a);
    EXPECT_EQ(x.shareCount(), 4u);
    b.pack();
    // After pack, catenating b onto itself doubles x,y,x,y to eight elements. x's count is x +
    // a[0] + four in b = 6.
    b.catenate(b);
    EXPECT_EQ(texts(b), (std::vector<std::string>{"x", "y", "x", "y", "x", "y", "x", "y"}));
    EXPECT_EQ(x.shareCount(), 6u);
    // Copying b onto itself changes no reference.
    b.copy(b);
    EXPECT_EQ(x.shareCount(), 6u);
    // The copy constructor shares all eight blocks and adds c's four references to x, giving 10.
    // Copying from an empty array then clears c and releases them.
    TstringArray c(b);
    EXPECT_EQ(x.shareCount(), 10u);
    c.copy(TstringArray());
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(x.shareCount(), 6u);
}

TEST(TstringArray, CrossingTheMappedThresholdKeepsEveryReference) {
    // 64512 bytes hold 8064 eight-byte elements.
    Tstring s("in mapped memory");
    TstringArray a(8);
    bool wasMapped = false;
    for (unsigned i = 0; i < 20000; ++i) {
        a.addLast(s);
        // begin() can move with each reallocation, so the check runs after every addition and
        // remembers whether any buffer was mapped.
        wasMapped = wasMapped || mmapSize(a.begin()) != 0;
    }
    EXPECT_TRUE(wasMapped);
    // 20001 is s plus its 20000 elements.
    EXPECT_EQ(s.shareCount(), 20001u);
    a.changeLogicalSizeTo(10);
    a.pack();
    // After shrinking to 10 and packing, the buffer is no longer mapped. The count of 11 shows the
    // elements kept their references through both moves.
    EXPECT_EQ(mmapSize(a.begin()), 0u);
    EXPECT_EQ(s.shareCount(), 11u);
    for (const Tstring& e : a)
        EXPECT_TRUE(e.sharesWith(s));
}

// The std::vector mirrors each call under the rules these cases rely on. Positions past the end
// insert at the end. removeAt at the length does nothing, and a count running past the end is cut
// short. Growth fills with empty strings, remove drops the first equal text, and catenating an
// array onto itself appends a copy of its former contents.
TEST(TstringArray, MatchesVectorUnderRandomOperations) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // The last pool entry is "a" followed by a NUL, two bytes long, so it must stay distinct
        // from "a".
        const Tstring pool[] = {Tstring(), Tstring("a"), Tstring("b"), Tstring("ab"),
                                Tstring(std::string("a\0", 2).c_str(), 2)};
        TstringArray a(rng() % 4);
        std::vector<std::string> ref;
        for (int step = 0; step < 2000; ++step) {
            unsigned length = a.length();
            const Tstring& v = pool[rng() % 5];
            switch (rng() % 6) {
            case 0:
                a.addLast(v);
                ref.push_back(str(v));
                break;
            case 1: {
                // Positions reach length + 1, one past the end, so out-of-range insertion is
                // exercised.
                unsigned at = rng() % (length + 2);
                a.insert(v, at);
                ref.insert(ref.begin() + std::min<size_t>(at, ref.size()), str(v));
                break;
            }
            case 2: {
                unsigned at = rng() % (length + 1);
                unsigned count = rng() % 4;
                a.removeAt(at, count);
                if (at < ref.size())
                    ref.erase(ref.begin() + at,
                              ref.begin() + std::min<size_t>(at + count, ref.size()));
                break;
            }
            case 3: {
                // New sizes reach up to four past the current length, capped near 104, so both
                // truncation and growth occur.
                unsigned n = rng() % (std::min(length, 100u) + 5);
                a.changeLogicalSizeTo(n);
                ref.resize(n);
                break;
            }
            case 4: {
                auto it = std::find(ref.begin(), ref.end(), str(v));
                ASSERT_EQ(a.remove(v), it == ref.end() ? -1 : 0);
                if (it != ref.end())
                    ref.erase(it);
                break;
            }
            default:
                // Self-catenation runs only below 100 elements, so repeated doubling stays small.
                if (length < 100) {
                    a.catenate(a);
                    auto head = ref;
                    head.resize(length);
                    ref.insert(ref.end(), head.begin(), head.end());
                }
                break;
            }
            ASSERT_EQ(texts(a), ref) << "step " << step;
            // Every reference to a pool block is held by the pool or by an element.
            for (const Tstring& p : pool) {
                // The null pool entry has no block whose references could be counted.
                if (p.isEmpty())
                    continue;
                unsigned held = 0;
                for (const Tstring& e : a)
                    held += e.sharesWith(p);
                // The extra one is the pool entry's own reference.
                ASSERT_EQ(p.shareCount(), held + 1) << "step " << step;
            }
        }
    }
}

// ---- TsortedStringArray ----

TEST(TsortedStringArray, OrdersByUnsignedBytes) {
    // Bytes compare as unsigned. "Z" (0x5A) precedes "a", "a\x7f" follows "ab" since 'b' is 0x62,
    // and 0x80 and 0xff sort after 'z'. All eight texts differ, so each insert returns 0.
    TsortedStringArray a;
    for (const char* t : {"z", "\x80", "a", "", "Z", "ab", "\xff", "a\x7f"})
        EXPECT_EQ(a.insert(Tstring(t)), 0);
    EXPECT_EQ(texts(a),
              (std::vector<std::string>{"", "Z", "a", "ab", "a\x7f", "z", "\x80", "\xff"}));
    // A NUL inside a string is a byte like any other: "a" < "a\0" < "a\0b" < "a\1".
    TsortedStringArray n;
    for (const std::string& t : {std::string("a\1", 2), std::string("a\0b", 3), std::string("a", 1),
                                 std::string("a\0", 2)})
        n.insert(make(t));
    EXPECT_EQ(texts(n), (std::vector<std::string>{std::string("a", 1), std::string("a\0", 2),
                                                  std::string("a\0b", 3), std::string("a\1", 2)}));
    // Longer strings compare a word at a time; the order must not change.
    TsortedStringArray w;
    // The four strings share their first eight bytes and differ at the ninth, 'a' (0x61) against
    // 0x80. A shorter string precedes its own extension.
    for (const char* t :
         {"abcdefgh\x80zzzzzzzzzz", "abcdefghazzzzzzzzzzz", "abcdefgh\x80", "abcdefgha"})
        w.insert(Tstring(t));
    EXPECT_EQ(texts(w), (std::vector<std::string>{"abcdefgha", "abcdefghazzzzzzzzzzz",
                                                  "abcdefgh\x80", "abcdefgh\x80zzzzzzzzzz"}));
}

TEST(TsortedStringArray, DuplicatesAndTheirAbsence) {
    Tstring first("dup");
    Tstring second("dup");
    // true allows duplicates.
    TsortedStringArray with(true);
    with.insert(Tstring("a"));
    with.insert(first);
    with.insert(Tstring("z"));
    EXPECT_EQ(with.insert(second), 0);
    // The newcomer goes before the equal string already there.
    EXPECT_TRUE(with[1].sharesWith(second));
    EXPECT_TRUE(with[2].sharesWith(first));
    unsigned index;
    unsigned count;
    // find reports the first equal element's index and the number of equal elements: index 1,
    // count 2.
    EXPECT_EQ(with.find(Tstring("dup"), index, count), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(count, 2u);

    TsortedStringArray without;
    EXPECT_FALSE(without.duplicatesAllowed());
    without.insert(first);
    // Without duplicates, inserting equal text returns -1 and leaves the array and the first
    // string's element as they were.
    EXPECT_EQ(without.insert(second), -1);
    EXPECT_EQ(without.length(), 1u);
    EXPECT_TRUE(without[0].sharesWith(first));
    EXPECT_EQ(second.shareCount(), 2u); // `with` holds it; `without` took no reference
}

// Against b,d,f, a positional insert returns 0 only when the text falls strictly between its
// neighbours at that position. change returns 0 only when the new element still orders with its
// neighbours. For example, change(0, "d") would make d,d and fails, while change(2, "\x80")
// succeeds because 0x80 sorts after d. Position 3 fails for change, and position 4 fails for both.
TEST(TsortedStringArray, ChangeAndInsertAtPosition) {
    TsortedStringArray a;
    for (const char* t : {"b", "d", "f"})
        a.insert(Tstring(t));
    struct Row {
        unsigned at;
        const char* text;
        int insertStatus;
        int changeStatus;
    } rows[] = {
        {0, "a", 0, 0},   {0, "b", -1, 0},    {0, "c", -1, 0}, {0, "d", -1, -1},
        {1, "c", 0, 0},   {1, "b", -1, -1},   {1, "e", -1, 0}, {1, "f", -1, -1},
        {2, "e", 0, 0},   {2, "\x80", -1, 0}, {3, "g", 0, -1}, {3, "\x80", 0, -1},
        {2, "d", -1, -1}, {4, "z", -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.at << " \"" << row.text << '"');
        // Each row starts from a fresh copy of a, so rows do not affect each other.
        TsortedStringArray inserted(a);
        std::vector<std::string> expected = texts(a);
        EXPECT_EQ(inserted.insert(Tstring(row.text), row.at), row.insertStatus);
        if (row.insertStatus == 0)
            expected.insert(expected.begin() + row.at, row.text);
        EXPECT_EQ(texts(inserted), expected);

        TsortedStringArray changed(a);
        expected = texts(a);
        EXPECT_EQ(changed.change(row.at, Tstring(row.text)), row.changeStatus);
        if (row.changeStatus == 0)
            expected[row.at] = row.text;
        EXPECT_EQ(texts(changed), expected);
    }
}

TEST(TsortedStringArray, SortRemoveAndCopy) {
    TsortedStringArray a(true);
    Tstring one("m");
    Tstring two("m");
    for (const char* t : {"q", "\x90", "c"})
        a.addLast(Tstring(t));
    a.addLast(one);
    a.addLast(two);
    // sort orders the unsorted additions by unsigned bytes, so "\x90" ends last.
    a.sort();
    EXPECT_EQ(texts(a), (std::vector<std::string>{"c", "m", "m", "q", "\x90"}));
    // Stable: the equal strings keep their order.
    EXPECT_TRUE(a[1].sharesWith(one));
    EXPECT_TRUE(a[2].sharesWith(two));
    // remove drops the first "m", which is `one`. That leaves `two` at index 1 and `one` held only
    // by itself.
    EXPECT_EQ(a.remove(Tstring("m")), 0);
    EXPECT_TRUE(a[1].sharesWith(two));
    EXPECT_EQ(one.shareCount(), 1u);
    EXPECT_EQ(a.remove(Tstring("n")), -1);
    TsortedStringArray b;
    // copy carries the duplicate setting over. `two` is then held by itself, a[1] and b[1]: 3.
    b.copy(a);
    EXPECT_EQ(texts(b), texts(a));
    EXPECT_TRUE(b.duplicatesAllowed());
    EXPECT_EQ(two.shareCount(), 3u);
}

// The multiset holds each step's expected contents. find's index must equal the lower-bound
// position even when the text is absent, and its count must equal the multiplicity.
TEST(TsortedStringArray, MatchesMultisetOfBytes) {
    for (uint32_t seed : {21u, 22u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Short strings over a few bytes either side of 0x80, so that equal strings, prefixes
        // and signed/unsigned differences are all common.
        const char alphabet[] = {'a', 'b', '\x7f', '\x80', '\xff', '\0'};
        auto randomText = [&] {
            std::string t(rng() % 4, ' ');
            for (char& c : t)
                c = alphabet[rng() % 6];
            return t;
        };
        TsortedStringArray a(true);
        std::multiset<std::string> model; // std::string compares as unsigned char
        for (int step = 0; step < 2000; ++step) {
            std::string t = randomText();
            switch (rng() % 3) {
            case 0:
                // Duplicates are allowed, so every insert succeeds.
                ASSERT_EQ(a.insert(make(t)), 0);
                model.insert(t);
                break;
            case 1: {
                auto it = model.find(t);
                ASSERT_EQ(a.remove(make(t)), it == model.end() ? -1 : 0);
                if (it != model.end())
                    model.erase(it);
                break;
            }
            default: {
                unsigned index;
                unsigned count;
                int status = a.find(make(t), index, count);
                ASSERT_EQ(status, model.count(t) ? 0 : -1);
                ASSERT_EQ(index, static_cast<unsigned>(
                                     std::distance(model.begin(), model.lower_bound(t))));
                ASSERT_EQ(count, model.count(t));
                break;
            }
            }
            ASSERT_EQ(texts(a), std::vector<std::string>(model.begin(), model.end()))
                << "step " << step;
        }
    }
}
