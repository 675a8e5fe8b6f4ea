// The batch globals: the version table, the comparable file-format numbers (the table search,
// the cut at the first blank, the four patterns, 16-bit parts, stage codes and packing without
// masking, checked by rows and against an independent reference on random texts), the product
// version texts, the compatibility switches and the plain facts.
#include <foundation/environment/TbatchGlobals.h>

#include "foundation/environment/TbatchGlobalsPrivate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using foundation::detail::fileFormatVersionEntry;

long version(const std::string& text) {
    return TbatchGlobals::quonFileFormatVersion(Tstring(text.c_str(), text.size()));
}

// ---------------------------------------------------------------------------------------------
// An independent reference, written from the rules rather than from the library's code, with no
// regular expressions: hand scanning of the same grammar.

// The table's tokens, 0 to 39.
std::vector<std::string> referenceTokens() {
    std::vector<std::string> tokens = {"1.0d2", "1.0d2", "1.0d3", "1.0d4",
                                       "1.0a1", "1.0a2", "1.0a3"};
    for (int n = 8; n <= 39; ++n) {
        std::string token = "1.0ff";
        token.append(std::to_string(n));
        tokens.push_back(token);
    }
    tokens.push_back("1.0");
    return tokens;
}

int16_t reference16(const std::string& digits) {
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 2147483647)
            value = 2147483647;
    }
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Reads one or more characters of a class at `i`.
std::optional<std::string> run(const std::string& s, size_t& i, bool (*in)(char)) {
    size_t start = i;
    while (i < s.size() && in(s[i]))
        ++i;
    if (i == start)
        return std::nullopt;
    return s.substr(start, i - start);
}

int64_t referenceVersion(const std::string& text) {
    const std::vector<std::string> tokens = referenceTokens();
    for (int i = 39; i >= 0; --i) {
        const std::string& token = tokens[static_cast<size_t>(i)];
        if (i == 39) {
            if (text == token)
                return i;
        } else if (text.compare(0, token.size(), token) == 0 && text.size() >= token.size()) {
            return i;
        }
    }
    // The cut: the longest prefix without space, backslash or 't' that is followed by a space
    // or a tab.
    std::string s = text;
    std::optional<size_t> cut;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t')
            cut = i;
        if (text[i] == ' ' || text[i] == '\\' || text[i] == 't')
            break;
    }
    if (cut)
        s = text.substr(0, *cut);

    size_t i = 0;
    auto major = run(s, i, isDigit);
    if (!major || i >= s.size() || s[i] != '.')
        return 2147483647;
    ++i;
    auto minor = run(s, i, isDigit);
    if (!minor)
        return 2147483647;
    std::string patch = "0", letters, number = "0";
    if (i < s.size() && s[i] == '.') {
        ++i;
        auto p = run(s, i, isDigit);
        if (!p)
            return 2147483647;
        patch = *p;
    }
    if (i < s.size()) {
        auto l = run(s, i, isLower);
        auto n = l ? run(s, i, isDigit) : std::nullopt;
        if (!l || !n)
            return 2147483647;
        letters = *l;
        number = *n;
    }
    if (i != s.size())
        return 2147483647;
    int stage = letters.empty()   ? 5
                : letters == "d"  ? 0
                : letters == "a"  ? 1
                : letters == "b"  ? 2
                : letters == "ff" ? 3
                                  : 4;
    int64_t v = reference16(*major);
    v = v * 64 | reference16(*minor);
    v = v * 128 | reference16(patch);
    v = v * 8 | stage;
    v = v * 128 | reference16(number);
    return v;
}

} // namespace

