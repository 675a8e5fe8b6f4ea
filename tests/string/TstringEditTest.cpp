// Tstring editing, escapes and path operations, and copy on write across all of them.
#include <foundation/string/Tstring.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
// Builds from data and size so that embedded NUL bytes, as in the "\\0x" row, are compared too.
std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}
} // namespace

// Each edit is applied to a copy that shares storage with the original, so it checks the result,
// an untouched original, and that the copy no longer shares.
TEST(TstringEdit, EveryEditLeavesSharersUntouched) {
    struct Row {
        const char* name;
        const char* input;
        std::function<void(Tstring&)> edit;
        const char* expected;
    } rows[] = {
        {"substitute", "a-b-c", [](Tstring& s) { s.substitute(Tstring("-"), Tstring("+")); },
         "a+b+c"},
        {"removeSpaces", " a b\tc\n", [](Tstring& s) { s.removeSpaces(); }, "abc"},
        {"removeInitialAndFinalSpaces", "  a b  ",
         [](Tstring& s) { s.removeInitialAndFinalSpaces(); }, "a b"},
        {"collapseWhiteSpace", " \t a \n\n b  c \t", [](Tstring& s) { s.collapseWhiteSpace(); },
         "a b c"},
        {"capitalize", "word", [](Tstring& s) { s.capitalize(); }, "Word"},
        {"toUpperCase", "MiXed 1", [](Tstring& s) { s.toUpperCase(); }, "MIXED 1"},
        {"toLowerCase", "MiXed 1", [](Tstring& s) { s.toLowerCase(); }, "mixed 1"},
        {"decodeEscapeSequences", "a\\tb", [](Tstring& s) { s.decodeEscapeSequences(); }, "a\tb"},
        {"encodeEscapeSequences", "a\tb", [](Tstring& s) { s.encodeEscapeSequences(false); },
         "a\\tb"},
        {"stripExtension", "file.txt", [](Tstring& s) { s.stripExtension(); }, "file"},
        {"stripPath", "dir/file", [](Tstring& s) { s.stripPath(); }, "file"},
        {"append", "abc", [](Tstring& s) { s.append("d"); }, "abcd"},
        {"format", "old",
         [](Tstring& s) {
             Tstring pattern("new");
             s.format(&pattern);
         },
         "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tstring original(row.input);
        // The copy shares the original's storage until an edit writes to it.
        Tstring copy(original);
        row.edit(copy);
        EXPECT_EQ(str(copy), row.expected);
        EXPECT_EQ(str(original), row.input);
        EXPECT_FALSE(copy.sharesWith(original));
    }
}

TEST(TstringEdit, Substitute) {
    struct Row {
        const char* input;
        const char* from;
        const char* to;
        const char* expected;
    } rows[] = {
        {"aaaa", "aa", "b", "bb"},                             // non-overlapping, left to right
        {"aaa", "aa", "b", "ba"},  {"abc", "b", "bb", "abbc"}, // resumes after the inserted text
        {"abc", "", "x", "abc"},                               // empty search text changes nothing
        {"abc", "z", "x", "abc"},  {"abcabc", "abc", "", ""},
        {"", "a", "b", ""},        {"x.y.z", ".", "::", "x::y::z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input + std::string(" / ") + row.from);
        Tstring s(row.input);
        // For example "aaa" with "aa" to "b": the match at 0 becomes "b", the search resumes at 2
        // where only "a" remains, giving "ba".
        s.substitute(Tstring(row.from), Tstring(row.to));
        EXPECT_EQ(str(s), row.expected);
    }
}

TEST(TstringEdit, WhiteSpaceEdgeCases) {
    Tstring blanks("     ");
    blanks.removeInitialAndFinalSpaces();
    EXPECT_EQ(blanks.size(), 0u);
    Tstring tabs("\tx\t");
    // Only the space character is trimmed; the tabs at both ends stay.
    tabs.removeInitialAndFinalSpaces(); // the space character only
    EXPECT_EQ(str(tabs), "\tx\t");
    Tstring onlyWhite(" \t\n ");
    onlyWhite.collapseWhiteSpace();
    EXPECT_EQ(onlyWhite.size(), 0u);
    Tstring digit("1abc");
    digit.capitalize();
    EXPECT_EQ(str(digit), "1abc");
    Tstring empty;
    // Each edit returns the string, so they chain; on an empty string none of them allocates,
    // leaving capacity 0.
    empty.capitalize().toUpperCase().removeSpaces().collapseWhiteSpace();
    EXPECT_EQ(empty.capacity(), 0u);
}

TEST(TstringEdit, DecodeEscapeSequences) {
    struct Row {
        const char* input;
        std::string expected;
    } rows[] = {
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"back\\\\slash", "back\\slash"},
        {"\\\"quoted\\\"", "\"quoted\""},
        {"\\101\\102C", "ABC"},
        {"\\1010", "A0"}, // at most three octal digits
        {"\\7", "\a"},
        {"\\0x", std::string("\0x", 2)},
        {"\\777", "\xff"}, // beyond a byte: the low eight bits
        {"\\8", "\\8"},    // not an escape: kept
        {"\\q", "\\q"},
        {"end\\", "end\\"}, // a lone final backslash stays
        {"plain", "plain"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        Tstring s(row.input);
        s.decodeEscapeSequences();
        EXPECT_EQ(str(s), row.expected);
    }
}

TEST(TstringEdit, EncodeEscapeSequences) {
    // Fifteen bytes: twelve that need escaping or are beyond ASCII, then " ok".
    Tstring s(std::string("\a\b\t\n\v\f\r\\\"\x01\x7f\xe9 ok").c_str(), 15);
    Tstring plain(s);
    plain.encodeEscapeSequences(false);
    // Without quotes the double quote stays as is; control bytes and bytes from 0x7f up become
    // three-digit octal (\001, \177, \351).
    EXPECT_EQ(str(plain), "\\a\\b\\t\\n\\v\\f\\r\\\\\"\\001\\177\\351 ok");
    Tstring quoted(s);
    quoted.encodeEscapeSequences(true);
    // With quotes the double quote is escaped as well.
    EXPECT_EQ(str(quoted), "\\a\\b\\t\\n\\v\\f\\r\\\\\\\"\\001\\177\\351 ok");
}

TEST(TstringEdit, EncodeThenDecodeRestoresEveryByte) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    for (bool quotes : {false, true}) {
        Tstring s(all.data(), all.size());
        s.encodeEscapeSequences(quotes);
        // The encoded form has no NUL byte, and decoding restores every one of the 256 bytes.
        EXPECT_EQ(s.index('\0'), -1);
        s.decodeEscapeSequences();
        EXPECT_EQ(str(s), all);
    }
}

TEST(TstringEdit, ExtensionAndRoot) {
    struct Row {
        const char* input;
        const char* extension;
        const char* root;
        const char* stripped;
    } rows[] = {
        {"scene.iff", "iff", "scene", "scene"},
        {"a.b.c", "c", "a.b", "a.b"},
        {"noext", "", "noext", "noext"},
        // Only the last path component's dot counts, with either separator.
        {"dir.d/file", "", "dir.d/file", "dir.d/file"},
        {"/home/u/proj.v2/scene", "", "/home/u/proj.v2/scene", "/home/u/proj.v2/scene"},
        {"/home/u/proj.v2/scene.iff", "iff", "/home/u/proj.v2/scene", "/home/u/proj.v2/scene"},
        {"c:\\maps.old\\wood", "", "c:\\maps.old\\wood", "c:\\maps.old\\wood"},
        {"c:\\maps.old\\wood.tif", "tif", "c:\\maps.old\\wood", "c:\\maps.old\\wood"},
        {"dir.d/", "", "dir.d/", "dir.d/"},
        {".hidden", "hidden", "", ""},
        {"trailing.", "", "trailing", "trailing"},
        {"", "", "", ""},
    };
    // A leading dot is treated as an extension (".hidden" has root ""), while a final dot gives an
    // empty extension and is still stripped.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        Tstring s(row.input);
        EXPECT_EQ(str(s.extension()), row.extension);
        EXPECT_EQ(str(s.root()), row.root);
        s.stripExtension();
        EXPECT_EQ(str(s), row.stripped);
    }
}

