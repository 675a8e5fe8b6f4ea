// The generators against the C library's own: the reentrant forms of drand48 and random, run
// from the same seeds, must give the same sequences draw for draw over millions of draws.
#include <foundation/portability/Trand48.h>
#include <foundation/portability/Trandom.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Draws per seeding. The caller-state test uses a quarter of this, and the Trandom test uses four
// times it for one pair and an eighth for the rest.
constexpr int kDraws = 1'000'000;

// How a 48-bit case is seeded, on our generator and on the C library's state.
struct Seeding48 {
    const char* name;
    // Applies a seeding to our generator; the next field applies the same seeding to the C
    // library's state.
    void (*ours)(Trand48&);
    void (*theirs)(drand48_data&);
};

// The unseeded case compares a default-constructed generator with a zero-filled drand48_data. The
// defaults must therefore equal what the C library uses for such a buffer.
const Seeding48 kSeedings48[] = {
    {"unseeded", [](Trand48&) {}, [](drand48_data&) {}},
    {"srand 0", [](Trand48& g) { g.srand(0); }, [](drand48_data& d) { srand48_r(0, &d); }},
    {"srand 42", [](Trand48& g) { g.srand(42); }, [](drand48_data& d) { srand48_r(42, &d); }},
    {"srand negative", [](Trand48& g) { g.srand(-123456789); },
     [](drand48_data& d) { srand48_r(-123456789, &d); }},
    // Only the low 32 bits of a seed count.
    {"srand beyond 32 bits", [](Trand48& g) { g.srand(0x7F12345678L); },
     [](drand48_data& d) { srand48_r(0x7F12345678L, &d); }},
    {"seed48",
     [](Trand48& g) {
         g.seed({0xFFFF, 0x1234, 0xBEEF});
     },
     [](drand48_data& d) {
         unsigned short s[3] = {0xFFFF, 0x1234, 0xBEEF};
         seed48_r(s, &d);
     }},
    {"lcong48",
     [](Trand48& g) {
         // The seven lcong48 words are three of state, three of multiplier, low word first, and
         // then the addend.
         g.lcong({1, 2, 3, 0xE66D, 0xDEEC, 0x0005, 0x7});
     },
     [](drand48_data& d) {
         unsigned short p[7] = {1, 2, 3, 0xE66D, 0xDEEC, 0x0005, 0x7};
         lcong48_r(p, &d);
     }},
    {"lcong48 odd multiplier",
     [](Trand48& g) {
         g.lcong({9, 8, 7, 0x0001, 0x8000, 0xFFFF, 0xFFFF});
     },
     [](drand48_data& d) {
         unsigned short p[7] = {9, 8, 7, 0x0001, 0x8000, 0xFFFF, 0xFFFF};
         lcong48_r(p, &d);
     }},
};

TEST(Trand48, DrawsEqualTheCLibrarysOverAMillionDraws) {
    for (const Seeding48& seeding : kSeedings48) {
        SCOPED_TRACE(seeding.name);
        Trand48 ours;
        drand48_data theirs;
        // Zeroing gives every case, the unseeded one above all, the same known starting buffer.
        std::memset(&theirs, 0, sizeof theirs);
        seeding.ours(ours);
        seeding.theirs(theirs);
        for (int i = 0; i < kDraws; ++i) {
            // The three kinds of draw interleaved, so that each sees every kind of state.
            switch (i % 3) {
            case 0: {
                double expected = 0;
                drand48_r(&theirs, &expected);
                const double got = ours.drand();
                ASSERT_EQ(got, expected) << "draw " << i;
                // drand48 values lie in [0, 1), so zero is allowed and one is not.
                ASSERT_GE(got, 0.0);
                ASSERT_LT(got, 1.0);
                break;
            }
            case 1: {
                long expected = 0;
                lrand48_r(&theirs, &expected);
                // lrand48 gives a non-negative 31-bit value; mrand48 below gives a signed 32-bit
                // value.
                ASSERT_EQ(ours.lrand(), expected) << "draw " << i;
                break;
            }
            default: {
                long expected = 0;
                mrand48_r(&theirs, &expected);
                ASSERT_EQ(ours.mrand(), expected) << "draw " << i;
            }
            }
        }
        // The state words agree too: seed48 hands back the state it replaces.
        unsigned short zero[3] = {0, 0, 0};
        // seed48_r returns 0 on success and keeps the state it replaces in __old_x. Both sides are
        // then reseeded with zeros and their old states compared word by word.
        ASSERT_EQ(seed48_r(zero, &theirs), 0);
        // Our seed returns the replaced words just as seed48 does.
        const Trand48::Words state = ours.seed({0, 0, 0});
        EXPECT_EQ(state[0], theirs.__old_x[0]);
        EXPECT_EQ(state[1], theirs.__old_x[1]);
        EXPECT_EQ(state[2], theirs.__old_x[2]);
    }
}

