// The bit sets: the flag words against std::bitset, the position sets against std::set, and the
// growable and fixed-length fields and the matrix against std::vector<bool> models, with the
// layout details other code relies on (word order, the ownership bit, row addresses) pinned down
// by hand-made cases. Randomised cases use fixed seeds, which the failure messages print.
#include <foundation/container/TbitField.h>

#include <foundation/core/Texception.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Layout the rest of the library counts on.
static_assert(sizeof(TbitField16) == 2 && sizeof(TbitField32) == 4 && sizeof(TbitField64) == 8);
// Tbitset has a vtable, which the base-pointer test below relies on; Tbitset64 must have none, or
// it could not stay at the 8 bytes of its two words.
static_assert(std::is_polymorphic_v<Tbitset> && !std::is_polymorphic_v<Tbitset64>);
static_assert(sizeof(Tbitset64) == 8);
// The fixed-length field carries no vtable and keeps standard layout, and the words it points at
// need only the 4-byte alignment of uint32_t.
static_assert(!std::is_polymorphic_v<TbitFieldFixedN> &&
              std::is_standard_layout_v<TbitFieldFixedN>);
static_assert(TbitFieldFixedN::alignmentNeeded() == 4);
// Each position of a Tbitset is one 16-bit argument; there are at most 16 of them (8 for
// Tbitset64), and a single position does not silently convert to a set.
static_assert(std::is_constructible_v<Tbitset, int, int, int, int, int, int, int, int, int, int,
                                      int, int, int, int, int, int>);
// A seventeenth position argument must fail to compile rather than be dropped.
static_assert(!std::is_constructible_v<Tbitset, int, int, int, int, int, int, int, int, int, int,
                                       int, int, int, int, int, int, int>);
// Tbitset64 takes at most 8 positions; the ninth argument is rejected just as the seventeenth is
// for Tbitset.
static_assert(std::is_constructible_v<Tbitset64, int, int, int, int, int, int, int, int>);
static_assert(!std::is_constructible_v<Tbitset64, int, int, int, int, int, int, int, int, int>);
// A single int builds a set only when written out, so a stray integer cannot turn into a
// one-member set in a comparison or a call.
static_assert(!std::is_convertible_v<int, Tbitset>);

// The randomised tests pass this to SCOPED_TRACE, so each failure names the seed that reproduces
// it.
std::string seedText(uint32_t seed) {
    return "seed " + std::to_string(seed);
}

// ---------------------------------------------------------------------------------------------
// TbitField16, TbitField32, TbitField64

template <class Field> class TbitField : public ::testing::Test {};

// Name generator for the typed suite, so failures read as TbitField16 and so on instead of a bare
// index. Any type other than the first two prints as TbitField64.
struct FlagWordNames {
    template <class T> static std::string GetName(int) {
        if (std::is_same_v<T, TbitField16>)
            return "TbitField16";
        if (std::is_same_v<T, TbitField32>)
            return "TbitField32";
        return "TbitField64";
    }
};

using FlagWords = ::testing::Types<TbitField16, TbitField32, TbitField64>;
// The third argument installs the names above for all three instantiations.
TYPED_TEST_SUITE(TbitField, FlagWords, FlagWordNames);

// Positions are reduced modulo kWidth before use. For a 16-bit word, setBit(19) sets bit 3, and
// f[35] reads bit 3 again.
TYPED_TEST(TbitField, PositionsWrapAtTheWidth) {
    constexpr unsigned w = TypeParam::kWidth;
    TypeParam f;
    f.setBit(w + 3);
    EXPECT_TRUE(f[3]);
    EXPECT_TRUE(f[2 * w + 3]);
    // The exact word shows that the wrapped position set bit 3 and nothing else.
    EXPECT_EQ(f.value(), 1u << 3);
    f.setBit(w - 1);     // the top bit, which a signed intermediate would get wrong
    EXPECT_TRUE(f[~0u]); // 2^32 - 1 is w - 1 modulo each of the widths
    // 3 + 5w also reduces to 3, so this clears the bit set above and leaves only the top bit.
    f.setBit(3 + 5 * w, false);
    EXPECT_FALSE(f[3]);
    using Word = decltype(f.value());
    // For TbitField16, Word{1} is promoted to int before the shift, so the result is cast back to
    // the word type before it is compared.
    EXPECT_EQ(f, TypeParam(static_cast<Word>(Word{1} << (w - 1))));
}

// setAll and resetAll cover the whole word. allSet and anySet are probed at the top position as
// well as the low ones.
TYPED_TEST(TbitField, WholeWordOperations) {
    TypeParam f;
    f.setAll();
    EXPECT_EQ(f.value(), std::numeric_limits<decltype(f.value())>::max());
    EXPECT_TRUE(f.allSet(0, 1, TypeParam::kWidth - 1, 7));
    f.resetAll();
    EXPECT_EQ(f.value(), 0u);
    EXPECT_FALSE(f.anySet(0, 1, 2, TypeParam::kWidth - 1));
    // The complement of an empty word must be all ones, with no bits lost to a narrower
    // intermediate.
    EXPECT_EQ(~f, TypeParam(std::numeric_limits<decltype(f.value())>::max()));
}

// Every operation against std::bitset of the same width, on random words and positions.
TYPED_TEST(TbitField, MatchesBitset) {
    // One body serves all three widths; std::bitset<w> of the same width is the reference.
    constexpr unsigned w = TypeParam::kWidth;
    using Word = decltype(TypeParam().value());
    using Reference = std::bitset<w>;
    // Adding the width gives each instantiation its own random sequence while keeping it
    // reproducible.
    const uint32_t seed = 0xB17F1E1D + w;
    SCOPED_TRACE(seedText(seed));
    std::mt19937_64 random(seed);
    // Truncates a 64-bit draw to the word, so every bit of the word is random.
    auto word = [&] { return static_cast<Word>(random()); };
    // Sparse words too, so that anySet and allSet see both answers.
    auto sparse = [&] { return static_cast<Word>(random() & random() & random()); };
    // Each round draws a fresh pair of words and four positions, and checks every query and
    // operator against the reference.
    for (int round = 0; round < 500; ++round) {
        // a alternates dense and sparse on a period of 2, b on a period of 3, so every pairing of
        // dense and sparse words occurs.
        const Word a = round % 2 ? word() : sparse();
        const Word b = round % 3 ? word() : sparse();
        TypeParam f(a), g(b);
        const Reference ra(a), rb(b);
        unsigned p[4];
        for (unsigned& x : p)
            x = static_cast<unsigned>(random() % 1000); // beyond the width: taken modulo it
        // Applies the same modulo as the field. With w = 16, position 1000 reads bit 8.
        auto has = [&](unsigned i) { return ra.test(i % w); };
        // anySet with two, three and four positions must each equal the logical or of the single
        // tests.
        ASSERT_EQ(f.anySet(p[0], p[1]), has(p[0]) || has(p[1]));
        ASSERT_EQ(f.anySet(p[0], p[1], p[2]), has(p[0]) || has(p[1]) || has(p[2]));
        ASSERT_EQ(f.anySet(p[0], p[1], p[2], p[3]),
                  has(p[0]) || has(p[1]) || has(p[2]) || has(p[3]));
        // allSet must each equal the logical and of the same tests.
        ASSERT_EQ(f.allSet(p[0], p[1]), has(p[0]) && has(p[1]));
        ASSERT_EQ(f.allSet(p[0], p[1], p[2]), has(p[0]) && has(p[1]) && has(p[2]));
        ASSERT_EQ(f.allSet(p[0], p[1], p[2], p[3]),
                  has(p[0]) && has(p[1]) && has(p[2]) && has(p[3]));
        ASSERT_EQ(f[p[0]], has(p[0]));
        // to_ullong returns the whole reference; the cast keeps only the word's width so the two
        // can be compared.
        ASSERT_EQ((~f).value(), static_cast<Word>((~ra).to_ullong()));
        ASSERT_EQ((f & g).value(), static_cast<Word>((ra & rb).to_ullong()));
        ASSERT_EQ((f | g).value(), static_cast<Word>((ra | rb).to_ullong()));
        // The compound operators are checked against the plain ones already verified above, on a
        // copy so f keeps its value.
        TypeParam h = f;
        h &= g;
        ASSERT_EQ(h, f & g);
        h = f;
        h |= g;
        ASSERT_EQ(h, f | g);
        Reference r = ra;
        // The value written depends on the parity of p[2], so both setting and clearing are
        // exercised at wrapped positions.
        f.setBit(p[1], p[2] % 2 == 0);
        r.set(p[1] % w, p[2] % 2 == 0);
        ASSERT_EQ(f.value(), static_cast<Word>(r.to_ullong()));
    }
}

