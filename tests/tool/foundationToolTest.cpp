// The `foundation` tool run as a user runs it: a separate process on real IFF files written by
// other programs, on cut and corrupted copies of them and on files built here, with its output
// compared with golden files and its exit status and messages checked.
#include "tests/testing/chunkTree.h"
#include "tests/testing/golden.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

using foundation::testing::Builder;
using foundation::testing::golden;
using foundation::testing::ProgramResult;
using foundation::testing::TempDirectory;

namespace {

const char* const kIffFiles[] = {"netpbm-pattern.ilbm", "sox-tone.8svx", "sox-tone.aiff"};

/// A minimal JSON reader that only says whether a text is one well-formed value.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : fText(text) {}
    bool valid() {
        skip();
        if (!value())
            return false;
        skip();
        return fAt == fText.size();
    }

private:
    void skip() {
        while (fAt < fText.size() && std::isspace(static_cast<unsigned char>(fText[fAt])))
            ++fAt;
    }
    bool eat(char c) {
        skip();
        if (fAt < fText.size() && fText[fAt] == c) {
            ++fAt;
            return true;
        }
        return false;
    }
    bool literal(const char* word) {
        const std::string w(word);
        if (fText.compare(fAt, w.size(), w) != 0)
            return false;
        fAt += w.size();
        return true;
    }
    bool string() {
        if (!eat('"'))
            return false;
        while (fAt < fText.size() && fText[fAt] != '"') {
            if (static_cast<unsigned char>(fText[fAt]) < 0x20)
                return false;
            if (fText[fAt] != '\\')
                ++fAt;
            else if (!escape())
                return false;
        }
        return eat('"');
    }
    /// One escape of a JSON string, the backslash current: the only ones JSON has.
    bool escape() {
        if (fAt + 1 >= fText.size())
            return false;
        const char c = fText[fAt + 1];
        if (c == 'u') {
            for (size_t i = fAt + 2; i < fAt + 6; ++i)
                if (i >= fText.size() || !std::isxdigit(static_cast<unsigned char>(fText[i])))
                    return false;
            fAt += 6;
            return true;
        }
        if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos)
            return false;
        fAt += 2;
        return true;
    }
    bool value() {
        skip();
        if (fAt >= fText.size())
            return false;
        const char c = fText[fAt];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++fAt;
            if (eat(close))
                return true;
            do {
                if (c == '{' && !(string() && eat(':')))
                    return false;
                if (!value())
                    return false;
            } while (eat(','));
            return eat(close);
        }
        if (c == '"')
            return string();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            ++fAt;
            while (fAt < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fAt])))
                ++fAt;
            return true;
        }
        return literal("null") || literal("true") || literal("false");
    }

    const std::string& fText;
    size_t fAt = 0;
};

/// The data of the chunks directly inside the single top-level group of `file`, read here with
/// plain byte arithmetic as the reference for what `iff cat` must give.
std::vector<std::pair<std::string, std::string>> topChunks(const std::string& file) {
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(file[at + i]);
        return value;
    };
    std::vector<std::pair<std::string, std::string>> chunks;
    const size_t end = 8 + word(4);
    for (size_t at = 12; at + 8 <= end;) {
        const uint32_t size = word(at + 4);
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return chunks;
}

class FoundationTool : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kIffFiles)
            TempDirectory::write(fDir.file(name), source(name));
    }
    static std::string source(const char* name) {
        return TempDirectory::read(std::string(FOUNDATION_IFF_DATA) + "/" + name);
    }
    /// Runs the tool in the scratch directory, whose subdirectories stand in for the home and
    /// configuration directories, so that no run reads or writes the user's own settings.
    ProgramResult run(const std::vector<std::string>& args, const std::string& input = {},
                      const std::string& output = {}) {
        const std::vector<std::string> sandbox = {
            std::string("HOME=").append(fDir.file("home")),
            std::string("XDG_CONFIG_HOME=").append(fDir.file("config")),
            std::string("XDG_CONFIG_DIRS=").append(fDir.file("xdg"))};
        return foundation::testing::runProgram(FOUNDATION_TOOL, args, fDir.path(), input, sandbox,
                                               output);
    }
    /// Writes `bytes` as the file `name` in the scratch directory.
    void make(const char* name, const std::string& bytes) {
        TempDirectory::write(fDir.file(name), bytes);
    }

    /// One run of the tool and what it must give: the exit status, the standard output, and the
    /// start of the standard error (which must be empty when `errStart` is).
    struct Expected {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errStart;
    };
    void expectRuns(const std::vector<Expected>& runs) {
        for (const Expected& e : runs) {
            std::string command = "foundation";
            for (const std::string& arg : e.args)
                command.append(" ").append(arg);
            SCOPED_TRACE(command);
            const ProgramResult result = run(e.args);
            EXPECT_EQ(result.status, e.status);
            EXPECT_EQ(result.out, e.out);
            if (e.errStart.empty())
                EXPECT_EQ(result.err, "");
            else
                EXPECT_EQ(result.err.rfind(e.errStart, 0), 0u) << result.err;
        }
    }

    TempDirectory fDir{"tool"};
};