TEST(TstringEdit, RootWithSuffix) {
    Tstring s("image.tif");
    // The suffix is removed only when the string ends with it; a suffix equal to the whole string
    // leaves "", and a non-matching, longer or empty one leaves the string whole.
    EXPECT_EQ(str(s.root(Tstring(".tif"))), "image");
    EXPECT_EQ(str(s.root(Tstring("image.tif"))), "");
    EXPECT_EQ(str(s.root(Tstring(".iff"))), "image.tif");
    EXPECT_EQ(str(s.root(Tstring("longer than the string"))), "image.tif");
    EXPECT_EQ(str(s.root(Tstring())), "image.tif");
}

TEST(TstringEdit, BaseNameAndDirectoryPath) {
    struct Row {
        const char* path;
        const char* base;
        const char* directory;
    } rows[] = {
        {"", ".", "."},
        {"/", "\\", "\\"},
        {"///", "\\", "\\"},
        {"\\", "\\", "\\"},
        {"file", "file", "."},
        {"/file", "file", "\\"},
        {"dir/file", "file", "dir"},
        {"dir/file/", "file", "dir"},
        {"a/b//c//", "c", "a/b"},
        {"c:\\dir\\file.txt", "file.txt", "c:\\dir"},
        {"mixed/dir\\file", "file", "mixed/dir"},
        {"/usr/lib", "lib", "/usr"},
        {"//a", "a", "\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        Tstring s(row.path);
        EXPECT_EQ(str(s.baseName()), row.base);
        // Trailing separators are ignored; an empty path gives "." for both, and a path made only
        // of separators gives a single backslash.
        EXPECT_EQ(str(s.directoryPath()), row.directory);
        Tstring stripped(row.path);
        stripped.stripPath();
        // stripPath agrees with baseName except on the empty path, where it leaves "" rather than
        // ".".
        EXPECT_EQ(str(stripped), *row.path ? row.base : "");
    }
}

// A 3000-character directory and a 2000-character file name must both come back complete.
TEST(TstringEdit, PathsLongerThanAnyBufferAreHandledWhole) {
    std::string dir(3000, 'd');
    std::string path = dir + "/" + std::string(2000, 'f');
    Tstring s(path.c_str());
    EXPECT_EQ(str(s.baseName()), std::string(2000, 'f'));
    EXPECT_EQ(str(s.directoryPath()), dir);
}