// ---------------------------------------------------------------------------------------------
// Tbitset

std::set<unsigned> membersOf(const Tbitset& s) {
    // Reads positions 0 to 31 through testBit into a std::set for comparison with the models.
    // Higher positions would only wrap back onto these.
    std::set<unsigned> out;
    for (unsigned i = 0; i < 32; ++i)
        if (s.testBit(i))
            out.insert(i);
    return out;
}

// For sets, < means proper subset, not numeric order of the words. {3, 5} is below {3, 5, 7} but
// not below itself.
TEST(Tbitset, SizeAndProperSubset) {
    const Tbitset a(3, 5), b(3, 5, 7);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(b < a);
    // Difference removes 3 and leaves nothing of the smaller operand, so the result equals the
    // default empty set.
    EXPECT_TRUE(Tbitset(3) - Tbitset(3, 4) == Tbitset());
    EXPECT_TRUE((Tbitset(3) - Tbitset(3, 4)).isEmpty());
}

// The queries go through a pointer to Tbitset. capacity is the fixed 32 positions, and size counts
// the three members.
TEST(Tbitset, VirtualQueriesThroughTheBase) {
    const std::unique_ptr<Tbitset> s = std::make_unique<Tbitset>(0, 31, 16);
    EXPECT_EQ(s->capacity(), 32u);
    EXPECT_EQ(s->size(), 3u);
    EXPECT_FALSE(s->isEmpty());
    s->clear();
    EXPECT_TRUE(s->isEmpty());
    EXPECT_EQ(s->size(), 0u);
}

TEST(Tbitset, PositionsAreSixteenBitsTakenModuloThirtyTwo) {
    // 35 and 3 name the same member; an int argument is cut to its low 16 bits first.
    EXPECT_EQ(Tbitset(35).word(), 1u << 3);
    // 65536 + 7 keeps only its low 16 bits, 7, when passed as a position.
    EXPECT_EQ(Tbitset(65536 + 7).word(), 1u << 7);
    // 65535 fits in 16 bits and reduces modulo 32 to 31, the top bit.
    EXPECT_EQ(Tbitset(65535).word(), 1u << 31);
    Tbitset s;
    // 64 + 9 = 73 reduces to 9.
    s.setBit(64 + 9);
    EXPECT_TRUE(s.include(9));
    EXPECT_TRUE(s.testBit(9 + 32 * 1000));
    // Sixteen distinct positions, the most the constructor takes, give sixteen members.
    EXPECT_EQ(Tbitset(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15).size(), 16u);
    // 1, 1 and 33 all name bit 1, so duplicates collapse into one member.
    EXPECT_EQ(Tbitset(1, 1, 33).size(), 1u);
}

// Relations between chosen pairs, including two sets that are not ordered either way.
TEST(Tbitset, SubsetRelations) {
    // One pair of sets with the expected result of each relational operator.
    struct Case {
        const char* name;
        Tbitset left, right;
        bool less, lessEqual, greater, greaterEqual, equal;
    };
    // In "full vs all but one", ~Tbitset() holds all 32 positions and ~Tbitset(4) holds 31 of
    // them, so the left set is a proper superset of the right.
    const Case cases[] = {
        {"empty vs empty", Tbitset(), Tbitset(), false, true, false, true, true},
        {"empty vs one", Tbitset(), Tbitset(0), true, true, false, false, false},
        {"proper subset", Tbitset(3, 5), Tbitset(3, 5, 7), true, true, false, false, false},
        {"proper superset", Tbitset(1, 2, 31), Tbitset(31), false, false, true, true, false},
        {"overlapping", Tbitset(1, 2), Tbitset(2, 3), false, false, false, false, false},
        {"disjoint", Tbitset(1), Tbitset(2), false, false, false, false, false},
        {"full vs all but one", ~Tbitset(), ~Tbitset(4), false, false, true, true, false},
    };
    // != is checked as the exact negation of ==, and every operator is checked for every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left < c.right, c.less);
        EXPECT_EQ(c.left <= c.right, c.lessEqual);
        EXPECT_EQ(c.left > c.right, c.greater);
        EXPECT_EQ(c.left >= c.right, c.greaterEqual);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
}

// The subset relation leaves {1} and {2} unordered though {2} is below {1, 2}: no strict weak
// order. Sorted arrays of sets order them by their words instead, and find every set they hold.
TEST(Tbitset, SortedArraysOrderSetsByTheirWords) {
    // Fixed seed for reproducible sets.
    std::mt19937 rng(11u);
    std::vector<Tbitset> small;
    std::vector<Tbitset64> wide;
    for (int i = 0; i < 60; ++i) {
        // Positions 0 to 3 give sets of one or two members with many duplicates, so equal sets and
        // sets that are unordered by inclusion both occur often.
        small.push_back(Tbitset(uint16_t(rng() % 4), uint16_t(rng() % 4)));
        // Positions 0 to 63 put members in both words of Tbitset64.
        wide.push_back(Tbitset64(uint16_t(rng() % 64), uint16_t(rng() % 64)));
    }
    // Passes the helper the values, the TsortedOrder comparator, a printer that shows a set by its
    // word, and == as the equality the order should agree with.
    foundation::testing::expectStrictWeakOrder<Tbitset>(
        small, TsortedOrder<Tbitset>(), [](const Tbitset& b) { return std::to_string(b.word()); },
        [](const Tbitset& a, const Tbitset& b) { return a == b; });
    foundation::testing::expectStrictWeakOrder<Tbitset64>(
        wide, TsortedOrder<Tbitset64>(),
        [](const Tbitset64& b) {
            // A wide set prints as high word, colon, low word.
            return std::to_string(b.highWord()) + ":" + std::to_string(b.lowWord());
        },
        [](const Tbitset64& a, const Tbitset64& b) { return a == b; });

    TsortedArrayOf<Tbitset64> sorted(false);
    for (const Tbitset64& b : wide)
        sorted.insert(b);
    // Every one of the 60 sets, duplicates included, must be found again after insertion; the test
    // expects find to give 0 for each of them.
    for (const Tbitset64& b : wide)
        EXPECT_EQ(sorted.find(b), 0) << b.highWord() << ":" << b.lowWord();
}

