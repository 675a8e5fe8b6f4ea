// The argument list: splitting command lines (a table of texts and the words they give), the
// joined form splitting back into the same words, and the (argc, argv) form.
#include <foundation/data/TargList.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each word is copied using its stored size, so empty words come out as "".
std::vector<std::string> words(const TargList& args) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < args.count(); ++i)
        out.emplace_back(*args[i], args[i].size());
    return out;
}

// Blanks, tabs, CR and LF separate words. Quotes group text and may stand inside a word, and empty
// quoted words still count. A backslash escapes only a quote or another backslash. An unclosed
// quote runs to the end of the text.
TEST(TargList, SplitsCommandLines) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"a", {"a"}},
        {"  one   two\tthree\r\nfour ", {"one", "two", "three", "four"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},       // quotes may stand inside a word
        {"\"\" a \"\"", {"", "a", ""}}, // empty quoted words count
        {"\"   \"", {"   "}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"in \\\"quotes\\\"\"", {"in \"quotes\""}},
        {"back\\\\slash", {"back\\slash"}},
        {"C:\\dir\\file.iff", {"C:\\dir\\file.iff"}}, // a lone backslash is ordinary
        {"end\\", {"end\\"}},
        {"\"unclosed quote runs on", {"unclosed quote runs on"}},
        {"-type \"doubleArray\" 1 2", {"-type", "doubleArray", "1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(words(TargList(c.text)), c.words);
    }
    TargList none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.count(), 0u);
}

// joined quotes and escapes words as needed so that splitting its text gives back the same words,
// an empty table included. joined(n) starts at word n, and any n at or past the count gives "".
TEST(TargList, JoinedTextSplitsBackIntoTheSameWords) {
    const std::vector<std::string> tables[] = {
        {"plain", "two words", "", "quote\"inside", "back\\slash", "tab\there", "end\\"},
        {"\\\"", "\"\"", " "},
        {},
    };
    for (const auto& table : tables) {
        TargList args;
        for (const std::string& w : table)
            args.append(w.c_str());
        const Tstring line = args.joined();
        SCOPED_TRACE(*line);
        EXPECT_EQ(words(TargList(*line)), table);
    }
    TargList args("a \"b c\" d");
    EXPECT_EQ(std::string(*args.joined(1)), "\"b c\" d");
    EXPECT_EQ(std::string(*args.joined(3)), "");
    EXPECT_EQ(std::string(*args.joined(99)), "");
}

// A null argv entry becomes an empty word, and split appends words. An index past the end, even
// ~0u, gives an empty string. A copy keeps its words after the original is cleared, and a negative
// argc or a null argv gives an empty list.
TEST(TargList, ArgvAppendAndAccess) {
    const char* argv[] = {"prog", nullptr, "x y"};
    TargList args(3, argv);
    EXPECT_EQ(words(args), (std::vector<std::string>{"prog", "", "x y"}));
    args.append("more");
    args.split("and \"some more\"");
    EXPECT_EQ(args.count(), 6u);
    EXPECT_EQ(std::string(*args[5]), "some more");
    EXPECT_TRUE(args[6].isEmpty()); // past the end
    EXPECT_TRUE(args[~0u].isEmpty());
    TargList copy = args;
    args.clear();
    EXPECT_EQ(args.count(), 0u);
    EXPECT_EQ(copy.count(), 6u);
    EXPECT_EQ(TargList(-1, argv).count(), 0u);
    EXPECT_EQ(TargList(2, nullptr).count(), 0u);
}

} // namespace
