// The positional caret formatter.
#include <foundation/string/Tstring.h>

#include "foundation/string/TstringPrivate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

std::string format1(const char* pattern) {
    Tstring p(pattern), out("stale");
    out.format(&p);
    return str(out);
}

// Supplies arguments from a list and records the kinds asked for.
class ListSource final : public foundation::detail::FormatArgumentSource {
public:
    std::vector<foundation::detail::FormatArgument> values;
    std::vector<foundation::detail::FormatArgument::Kind> asked;
    size_t next_ = 0;
    void next(foundation::detail::FormatArgument& arg) override {
        asked.push_back(arg.kind);
        if (next_ < values.size()) {
            auto kind = arg.kind;
            arg = values[next_++];
            arg.kind = kind;
        }
    }
};

} // namespace

TEST(TstringFormat, DirectivesAndArgumentOrder) {
    Tstring x("x");
    Tstring pattern("^2s-^1d");
    Tstring out;
    EXPECT_EQ(out.format(&pattern, 7, &x), 0);
    EXPECT_EQ(str(out), "x-7");

    pattern = "^1(5)d";
    out.format(&pattern, 42);
    EXPECT_EQ(str(out), "00042");

    pattern = "^1d ^1d";
    out.format(&pattern, 5);
    EXPECT_EQ(str(out), "5 5");

    // Argument 1 is not used, so the first variable argument is argument 2.
    pattern = "<^2s>";
    out.format(&pattern, &x);
    EXPECT_EQ(str(out), "<x>");

    Tstring name("scene"), kind("file");
    pattern = "Cannot open the ^2s \"^1s\" (^3d tries)";
    out.format(&pattern, &name, &kind, 3);
    EXPECT_EQ(str(out), "Cannot open the file \"scene\" (3 tries)");
}

TEST(TstringFormat, CaretsAndUnknownDirectives) {
    struct Row {
        const char* pattern;
        const char* expected;
    } rows[] = {
        {"^^1s", "^1s"},
        {"a^^b", "a^b"},
        {"a^xb", "ab"},  // unknown: nothing, and the next character is swallowed
        {"a^0sb", "ab"}, // number 0
        {"a^1qb", "ab"}, // unknown letter
        {"end^", "end"},
        {"end^1", "end"},
        {"w^1(5", "w"}, // unclosed width: stops at the end of the pattern
        {"w^1(5.2", "w"},
        {"w^1(", "w"},
        {"no directives", "no directives"},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(format1(row.pattern), row.expected);
    }
}

TEST(TstringFormat, DoubleConversions) {
    Tstring pattern, out;
    pattern = "^1f";
    out.format(&pattern, 2.5);
    EXPECT_EQ(str(out), "2.5");
    pattern = "^1(0.2)f"; // precision 2 plus one integer digit, with a sign space
    out.format(&pattern, 3.14159);
    EXPECT_EQ(str(out), " 3.14");
    pattern = "[^1(8.1)f]"; // left-justified in 8, with a sign space
    out.format(&pattern, 12.345);
    EXPECT_EQ(str(out), "[ 12.3   ]");
    pattern = "^1(6)f|"; // width without precision: P = 0 plus the integer digits
    out.format(&pattern, 1234.6);
    EXPECT_EQ(str(out), " 1235 |");
}

TEST(TstringFormat, MixedArgumentSizesAreReadInNumberOrder) {
    Tstring s("str");
    Tstring pattern("^3f ^1s ^2d");
    Tstring out;
    out.format(&pattern, &s, -9, 0.5);
    EXPECT_EQ(str(out), "0.5 str -9");
}

TEST(TstringFormat, LaterDirectiveOfTheSameNumberDecides) {
    Tstring pattern("^1d|^1(4)d");
    Tstring out;
    out.format(&pattern, 7);
    EXPECT_EQ(str(out), "0007|0007");
}