// Set algebra and relations against std::set on random sets.
TEST(Tbitset, MatchesStdSet) {
    // Fixed seed, printed on failure.
    const uint32_t seed = 20240611;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    // Builds a set and its model side by side, applying the modulo in the model. A draw of 37, for
    // example, becomes member 5.
    auto randomSet = [&](std::set<unsigned>& model) {
        Tbitset s;
        // Up to 11 positions, and possibly none, so the empty set occurs.
        const unsigned n = random() % 12;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned i = random() % 40; // some beyond 31, which wrap
            s.setBit(i);
            model.insert(i % 32);
        }
        return s;
    };
    using Set = std::set<unsigned>;
    // Runs a std set algorithm over two sorted models into a fresh set. The generic lambdas passed
    // as op forward to the algorithm and discard its returned iterator.
    auto apply = [](const Set& a, const Set& b, auto op) {
        Set out;
        op(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
        return out;
    };
    // The universe of 32 positions, against which the complement is modelled.
    Set all;
    for (unsigned i = 0; i < 32; ++i)
        all.insert(i);
    // b is built in three ways in turn: a subset of a, a superset of a, or an unrelated set.
    for (int round = 0; round < 400; ++round) {
        Set ma, mb;
        const Tbitset a = randomSet(ma);
        // Often a subset or a superset of a, so that the relations hold sometimes.
        Tbitset b = round % 3 == 0   ? a - randomSet(mb)
                    : round % 3 == 1 ? a | randomSet(mb)
                                     : randomSet(mb);
        // In the first two forms randomSet filled mb with the second operand, not with b, so the
        // model is rebuilt from b itself.
        mb = membersOf(b);
        // The field must hold exactly the wrapped positions recorded in the model.
        ASSERT_EQ(membersOf(a), ma);
        ASSERT_EQ(a.size(), ma.size());
        ASSERT_EQ(a.isEmpty(), ma.empty());
        ASSERT_EQ(membersOf(a | b), apply(ma, mb, [](auto... x) { std::set_union(x...); }));
        ASSERT_EQ(membersOf(a & b), apply(ma, mb, [](auto... x) { std::set_intersection(x...); }));
        ASSERT_EQ(membersOf(a ^ b),
                  apply(ma, mb, [](auto... x) { std::set_symmetric_difference(x...); }));
        ASSERT_EQ(membersOf(a - b), apply(ma, mb, [](auto... x) { std::set_difference(x...); }));
        // The complement must equal the universe minus a, with nothing above 31.
        ASSERT_EQ(membersOf(~a), apply(all, ma, [](auto... x) { std::set_difference(x...); }));
        // std::includes in both directions gives the expected answer for every subset relation.
        const bool aInB = std::includes(mb.begin(), mb.end(), ma.begin(), ma.end());
        const bool bInA = std::includes(ma.begin(), ma.end(), mb.begin(), mb.end());
        ASSERT_EQ(a <= b, aInB);
        // A proper subset is inclusion plus inequality; likewise for > below.
        ASSERT_EQ(a < b, aInB && ma != mb);
        ASSERT_EQ(a >= b, bInA);
        ASSERT_EQ(a > b, bInA && ma != mb);
        ASSERT_EQ(a == b, ma == mb);
        // intersects must agree with a non-empty modelled intersection.
        ASSERT_EQ(a.intersects(b),
                  !apply(ma, mb, [](auto... x) { std::set_intersection(x...); }).empty());
        // The assigning forms agree with the plain ones.
        Tbitset c = a;
        // Each compound operator's result is compared directly, so it must return the updated
        // value and agree with the plain operator.
        ASSERT_EQ(c |= b, a | b);
        c = a;
        ASSERT_EQ(c &= b, a & b);
        c = a;
        ASSERT_EQ(c ^= b, a ^ b);
        c = a;
        ASSERT_EQ(c -= b, a - b);
    }
}

// ---------------------------------------------------------------------------------------------
// Tbitset64

std::set<unsigned> membersOf(const Tbitset64& s) {
    // Scans up to 79, past the capacity, so that any member wrongly kept at 64 or above would show
    // up.
    std::set<unsigned> out;
    for (unsigned i = 0; i < 80; ++i)
        if (s.testBit(i))
            out.insert(i);
    return out;
}

// Positions 0 and 31 fill the low word and 32 and 63 the high word, each becoming bits 0 and 31 of
// its word.
TEST(Tbitset64, WordsAndPositionsBeyondTheCapacity) {
    const Tbitset64 s(0, 31, 32, 63);
    EXPECT_EQ(s.lowWord(), 0x80000001u);
    EXPECT_EQ(s.highWord(), 0x80000001u);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.capacity(), 64u);
    // 64 and above are never members, and adding them changes nothing; no wrap as in Tbitset.
    Tbitset64 t(64, 65, 96);
    // 64, 65 and 96 are all outside the 64 positions and are dropped, not wrapped.
    EXPECT_TRUE(t.isEmpty());
    t.setBit(64);
    // Setting far beyond the capacity must leave the set unchanged.
    t.setBit(1000);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(s.testBit(64));
    EXPECT_FALSE(s.include(95));
    // Each constructor argument is a 16-bit value.
    EXPECT_EQ(Tbitset64(65536 + 40).highWord(), 1u << 8);
    // Eight arguments, the most the constructor takes.
    EXPECT_EQ(Tbitset64(1, 2, 3, 4, 5, 6, 7, 8).size(), 8u);
    // The complement covers exactly the 64 positions.
    EXPECT_EQ((~Tbitset64()).size(), 64u);
    // Difference and proper subset behave as in Tbitset, here with members spread over both words.
    EXPECT_TRUE(Tbitset64(3) - Tbitset64(3, 4) == Tbitset64());
    EXPECT_TRUE(Tbitset64(3, 40) < Tbitset64(3, 40, 50));
    EXPECT_FALSE(Tbitset64(3, 40) < Tbitset64(3, 40));
}