TEST(TbatchGlobals, TheVersionTableHasFortyEntriesWithTheirLabels) {
    const std::vector<std::string> tokens = referenceTokens();
    auto label = [](unsigned i) -> std::string {
        if (i == 3)
            return "(hard-coded units)";
        if (i >= 4 && i <= 6)
            return "(Alpha)";
        if (i == 7 || i == 8)
            return "(Beta)";
        if (i == 9)
            return "(Beta 1)";
        if (i <= 14)
            return "(Beta 2)";
        if (i <= 19)
            return "(Beta 3)";
        if (i <= 22)
            return "(Beta 3.1)";
        if (i == 23)
            return "(Beta 3.2)";
        if (i <= 28)
            return "(Beta 3.3)";
        if (i == 29)
            return "(Beta 4)";
        if (i <= 31)
            return "(Beta 4.1)";
        if (i == 32)
            return "(Beta 5)";
        if (i <= 34)
            return "(Beta 5.1)";
        const char* last[] = {"(Beta 6)", "(Beta 6.1)", "(Beta 7)", "(Beta 7.1)"};
        return last[i - 35];
    };
    for (unsigned i = 0; i < foundation::detail::kFileFormatVersionCount; ++i) {
        SCOPED_TRACE(i);
        const std::string entry = *fileFormatVersionEntry(i);
        if (i == 39) {
            EXPECT_EQ(entry, "1.0");
            continue;
        }
        ASSERT_EQ(entry.substr(0, tokens[i].size() + 1), tokens[i] + " ");
        const std::string tail = entry.substr(tokens[i].size() + 1);
        if (i < 3) {
            EXPECT_GE(tail.size(), 2u);
            EXPECT_EQ(tail.front(), '(');
            EXPECT_EQ(tail.back(), ')');
        } else {
            EXPECT_EQ(tail, label(i));
        }
        // Every entry (as text and as its bare token) finds itself, except that entry 0 shares
        // its token with entry 1, which is higher and wins.
        EXPECT_EQ(version(entry), i == 0 ? 1 : static_cast<long>(i));
        EXPECT_EQ(version(tokens[i]), i == 0 ? 1 : static_cast<long>(i));
    }
    EXPECT_EQ(*TbatchGlobals::quonFileFormatCurrentVersionString(), std::string("1.0"));
    EXPECT_EQ(&TbatchGlobals::quonFileFormatCurrentVersionString(), &fileFormatVersionEntry(39));
}

TEST(TbatchGlobals, FileFormatVersionNumbers) {
    struct Row {
        const char* text;
        long expected;
    } rows[] = {
        // The table: exact, prefix up to the entry's space, highest index first.
        {"1.0", 39},
        {"1.0ff10 (Beta 1)", 9},
        {"1.0ff10", 9},
        {"1.0d2", 1},
        {"1.0ff39", 38},
        {"1.0ff39.x", 38},
        {"1.0ff100", 9}, // begins with the token "1.0ff10"
        {"1.0ff8 anything", 7},
        {"1.0a1", 4},
        {"1.0d4 (something else)", 3},
        // "1.0" has no space, so only the exact text finds it.
        {"1.0 release", 8389248},
        {"1.0.0", 8389248},
        // Parsed numbers: the design's values.
        {"2.0", 16777856},
        {"1.5", 9044608},
        {"1.0.1", 8390272},
        {"1.0b3", 8388867},
        {"2.0 release", 16777856},
        {"2.0 beta", 16777856},
        {"abc", 2147483647},
        // Stages.
        {"1.0d1", 8388609},
        {"1.0a1", 4},
        {"1.1a1", 8519809},
        {"1.0ff1", 8388993},
        {"1.0z7", 8389127},
        {"1.0.1b200", 8390088}, // the number runs into the stage field
        {"1.0.200", 8594048},   // the patch runs into the minor field
        {"3.2.1d4", 25428996},
        {"0.0", 640},
        {"1.64", 8389248}, // minor 64 lands on the major's bit
        // Signed 16-bit parts, and a 32-bit saturating conversion before them.
        {"1.65535", -130432},
        {"1.65536", 8389248},
        {"2147483648.0", -8387968},
        {"99999.0", -260659215744},
        // Majors past 255 stay ordered (64-bit packing).
        {"200.0", 1677722240},
        {"300.0", 2516582400 + 640},
        // The cut at the first blank.
        {"2.0\tbeta", 16777856},
        {"2.0\t", 16777856},
        {"2.0 ", 16777856},
        {"2.0t x", 2147483647},   // a 't' before the blank: left uncut
        {"2.0\\ x", 2147483647},  // a backslash before the blank: left uncut
        {" 2.0", 2147483647},     // cut to nothing
        {"2.0\tx y", 2147483647}, // the longest prefix before a blank holds the tab
        {"2.0\n", 2147483647},
        // Not versions.
        {"", 2147483647},
        {"1.", 2147483647},
        {".1", 2147483647},
        {"1.0a", 2147483647},
        {"1.0A1", 2147483647},
        {"1.0.", 2147483647},
        {"1.0.1.1", 2147483647},
        {"-1.0", 2147483647},
        {"1.0ff", 2147483647},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(version(row.text), row.expected);
        EXPECT_EQ(referenceVersion(row.text), row.expected) << "the reference disagrees";
    }
    EXPECT_LT(version("255.0"), version("300.0"));
    EXPECT_LT(39, version("0.0"));
}