// Draws on the caller's words x must use the generator's own multiplier and addend, which is why
// the lcong48 cases matter here, and must leave the generator's state alone.
TEST(Trand48, CallerStateDrawsUseTheGeneratorsParametersAndLeaveItsStateAlone) {
    for (const Seeding48& seeding : kSeedings48) {
        SCOPED_TRACE(seeding.name);
        Trand48 ours;
        drand48_data theirs;
        std::memset(&theirs, 0, sizeof theirs);
        seeding.ours(ours);
        seeding.theirs(theirs);
        const Trand48::Words before = ours.state();
        Trand48::Words x = {0x1234, 0xABCD, 0x330E};
        unsigned short y[3] = {0x1234, 0xABCD, 0x330E};
        // kDraws / 4 gives 250,000 rounds, each one draw of each kind on the caller's words.
        for (int i = 0; i < kDraws / 4; ++i) {
            double d = 0;
            long n = 0;
            long j = 0;
            erand48_r(y, &theirs, &d);
            ASSERT_EQ(ours.erand(x), d) << "draw " << i;
            nrand48_r(y, &theirs, &n);
            ASSERT_EQ(ours.nrand(x), n) << "draw " << i;
            jrand48_r(y, &theirs, &j);
            ASSERT_EQ(ours.jrand(x), j) << "draw " << i;
            // After each round the caller's words have advanced alike on both sides.
            ASSERT_EQ(x[0], y[0]);
            ASSERT_EQ(x[1], y[1]);
            ASSERT_EQ(x[2], y[2]);
        }
        EXPECT_EQ(ours.state(), before);
    }
}

// a draws once and b draws 100 times from the same seed 7. A fresh c with seed 7 still repeats a's
// first draw, so neither of them touched shared state. a and b now differ, having advanced 1 and
// 100 steps.
TEST(Trand48, TwoGeneratorsShareNothing) {
    Trand48 a(7);
    Trand48 b(7);
    const double first = a.drand();
    for (int i = 0; i < 100; ++i)
        b.lrand();
    Trand48 c(7);
    EXPECT_EQ(c.drand(), first);
    EXPECT_NE(a.state(), b.state());
}

// The C library's table sizes are chosen by the state buffer's bytes: every boundary and a size
// inside every range, with seeds at the edges of the unsigned range.
const size_t kStateSizes[] = {8, 9, 31, 32, 33, 63, 64, 100, 127, 128, 200, 255, 256, 1000};
const unsigned kSeeds[] = {0, 1, 42, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

// A C library generator over a buffer of its own (aligned for its 32-bit words).
struct CRandom {
    // Holds the byte count rounded up to whole words plus one spare word: 9 bytes give 3 + 1 = 4
    // words. The int32_t element type keeps the buffer word-aligned.
    std::vector<int32_t> words;
    random_data data;
    CRandom(unsigned seed, size_t bytes) : words((bytes + 3) / 4 + 1) {
        std::memset(&data, 0, sizeof data);
        EXPECT_EQ(initstate_r(seed, reinterpret_cast<char*>(words.data()), bytes, &data), 0);
    }
    long next() {
        int32_t value = 0;
        // random_r writes a 32-bit value; it is widened to long to compare with Trandom::random.
        random_r(&data, &value);
        return value;
    }
};

TEST(Trandom, DrawsEqualTheCLibrarysForEveryStateSizeAndSeed) {
    for (size_t bytes : kStateSizes) {
        for (unsigned seed : kSeeds) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, seed " << seed);
            Trandom ours(seed, bytes);
            CRandom theirs(seed, bytes);
            // 14 sizes × 6 seeds make 84 pairs. The pair of 128 bytes and seed 42 runs 4,000,000
            // draws, and every other pair runs 125,000.
            const int draws = bytes == 128 && seed == 42 ? 4 * kDraws : kDraws / 8;
            for (int i = 0; i < draws; ++i) {
                const long got = ours.random();
                ASSERT_EQ(got, theirs.next()) << "draw " << i;
                ASSERT_GE(got, 0);
                // Every value lies in [0, 2^31 − 1].
                ASSERT_LE(got, 0x7FFFFFFF);
            }
            // Reseeding keeps the table size, as srandom does.
            ours.srandom(seed + 1);
            ASSERT_EQ(srandom_r(seed + 1, &theirs.data), 0);
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(ours.random(), theirs.next()) << "after srandom, draw " << i;
        }
    }
}

