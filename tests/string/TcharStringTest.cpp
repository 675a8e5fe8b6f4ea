// TcharString: a borrowed key compared by collation.
#include <foundation/string/TcharString.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

TEST(TcharString, NullBecomesEmpty) {
    TcharString s(nullptr);
    EXPECT_STREQ(*s, "");
    EXPECT_EQ(s.length(), 0u);
    s = "abc";
    EXPECT_EQ(s.length(), 3u);
    s.set(nullptr);
    EXPECT_STREQ(*s, "");
}

TEST(TcharString, DoesNotCopyTheText) {
    char buffer[] = "abc";
    TcharString s(buffer);
    EXPECT_EQ(*s, buffer);
    buffer[0] = 'x';
    EXPECT_STREQ(*s, "xbc");
}

TEST(TcharString, OrderAgreesWithStrcmpInTheCLocale) {
    std::vector<std::string> words = {"", "a", "ab", "abc", "b", "ba", "Z", "zz", "a b", "0"};
    for (const std::string& a : words)
        for (const std::string& b : words) {
            SCOPED_TRACE(a + " vs " + b);
            std::string copyB = b; // distinct pointers
            TcharString ta(a.c_str()), tb(copyB.c_str());
            int c = std::strcmp(a.c_str(), b.c_str());
            EXPECT_EQ(ta < tb, c < 0);
            EXPECT_EQ(ta == tb, c == 0);
            EXPECT_EQ(ta != tb, c != 0);
            EXPECT_EQ(ta > tb, c > 0);
            EXPECT_EQ(ta <= tb, c <= 0);
            EXPECT_EQ(ta >= tb, c >= 0);
        }
    const char* same = "same";
    EXPECT_FALSE(TcharString(same) < TcharString(same));
    EXPECT_TRUE(TcharString(same) == TcharString(same));
}

TEST(TcharString, DifferingFirstCharactersDecideInBothDirections) {
    // Signed first characters: a byte of 0x80 or above sorts before every ASCII character, and a
    // string never sorts both before and after another.
    const struct Row {
        const char* fSmaller;
        const char* fLarger;
    } rows[] = {{"\xE9", "a"}, {"\xFF", "\x01"}, {"\x80", "\x7F"}, {"\xE9z", "a"},
                {"", "a"},     {"\xE9", ""},     {"A", "a"},       {"\xC3\xA9", "\xE9"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(foundation::testing::escapedBytes(row.fSmaller) + " < " +
                     foundation::testing::escapedBytes(row.fLarger));
        const TcharString small(row.fSmaller), large(row.fLarger);
        EXPECT_TRUE(small < large);
        EXPECT_FALSE(large < small);
        EXPECT_TRUE(large > small);
        EXPECT_FALSE(small >= large);
        EXPECT_FALSE(small == large);
    }
}

// The order must be a strict weak order whose equivalence is operator==, in the C locale and in
// a UTF-8 locale whose collation differs from byte order.
TEST(TcharString, IsAStrictWeakOrderOnRandomBytes) {
    const unsigned seed = 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::string> words = foundation::testing::randomByteStrings(rng, 90);
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!std::setlocale(LC_COLLATE, locale))
            continue; // not every system has the UTF-8 locale
        SCOPED_TRACE(locale);
        foundation::testing::expectStrictWeakOrder<std::string>(
            words,
            [](const std::string& a, const std::string& b) {
                return TcharString(a.c_str()) < TcharString(b.c_str());
            },
            foundation::testing::escapedBytes,
            [](const std::string& a, const std::string& b) {
                return TcharString(a.c_str()) == TcharString(b.c_str());
            });
    }
    std::setlocale(LC_COLLATE, saved.c_str());
}