// The same model comparison as for Tbitset, but positions from 64 to 71 are dropped rather than
// wrapped.
TEST(Tbitset64, MatchesStdSet) {
    const uint32_t seed = 641;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    using Set = std::set<unsigned>;
    auto randomSet = [&] {
        Tbitset64 s;
        // Positions are drawn from 0 to 71, so some draws land beyond the capacity.
        for (unsigned k = 0, n = random() % 20; k < n; ++k)
            s.setBit(random() % 72);
        return s;
    };
    auto apply = [](const Set& a, const Set& b, auto op) {
        Set out;
        op(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        const Tbitset64 a = randomSet();
        const Tbitset64 b = round % 3 == 0   ? a - randomSet()
                            : round % 3 == 1 ? a | randomSet()
                                             : randomSet();
        const Set ma = membersOf(a), mb = membersOf(b);
        // No member may sit at 64 or above, whatever positions were set.
        ASSERT_TRUE(ma.empty() || *ma.rbegin() < 64);
        ASSERT_EQ(a.size(), ma.size());
        ASSERT_EQ(membersOf(a | b), apply(ma, mb, [](auto... x) { std::set_union(x...); }));
        ASSERT_EQ(membersOf(a & b), apply(ma, mb, [](auto... x) { std::set_intersection(x...); }));
        ASSERT_EQ(membersOf(a ^ b),
                  apply(ma, mb, [](auto... x) { std::set_symmetric_difference(x...); }));
        ASSERT_EQ(membersOf(a - b), apply(ma, mb, [](auto... x) { std::set_difference(x...); }));
        // The complement covers exactly the positions a lacks out of 64.
        ASSERT_EQ((~a).size(), 64 - ma.size());
        // A set and its complement never share a member.
        ASSERT_FALSE((~a).intersects(a));
        const bool aInB = std::includes(mb.begin(), mb.end(), ma.begin(), ma.end());
        const bool bInA = std::includes(ma.begin(), ma.end(), mb.begin(), mb.end());
        ASSERT_EQ(a <= b, aInB);
        ASSERT_EQ(a < b, aInB && ma != mb);
        ASSERT_EQ(a >= b, bInA);
        ASSERT_EQ(a > b, bInA && ma != mb);
        ASSERT_EQ(a == b, ma == mb);
        // intersects must agree with a non-empty intersection computed by the field itself.
        ASSERT_EQ(a.intersects(b), !(a & b).isEmpty());
        Tbitset64 c = a;
        ASSERT_EQ(c |= b, a | b);
        c = a;
        ASSERT_EQ(c &= b, a & b);
        c = a;
        ASSERT_EQ(c ^= b, a ^ b);
        c = a;
        ASSERT_EQ(c -= b, a - b);
    }
}

// ---------------------------------------------------------------------------------------------
// TbitFieldN

TEST(TbitFieldN, GrowsOnlyToSetABit) {
    // Clearing a bit beyond the words does not grow the field. Setting bit 100 needs word 100 / 32
    // = 3, so the length becomes 4 words.
    TbitFieldN f;
    f.setBit(100, false);
    EXPECT_EQ(f.length(), 0u);
    EXPECT_FALSE(f[100]);
    f.setBit(100, true);
    EXPECT_EQ(f.length(), 4u);
    EXPECT_TRUE(f[100]);
    // Viewed as its TuInt32Array words: bit 100 is bit 100 - 96 = 4 of word 3.
    EXPECT_EQ(static_cast<const TuInt32Array&>(f)[3], 1u << 4);
    // The words added below it while growing start clear.
    for (unsigned w = 0; w < 3; ++w)
        EXPECT_EQ(static_cast<const TuInt32Array&>(f)[w], 0u);
    EXPECT_FALSE(f[99]);
    EXPECT_FALSE(f[1u << 31]); // far beyond the words: clear, and no growth
    EXPECT_EQ(f.length(), 4u);
    // Clearing beyond the words again leaves the length alone.
    f.setBit(500, false);
    EXPECT_EQ(f.length(), 4u);
}

// Whole-field operations touch only the existing words and never add any.
TEST(TbitFieldN, WholeFieldOperationsStayWithinTheWords) {
    TbitFieldN f;
    EXPECT_FALSE(f.anySet());
    f.setAll(); // no words, nothing to set
    EXPECT_FALSE(f.anySet());
    // Bit 40 needs word 1, so there are 2 words. setAll then sets bits 0 to 63, and bit 64 stays
    // clear because there is no third word.
    f.setBit(40);
    f.setAll();
    EXPECT_EQ(f.length(), 2u);
    EXPECT_TRUE(f[0] && f[63]);
    EXPECT_FALSE(f[64]);
    // resetAll clears the words but keeps their number.
    f.resetAll();
    EXPECT_EQ(f.length(), 2u);
    EXPECT_FALSE(f.anySet());
}

// Fields that differ only in trailing zero words hold the same bits: equal, and each contains the
// other.
TEST(TbitFieldN, TrailingZeroWordsDoNotCount) {
    // Clearing bit 200 leaves the field at 7 words (200 / 32 = 6, plus one), the upper ones all
    // zero.
    TbitFieldN shortField, longField;
    shortField.setBit(3);
    longField.setBit(3);
    longField.setBit(200);
    longField.setBit(200, false);
    ASSERT_EQ(longField.length(), 7u);
    EXPECT_TRUE(shortField == longField);
    EXPECT_TRUE(longField == shortField);
    // testBits is true when every bit set in the argument is also set here; the random test below
    // checks this against std::includes.
    EXPECT_TRUE(shortField.testBits(longField));
    EXPECT_TRUE(longField.testBits(shortField));
    // Bit 199 lies in word 6, which only the long field has.
    longField.setBit(199);
    EXPECT_TRUE(shortField != longField);
    EXPECT_FALSE(shortField.testBits(longField));
    EXPECT_TRUE(longField.testBits(shortField));
    // Every field contains an empty mask, whatever its length.
    EXPECT_TRUE(shortField.testBits(TbitFieldN())); // the empty mask
    EXPECT_TRUE(TbitFieldN().testBits(TbitFieldN()));
}

// Copy construction and copy assignment must each give words of their own.
TEST(TbitFieldN, CopiesAreIndependent) {
    TbitFieldN a;
    a.setBit(5);
    // Bit 70 makes three words.
    a.setBit(70);
    TbitFieldN b(a);
    EXPECT_EQ(a, b);
    b.setBit(5, false);
    EXPECT_TRUE(a[5]);
    TbitFieldN c;
    c = b;
    EXPECT_EQ(c, b);
    // Growing c to bit 300 must not grow or change b, which keeps its 3 words.
    c.setBit(300);
    EXPECT_FALSE(b[300]);
    EXPECT_EQ(b.length(), 3u);
}

// setBit, operator[], testBits and == against std::set on random positions.
TEST(TbitFieldN, MatchesStdSet) {
    // Fixed seed, printed on failure.
    const uint32_t seed = 77;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    TbitFieldN field, mask;
    std::set<unsigned> model, maskModel;
    for (int step = 0; step < 3000; ++step) {
        const unsigned i = random() % 300;
        const bool on = random() % 3 != 0;
        // Every fourth step edits the mask and the others edit the field. A bit is set twice as
        // often as it is cleared.
        if (step % 4 == 0) {
            mask.setBit(i, on);
            on ? (void)maskModel.insert(i) : (void)maskModel.erase(i);
        } else {
            field.setBit(i, on);
            on ? (void)model.insert(i) : (void)model.erase(i);
        }
        // Every 500 steps the field is cleared. resetAll keeps its length, so later comparisons
        // see trailing zero words.
        if (step % 500 == 499) {
            field.resetAll();
            model.clear();
        }
        // Probes reach up to 319, past every position ever set, where reads must be clear.
        const unsigned probe = random() % 320;
        ASSERT_EQ(field[probe], model.count(probe) == 1) << "probe " << probe;
        const unsigned highest = model.empty() ? 0 : *model.rbegin();
        // The words must cover the highest member. For member 299 that means at least 300 bits, so
        // 10 words.
        ASSERT_GE(field.length() * 32, model.empty() ? 0 : highest + 1);
        ASSERT_EQ(field.anySet(), !model.empty());
        ASSERT_EQ(field.testBits(mask),
                  std::includes(model.begin(), model.end(), maskModel.begin(), maskModel.end()));
        // Equality must depend only on the bits, not on how many words each field has grown.
        ASSERT_EQ(field == mask, model == maskModel);
    }
}

// ---------------------------------------------------------------------------------------------
// TbitFieldFixedN

// Every bit below N against the model, the ownership bit, and the padding above it clear.
::testing::AssertionResult matches(const TbitFieldFixedN& f, const std::vector<bool>& model,
                                   bool owner) {
    // The stored count must match the model's length before any bit is compared.
    if (f.bitCount() != model.size())
        return ::testing::AssertionFailure() << "bit count " << f.bitCount();
    for (unsigned i = 0; i < model.size(); ++i)
        if (f[i] != model[i])
            return ::testing::AssertionFailure() << "bit " << i << " is " << f[i];
    // A field of zero bits must have no words at all, so there is no ownership bit to check.
    if (model.empty())
        return f.words() == nullptr ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << "storage for 0 bits";
    const unsigned n = f.bitCount();
    // Reading position N gives the ownership bit, which must agree with both ownsStorage and the
    // expected owner.
    if (f[n] != owner || f.ownsStorage() != owner)
        return ::testing::AssertionFailure() << "ownership bit is " << f[n];
    // The last word holds bit N. For N = 40 that is word 1, bit 8.
    const uint32_t last = f.words()[f.elementCount() - 1];
    // Bits above N in the last word must be clear. When N % 32 is 31, bit N is the top bit,
    // nothing lies above it, and the shift would be 32, so the check is skipped. For N = 40 the
    // test is last >> 9.
    if (n % 32 != 31 && (last >> (n % 32 + 1)) != 0)
        return ::testing::AssertionFailure() << "padding bits set in " << last;
    return ::testing::AssertionSuccess();
}

// Storage is N + 1 bits rounded up to whole words, so the word count is N / 32 + 1. For N = 31
// that is 32 bits, one word; for N = 32 it is 33 bits, two words.
TEST(TbitFieldFixedN, StorageHoldsOneMoreBitThanTheCount) {
    struct Case {
        unsigned n, words;
    };
    const Case cases[] = {{1, 1}, {31, 1}, {32, 2}, {33, 2}, {63, 2}, {64, 3}, {100, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        // An owned field of N bits: fresh words with every bit clear apart from the ownership bit.
        TbitFieldFixedN f(c.n);
        EXPECT_EQ(f.elementCount(), c.words);
        EXPECT_EQ(TbitFieldFixedN::bytesNeeded(c.n), 4u * c.words);
        // The ownership bit is bit N, in the last word.
        EXPECT_EQ(f.words()[c.n / 32], 1u << (c.n % 32));
        EXPECT_TRUE(matches(f, std::vector<bool>(c.n), true));
    }
}

// With N = 32 the whole second word exists only for the ownership bit. None of the whole-field
// operations may change it.
TEST(TbitFieldFixedN, ThirtyTwoBitsKeepTheOwnershipBitInTheSecondWord) {
    TbitFieldFixedN f(32);
    ASSERT_EQ(f.elementCount(), 2u);
    f.setAll();
    EXPECT_EQ(f.words()[0], 0xFFFFFFFFu);
    EXPECT_EQ(f.words()[1], 1u);
    f.resetAll();
    EXPECT_EQ(f.words()[0], 0u);
    EXPECT_EQ(f.words()[1], 1u);
    EXPECT_FALSE(f.anySet());
    // invertAll flips the 32 field bits but not the ownership bit, which stays 1 in word 1.
    f.invertAll();
    EXPECT_EQ(f.words()[0], 0xFFFFFFFFu);
    EXPECT_EQ(f.words()[1], 1u);
}

// Computed in 32 bits, N + 1 and the rounding would wrap for the largest counts.
TEST(TbitFieldFixedN, BytesNeededDoesNotWrap) {
    // Zero bits still count one word for the ownership bit, so 4 bytes.
    EXPECT_EQ(TbitFieldFixedN::bytesNeeded(0), 4u);
    // N + 1 = 2^32 bits is 2^27 words, which is 2^29 bytes.
    EXPECT_EQ(TbitFieldFixedN::bytesNeeded(0xFFFFFFFFu), size_t{1} << 29);
    // N + 1 = 2^32 - 31 bits rounds up to 2^32 bits, so again 2^29 bytes.
    EXPECT_EQ(TbitFieldFixedN::bytesNeeded(0xFFFFFFFFu - 31), size_t{1} << 29);
    // N + 1 = 2^32 - 32 bits is exactly 2^27 - 1 words, so 4 bytes fewer.
    EXPECT_EQ(TbitFieldFixedN::bytesNeeded(0xFFFFFFFFu - 32), (size_t{1} << 29) - 4);
}

// With zero bits, both a null pointer and caller storage give a field with no words. Every
// operation then leaves it alone.
TEST(TbitFieldFixedN, ZeroBitsHaveNoStorage) {
    uint32_t storage[2] = {0xDEADBEEF, 0xDEADBEEF};
    for (uint32_t* given : {static_cast<uint32_t*>(nullptr), storage}) {
        TbitFieldFixedN f(0, given);
        EXPECT_EQ(f.words(), nullptr);
        EXPECT_EQ(f.elementCount(), 0u);
        EXPECT_FALSE(f.ownsStorage());
        EXPECT_FALSE(f.anySet());
        f.resetAll();
        f.setAll();
        f.invertAll();
        // insertBit and removeBit report false when there is no bit to shift.
        EXPECT_FALSE(f.insertBit(0, true));
        EXPECT_FALSE(f.removeBit(0));
        // The result must equal a default-constructed field.
        EXPECT_EQ(f, TbitFieldFixedN());
    }
    EXPECT_EQ(storage[0], 0xDEADBEEFu); // ignored, not cleared
}

// A field in its caller's storage: cleared, not owned, never freed, and no operation writes
// outside the words it was given.
TEST(TbitFieldFixedN, CallerStorageIsClearedAndNeverOwned) {
    // The buffer starts all ones, so the constructor's clearing shows, and a guard word after the
    // field's words detects writes past them.
    constexpr uint32_t kGuard = 0xA5A5A5A5;
    const unsigned n = 40;
    // For 40 bits, bytesNeeded is 8, so two field words plus one guard word.
    std::vector<uint32_t> buffer(TbitFieldFixedN::bytesNeeded(n) / 4 + 1, 0xFFFFFFFF);
    buffer.back() = kGuard;
    {
        // The field must use the given buffer as is, clear all 40 bits, and leave the ownership
        // bit 40 clear.
        TbitFieldFixedN f(n, buffer.data());
        EXPECT_EQ(f.words(), buffer.data());
        EXPECT_TRUE(matches(f, std::vector<bool>(n), false));
        // Tracing: all 40 bits set; inserting 5 ones at 0 still gives 40 ones; removing 100 from
        // position 3 leaves only bits 0 to 2; inverting gives bits 3 to 39; or-ing an empty 64-bit
        // field changes nothing.
        f.setAll();
        f.insertBits(0, 5, true);
        f.removeBits(3, 100);
        f.invertAll();
        f.orIt(TbitFieldFixedN(64));
        std::vector<bool> model(n, true);
        std::fill(model.begin(), model.begin() + 3, false);
        EXPECT_TRUE(matches(f, model, false));
    }
    EXPECT_EQ(buffer.back(), kGuard);
    // 0xFFFFFFF8 is bits 3 to 31 set and 0 to 2 clear, exactly the field's last content.
    EXPECT_EQ(buffer[0], 0xFFFFFFF8u); // the destructor left the caller's words alone
}

// Inserting shifts bits up by one and drops whatever passes bit N - 1.
TEST(TbitFieldFixedN, InsertBitDropsTopBit) {
    TbitFieldFixedN f(8);
    f.setBit(0);
    f.setBit(7);
    EXPECT_TRUE(f.insertBit(0, true)); // the previous bit 0
    // The new bit 0 and the old bit 0, now bit 1, are set. Old bit 7 went past the end and is
    // gone; ownership bit 8 is untouched.
    EXPECT_TRUE(matches(f, {true, true, false, false, false, false, false, false}, true));
    EXPECT_EQ(f.words()[0], 0x103u); // bits 0 and 1, and the ownership bit 8
}

// Removing shifts the bits above down by one and clears bit N - 1.
TEST(TbitFieldFixedN, RemoveBitClearsTheLastBitAndKeepsOwnership) {
    // 32 bits: the ownership bit sits alone in the second word, right where the shift reads from.
    TbitFieldFixedN f(32);
    f.setBit(31);
    f.setBit(4);
    // Returns the old bit 4. Bit 31 moves to 30, and the new bit 31 must come in clear, not copied
    // from the ownership bit.
    EXPECT_TRUE(f.removeBit(4));
    std::vector<bool> model(32);
    model[30] = true;
    EXPECT_TRUE(matches(f, model, true));
    // Position N is outside the field, so both calls report false and change nothing.
    EXPECT_FALSE(f.removeBit(32)); // at N: nothing
    EXPECT_FALSE(f.insertBit(32, true));
    EXPECT_TRUE(matches(f, model, true));
}

// Each batch equals the single-bit operation repeated, including counts past the end.
TEST(TbitFieldFixedN, BatchesEqualRepeatedSingleBits) {
    // Fixed seed, printed on failure.
    const uint32_t seed = 4242;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    // Lengths chosen around word boundaries, where the shifts carry bits between words.
    for (unsigned n : {1u, 5u, 31u, 32u, 33u, 64u, 95u, 130u}) {
        for (int round = 0; round < 40; ++round) {
            TbitFieldFixedN batch(n);
            for (unsigned i = 0; i < n; ++i)
                batch.setBit(i, random() % 2 != 0);
            // The copy starts from the same bits and applies one bit at a time as the reference.
            TbitFieldFixedN single(batch);
            // The position goes up to N + 1, so positions past the end are included.
            const unsigned at = random() % (n + 2);
            // The count can exceed the bits left above the position, up to N + 39.
            const unsigned count = random() % (n + 40);
            const bool value = random() % 2 != 0;
            if (round % 2) {
                batch.insertBits(at, count, value);
                for (unsigned k = 0; k < count; ++k)
                    single.insertBit(at, value);
            } else {
                batch.removeBits(at, count);
                for (unsigned k = 0; k < count; ++k)
                    single.removeBit(at);
            }
            ASSERT_EQ(batch, single) << "n " << n << " at " << at << " count " << count;
            // Batches must not disturb the ownership bit.
            ASSERT_TRUE(batch.ownsStorage());
        }
    }
}

// Every operation on random fields of awkward lengths, owned and in caller storage, against a
// std::vector<bool> after each step.
TEST(TbitFieldFixedN, MatchesVectorModel) {
    const uint32_t seed = 1337;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    // Models an insert: the new bit goes in at i and the last bit falls off, so the length stays
    // N.
    auto insertModel = [](std::vector<bool>& m, unsigned i, bool v) {
        m.insert(m.begin() + i, v);
        m.pop_back();
    };
    // Models a remove: the bit at i goes and a clear bit enters at the top.
    auto removeModel = [](std::vector<bool>& m, unsigned i) {
        m.erase(m.begin() + i);
        m.push_back(false);
    };
    // Awkward lengths, including ones where bit N starts a new word (32, 64) and ones where it
    // ends one (31, 63).
    for (unsigned n : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 257u}) {
        for (bool owned : {true, false}) {
            SCOPED_TRACE("n " + std::to_string(n) + (owned ? " owned" : " caller storage"));
            // The buffer is zero-filled, but the constructor clears it anyway. It is used only for
            // the caller-storage run.
            std::vector<uint32_t> storage(TbitFieldFixedN::bytesNeeded(n) / 4);
            TbitFieldFixedN f(n, owned ? nullptr : storage.data());
            std::vector<bool> m(n);
            for (int step = 0; step < 400; ++step) {
                // i can equal N, the out-of-range position, to check that the operations ignore
                // it.
                const unsigned i = random() % (n + 1);
                const unsigned count = random() % (n / 2 + 3);
                const bool v = random() % 2 != 0;
                // Operations 0 to 8 change the field, and 9 only rechecks it.
                const int op = static_cast<int>(random() % 10);
                switch (op) {
                case 0:
                case 1:
                    if (i < n) {
                        f.setBit(i, v);
                        m[i] = v;
                    }
                    break;
                case 2: {
                    // The expected return is the bit at i before the call, or false when i is N.
                    const bool expected = i < n && m[i];
                    if (i < n)
                        insertModel(m, i, v);
                    ASSERT_EQ(f.insertBit(i, v), expected) << "insertBit " << i;
                    break;
                }
                case 3: {
                    const bool expected = i < n && m[i];
                    if (i < n)
                        removeModel(m, i);
                    ASSERT_EQ(f.removeBit(i), expected) << "removeBit " << i;
                    break;
                }
                case 4:
                    f.insertBits(i, count, v);
                    // At i = N the field ignores the batch, so the model does too.
                    for (unsigned k = 0; i < n && k < count; ++k)
                        insertModel(m, i, v);
                    break;
                case 5:
                    f.removeBits(i, count);
                    for (unsigned k = 0; i < n && k < count; ++k)
                        removeModel(m, i);
                    break;
                // v chooses inversion; otherwise the count picks setAll, resetAll, or nothing.
                case 6:
                    if (v) {
                        f.invertAll();
                        m.flip();
                    } else if (count % 2) {
                        f.setAll();
                        m.assign(n, true);
                    } else if (count % 3 == 0) {
                        f.resetAll();
                        m.assign(n, false);
                    }
                    break;
                case 7:
                case 8: {
                    // Against a field of another length now and then.
                    const unsigned otherN = count % 4 == 0   ? n + count
                                            : count % 4 == 1 ? count % (n + 1)
                                                             : n;
                    // The other length is longer, equal, or shorter, possibly zero. For N = 33 and
                    // a count of 8, it is 41 bits.
                    TbitFieldFixedN other(otherN);
                    std::vector<bool> om(otherN);
                    // About a third of the other field's bits are set.
                    for (unsigned k = 0; k < otherN; ++k)
                        other.setBit(k, om[k] = random() % 3 == 0);
                    // Positions the other field lacks count as clear, which matters most for
                    // andIt.
                    for (unsigned k = 0; k < n; ++k) {
                        const bool theirs = k < otherN && om[k];
                        m[k] = op == 7 ? m[k] && theirs : m[k] || theirs;
                    }
                    op == 7 ? f.andIt(other) : f.orIt(other);
                    break;
                }
                default: break;
                }
                // After every step the full check runs, including the ownership bit and the
                // padding.
                ASSERT_TRUE(matches(f, m, owned)) << "step " << step << " op " << op;
                ASSERT_EQ(f.anySet(), std::find(m.begin(), m.end(), true) != m.end());
            }
        }
    }
}

// The other field's ownership bit lies inside this field's range; it must not be combined in.
TEST(TbitFieldFixedN, CombiningIgnoresTheOtherOwnershipBit) {
    // The narrow field's ownership bit is bit 8, which lies inside the wide field's 40 positions.
    TbitFieldFixedN wide(40), narrow(8);
    // The wide field must stay empty.
    wide.orIt(narrow);
    EXPECT_FALSE(wide.anySet());
    wide.setAll();
    wide.andIt(narrow); // positions from 8 on are clear in the narrow field
    EXPECT_FALSE(wide.anySet());
    EXPECT_TRUE(wide.ownsStorage());
    narrow.setAll();
    narrow.andIt(wide); // a longer field: only bits 0 to 7 are looked at
    EXPECT_FALSE(narrow.anySet());
    EXPECT_TRUE(narrow.ownsStorage());
    wide.setBit(3);
    // Only bit 3 comes across. The wide field's ownership bit 40 lies beyond the narrow field's 8
    // positions.
    narrow.orIt(wide);
    EXPECT_TRUE(narrow[3]);
    EXPECT_TRUE(matches(narrow, {false, false, false, true, false, false, false, false}, true));
}

// The caller words start uncleared, but the constructor clears them, as tested above.
TEST(TbitFieldFixedN, EqualityComparesBitsAndLengthNotOwnership) {
    uint32_t storage[2];
    TbitFieldFixedN owned(20), borrowed(20, storage);
    owned.setBit(19);
    // Ownership differs in both comparisons, so only the field bits decide.
    EXPECT_NE(owned, borrowed);
    borrowed.setBit(19);
    EXPECT_EQ(owned, borrowed);
    // Fields of different lengths are unequal even when both are all clear.
    EXPECT_NE(TbitFieldFixedN(20), TbitFieldFixedN(21));
    EXPECT_EQ(TbitFieldFixedN(20), TbitFieldFixedN(20));
}

TEST(TbitFieldFixedN, CopiesOwnTheirStorage) {
    uint32_t storage[3];
    // 70 bits plus the ownership bit need 3 words, exactly the buffer.
    TbitFieldFixedN borrowed(70, storage);
    borrowed.setBit(69);
    borrowed.setBit(0);

    TbitFieldFixedN copy(borrowed);
    // A copy gets its own words and owns them, even when the source is in caller storage.
    EXPECT_NE(copy.words(), borrowed.words());
    EXPECT_TRUE(copy.ownsStorage());
    EXPECT_EQ(copy, borrowed);

    // clone returns a heap field that owns its words; changing it leaves the source alone.
    const std::unique_ptr<TbitFieldFixedN> cloned(borrowed.clone());
    EXPECT_TRUE(cloned->ownsStorage());
    EXPECT_EQ(*cloned, borrowed);
    cloned->setBit(0, false);
    EXPECT_TRUE(borrowed[0]);

    // Same length: into the caller's words, which stay the caller's.
    borrowed = *cloned;
    // Assigning a field of the same length copies the bits into the existing caller words without
    // taking ownership of them.
    EXPECT_EQ(borrowed.words(), storage);
    EXPECT_FALSE(borrowed.ownsStorage());
    EXPECT_FALSE(borrowed[0]);
    EXPECT_TRUE(borrowed[69]);

    // Another length: owned storage of that length.
    TbitFieldFixedN shorter(10);
    shorter.setBit(9);
    // For a different length the caller words cannot hold the bits, so the field switches to owned
    // words of the new length.
    borrowed = shorter;
    EXPECT_EQ(borrowed.bitCount(), 10u);
    EXPECT_TRUE(borrowed.ownsStorage());
    EXPECT_EQ(borrowed, shorter);

    TbitFieldFixedN& self = copy;
    // Self-assignment must keep the bits and the ownership.
    copy = self;
    EXPECT_TRUE(copy[69] && copy.ownsStorage());
}

TEST(TbitFieldFixedN, ResizeArrayKeepsTheCommonBitsOnRequest) {
    struct Case {
        const char* name;
        unsigned from, to;
        bool keep, caller;
    };
    // Covers growing and shrinking with and without keeping the bits, new storage landing exactly
    // on a word boundary, and shrinking to nothing.
    const Case cases[] = {
        {"grow, keep", 20, 70, true, false},
        {"shrink, keep", 70, 33, true, false},
        {"shrink to a word boundary, keep", 70, 32, true, true},
        {"grow into caller storage, keep", 31, 64, true, true},
        {"grow, discard", 20, 70, false, false},
        {"to nothing", 20, 0, true, false},
    };
    const uint32_t seed = 9;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first, so that it outlives the field that ends up in it; one guard word
        // more than the field may use.
        constexpr uint32_t kGuard = 0xA5A5A5A5;
        // Sized for the target length plus one guard word. For 64 bits, bytesNeeded is 12, so 3
        // words and the guard.
        std::vector<uint32_t> storage(TbitFieldFixedN::bytesNeeded(c.to) / 4 + 1, 0xFFFFFFFF);
        storage.back() = kGuard;
        TbitFieldFixedN f(c.from);
        std::vector<bool> model(c.from);
        for (unsigned i = 0; i < c.from; ++i)
            f.setBit(i, model[i] = random() % 2 != 0);
        // Resizes to the new length in the given words, or in owned words when the pointer is
        // null; the last argument says whether to keep the bits.
        f.resizeArray(c.to, c.caller ? storage.data() : nullptr, c.keep);
        // Kept bits stay at their positions and any new bits are clear. Without keeping, every bit
        // is clear.
        model.resize(c.to);
        if (!c.keep)
            model.assign(c.to, false);
        // Ownership is expected only for allocated storage. A zero-bit result has no words and no
        // ownership bit.
        EXPECT_TRUE(matches(f, model, !c.caller && c.to != 0));
        if (c.caller) {
            EXPECT_EQ(f.words(), storage.data());
        }
        EXPECT_EQ(storage.back(), kGuard);
    }
}