TEST_F(FoundationTool, OutputsMatchGoldenFiles) {
    const std::string ilbm = source("netpbm-pattern.ilbm");
    make("cut70.ilbm", ilbm.substr(0, 70));
    make("tail.ilbm", ilbm + "abc");
    std::string big = ilbm;
    big[0x2e] = 0x01; // CMAP claims 65545 bytes, more than its group holds
    make("big.ilbm", big);
    expectRuns({
        {{"iff", "tree", "netpbm-pattern.ilbm"}, 0, golden("tree-ilbm.txt"), ""},
        {{"iff", "tree", "--json", "sox-tone.8svx"}, 0, golden("tree-8svx.json"), ""},
        {{"iff", "check", "sox-tone.aiff"}, 0, golden("check-aiff.txt"), ""},
        {{"iff", "check", "cut70.ilbm"}, 1, golden("check-cut70.txt"), ""},
        {{"iff", "tree", "--json", "cut70.ilbm"},
         1,
         golden("tree-cut70.json"),
         "foundation iff tree: cut70.ilbm: unsound at offset 70: (9) partial IO\n"},
        {{"iff", "check", "big.ilbm"}, 1, golden("check-big.txt"), ""},
        {{"iff", "check", "tail.ilbm"}, 1, golden("check-tail.txt"), ""},
    });
}

TEST_F(FoundationTool, ReadsStandardInput) {
    const std::string input = fDir.file("sox-tone.aiff");
    const ProgramResult check = run({"iff", "check", "-"}, input);
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("standard input: sound: 1 group, 3 chunks, 168 bytes\n"),
              std::string::npos)
        << check.out;
    const ProgramResult cat = run({"iff", "cat", "-", "FORM/COMM"}, input);
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, topChunks(source("sox-tone.aiff"))[1].second);
}

TEST_F(FoundationTool, CatGivesTheBytesOfEveryChunk) {
    for (const char* name : kIffFiles) {
        for (const auto& [id, data] : topChunks(source(name))) {
            SCOPED_TRACE(std::string(name) + " " + id);
            const ProgramResult result = run({"iff", "cat", name, "FORM/" + id});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, data);
        }
    }
}

TEST_F(FoundationTool, CatFollowsPathsThroughNestedGroups) {
    // LIST TEST { CHNK "one", CHNK "second", FORM SUBF { BODY "x" }, FORM SUBG { BODY "yz" } }
    Builder b;
    b.chunk("LIST", 4 + 12 + 14 + 22 + 22).id("TEST");
    b.chunk("CHNK", 3).bytes({'o', 'n', 'e', 0});
    b.chunk("CHNK", 6).bytes({'s', 'e', 'c', 'o', 'n', 'd'});
    b.chunk("FORM", 14).id("SUBF").chunk("BODY", 1).bytes({'x', 0});
    b.chunk("FORM", 14).id("SUBG").chunk("BODY", 2).bytes({'y', 'z'});
    make("nested.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    expectRuns({
        {{"iff", "cat", "nested.iff", "LIST/CHNK"}, 0, "one", ""},
        {{"iff", "cat", "nested.iff", "LIST/CHNK[1]"}, 0, "one", ""},
        {{"iff", "cat", "nested.iff", "LIST:TEST/CHNK[2]"}, 0, "second", ""},
        {{"iff", "cat", "nested.iff", "LIST/FORM/BODY"}, 0, "x", ""},
        {{"iff", "cat", "nested.iff", "LIST/FORM[2]/BODY"}, 0, "yz", ""},
        {{"iff", "cat", "nested.iff", "LIST/FORM:SUBG/BODY"}, 0, "yz", ""},
        {{"iff", "cat", "nested.iff", "LIST/CHNK[3]"},
         1,
         "",
         "foundation iff cat: nested.iff, LIST/CHNK[3]: no such chunk\n"},
        {{"iff", "cat", "nested.iff", "LIST:XXXX/CHNK"},
         1,
         "",
         "foundation iff cat: nested.iff, LIST:XXXX/CHNK: no such chunk\n"},
        {{"iff", "cat", "nested.iff", "LIST/FORM"},
         1,
         "",
         "foundation iff cat: nested.iff, LIST/FORM: names a group, not a chunk\n"},
        {{"iff", "cat", "nested.iff", "LIST/CHNK/BODY"},
         1,
         "",
         "foundation iff cat: nested.iff, LIST/CHNK/BODY: passes through a chunk, not a group\n"},
    });
}