TEST(TbatchGlobals, FileFormatVersionMatchesTheReferenceOnRandomTexts) {
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789..........adbfzt \t\\";
    const std::vector<std::string> pieces = {"1.0", "1.0ff", "2.", "1.0d2", "1.0ff3", " ", "\t"};
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0)
                text += pieces[random() % pieces.size()];
            else
                text += alphabet[random() % alphabet.size()];
        }
        long got = version(text);
        if (got != referenceVersion(text)) {
            ADD_FAILURE() << "seed " << seed << " text \"" << text << "\": " << got << " vs "
                          << referenceVersion(text);
            break;
        }
    }
}

TEST(TbatchGlobals, AnEmbeddedNulTakesPartInTheTableSearchOnly) {
    // The table compares whole lengths; the patterns see the text up to its NUL.
    EXPECT_EQ(version(std::string("1.0ff10\0x", 9)), 9);
    EXPECT_EQ(version(std::string("1.0\0", 4)), 8389248);
}

TEST(TbatchGlobals, TheLocaleDoesNotChangeTheNumbers) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    TbatchGlobals::init();
    EXPECT_EQ(version("1.0b3"), 8388867);
    EXPECT_EQ(version("2.0 beta"), 16777856);
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TbatchGlobals, TheProductVersionIsBlankUntilAskedFor) {
    // Nothing else in this program asks for the product version, so the first run of this test
    // in a process sees the text as the library was loaded (a repeated run sees it set).
    static bool firstRun = true;
    if (firstRun) {
        EXPECT_EQ(*foundation::detail::currentProductVersionText(), std::string("BlankValue"));
    }
    firstRun = false;
    EXPECT_EQ(*TbatchGlobals::quonVersionString(), std::string("1.0 Beta 3"));
    EXPECT_EQ(*foundation::detail::currentProductVersionText(), std::string("1.0 Beta 3"));
    EXPECT_EQ(&TbatchGlobals::quonVersionString(),
              &foundation::detail::currentProductVersionText());
}

TEST(TbatchGlobals, SettersReturnThePreviousValue) {
    struct Switch {
        const char* name;
        unsigned char (*is)();
        unsigned char (*set)(unsigned char);
    } switches[] = {
        {"interleaved", TbatchGlobals::isInterleavedBinaryFlags,
         TbatchGlobals::setInterleavedBinaryFlags},
        {"old matrix", TbatchGlobals::isOldXformMatrixFormat,
         TbatchGlobals::setOldXformMatrixFormat},
        {"rotate order", TbatchGlobals::isXformRotateOrderNotStored,
         TbatchGlobals::setXformRotateOrderNotStored},
        {"cluster", TbatchGlobals::isClusterWtCompReversed,
         TbatchGlobals::setClusterWtCompReversed},
    };
    TbatchGlobals::restoreDefaults();
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.is(), 0);
        EXPECT_EQ(s.set(1), 0) << "false the first time";
        EXPECT_EQ(s.set(1), 1) << "true the second time";
        EXPECT_EQ(s.is(), 1);
        // The others are left alone.
        for (const Switch& other : switches)
            if (&other != &s) {
                EXPECT_EQ(other.is(), 0) << other.name;
            }
        EXPECT_EQ(s.set(0), 1);
        EXPECT_EQ(s.is(), 0);
    }
    for (const Switch& s : switches)
        s.set(1);
    TbatchGlobals::restoreDefaults();
    for (const Switch& s : switches)
        EXPECT_EQ(s.is(), 0) << s.name;
}

TEST(TbatchGlobals, ThePlainFacts) {
    char program[] = "quon";
    char option[] = "-batch";
    char* argv[] = {program, option, nullptr};
    TbatchGlobals::setArgc(2);
    TbatchGlobals::setArgv(argv);
    EXPECT_EQ(TbatchGlobals::getArgc(), 2);
    EXPECT_EQ(TbatchGlobals::getArgv(), argv);

    EXPECT_EQ(TbatchGlobals::getApplicationName(), nullptr);
    char name[] = "quonBatch";
    TbatchGlobals::setApplicationName(name);
    name[0] = 'X';
    EXPECT_STREQ(TbatchGlobals::getApplicationName(), "quonBatch") << "a copy is kept";
    TbatchGlobals::setApplicationName(nullptr);
    EXPECT_EQ(TbatchGlobals::getApplicationName(), nullptr);

    TbatchGlobals::setProcessID(4242);
    EXPECT_EQ(TbatchGlobals::getProcessID(), 4242);
    EXPECT_TRUE(TbatchGlobals::hasFPU());
    TbatchGlobals::setArgv(nullptr);
    TbatchGlobals::setArgc(0);
    TbatchGlobals* globals = new TbatchGlobals;
    delete globals;
}