// switchArray moves storage between fields without copying; the ownership bit travels with it,
// so the storage is freed exactly once (AddressSanitizer builds check that).
TEST(TbitFieldFixedN, SwitchArrayAdoptsStorageAndItsOwnership) {
    TbitFieldFixedN source(50);
    source.setBit(49);
    // Keeps the pointer so the same words can be handed to another field.
    uint32_t* words = source.words();
    source.switchArray(0, nullptr); // the words are handed over, not freed
    EXPECT_EQ(source.words(), nullptr);
    // The source now has no words and no bits.
    EXPECT_EQ(source.bitCount(), 0u);

    TbitFieldFixedN target(5);
    // Leaves the target with no words, so it can take the handed-over ones.
    target.releaseBits();
    EXPECT_EQ(target.words(), nullptr);
    // The words still carry ownership bit 50 from the source's allocation, so the target now owns
    // them and frees them.
    target.switchArray(50, words);
    EXPECT_EQ(target.words(), words);
    EXPECT_TRUE(target.ownsStorage());
    EXPECT_TRUE(target[49]);

    // Bits 0 and 2 set in word 0; word 1 clear, so bit 40 is clear.
    uint32_t storage[2] = {0x5, 0x0};
    TbitFieldFixedN borrowed;
    borrowed.switchArray(40, storage); // not cleared; bit 40 clear, so not owned
    EXPECT_TRUE(borrowed[0] && borrowed[2]);
    EXPECT_FALSE(borrowed.ownsStorage());
    // The field does not own these words, so releasing them leaves the caller's words as they
    // were.
    borrowed.releaseBits();
    EXPECT_EQ(storage[0], 0x5u);
}