TEST(TstringFormat, ResourceAndNullArguments) {
    Tstring pattern("[^1r][^2s]");
    TstringId millimetre(1718);
    Tstring out;
    out.format(&pattern, &millimetre, static_cast<Tstring*>(nullptr));
    EXPECT_EQ(str(out), "[mm][]");
    out.format(static_cast<Tstring*>(nullptr));
    EXPECT_EQ(out.size(), 0u);
}

TEST(TstringFormat, PatternMayBeTheResult) {
    Tstring s("<^1d>");
    s.format(&s, 12);
    EXPECT_EQ(str(s), "<12>");
}

TEST(TstringFormat, ResultIsShrunkToFit) {
    Tstring pattern("^1s");
    Tstring arg(std::string(50, 'a').c_str());
    Tstring out;
    out.format(&pattern, &arg);
    EXPECT_EQ(out.size(), 50u);
    EXPECT_EQ(out.capacity(), (50u + 20u) / 4u * 4u - 16u);
}

TEST(TstringFormat, ArgumentsAreAskedForOncePerNumberInOrder) {
    ListSource source;
    source.values.resize(3);
    source.values[0].integer = 1;
    source.values[1].real = 2.0;
    Tstring out;
    const char pattern[] = "^3s ^1d ^2f ^1d ^5x ^300s";
    foundation::detail::formatPositional(out, pattern, sizeof pattern - 1, source);
    using Kind = foundation::detail::FormatArgument::Kind;
    ASSERT_EQ(source.asked.size(), 3u);
    EXPECT_EQ(source.asked[0], Kind::kInt);
    EXPECT_EQ(source.asked[1], Kind::kDouble);
    EXPECT_EQ(source.asked[2], Kind::kString);
    EXPECT_EQ(str(out), " 1 2 1  ");
}

TEST(TstringFormat, HugeWidthsAreBounded) {
    Tstring pattern("^1(99999999999)d");
    Tstring out;
    out.format(&pattern, 1);
    EXPECT_EQ(out.size(), static_cast<unsigned>(foundation::detail::kMaxFormatWidth));
    EXPECT_EQ(out[out.size() - 1], '1');
}

TEST(TstringFormatTyped, ChecksEachArgumentAgainstItsDirective) {
    Tstring name("ball");
    TstringId missing(999999);
    Tstring s;
    // A literal pattern is checked when the call compiles; its arguments are positional.
    EXPECT_EQ(s.format("^2s-^1d", 7, name), 0);
    EXPECT_EQ(std::string(*s), "ball-7");
    EXPECT_EQ(s.format("^1s and ^2s", "a C string", name), 0);
    EXPECT_EQ(std::string(*s), "a C string and ball");
    EXPECT_EQ(s.format("^1(5)d|^2(8.2)f|^3f", 42, 3.14159, 2), 0); // an int for "f" is converted
    Tstring expected;
    double pi = 3.14159, two = 2.0;
    Tstring p1("^1(5)d|^2(8.2)f|^3f");
    expected.format(&p1, 42, pi, two);
    EXPECT_EQ(std::string(*s), std::string(*expected));
    EXPECT_EQ(s.format("^^1s ^1d ^1d", 5), 0);
    EXPECT_EQ(std::string(*s), "^1s 5 5");
    EXPECT_EQ(s.format("[^1r]", missing), 0);
    EXPECT_EQ(std::string(*s), "[]");
    // A pattern known at run time is checked when it runs: a mismatch changes nothing.
    struct Row {
        const char* pattern;
        long result;
        const char* text;
    } rows[] = {
        {"^1s=^2d", 0, "ball=3"}, {"^1d", -1, "before"}, // a Tstring for "d"
        {"^3s", -1, "before"},                           // no third argument
        {"^2f", 0, "3"},                                 // an int for "f"
        {"^1x ^2d", 0, " 3"},                            // an unknown letter is no directive
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        Tstring out("before");
        EXPECT_EQ(out.format(Tstring(row.pattern), name, 3), row.result);
        EXPECT_EQ(std::string(*out), row.text);
    }
    // The pattern may be the string itself.
    Tstring self("<^1s>");
    EXPECT_EQ(self.format(self, name), 0);
    EXPECT_EQ(std::string(*self), "<ball>");
}