TEST(Trandom, DefaultIsSeedOneWithTheDefaultState) {
    Trandom ours;
    CRandom theirs(1, Trandom::kDefaultStateBytes);
    // The default state size is 128 bytes.
    EXPECT_EQ(ours.stateBytes(), 128u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(ours.random(), theirs.next());
}

TEST(Trandom, InitStateRefusesAStateBelowEightBytes) {
    // The copy is taken before the refused call; 100 equal draws afterwards show the refused call
    // changed nothing.
    Trandom ours(5, 64);
    Trandom copy = ours;
    EXPECT_EQ(ours.initState(9, 7), -1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ours.random(), copy.random());
    // Eight bytes, the smallest size, is accepted and becomes the new state size.
    EXPECT_EQ(ours.initState(9, 8), 0);
    EXPECT_EQ(ours.stateBytes(), 8u);
}

TEST(Trandom, SavedStatesContinueInTheCLibraryAndTheOtherWayRound) {
    // Each size here is a boundary from kStateSizes.
    for (size_t bytes : {8u, 32u, 64u, 128u, 256u}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes");
        // Ours to theirs: the saved buffer is a state the C library's setstate continues.
        Trandom ours(77, bytes);
        for (int i = 0; i < 1234; ++i)
            ours.random();
        // One word more than the table bytes: 64 bytes give 17 words.
        std::vector<int32_t> saved(bytes / 4 + 1);
        ASSERT_EQ(ours.stateBytes(), bytes);
        ours.saveState(saved.data());
        random_data data;
        std::memset(&data, 0, sizeof data);
        // 65 words (260 bytes) hold the largest size here. initstate_r on it only gives data a
        // valid table before setstate_r switches to the saved buffer.
        std::vector<int32_t> scratch(65);
        ASSERT_EQ(initstate_r(1, reinterpret_cast<char*>(scratch.data()), bytes, &data), 0);
        ASSERT_EQ(setstate_r(reinterpret_cast<char*>(saved.data()), &data), 0);
        for (int i = 0; i < 5000; ++i) {
            int32_t value = 0;
            random_r(&data, &value);
            ASSERT_EQ(ours.random(), value) << "draw " << i;
        }

        // Theirs to ours: setstate writes the position into the buffer it leaves.
        CRandom theirs(99, bytes);
        for (int i = 0; i < 4321; ++i)
            theirs.next();
        // Leaving theirs.words for scratch makes the C library write its position into
        // theirs.words for loadState to read. Switching back afterwards resumes from that
        // position.
        ASSERT_EQ(setstate_r(reinterpret_cast<char*>(scratch.data()), &theirs.data), 0);
        Trandom continued;
        // loadState returns 0 on success and takes the table size from the buffer, so the
        // default-sized generator switches to bytes.
        ASSERT_EQ(continued.loadState(theirs.words.data()), 0);
        ASSERT_EQ(setstate_r(reinterpret_cast<char*>(theirs.words.data()), &theirs.data), 0);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(continued.random(), theirs.next()) << "draw " << i;
    }
}

TEST(Trandom, LoadStateRefusesWordsThatNameNoTableOrPosition) {
    struct Case {
        const char* name;
        int32_t info;
    };
    // Each info is five times a rear position plus a table kind. 5 * 7 + 1 names rear position 7
    // in the 7-word table, one past its last word.
    const Case cases[] = {
        {"negative", -1},
        {"rear past a 7-word table", 5 * 7 + 1},
        {"rear past a 63-word table", 5 * 63 + 4},
        {"most negative", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trandom ours(3, 256);
        Trandom copy = ours;
        // Sixty-four zeroed words are enough for the largest table, and only the first word, the
        // info, differs between cases.
        std::array<int32_t, 64> buffer{};
        buffer[0] = c.info;
        EXPECT_EQ(ours.loadState(buffer.data()), -1);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(ours.random(), copy.random());
    }
}

} // namespace
