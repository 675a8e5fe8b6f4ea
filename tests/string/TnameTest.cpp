// Unique names: the natural order (against a reference comparator written from the rule),
// the split into base and version, name cleaning, holders, and the next free version. The
// name table is process-wide, so every test uses base names of its own and releases them.
#include <foundation/string/Tname.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

// The rule written as a token sequence: a digit run that starts with 1 to 9 is one token, any
// other character is a token of its own. Runs compare by value (length, then digits), other
// tokens by their byte; a sequence that is a prefix of the other sorts first.
int referenceCompare(const std::string& a, const std::string& b) {
    auto tokens = [](const std::string& s) {
        std::vector<std::string> out;
        for (size_t i = 0; i < s.size();) {
            size_t j = i + 1;
            if (s[i] >= '1' && s[i] <= '9')
                while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                    ++j;
            out.push_back(s.substr(i, j - i));
            i = j;
        }
        return out;
    };
    const auto x = tokens(a), y = tokens(b);
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const std::string& s = x[i];
        const std::string& t = y[i];
        const bool runs = s[0] >= '1' && s[0] <= '9' && t[0] >= '1' && t[0] <= '9';
        if (runs && s.size() != t.size())
            return s.size() < t.size() ? -1 : 1;
        if (int c = s.compare(t))
            return c < 0 ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int sign(int c) {
    return (c > 0) - (c < 0);
}

// Names over an alphabet rich in digits, with now and then a run longer than eight digits.
std::vector<std::string> randomNames(std::mt19937& rng, size_t count) {
    static const char kChars[] = "ab_0019";
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s = "n";
        const size_t length = rng() % 8;
        for (size_t k = 0; k < length; ++k)
            s += kChars[rng() % (sizeof kChars - 1)];
        if (rng() % 6 == 0)
            s += std::to_string(100000000ull + rng() % 900000000ull) + std::to_string(rng() % 10);
        out.push_back(s);
    }
    return out;
}

TEST(TnameString, NaturalOrderCases) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"ball2", "ball10", -1},
        {"ball10", "ball10", 0},
        {"ball09", "ball9", -1},  // a run that starts with 0 compares by characters
        {"ball1x", "ball12", -1}, // runs compare before what follows them
        {"ball", "ball1", -1},
        {"ball9", "ball@", -1}, // "@" sorts after every digit: the next-version search key
        {"ballz", "ball@", 1},
        {"x99999999", "x123456789", -1}, // nine digits beyond the packed width
        {"x1234567890123", "x1234567890124", -1},
        {"x9876543210", "x1234567890", 1},
        {"a12b3", "a12b20", -1},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(TnameString::strnumcmp(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(TnameString::strnumcmp(c.b, c.a)), -c.expected);
        EXPECT_EQ(TnameString(c.a).compare(TnameString(c.b)), c.expected);
    }
    EXPECT_EQ(TnameString::strnumcmp(nullptr, ""), 0);
}

TEST(TnameString, NaturalOrderMatchesReference) {
    const unsigned seed = 20261213;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto names = randomNames(rng, 3000);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const std::string& a = names[i];
        const std::string& b = names[i + 1];
        ASSERT_EQ(sign(TnameString::strnumcmp(a.c_str(), b.c_str())), referenceCompare(a, b))
            << a << " / " << b;
    }
    const std::vector<std::string> sample(names.begin(), names.begin() + 80);
    foundation::testing::expectStrictWeakOrder<std::string>(
        sample,
        [](const std::string& a, const std::string& b) {
            return TnameString::strnumcmp(a.c_str(), b.c_str()) < 0;
        },
        [](const std::string& s) { return s; },
        [](const std::string& a, const std::string& b) { return a == b; });
}

TEST(TnameDictionary, WalkIsSortedByNaturalOrder) {
    std::mt19937 rng(7);
    auto names = randomNames(rng, 2000);
    TnameDictionary table;
    for (const std::string& name : names)
        if (!table.findNode(TnameString(name.c_str())))
            table.insert(TnameString(name.c_str()));
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return referenceCompare(a, b) < 0;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<std::string> walked;
    for (TnameDictionaryNode* node = table.firstEntry(); node; node = TnameDictionary::next(node))
        walked.emplace_back(*node->key());
    EXPECT_EQ(walked, names);
    EXPECT_EQ(table.count(), names.size());

    // The bookmark of a search ends at the greatest entry below the key, present or not.
    Tbookmark bookmark;
    const std::string& middle = names[names.size() / 2];
    EXPECT_NE(table.search(TnameString(middle.c_str()), bookmark), nullptr);
    auto* below = static_cast<TnameDictionaryNode*>(bookmark[0]);
    EXPECT_EQ(std::string(*below->key()), names[names.size() / 2 - 1]);
    EXPECT_EQ(table.search(TnameString("zzz"), bookmark), nullptr);
    EXPECT_EQ(std::string(*static_cast<TnameDictionaryNode*>(bookmark[0])->key()), names.back());

    EXPECT_TRUE(table.remove(TnameString(middle.c_str())));
    EXPECT_FALSE(table.remove(TnameString(middle.c_str())));
    EXPECT_EQ(table.findNode(TnameString(middle.c_str())), nullptr);
}