TEST_F(FoundationTool, EveryCutCopyIsUnsoundAndStaysValidJson) {
    const std::string ilbm = source("netpbm-pattern.ilbm");
    for (size_t length = 0; length <= ilbm.size(); ++length) {
        SCOPED_TRACE(length);
        make("cut.ilbm", ilbm.substr(0, length));
        const ProgramResult check = run({"iff", "check", "cut.ilbm"});
        EXPECT_EQ(check.status, length == ilbm.size() ? 0 : 1) << check.out << check.err;
        const ProgramResult tree = run({"iff", "tree", "--json", "cut.ilbm"});
        if (length == 0) {
            // An empty file does not open: nothing is printed but the reason.
            EXPECT_EQ(tree.out, "");
            EXPECT_EQ(tree.err, "foundation iff tree: cannot open cut.ilbm: empty file\n");
            continue;
        }
        EXPECT_TRUE(JsonCheck(tree.out).valid()) << tree.out;
        EXPECT_EQ(tree.status, check.status);
        const bool sound = tree.out.find("\"error\": null}") != std::string::npos;
        EXPECT_EQ(sound, length == ilbm.size());
    }
}

TEST_F(FoundationTool, EmptyInputIsReportedAlikeFromAFileAndStandardInput) {
    make("empty.iff", "");
    const std::string empty = fDir.file("empty.iff");
    for (const char* verb : {"tree", "check", "cat"}) {
        for (const bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(verb) + (fromStdin ? " -" : " empty.iff"));
            std::vector<std::string> args = {"iff", verb, fromStdin ? "-" : "empty.iff"};
            if (std::string_view(verb) == "cat")
                args.emplace_back("FORM/BODY");
            const ProgramResult result = run(args, fromStdin ? empty : std::string());
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, std::string("foundation iff ")
                                      .append(verb)
                                      .append(": cannot open ")
                                      .append(fromStdin ? "standard input" : "empty.iff")
                                      .append(": empty file\n"));
        }
    }
}

TEST_F(FoundationTool, FailedWritesToStandardOutputFail) {
    // Enough chunks that the listing is written out while the file is still being read.
    const int kChunks = 5000;
    Builder b;
    b.chunk("FORM", 4 + 8 * kChunks).id("MANY");
    for (int i = 0; i < kChunks; ++i)
        b.chunk("NONE", 0);
    make("many.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"iff", "tree", "many.iff"},
          std::vector<std::string>{"iff", "tree", "--json", "many.iff"},
          std::vector<std::string>{"iff", "check", "many.iff"},
          std::vector<std::string>{"iff", "tree", "sox-tone.aiff"},
          std::vector<std::string>{"iff", "check", "sox-tone.aiff"},
          std::vector<std::string>{"iff", "cat", "sox-tone.aiff", "FORM/SSND"}}) {
        SCOPED_TRACE(args[1] + " " + args.back());
        const ProgramResult result = run(args, {}, "/dev/full");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write to standard output"), std::string::npos)
            << result.err;
    }
}