// ---------------------------------------------------------------------------------------------
// TbitMatrix

TEST(TbitMatrix, BitsArePackedRowAfterRow) {
    // Bits are packed row after row at r * columns + c. In a 3 x 5 matrix, (1, 2) is bit 7, (2, 4)
    // is bit 14, and bit 15 is the ownership bit.
    TbitMatrix m(3, 5);
    m.setBit(1, 2);
    m.setBit(2, 4);
    EXPECT_EQ(m.bits().bitCount(), 15u);
    EXPECT_EQ(m.bits().words()[0], (1u << 7) | (1u << 14) | (1u << 15)); // and the ownership bit
    const auto* base = reinterpret_cast<const uint8_t*>(m.bits().words());
    // rowPtr is the byte holding a row's first bit: byte (r * columns) / 8.
    EXPECT_EQ(m.rowPtr(0), base);
    EXPECT_EQ(m.rowPtr(1), base);     // 5 bits in: still the first byte
    EXPECT_EQ(m.rowPtr(2), base + 1); // 10 bits in
    // A matrix with no bits has no words, so no row address.
    EXPECT_EQ(TbitMatrix(0, 4).rowPtr(0), nullptr);
}

// testBit checks each coordinate against its own limit before computing the index.
TEST(TbitMatrix, TestBitIsFalseOutsideTheMatrix) {
    TbitMatrix m(3, 5);
    m.setAll();
    struct Case {
        unsigned r, c;
        bool inside;
    };
    // (1, 5) has index 10, inside the 15 bits, yet the column is out of range. (2, ~0u) gives 10 +
    // 2^32 - 1, which wraps to 9 in 32 bits.
    const Case cases[] = {{0, 0, true},  {2, 4, true},  {3, 0, false},     {0, 5, false},
                          {1, 5, false}, {3, 5, false}, {~0u, ~0u, false}, {2, ~0u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + ", " + std::to_string(c.c));
        EXPECT_EQ(m.testBit(c.r, c.c), c.inside);
    }
    // setAll sets all 15 bits without clearing the ownership bit.
    EXPECT_TRUE(m.bits().ownsStorage());
    m.resetAll();
    EXPECT_FALSE(m.bits().anySet());
    // An empty matrix answers false instead of reading storage it does not have.
    EXPECT_FALSE(TbitMatrix().testBit(0, 0));
}

