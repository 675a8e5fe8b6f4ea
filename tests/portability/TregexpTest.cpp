// Tregexp against the C library's regcomp and regexec called directly in the "C" locale: a table
// of expressions, each searched in a table of texts, must compile or fail alike and give the same
// spans for the match and every group; searching on from an offset gives what regexec gives from
// there. Then what only Tregexp does: the screen refuses exactly what Tstring::matchesRegexp
// refuses, messages for bad expressions, NUL bytes, and one compiled expression shared by threads.
#include <foundation/portability/Tregexp.h>
#include <foundation/string/Tstring.h>

#include <gtest/gtest.h>

#include <regex.h>

#include <string>
#include <thread>
#include <vector>

namespace {

/// What regexec gives: -1 when the expression does not compile, else 0 or 1 and the spans.
struct Reference {
    int found = -1;
    std::vector<std::pair<long, long>> spans;
};

// found stays -1 when compiling fails. REG_STARTEND takes the range from matches[0], so the search
// runs from `from` to the end of text and past embedded NUL bytes. REG_NOTBOL stops ^ matching at
// a nonzero offset. A group that took no part comes back with -1 offsets.
Reference reference(const std::string& expression, const std::string& text, size_t from = 0) {
    Reference out;
    regex_t compiled;
    if (regcomp(&compiled, expression.c_str(), REG_EXTENDED) != 0)
        return out;
    // One slot for the whole match and one for each group.
    std::vector<regmatch_t> matches(compiled.re_nsub + 1);
    matches[0].rm_so = regoff_t(from);
    matches[0].rm_eo = regoff_t(text.size());
    out.found = regexec(&compiled, text.data(), matches.size(), matches.data(),
                        REG_STARTEND | (from > 0 ? REG_NOTBOL : 0)) == 0;
    if (out.found)
        for (const regmatch_t& m : matches)
            out.spans.emplace_back(long(m.rm_so), long(m.rm_eo));
    regfree(&compiled);
    return out;
}

const char* const kExpressions[] = {
    "abc",
    "a|b|c",
    "^abc",
    "abc$",
    "^$",
    "a*",
    "a+b",
    "(a)(b)?(c)",
    "(a|ab)(c|bcd)(d*)",
    "x(a*|b?)?y",
    "([0-9]+)-([0-9]+)",
    "[[:alpha:]]+",
    "[^a]",
    ".",
    "(((a)))",
    "(a*)*",
    "(a*)+",
    "(a|b)*c",
    "a{2,3}",
    "(ab){1,2}",
    "[]a]",
    "[a-]",
    "\\.",
    "(foo|foobar)(bar)?",
    "((a)|(b))+",
    "a.c",
    "(.*)(.*)",
    "b*$",
    "(^a|b)",
    "x*",
    // Invalid in extended syntax.
    "(",
    "a{2,1}",
    "[b-a]",
    "*a",
    "a)",
    "[[:nope:]]",
    "\\",
};

// The embedded NUL (a length-3 string) and the two high bytes can be searched only because both
// sides take explicit lengths.
const std::string kTexts[] = {
    "",
    "abc",
    "xabcx",
    "ab",
    "abcd",
    "aaa",
    "aab",
    "12-345",
    "foobar",
    "xay",
    "xy",
    "ababab",
    "b]a-",
    "a.c",
    "ccc",
    "abababc",
    std::string("a\0c", 3),
    "\xff\xfe",
    "zzzz",
    "abbcd",
};

// When compiling fails or nothing matches, the match must hold no spans. Otherwise each span must
// agree in start, end, text and whether it matched.
void expectSame(const Tregexp& regexp, const std::string& expression, const std::string& text,
                size_t from) {
    const Reference want = reference(expression, text, from);
    TregexpMatch match;
    const int found = regexp.search(Tstring(text.data(), text.size()), match, from);
    ASSERT_EQ(found, want.found);
    if (found != 1) {
        EXPECT_EQ(match.count(), 0u);
        return;
    }
    ASSERT_EQ(match.count(), want.spans.size());
    for (size_t i = 0; i < want.spans.size(); ++i) {
        SCOPED_TRACE("span " + std::to_string(i));
        EXPECT_EQ(match.start(i), want.spans[i].first);
        EXPECT_EQ(match.end(i), want.spans[i].second);
        // A group that took no part has start -1, and its text must be empty.
        const std::string piece =
            want.spans[i].first < 0
                ? std::string()
                : text.substr(size_t(want.spans[i].first),
                              size_t(want.spans[i].second - want.spans[i].first));
        const Tstring got = match.text(i);
        EXPECT_EQ(std::string(*got, got.size()), piece);
        EXPECT_EQ(match.matched(i), want.spans[i].first >= 0);
    }
}

TEST(Tregexp, SearchesAsTheCLibraryDoes) {
    for (const char* expression : kExpressions) {
        SCOPED_TRACE(std::string("expression ") + expression);
        const Tregexp regexp(expression);
        regex_t compiled;
        const bool compiles = regcomp(&compiled, expression, REG_EXTENDED) == 0;
        if (compiles) {
            EXPECT_EQ(regexp.groups(), compiled.re_nsub);
            regfree(&compiled);
        }
        ASSERT_EQ(regexp.status(), compiles ? Tregexp::kCompiled : Tregexp::kInvalid);
        // The message is empty exactly when the expression compiles.
        EXPECT_EQ(regexp.message().size() == 0, compiles) << *regexp.message();
        EXPECT_STREQ(*regexp.expression(), expression);
        for (const std::string& text : kTexts) {
            SCOPED_TRACE("text \"" + text + "\"");
            if (!compiles) {
                TregexpMatch match;
                EXPECT_EQ(regexp.search(Tstring(text.data(), text.size()), match), -1);
                continue;
            }
            // From the start, and on from every offset as a loop over all matches would.
            for (size_t from = 0; from <= text.size(); ++from) {
                SCOPED_TRACE("from " + std::to_string(from));
                expectSame(regexp, expression, text, from);
            }
        }
    }
}

TEST(Tregexp, InvalidExpressionsSayWhyInTheCLibraryWords) {
    for (const char* expression : {"(", "a{2,1}", "[b-a]"}) {
        SCOPED_TRACE(expression);
        regex_t compiled;
        const int code = regcomp(&compiled, expression, REG_EXTENDED);
        ASSERT_NE(code, 0);
        char why[256];
        regerror(code, &compiled, why, sizeof why);
        const Tregexp regexp(expression);
        EXPECT_EQ(regexp.status(), Tregexp::kInvalid);
        // The message is regerror's text for the code regcomp gave.
        EXPECT_STREQ(*regexp.message(), why);
        EXPECT_EQ(regexp.groups(), 0u);
    }
    // A default-constructed expression is invalid. So are a null pointer and an expression holding
    // a NUL byte, and an invalid expression matches nothing whole.
    Tregexp none;
    EXPECT_EQ(none.status(), Tregexp::kInvalid);
    EXPECT_EQ(none.compile(static_cast<const char*>(nullptr)), Tregexp::kInvalid);
    EXPECT_EQ(none.compile(Tstring("a\0b", 3)), Tregexp::kInvalid);
    EXPECT_FALSE(none.matchesWhole("a"));
}

TEST(Tregexp, RefusesWhatTheStringMatchRefuses) {
    // The screen is the one of Tstring::matchesRegexp: same expressions refused, same accepted.
    const struct {
        const char* expression;
        bool refused;
    } cases[] = {
        {"(a)\\1", true},        {"(a?){1,300}", true},
        {"a{0,10000}", true},    {"((((((a*){2,3})*){2,3})*){2,3})", true},
        {"(x?|a|y?)*", true},    {"(^a|)+", true},
        {"a{0,500}b+c+", false}, {"((((a*)+)*)+)(b+)*", false},
        {"(a|b)*c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Anchored, so that matchesRegexp screens the expression as written.
        const std::string anchored = std::string("^") + c.expression;
        Tstring::TregexpStatus stringStatus;
        // Only the status filled in by matchesRegexp is checked here; its return value is ignored.
        Tstring("aab").matchesRegexp(anchored.c_str(), stringStatus);
        EXPECT_EQ(stringStatus == Tstring::kRegexpRefused, c.refused);
        const Tregexp regexp(anchored.c_str());
        EXPECT_EQ(regexp.status(), c.refused ? Tregexp::kRefused : Tregexp::kCompiled);
        // Both statuses have the same numeric value, so callers may compare either with the other.
        EXPECT_EQ(static_cast<int32_t>(Tregexp::kRefused), Tstring::kRegexpRefused);
        // A refused expression carries a message, as an invalid one does.
        EXPECT_EQ(regexp.message().size() != 0, c.refused);
    }
}

TEST(Tregexp, MatchesWholeAsTheStringMatchReadsAnUnanchoredExpression) {
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"abc", "abc"}, {"abc", "xabc"}, {"a|ab", "ab"},    {"(a|ab)(c|bcd)", "abcd"},
        {"a*", ""},     {"a*", "b"},     {"[0-9]+", "123"}, {"x(a*|b?)?y", "xaay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " on " + c.text);
        // matchesWhole must be true exactly when matchesRegexp returns a positive value. The cases
        // include a match after extra leading text ("abc" on "xabc") and alternatives whose first
        // choice is shorter than the text ("a|ab" on "ab").
        EXPECT_EQ(Tregexp(c.expression).matchesWhole(c.text),
                  Tstring(c.text).matchesRegexp(c.expression) > 0);
    }
}

TEST(Tregexp, OneCompiledExpressionSearchedByThreads) {
    const Tregexp regexp("([a-z]+)=([0-9]+)");
    ASSERT_EQ(regexp.status(), Tregexp::kCompiled);
    // One counter per thread, so no two threads write the same element.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each text is "x key=N rest" with a number unique to the thread and round. Group 1
            // must be "key", group 2 the number, and the match must start at offset 2.
            for (int i = 0; i < 500; ++i) {
                const std::string number = std::to_string(t * 1000 + i);
                const std::string text = "x key=" + number + " rest";
                TregexpMatch match;
                if (regexp.search(text.c_str(), match) != 1 ||
                    std::string(*match.text(1)) != "key" || std::string(*match.text(2)) != number ||
                    match.start(0) != 2)
                    ++wrong[size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