TEST_F(FoundationTool, JsonTreeEscapesOddBytesInTags) {
    Builder b;
    b.chunk("FORM", 4 + 8 + 8 + 8).id("TEST");
    b.word(0x225c0001).word(0); // '"', '\\', NUL, 0x01
    b.word(0xff7f2f20).word(0); // 0xff, DEL, '/', ' '
    b.chunk("BODY", 0);
    make("odd.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    const ProgramResult tree = run({"iff", "tree", "--json", "odd.iff"});
    EXPECT_TRUE(JsonCheck(tree.out).valid()) << tree.out;
    EXPECT_NE(tree.out.find(R"("id": "\"\\x5c\\x00\\x01")"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find(R"("id": "\\xff\\x7f/ ")"), std::string::npos) << tree.out;
    // The checker itself refuses what JSON does not allow.
    for (const char* bad : {R"("\x41")", R"("\u12")", R"("\)", "\"\x01\"", R"("\q")"})
        EXPECT_FALSE(JsonCheck(bad).valid()) << bad;
    EXPECT_TRUE(JsonCheck(R"(["\"\\\/\b\f\n\r\t\u00e9"])").valid());
}

TEST_F(FoundationTool, UsageAndOpenErrors) {
    TempDirectory::write(fDir.file("text.txt"), "plain text, not an IFF file\n");
    expectRuns({
        {{}, 2, "", "foundation: expected a command\nusage: foundation COMMAND"},
        {{"paint"}, 2, "", "foundation: unknown command \"paint\"\n"},
        {{"iff", "tree", "--jsn", "x"},
         2,
         "",
         "foundation iff tree: unknown option --jsn\nsee \"foundation iff --help\"\n"},
        {{"iff"}, 2, "", "foundation iff: expected tree, check or cat\n"},
        {{"iff", "list", "x"}, 2, "", "foundation iff: unknown command \"list\"\n"},
        {{"iff", "check", "--json", "x"}, 2, "", "foundation iff check: unknown option --json\n"},
        {{"iff", "tree"}, 2, "", "foundation iff tree: expected one FILE\n"},
        {{"iff", "cat", "sox-tone.aiff"}, 2, "", "foundation iff cat: expected FILE and PATH\n"},
        {{"iff", "cat", "sox-tone.aiff", "FORM//SSND"},
         2,
         "",
         "foundation iff cat: malformed chunk path \"FORM//SSND\"\n"},
        {{"iff", "cat", "sox-tone.aiff", "FORM/SSND[0]"},
         2,
         "",
         "foundation iff cat: malformed chunk path \"FORM/SSND[0]\"\n"},
        {{"iff", "cat", "sox-tone.aiff", "FORMS"},
         2,
         "",
         "foundation iff cat: malformed chunk path \"FORMS\"\n"},
        {{"iff", "check", "missing.iff"},
         1,
         "",
         "foundation iff check: cannot open missing.iff: (40) No such file or directory\n"},
        {{"iff", "tree", "."}, 1, "", "foundation iff tree: cannot open .: (11) not a file\n"},
        {{"iff", "check", "|cat sox-tone.aiff"},
         1,
         "",
         "foundation iff check: cannot open |cat sox-tone.aiff: (17) bad pipe command\n"},
        {{"iff", "tree", "text.txt"},
         1,
         "",
         "foundation iff tree: text.txt: unsound at offset 8: (12) bad root block\n"},
    });
    // Commands are refused only by default: allowed, the pipe reads the file.
    const ProgramResult piped = run({"iff", "check", "--allow-commands", "|cat sox-tone.aiff"});
    EXPECT_EQ(piped.status, 0) << piped.err;
}

TEST_F(FoundationTool, VersionsUnitsAndTimes) {
    expectRuns({
        {{"version"}, 0, "foundation 1.0 Beta 3, file format 1.0\n", ""},
        // Table entries answer their index (the highest that matches); released versions a
        // packed number above every index.
        {{"version", "1.0d2", "1.0ff10 (Beta 1)", "1.0ff39.x", "1.0.1", "2.0b3"},
         0,
         "1 1.0d2\n9 1.0ff10 (Beta 1)\n38 1.0ff39.x\n8390272 1.0.1\n16777475 2.0b3\n",
         ""},
        {{"version", "1.1", "junk"},
         1,
         "8520320 1.1\n2147483647 junk\n",
         "foundation version: \"junk\" is not a file-format version\n"},
        {{"units", "convert", "1", "in", "cm"}, 0, "2.54 cm\n", ""},
        {{"units", "convert", "1", "mi", "km"}, 0, "1.609344 km\n", ""},
        {{"units", "convert", "-12", "inches", "feet"}, 0, "-1 ft\n", ""},
        {{"units", "convert", "180", "deg", "rad"}, 0, "3.14159265358979 rad\n", ""},
        {{"units", "convert", "1", "deg", "sec"}, 0, "3600 sec\n", ""},
        {{"units", "convert", "1", "in", "deg"},
         2,
         "",
         "foundation units convert: \"deg\" is not a length unit\n"},
        {{"units", "convert", "1x", "in", "cm"},
         2,
         "",
         "foundation units convert: \"1x\" is not a number\n"},
        {{"units", "convert", "nan", "in", "cm"},
         2,
         "",
         "foundation units convert: \"nan\" is not a number\n"},
        {{"units", "convert", "1", "in"},
         2,
         "",
         "foundation units convert: expected VALUE FROM TO\n"},
        {{"units", "convert", "1e308", "km", "mm"},
         1,
         "",
         "foundation units convert: 1e308 km in mm is beyond the range of a double\n"},
        {{"units", "convert", "-1e308", "km", "mm"},
         1,
         "",
         "foundation units convert: -1e308 km in mm is beyond the range of a double\n"},
        {{"time", "1.5", "s"}, 0, "ticks 9000\nseconds 1.5\nsmpte 00:00:01:50\n", ""},
        {{"time", "100", "30fps"},
         0,
         "ticks 20000\nseconds 3.33333333333333\nsmpte 00:00:03:10\n",
         ""},
        {{"time", "1", "frames at 25 fps (PAL)"},
         0,
         "ticks 240\nseconds 0.04\nsmpte 00:00:00:01\n",
         ""},
        {{"time", "90061", "s", "--frames", "25fps"},
         0,
         "ticks 540366000\nseconds 90061\nsmpte 25:01:01:00\n",
         ""},
        // The last frame of a second rounds up into the next second.
        {{"time", "0.999", "s", "--frames", "24fps"},
         0,
         "ticks 5994\nseconds 0.999\nsmpte 00:00:01:00\n",
         ""},
        // NTSC rates, drop-frame text.
        {{"time", "1800", "29.97df"}, 0, "ticks 360360\nseconds 60.06\nsmpte 00:01:00;02\n", ""},
        {{"time", "60.06", "s", "--frames", "frames at 29.97 fps (NTSC)"},
         0,
         "ticks 360360\nseconds 60.06\nsmpte 00:01:00:00\n",
         ""},
        {{"time", "7", "ticks"},
         0,
         "ticks 7\nseconds 0.00116666666666667\nsmpte 00:00:00:00\n",
         ""},
        {{"time", "1e300", "h"}, 1, "", "foundation time: 1e300 h is beyond the range of times"},
        // The ends of the tick range are times; one tick beyond them is not.
        {{"time", "2147483647", "ticks"},
         0,
         "ticks 2147483647\nseconds 357913.941166667\nsmpte 99:25:13:94\n",
         ""},
        {{"time", "2147483648", "ticks"},
         1,
         "",
         "foundation time: 2147483648 ticks is beyond the range of times"},
        {{"time", "-2147483648", "ticks"},
         0,
         "ticks -2147483648\nseconds -357913.941333333\nsmpte -99:25:13:94\n",
         ""},
        {{"time", "-2147483649", "ticks"},
         1,
         "",
         "foundation time: -2147483649 ticks is beyond the range of times"},
        {{"time", "357913.9412", "s"},
         0,
         "ticks 2147483647\nseconds 357913.941166667\nsmpte 99:25:13:94\n",
         ""},
        {{"time", "357913.9413", "s"},
         1,
         "",
         "foundation time: 357913.9413 s is beyond the range of times"},
        {{"time", "1", "fortnights"},
         2,
         "",
         "foundation time: \"fortnights\" is not a time unit\n"},
        {{"time", "1", "s", "--frames", "ms"},
         2,
         "",
         "foundation time: \"ms\" is not a frame unit\n"},
    });
}

TEST_F(FoundationTool, SettingsAreStoredAndReadBack) {
    const ProgramResult set = run({"settings", "set", "GREETING=hello world", "EMPTY="});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // The value went to the user's file in the sandbox, and a new process reads it back.
    const std::string file =
        TempDirectory::read(fDir.file("config/Zentrik/Quon/1.0Beta3.174/Settings.ini"));
    EXPECT_NE(file.find("GREETING"), std::string::npos) << file;
    const ProgramResult get = run({"settings", "get", "GREETING", "EMPTY"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "hello world\n\n");

    expectRuns({
        {{"settings", "get", "GREETING", "MISSING"},
         1,
         "hello world\n",
         "foundation settings get: MISSING is not set\n"},
        {{"settings", "set", "=x"},
         2,
         "",
         "foundation settings set: expected NAME=VALUE, not \"=x\"\n"},
        {{"settings", "set", "A=1", "B"}, 2, "", "foundation settings set: expected NAME=VALUE"},
        {{"settings", "get"}, 2, "", "foundation settings get: expected NAME\n"},
        {{"settings", "remove", "X"}, 2, "", "foundation settings: expected get, set or list\n"},
        {{"settings", "list", "X"},
         2,
         "",
         "foundation settings list: expected nothing after list\n"},
    });
    // A refused assignment stores none of the others given with it.
    EXPECT_EQ(run({"settings", "get", "A"}).status, 1);
}

TEST_F(FoundationTool, SettingsListShowsTheUserPartOverTheMachinePart) {
    std::filesystem::create_directories(fDir.path() / "xdg/Zentrik/Quon/1.0Beta3.174");
    TempDirectory::write(
        fDir.file("xdg/Zentrik/Quon/1.0Beta3.174/Settings.ini"),
        "[Settings]\nSHARED=machine\nMACHINE_ONLY=m\n[Settings.binary]\nBLOB=AAEC\n");
    ASSERT_EQ(run({"settings", "set", "SHARED=user", "USER_ONLY=u"}).status, 0);
    const ProgramResult list = run({"settings", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Compared with what get answers for each listed name, the store's own lookup.
    std::vector<std::string> names;
    std::vector<std::string> listed;
    for (size_t at = 0; at < list.out.size();) {
        const size_t end = list.out.find('\n', at);
        const std::string line = list.out.substr(at, end - at);
        names.push_back(line.substr(0, line.find('=')));
        listed.push_back(line);
        at = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"MACHINE_ONLY", "SHARED", "USER_ONLY"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::find(names.begin(), names.end(), "BLOB"), names.end());
    std::vector<std::string> getArgs = {"settings", "get"};
    getArgs.insert(getArgs.end(), names.begin(), names.end());
    const ProgramResult values = run(getArgs);
    std::vector<std::string> got;
    for (size_t i = 0, at = 0; i < names.size() && at < values.out.size(); ++i) {
        const size_t end = values.out.find('\n', at);
        got.push_back(std::string(names[i]).append("=").append(values.out.substr(at, end - at)));
        at = end + 1;
    }
    EXPECT_EQ(listed, got);
    EXPECT_NE(list.out.find("SHARED=user\n"), std::string::npos);
    EXPECT_NE(std::find(names.begin(), names.end(), "HOME"), names.end());
}

TEST_F(FoundationTool, SettingsGetHomeGivesTheStoredValueUnchecked) {
    // A home that does not exist: reading the setting must neither create it nor ask for another.
    const std::string home = fDir.file("nowhere/home");
    ASSERT_EQ(run({"settings", "set", std::string("HOME=").append(home)}).status, 0);
    const ProgramResult get = run({"settings", "get", "HOME"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(home).append("\n"));
    EXPECT_EQ(get.err, "");
    EXPECT_FALSE(std::filesystem::exists(fDir.path() / "nowhere"));
}

TEST_F(FoundationTool, SettingsListEscapesWhatWouldBreakItsLines) {
    ASSERT_EQ(run({"settings", "set", "ODD=one\nFAKE=two\r\tback\\slash=x", "PLAIN=a=b"}).status,
              0);
    const ProgramResult list = run({"settings", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\nODD=one\\nFAKE=two\\r\\tback\\\\slash=x\n"), std::string::npos)
        << list.out;
    EXPECT_EQ(list.out.find("\nFAKE="), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nPLAIN=a=b\n"), std::string::npos) << list.out;
}

TEST_F(FoundationTool, HelpDescribesExitStatus) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"iff", "--help"},
          std::vector<std::string>{"iff", "cat", "-h"}, std::vector<std::string>{"version", "-h"},
          std::vector<std::string>{"units", "--help"},
          std::vector<std::string>{"time", "--help"}}) {
        const ProgramResult result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("exit status: 0"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