TEST(TbitMatrix, GrowSquaresToAMultipleOfThirtyTwo) {
    // grow makes the matrix square with a side rounded up to a multiple of 32, and keeps each bit
    // at its row and column.
    TbitMatrix m(3, 5);
    const std::pair<unsigned, unsigned> set[] = {{0, 0}, {0, 4}, {1, 3}, {2, 0}, {2, 4}};
    for (auto [r, c] : set)
        m.setBit(r, c);
    // 3 x 5 grows to 32 x 32.
    m.grow(0, 0);
    EXPECT_EQ(m.rows(), 32u);
    EXPECT_EQ(m.columns(), 32u);
    for (unsigned r = 0; r < 32; ++r)
        for (unsigned c = 0; c < 32; ++c)
            EXPECT_EQ(m.testBit(r, c), std::find(std::begin(set), std::end(set),
                                                 std::make_pair(r, c)) != std::end(set))
                << r << ", " << c;
    EXPECT_TRUE(m.bits().ownsStorage());
    // Rows now start on word boundaries.
    const auto* base = reinterpret_cast<const uint8_t*>(m.bits().words());
    // A row of 32 bits is 4 bytes, so row 31 starts at byte 124.
    EXPECT_EQ(m.rowPtr(1), base + 4);
    EXPECT_EQ(m.rowPtr(31), base + 124);

    struct Case {
        unsigned rows, columns, extraRows, extraColumns, side;
    };
    // The side is the larger of rows plus extra rows and columns plus extra columns, rounded up. 3
    // + 30 = 33 gives 64, 1 + 95 = 96 stays 96, and a 0 x 0 matrix grown by nothing stays empty.
    const Case cases[] = {{0, 0, 0, 0, 0},    {0, 0, 1, 0, 32},   {32, 32, 0, 0, 32},
                          {32, 32, 1, 0, 64}, {10, 40, 0, 0, 64}, {3, 5, 30, 0, 64},
                          {1, 1, 0, 95, 96},  {32, 5, 0, 0, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        TbitMatrix g(c.rows, c.columns);
        g.grow(c.extraRows, c.extraColumns);
        EXPECT_EQ(g.rows(), c.side);
        EXPECT_EQ(g.columns(), c.side);
        // The bit count is the square of the side.
        EXPECT_EQ(g.bits().bitCount(), c.side * c.side);
    }
}

TEST(TbitMatrix, SizesBeyondThirtyTwoBitsAreRefused) {
    // 65536 x 65536 is 2^32 bits, one more than 32 bits can count.
    EXPECT_THROW(TbitMatrix(65536, 65536), TmemoryException);
    EXPECT_THROW(TbitMatrix(0xFFFFFFFFu, 2), TmemoryException);
    TbitMatrix m(2, 2);
    m.setBit(1, 1);
    // 2 + 0xFFFFFFFF wraps to 1 in 32 bits and would otherwise round up to a 32 x 32 matrix.
    EXPECT_THROW(m.grow(0xFFFFFFFFu, 0), TmemoryException); // the sum wraps in 32 bits
    // 70002 rounds up to 70016, and 70016 squared is about 4.9 billion, more than 2^32 - 1.
    EXPECT_THROW(m.grow(70000, 0), TmemoryException);       // the side squared does not fit
    // A refused grow leaves the shape and the bits as they were.
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.columns(), 2u);
    EXPECT_TRUE(m.testBit(1, 1));
}