TEST(TnameString, BaseAndVersion) {
    struct Case {
        const char* name;
        const char* base;
        const char* version;
        long number;
    };
    const Case cases[] = {
        {"cube007", "cube00", "7", 7},
        {"cube00", "cube0", "0", 0},
        {"cube", "cube", "", 0},
        {"ball12", "ball", "12", 12},
        {"a1b20", "a1b", "20", 20},
        {"x99999999999999999999999", "x", "99999999999999999999999", LONG_MAX},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TnameString name(c.name);
        EXPECT_STREQ(*name.baseString(), c.base);
        EXPECT_STREQ(*name.versionString(), c.version);
        EXPECT_EQ(name.versionNumber(), c.number);
    }
}

TEST(Tname, ConvertName) {
    struct Case {
        const char* text;
        const char* cleaned;
    };
    const Case cases[] = {
        {"3ball", "ball"},
        {"a b-c", "a_b_c"},
        {"x!y", "xy"},
        {"123 !?", ""},
        {"  _under score\t\n", "_under_score"},
        {"tnConv#", "tnConv1"},     // no tnConv in use: the first version
        {"tnConv #", "tnConv_1"},   // the space before "#" survives as an underscore
        {"tn-conv2#", "tn_conv1"},  // the version replaces the one the text had
        {"#", ""},                  // nothing to number
        {"\xC3\xA9t\xC3\xA9", "t"}, // bytes beyond ASCII are not letters
        {"a#b", "a_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(*Tname::convertName(c.text), c.cleaned);
    }
    EXPECT_TRUE(Tname::convertName(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(Tname, HoldersAndRelease) {
    TnameDictionary& table = Tname::nameTable();
    {
        Tname a("tnHold one");
        EXPECT_STREQ(a.asC(), "tnHold_one");
        EXPECT_TRUE(a.isUnique());
        Tname b(a);
        Tname c;
        c = "tnHold_one";
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        EXPECT_EQ(a.holderCount(), 3);
        EXPECT_FALSE(a.isUnique());
        c = c.asC(); // its own characters: read before the release can free them
        EXPECT_STREQ(c.asC(), "tnHold_one");
        EXPECT_EQ(a.holderCount(), 3);
        b = "";
        EXPECT_TRUE(b.isEmpty());
        EXPECT_STREQ(b.asC(), "");
        EXPECT_EQ(a.holderCount(), 2);
        c = "42!"; // cleans to nothing
        EXPECT_TRUE(c.isEmpty());
        EXPECT_TRUE(a.isUnique());
        EXPECT_NE(table.findNode(TnameString("tnHold_one")), nullptr);
    }
    // The last holder's release removed the entry.
    EXPECT_EQ(table.findNode(TnameString("tnHold_one")), nullptr);
}

TEST(Tname, MakeUniqueAndNextVersion) {
    Tname first("tnBall");
    Tname second("tnBall");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 1);
    second.makeUnique();
    EXPECT_STREQ(first.asC(), "tnBall");
    EXPECT_STREQ(second.asC(), "tnBall1");
    EXPECT_TRUE(first.isUnique());
    EXPECT_TRUE(second.isUnique());
    second.makeUnique(); // one holder: nothing
    EXPECT_STREQ(second.asC(), "tnBall1");

    Tname nine("tnBall9");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 10);
    Tname zeroNine("tnBall09");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 10);
    Tname suffixed("tnBall12x"); // a name that continues after a version
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 13);
    Tname other("tnBallz");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 13);
    Tname huge("tnBall123456789012");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBall"), 123456789013);
    Tname third("tnBall");
    third.makeUnique();
    EXPECT_STREQ(third.asC(), "tnBall123456789013");
    EXPECT_EQ(Tname::getNextVersionNumber("tnBallNone"), 1);

    // The "#" form asks for the same number.
    Tname hashed("tnBall#");
    EXPECT_STREQ(hashed.asC(), "tnBall123456789014");
}

TEST(Tname, MakeUniqueBeyondTheLargestVersion) {
    Tname top("tnMax9223372036854775807");
    Tname a("tnMax");
    Tname b("tnMax");
    Tname one("tnMax1");
    EXPECT_EQ(Tname::getNextVersionNumber("tnMax"), LONG_MAX);
    b.makeUnique(); // the largest version has no successor: the lowest free one instead
    EXPECT_STREQ(b.asC(), "tnMax2");
    EXPECT_TRUE(b.isUnique());
    // A trailing "#" asks for the same: a new name, never the one already there.
    EXPECT_EQ(Tname::convertName("tnMax#"), Tstring("tnMax3"));
    Tname hashed("tnMax#");
    EXPECT_STREQ(hashed.asC(), "tnMax3");
    EXPECT_TRUE(hashed.isUnique());
}

TEST(Tname, AssigningNamesMovesHolders) {
    Tname a("tnMove_a");
    Tname b("tnMove_b");
    a = b;
    EXPECT_EQ(Tname::nameTable().findNode(TnameString("tnMove_a")), nullptr);
    EXPECT_EQ(b.holderCount(), 2);
    Tname& same = a;
    a = same;
    EXPECT_EQ(b.holderCount(), 2);
    a.clear();
    EXPECT_TRUE(b.isUnique());
}

} // namespace
