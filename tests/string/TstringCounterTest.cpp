// Counting per string: the total and the per-string counts move together, unknown strings are
// ignored where they should be, and the description lists the counts by decreasing size.
#include <foundation/string/TstringCounter.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Sends debug output into a string; flags 0 prints only the total line, while 1 and 2 add the
// header and the per-string list.
std::string describe(const TstringCounter& counter, unsigned flags) {
    std::ostringstream text;
    TdebugOutput out(text);
    counter.debug(out, flags);
    return text.str();
}

TEST(TstringCounter, CountsPerStringAndInTotal) {
    TstringCounter words("words", "text.words");
    words.increment("b", 2);
    words.increment("a", 5);
    words.increment("c", 1);
    words.increment("c", 1);
    words.increment(nullptr, 1); // the empty string
    // The total is 2 + 5 + 1 + 1 + 1 = 10, and the four distinct strings are "b", "a", "c" and "".
    EXPECT_EQ(words.value(), 10);
    EXPECT_EQ(words.size(), 4u);
    EXPECT_EQ(words.count("a"), 5u);
    EXPECT_EQ(words.count("c"), 2u);
    EXPECT_EQ(words.count(""), 1u);
    EXPECT_EQ(words.count("zzz"), 0u);

    words.decrement("a", 1);
    // An unknown string gets no entry and leaves the total alone, so the total drops only to 10 -
    // 1 = 9.
    words.decrement("unknown", 100); // ignored, the total too
    EXPECT_EQ(words.count("a"), 4u);
    EXPECT_EQ(words.value(), 9);
    EXPECT_EQ(words.size(), 4u);

    // Clears one string's count but keeps the total at 9.
    words.reset("b"); // the string's count only
    words.reset("unknown");
    EXPECT_EQ(words.count("b"), 0u);
    EXPECT_EQ(words.value(), 9);

    ++words; // the plain counter operations act on the total alone
    EXPECT_EQ(words.value(), 10);
}

TEST(TstringCounter, DescribesCountsByDecreasingSize) {
    TstringCounter words("words", "text.words");
    words.increment("gamma", 2);
    words.increment("alpha", 7);
    words.increment("delta", 2);
    words.increment("beta", 3);
    words.increment("zero", 1);
    words.decrement("zero", 1); // known but at 0: not listed
    // 7 + 3 + 2 + 2 + 1 - 1 = 14; five strings are known, but the header still counts "zero",
    // which is not listed.
    EXPECT_EQ(describe(words, 0), "Counter 'words' : 14\n");
    // Ties at 2 are listed by name, delta before gamma.
    EXPECT_EQ(describe(words, 1), "5 strings counted\n"
                                  "{\n"
                                  "   Counter 'words' : 14\n"
                                  "          7 of alpha\n"
                                  "          3 of beta\n"
                                  "          2 of delta\n"
                                  "          2 of gamma\n"
                                  "}\n");
    TstringCounter one("one", "k");
    one.increment("only", 1);
    // With one string the header uses the singular "string".
    EXPECT_EQ(describe(one, 2), "1 string counted\n"
                                "{\n"
                                "   Counter 'one' : 1\n"
                                "          1 of only\n"
                                "}\n");
}

TEST(TstringCounter, ResetWithTheOtherCountersClearsEveryString) {
    TstringCounter words("words", "text.words");
    words.increment("a", 3);
    words.increment("b", 4);
    // The pattern matches the key "text.words", so the total and every string's count go to 0; the
    // entries stay, hence size 2 and an empty list.
    Tcounter::sResetCounters(Tstring("text\\..*"));
    EXPECT_EQ(words.value(), 0);
    EXPECT_EQ(words.count("a"), 0u);
    EXPECT_EQ(words.count("b"), 0u);
    EXPECT_EQ(words.size(), 2u);
    EXPECT_EQ(describe(words, 1), "2 strings counted\n{\n   Counter 'words' : 0\n}\n");

    words.increment("a", 1);
    std::ostringstream text;
    TdebugOutput out(text);
    Tcounter::sPrintCounters("text\\..*", out, 1); // prints through the string counter's debug
    // The counter's own output is nested inside the search block and indented three more spaces.
    EXPECT_EQ(text.str(), "Counters matching text\\..* (searching 1...)\n"
                          "{\n"
                          "   2 strings counted\n"
                          "   {\n"
                          "      Counter 'words' : 1\n"
                          "             1 of a\n"
                          "   }\n"
                          "}\n");
}

} // namespace