TEST(TbitMatrix, CopyAssignmentAndEquality) {
    // The copy gets its own bits: setting one in b does not reach a.
    TbitMatrix a(4, 9);
    a.setBit(3, 8);
    TbitMatrix b(a);
    EXPECT_EQ(a, b);
    b.setBit(0, 0);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.testBit(0, 0));
    TbitMatrix c(9, 4); // same bit count, other shape
    // 4 x 9 and 9 x 4 both have 36 bits, so equality must compare the shape, not just the bits.
    EXPECT_NE(TbitMatrix(4, 9), c);
    // Assignment takes the source's shape as well as its bits.
    c = a;
    EXPECT_EQ(c, a);
    EXPECT_EQ(c.rows(), 4u);
    // Growing to 32 x 32 makes c unequal to a, though bit (3, 8) is kept.
    c.grow(0, 0);
    EXPECT_NE(c, a);
    EXPECT_TRUE(c.testBit(3, 8));
}

// setBit, testBit and grow against a model of rows of std::vector<bool>.
TEST(TbitMatrix, MatchesVectorModel) {
    // Fixed seed, printed on failure.
    const uint32_t seed = 31337;
    SCOPED_TRACE(seedText(seed));
    std::mt19937 random(seed);
    for (int trial = 0; trial < 20; ++trial) {
        // Either dimension can be 0, so empty and one-sided matrices occur.
        unsigned rows = random() % 40, columns = random() % 40;
        TbitMatrix m(rows, columns);
        std::vector<std::vector<bool>> model(rows, std::vector<bool>(columns));
        for (int step = 0; step < 300; ++step) {
            // grow runs at steps 99, 199 and 299, with later steps writing into the grown matrix.
            if (step % 100 == 99) {
                const unsigned extraRows = random() % 20, extraColumns = random() % 20;
                m.grow(extraRows, extraColumns);
                // Mirrors the matrix's rounding. For 39 + 19 = 58 the side is 64.
                const unsigned side =
                    (std::max(rows + extraRows, columns + extraColumns) + 31) / 32 * 32;
                model.resize(side);
                for (auto& row : model)
                    row.resize(side);
                rows = columns = side;
                ASSERT_EQ(m.rows(), side);
                ASSERT_EQ(m.columns(), side);
            } else if (rows && columns) {
                const unsigned r = random() % rows, c = random() % columns;
                const bool on = random() % 2 != 0;
                m.setBit(r, c, on);
                model[r][c] = on;
            }
            // Probes go up to two past each edge, where reads must be false.
            const unsigned r = random() % (rows + 3), c = random() % (columns + 3);
            const bool expected = r < rows && c < columns && model[r][c];
            ASSERT_EQ(m.testBit(r, c), expected) << "trial " << trial << " step " << step;
        }
        // A final sweep compares every cell against the model.
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c)
                ASSERT_EQ(m.testBit(r, c), model[r][c]) << r << ", " << c;
    }
}

} // namespace
