// TcharString: a borrowed key compared by collation.
#include <foundation/string/TcharString.h>

#include <gtest/gtest.h>

#include <algorithm>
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
