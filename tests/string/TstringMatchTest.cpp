// Glob and regular-expression matching.
#include <foundation/string/Tstring.h>

#include "foundation/string/TstringPrivate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <regex.h>
#include <string>
#include <vector>

namespace {

std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

// The matching rules written as plainly as possible: try every split after a star.
bool referenceGlob(const char* s, const char* p) {
    if (*p == '\0')
        return *s == '\0';
    if (*p == '*') {
        if (p[1] == '\0')
            return true;
        for (const char* t = s;; ++t) {
            if (referenceGlob(t, p + 1))
                return true;
            if (*t == '\0')
                return false;
        }
    }
    if (*p == '?')
        return *s != '\0' && referenceGlob(s + 1, p + 1);
    if (*p == '\\') {
        if (p[1] == '\0')
            return *s == '\0';
        return *s == p[1] && referenceGlob(s + 1, p + 2);
    }
    return *s == *p && *s != '\0' && referenceGlob(s + 1, p + 1);
}

} // namespace

TEST(TstringGlob, Table) {
    struct Row {
        const char* text;
        const char* pattern;
        bool matches;
    } rows[] = {
        {"a", "a?", false},
        {"", "*", false}, // an empty side matches only an empty side
        {"", "", true},
        {"a", "", false},
        {"*", "\\*", true},
        {"x", "\\*", false},
        {"ab", "a\\", false},
        {"a", "a\\", true}, // a final backslash matches the end
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "a*b*c", true},
        {"abc", "a*d", false},
        {"abc", "???", true},
        {"abc", "??", false},
        {"ABC", "abc", false}, // case-sensitive
        {"scene.iff", "*.iff", true},
        {"scene.iff.bak", "*.iff", false},
        {"a", "a**", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"a?c", "a\\?c", true},
        {"abc", "a\\?c", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " ~ " + row.pattern);
        EXPECT_EQ(Tstring(row.text).matches(row.pattern), row.matches);
        EXPECT_EQ(Tstring(row.text).matches(Tstring(row.pattern)), row.matches);
    }
    EXPECT_FALSE(Tstring("a").matches(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(Tstring().matches(static_cast<const char*>(nullptr)));
}

TEST(TstringGlob, AgreesWithTheRecursiveRules) {
    const char textAlphabet[] = "ab*?\\";
    const char patternAlphabet[] = "ab*?\\";
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> textChar(0, 4), patternChar(0, 4), length(1, 9);
    for (int i = 0; i < 100000; ++i) {
        std::string text(static_cast<size_t>(length(rng)), ' ');
        std::string pattern(static_cast<size_t>(length(rng)), ' ');
        for (char& c : text)
            c = textAlphabet[textChar(rng)];
        for (char& c : pattern)
            c = patternAlphabet[patternChar(rng)];
        SCOPED_TRACE("seed 4242: '" + text + "' ~ '" + pattern + "'");
        ASSERT_EQ(Tstring(text.c_str()).matches(pattern.c_str()),
                  referenceGlob(text.c_str(), pattern.c_str()));
    }
}

TEST(TstringGlob, ManyStarsStayFast) {
    // Backtracking at every star would take exponential time here.
    std::string text(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(Tstring(text.c_str()).matches(pattern.c_str()));
    text.back() = 'b';
    EXPECT_TRUE(Tstring(text.c_str()).matches(pattern.c_str()));
}

TEST(TstringGlob, IsWildCard) {
    EXPECT_TRUE(Tstring("a*").isWildCard());
    EXPECT_TRUE(Tstring("?").isWildCard());
    EXPECT_FALSE(Tstring("plain").isWildCard());
    EXPECT_FALSE(Tstring().isWildCard());
}

TEST(TstringRegexp, WholeStringMatchAndGroups) {
    Tstring a("sentinel"), b("sentinel"), c("sentinel");
    Tstring text("frame0042.iff");
    EXPECT_EQ(text.matchesRegexp("([a-z]+)([0-9]+)\\.(iff|tif)", &a, &b, &c), 3);
    EXPECT_EQ(str(a), "frame");
    EXPECT_EQ(str(b), "0042");
    EXPECT_EQ(str(c), "iff");
    EXPECT_EQ(text.matchesRegexp("frame[0-9]+\\.iff"), 1); // no groups: 1
    EXPECT_EQ(text.matchesRegexp("frame"), 0);             // must match the whole string
    EXPECT_EQ(text.matchesRegexp("^frame"), 1);            // an explicit anchor is kept as given
    EXPECT_EQ(text.matchesRegexp("iff$"), 1);
    EXPECT_EQ(text.matchesRegexp(Tstring("[a-z0-9.]*")), 1);
}

TEST(TstringRegexp, FailureLeavesReceiversUntouched) {
    Tstring a("sentinel");
    EXPECT_EQ(Tstring("abc").matchesRegexp("(x+)", &a), 0);
    EXPECT_EQ(str(a), "sentinel");
    EXPECT_EQ(Tstring("abc").matchesRegexp("(unclosed", &a), 0);
    EXPECT_EQ(str(a), "sentinel");
    EXPECT_EQ(Tstring("abc").matchesRegexp(static_cast<const char*>(nullptr), &a), 0);
}

TEST(TstringRegexp, GroupsStopAtTheFirstNullReceiverAndUnusedGroupsClear) {
    Tstring a("x"), b("y"), c("z");
    EXPECT_EQ(Tstring("ab").matchesRegexp("(a)(c)?(b)", &a, &b, nullptr, &c), 3);
    EXPECT_EQ(str(a), "a");
    EXPECT_EQ(b.size(), 0u); // group 2 did not take part
    EXPECT_EQ(str(c), "z");  // after a null receiver nothing is filled
}

TEST(TstringRegexp, AlternativesMustCoverTheWholeString) {
    // Wrapped as ^a|b$, "axx" would match its first branch; the whole text must match.
    EXPECT_EQ(Tstring("axx").matchesRegexp("a|b"), 0);
    EXPECT_EQ(Tstring("a").matchesRegexp("a|b"), 1);
    EXPECT_EQ(Tstring("b").matchesRegexp("a|b"), 1);
    EXPECT_EQ(Tstring("ab").matchesRegexp("a|ab"), 1);
}

TEST(TstringRegexp, OnlyAnUnescapedFinalDollarAnchors) {
    // "b\\$" ends in an escaped dollar: it is wrapped, so it must match the whole text.
    EXPECT_EQ(Tstring("ab$").matchesRegexp("b\\$"), 0);
    EXPECT_EQ(Tstring("b$").matchesRegexp("b\\$"), 1);
    // "b\\\\$" is a literal backslash then an anchor: kept as given, matches a suffix.
    EXPECT_EQ(Tstring("ab\\").matchesRegexp("b\\\\$"), 1);
}

TEST(TstringRegexp, ReceiverMayBeTheSubject) {
    Tstring s("key=value");
    Tstring value;
    EXPECT_EQ(s.matchesRegexp("([a-z]+)=([a-z]+)", &s, &value), 2);
    EXPECT_EQ(str(s), "key");
    EXPECT_EQ(str(value), "value");
}

TEST(TstringRegexp, HostileExpressionsAreRefused) {
    Tstring text(std::string(30, 'a').c_str());
    EXPECT_EQ(text.matchesRegexp("((a{1,100}){1,100}){1,100}"), 0);
    EXPECT_EQ(text.matchesRegexp("(a*)\\1"), 0); // back-references are refused
    EXPECT_EQ(text.matchesRegexp("a{30}"), 1);
    EXPECT_EQ(text.matchesRegexp("(a{1,10}){3}"), 1);
    EXPECT_FALSE(foundation::detail::regexpIsTractable("(((x{255}){255}){255})"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("((a{,100}){,100}){,100}"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("((a{100,}){100,}){100,}"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("a{0,10000}")); // slow to compile
    EXPECT_FALSE(foundation::detail::regexpIsTractable("a++++++++++++++++++++++"));
    EXPECT_TRUE(foundation::detail::regexpIsTractable("a{0,500}b+c+"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("(a?){1,300}"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("a+++*+++++")); // nested too deep
    EXPECT_FALSE(foundation::detail::regexpIsTractable("((((((a*){2,3})*){2,3})*){2,3})"));
    EXPECT_TRUE(foundation::detail::regexpIsTractable("((((a*)+)*)+)(b+)*"));
    EXPECT_FALSE(foundation::detail::regexpIsTractable("(((((a*)+)*)+)*)"));
    // Repeated alternations with two branches that match the empty string loop forever in the
    // C library's sub-match search.
    for (const char* e : {"(||a|)+b", "(x?|a|y?)*b", "((x?|a|y?)c?)*b", "(()|()|a|())*b",
                          "(x{0}|y{0}|a|z{0})*b", "((x)?|a|(y)?)*b", "(x*|a|y*)+b"}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(foundation::detail::regexpIsTractable(e));
    }
    // An anchor inside a repeated group does the same: (^a|)+b on "aaab" never returns.
    for (const char* e :
         {"(^a|)+b", "(^aa|)+b", "(^a|())+b", "((^a)|x)*b", "(a$|)+", "((b|^a))+"}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(foundation::detail::regexpIsTractable(e));
    }
    EXPECT_EQ(Tstring("aaab").matchesRegexp("(^a|)+b"), 0);
    for (const char* e : {"(|a)+b", "(a|)*b", "(x?|a|y?)b", "(a*|b)*c", "(a|b|c)*", "^(a|b)+$",
                          "(^a|b)c+", "^a*(b|c)?$"}) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(foundation::detail::regexpIsTractable(e));
    }
    EXPECT_FALSE(foundation::detail::regexpIsTractable("(a?){1,64}(b?){1,64}"));
    EXPECT_TRUE(foundation::detail::regexpIsTractable("(a?){1,64}(b?){64}(c?)*"));
    EXPECT_TRUE(foundation::detail::regexpIsTractable("[[:alpha:]]{3}(x|y){2,5}"));
    std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
    EXPECT_EQ(Tstring("a").matchesRegexp(deep.c_str()), 0);
    std::string nested = std::string(50, '(') + "a" + std::string(50, ')');
    EXPECT_EQ(Tstring("a").matchesRegexp(nested.c_str()), 50);
    // Only unbounded repetitions of such groups are endless: bounded ones, and orders of
    // alternatives without an empty-matching one on both sides of one that is not, are fine.
    for (const char* e : {"(x?|a|y?){1,5}", "(x?|y?|a)*", "(a|x?|y?)*", "(x?|a|y)*", "(a*|b*)+",
                          "x(a*|b?)?y", "(^a|)?b"}) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(foundation::detail::regexpIsTractable(e));
    }
    for (const char* e : {"(x?|a|y?){2,}", "(a|x?|b|y?)*", "(x?|a|y?|b)+"}) {
        SCOPED_TRACE(e);
        EXPECT_FALSE(foundation::detail::regexpIsTractable(e));
    }
    EXPECT_TRUE(foundation::detail::regexpIsTractable("[\\1]")); // inside brackets: literal
}

TEST(TstringRegexp, AgreesWithRegexecOnAnchoredExpressions) {
    // Differential against the C library on expressions that carry their own anchors.
    const char* expressions[] = {"^a+b*$", "^(ab|a)c$", "^[0-9]{2,3}$", "^x?y+$"};
    const char* texts[] = {"", "a", "ab", "aab", "abc", "ac", "12", "1234", "y", "xyy", "xx"};
    for (const char* e : expressions) {
        regex_t compiled;
        ASSERT_EQ(regcomp(&compiled, e, REG_EXTENDED | REG_NOSUB), 0);
        for (const char* t : texts) {
            SCOPED_TRACE(std::string(e) + " on " + t);
            bool expected = regexec(&compiled, t, 0, nullptr, 0) == 0;
            EXPECT_EQ(Tstring(t).matchesRegexp(e) > 0, expected);
        }
        regfree(&compiled);
    }
}

namespace {

// The reference: the C library's own regexec on the expression wrapped as ^(...)$, in the C
// locale, so that group n of the expression is group n + 1 there.
struct Reference {
    bool compiles = false, matched = false;
    std::vector<std::string> groups; // "(none)" for a group that took no part
};

Reference referenceMatch(const char* expression, const std::string& text) {
    Reference r;
    std::string wrapped = std::string("^(") + expression + ")$";
    regex_t compiled;
    if (regcomp(&compiled, wrapped.c_str(), REG_EXTENDED) != 0)
        return r;
    r.compiles = true;
    regmatch_t m[11];
    m[0].rm_so = 0;
    m[0].rm_eo = static_cast<regoff_t>(text.size());
    r.matched = regexec(&compiled, text.data(), 11, m, REG_STARTEND) == 0;
    for (size_t i = 2; r.matched && i < 11 && i <= compiled.re_nsub; ++i)
        r.groups.push_back(m[i].rm_so < 0
                               ? "(none)"
                               : text.substr(static_cast<size_t>(m[i].rm_so),
                                             static_cast<size_t>(m[i].rm_eo - m[i].rm_so)));
    regfree(&compiled);
    return r;
}

} // namespace

TEST(TstringRegexp, OrdinaryExpressionsAgreeWithRegexec) {
    // Expressions an earlier screen refused although the C library matches them at once, and
    // everyday ones, on texts that match, miss and hold NUL bytes; answers and groups must be
    // the C library's (in the C locale).
    const char* expressions[] = {
        "(ab){1,100}",
        "x(a*|b?)?y",
        "(a*|b*)+",
        "(a){1,86}",
        "(ab){1,200}",
        "a{1,1069}",
        "(a|b){2,90}",
        "(x?|y?|a)*",
        "([a-z]+)([0-9]*)\\.(iff|tif)",
        "(a|ab)(c|bcd)(d*)",
        "a[^x]b",
        "(.*)(b)",
        "[[:digit:]]+(\\.[[:digit:]]+)?",
    };
    const std::string texts[] = {
        "",
        "ab",
        "abab",
        "x",
        "xy",
        "xaay",
        "xby",
        "aaabbb",
        "ababab",
        std::string(86, 'a'),
        std::string(1069, 'a'),
        "scene12.iff",
        "abcd",
        "abcdd",
        std::string("a\0b", 3),
        std::string("a\0b\0b", 5),
        "3.14",
        "12.",
        "xay",
        "a",
    };
    for (const char* e : expressions) {
        for (const std::string& t : texts) {
            SCOPED_TRACE(std::string(e) + " on \"" + t.substr(0, 20) + "\" (" +
                         std::to_string(t.size()) + " bytes)");
            Reference expected = referenceMatch(e, t);
            ASSERT_TRUE(expected.compiles);
            Tstring g[9];
            Tstring::TregexpStatus status;
            int result = Tstring(t.data(), t.size())
                             .matchesRegexp(e, status, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5],
                                            &g[6], &g[7], &g[8]);
            ASSERT_NE(status, Tstring::kRegexpRefused);
            EXPECT_EQ(status == Tstring::kRegexpMatched, expected.matched);
            EXPECT_EQ(result > 0, expected.matched);
            for (size_t i = 0; expected.matched && i < expected.groups.size() && i < 9; ++i)
                if (expected.groups[i] != "(none)")
                    EXPECT_EQ(str(g[i]), expected.groups[i]) << "group " << i + 1;
                else
                    EXPECT_EQ(g[i].size(), 0u) << "group " << i + 1;
        }
    }
}

TEST(TstringRegexp, StatusTellsRefusalFromAMiss) {
    struct Row {
        const char* expression;
        const char* text;
        int result;
        Tstring::TregexpStatus status;
    } rows[] = {
        {"a+", "aaa", 1, Tstring::kRegexpMatched},
        {"(a)(b)?", "a", 2, Tstring::kRegexpMatched},
        {"a+", "aab", 0, Tstring::kRegexpNoMatch},
        {"(unclosed", "a", 0, Tstring::kRegexpInvalid},
        {"a{2,1}", "a", 0, Tstring::kRegexpInvalid},
        {"(a*)\\1", "aa", 0, Tstring::kRegexpRefused},
        {"(x?|a|y?)*", "a", 0, Tstring::kRegexpRefused},
        {"a{0,10000}", "a", 0, Tstring::kRegexpRefused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        Tstring::TregexpStatus status = Tstring::kRegexpMatched;
        EXPECT_EQ(Tstring(row.text).matchesRegexp(row.expression, status), row.result);
        EXPECT_EQ(status, row.status);
        status = Tstring::kRegexpMatched;
        EXPECT_EQ(Tstring(row.text).matchesRegexp(Tstring(row.expression), status), row.result);
        EXPECT_EQ(status, row.status);
    }
    Tstring::TregexpStatus status = Tstring::kRegexpMatched;
    EXPECT_EQ(Tstring("a").matchesRegexp(static_cast<const char*>(nullptr), status), 0);
    EXPECT_EQ(status, Tstring::kRegexpInvalid);
    // An expression with a NUL inside cannot be handed to the compiler whole.
    EXPECT_EQ(Tstring("a").matchesRegexp(Tstring("a\0b", 3), status), 0);
    EXPECT_EQ(status, Tstring::kRegexpInvalid);
}

TEST(TstringRegexp, MatchesBytesWhateverTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale here";
    const Tstring bytes("\xff\xfe");
    Tstring first;
    EXPECT_EQ(bytes.matchesRegexp(".*"), 1);
    EXPECT_EQ(bytes.matchesRegexp("(.)."), 1);
    EXPECT_EQ(bytes.matchesRegexp("(.).", &first), 1);
    EXPECT_EQ(first.size(), 1u);                           // one byte, not one character
    EXPECT_EQ(Tstring("\xc3\xa9").matchesRegexp(".."), 1); // a UTF-8 letter is two bytes
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TstringMatchNul, EveryOperationTakesTheWholeString) {
    const Tstring text("ab\0cd\0ef", 8);
    // index and split already see past the NUL; findstr, matches and matchesRegexp must agree.
    EXPECT_EQ(text.index('e'), 6);
    EXPECT_EQ(text.findstr(Tstring("cd")), 3);
    EXPECT_EQ(text.findstr(Tstring("\0ef", 3)), 5);
    EXPECT_EQ(text.findstr(Tstring("b\0c", 3)), 1);
    EXPECT_EQ(text.findstr(Tstring("ab\0x", 4)), -1);
    EXPECT_FALSE(text.matches("ab"));
    EXPECT_TRUE(text.matches("ab*"));
    EXPECT_TRUE(text.matches("*ef"));
    EXPECT_TRUE(text.matches("ab?cd?ef"));
    EXPECT_TRUE(text.matches(Tstring("ab\0cd*", 6)));
    EXPECT_FALSE(text.matches(Tstring("ab\0x*", 5)));
    EXPECT_EQ(text.matchesRegexp("ab"), 0); // the whole string must match
    EXPECT_EQ(text.matchesRegexp("ab[^a-z]cd[^a-z]ef"), 1);
    EXPECT_EQ(text.matchesRegexp("ab.cd.ef"), 0); // "." does not match a NUL (POSIX)
}
