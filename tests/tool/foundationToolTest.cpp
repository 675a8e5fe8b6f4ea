// The `foundation` tool run as a user runs it: a separate process on real IFF files written by
// other programs, on cut and corrupted copies of them and on files built here, with its output
// compared with golden files and its exit status and messages checked.
#include "tests/testing/chunkTree.h"
#include "tests/testing/golden.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <foundation/units/Tlinear.h>
#include <foundation/units/Tunit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using foundation::testing::Builder;
using foundation::testing::golden;
using foundation::testing::ProgramResult;
using foundation::testing::runOnTerminal;
using foundation::testing::TempDirectory;

namespace {

// The three sample files that SetUp copies into each test's scratch directory.
// CatGivesTheBytesOfEveryChunk walks the same list, so a file added here is both copied and
// checked chunk by chunk.
const char* const kIffFiles[] = {"netpbm-pattern.ilbm", "sox-tone.8svx", "sox-tone.aiff"};

/// A minimal JSON reader that only says whether a text is one well-formed value.
class JsonCheck {
public:
    // Keeps a reference to the text, not a copy, so the text must outlive the checker. Each use
    // here builds the checker and calls valid() in one expression. A temporary string made from a
    // const char* lives until that expression ends.
    explicit JsonCheck(const std::string& text) : fText(text) {}
    // Takes exactly one value with only whitespace around it. value() consumes the value, and the
    // position must then reach the end. So "1 2" is refused: after the 1 the position stops at the
    // 2, short of the end.
    bool valid() {
        skip();
        if (!value())
            return false;
        skip();
        return fAt == fText.size();
    }

private:
    void skip() {
        // The cast to unsigned char keeps bytes above 0x7f from reaching std::isspace as negative
        // values, which the C library does not accept.
        while (fAt < fText.size() && std::isspace(static_cast<unsigned char>(fText[fAt])))
            ++fAt;
    }
    // Skips whitespace before testing, so callers never have to skip before a delimiter. On a
    // mismatch the position stays after the skipped whitespace.
    bool eat(char c) {
        skip();
        if (fAt < fText.size() && fText[fAt] == c) {
            ++fAt;
            return true;
        }
        return false;
    }
    // Does not skip whitespace itself, since value() has already done so. Near the end of the
    // text, compare() sees fewer characters than the word and reports a mismatch, so the word
    // fails there without reading past the end.
    bool literal(const char* word) {
        const std::string w(word);
        if (fText.compare(fAt, w.size(), w) != 0)
            return false;
        fAt += w.size();
        return true;
    }
    // Raw bytes below 0x20 are refused because JSON allows control characters in strings only as
    // escapes. Running off the end without a closing quote leaves the final eat('"') false, so an
    // unterminated string fails.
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
        // Any other letter after the backslash, such as q or x, is refused. A two-character escape
        // moves the position past both characters.
        if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos)
            return false;
        fAt += 2;
        return true;
    }
    // Chooses what to read from the first non-space character: a container, a string, a number, or
    // one of the three literals.
    bool value() {
        skip();
        if (fAt >= fText.size())
            return false;
        const char c = fText[fAt];
        // Objects and arrays share one loop, and the closing bracket is chosen from the opening
        // one. For an object each member must be a key string, a ':', then a value. Members are
        // split by commas. A trailing comma such as "[1,]" fails because value() then finds ']'.
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++fAt;
            // An empty "{}" or "[]" is complete at once, so the member loop never meets a closing
            // bracket where a value should be.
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
        // A number is read as a leading '-' or digit and the digits after it. The error codes and
        // offsets in the tool's JSON checked here are plain integers.
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            ++fAt;
            while (fAt < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fAt])))
                ++fAt;
            return true;
        }
        // Anything else, such as a stray '}' or a bare word, matches none of the three words and
        // fails.
        return literal("null") || literal("true") || literal("false");
    }

    // The text being checked, held by reference: see the constructor.
    const std::string& fText;
    // The index of the next unread character. It only moves forward, and valid() compares it with
    // the text's size at the end.
    size_t fAt = 0;
};

/// The data of the chunks directly inside the single top-level group of `file`, read here with
/// plain byte arithmetic as the reference for what `iff cat` must give.
std::vector<std::pair<std::string, std::string>> topChunks(const std::string& file) {
    // Reads four bytes as a big-endian number, as IFF stores sizes: bytes 00 00 00 A8 give 168.
    // The unsigned char cast keeps a byte above 0x7f from sign-extending into the higher bits.
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(file[at + i]);
        return value;
    };
    std::vector<std::pair<std::string, std::string>> chunks;
    // A group's size does not count its own 8-byte id and size, so the group ends 8 bytes past the
    // size word's value. The first chunk follows the id, the size and the 4-byte type, at offset
    // 12.
    const size_t end = 8 + word(4);
    // A chunk is taken only while a whole 8-byte header fits before the group's end. Any shorter
    // remainder is ignored.
    for (size_t at = 12; at + 8 <= end;) {
        const uint32_t size = word(at + 4);
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        // Chunk data are padded to an even length. A chunk of size 3 is followed by one pad byte,
        // so the next chunk starts 8 + 3 + 1 = 12 bytes on.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The tool run in a scratch directory that holds copies of the sample files, with its settings
// directories redirected there too.
class FoundationTool : public ::testing::Test {
protected:
    // Each test gets fresh copies. The tool runs in fDir, so plain names on its command line
    // resolve to these copies and to the files a test makes beside them.
    void SetUp() override {
        for (const char* name : kIffFiles)
            TempDirectory::write(fDir.file(name), source(name));
    }
    // Reads the untouched file from the data directory. Tests use it as the reference, independent
    // of what they write into the scratch directory.
    static std::string source(const char* name) {
        return TempDirectory::read(std::string(FOUNDATION_IFF_DATA) + "/" + name);
    }
    /// Runs the tool in the scratch directory, whose subdirectories stand in for the home and
    /// configuration directories, so that no run reads or writes the user's own settings.
    ProgramResult run(const std::vector<std::string>& args, const std::string& input = {},
                      const std::string& output = {}) {
        // As the tests use it, input names a file fed to standard input, and output names where
        // standard output goes, such as /dev/full. The sandbox environment is passed on every run.
        return foundation::testing::runProgram(FOUNDATION_TOOL, args, fDir.path(), input, sandbox(),
                                               output);
    }
    // These directories are not created here. ReadingSettingsWritesNothing relies on that to
    // notice whether a run creates them.
    std::vector<std::string> sandbox() const {
        return {std::string("HOME=").append(fDir.file("home")),
                std::string("XDG_CONFIG_HOME=").append(fDir.file("config")),
                std::string("XDG_CONFIG_DIRS=").append(fDir.file("xdg"))};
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
    // Each run is traced with its full command line, so a failure names the run that failed. The
    // checks carry on through the list after a failure.
    void expectRuns(const std::vector<Expected>& runs) {
        for (const Expected& e : runs) {
            std::string command = "foundation";
            for (const std::string& arg : e.args)
                command.append(" ").append(arg);
            SCOPED_TRACE(command);
            const ProgramResult result = run(e.args);
            EXPECT_EQ(result.status, e.status);
            EXPECT_EQ(result.out, e.out);
            // A prefix match: rfind at position 0 finds the text only at the start. A long message
            // can be fixed by its opening words alone.
            if (e.errStart.empty())
                EXPECT_EQ(result.err, "");
            else
                EXPECT_EQ(result.err.rfind(e.errStart, 0), 0u) << result.err;
        }
    }

    TempDirectory fDir{"tool"};
};

// Golden listings for the three sample files and for three damaged copies of the picture: cut
// short, with bytes after the group, and with a chunk size too large.
TEST_F(FoundationTool, OutputsMatchGoldenFiles) {
    const std::string ilbm = source("netpbm-pattern.ilbm");
    // Cut at 70 bytes, inside the file, so tree reports the offset where reading stopped.
    make("cut70.ilbm", ilbm.substr(0, 70));
    // Three stray bytes after a complete group make check fail even though the group itself is
    // whole.
    make("tail.ilbm", ilbm + "abc");
    std::string big = ilbm;
    big[0x2e] = 0x01; // CMAP claims 65545 bytes, more than its group holds
    make("big.ilbm", big);
    // An empty errStart requires standard error to be empty. The cut70 tree run alone must also
    // say why it failed.
    expectRuns({
        {{"iff", "tree", "netpbm-pattern.ilbm"}, 0, golden("tree-ilbm.txt"), ""},
        {{"iff", "tree", "--json", "sox-tone.8svx"}, 0, golden("tree-8svx.json"), ""},
        {{"iff", "check", "sox-tone.aiff"}, 0, golden("check-aiff.txt"), ""},
        {{"iff", "check", "--verbose", "sox-tone.aiff"}, 0, golden("check-aiff-verbose.txt"), ""},
        {{"iff", "check", "cut70.ilbm"}, 1, golden("check-cut70.txt"), ""},
        {{"iff", "check", "cut70.ilbm", "--verbose"}, 1, golden("check-cut70-verbose.txt"), ""},
        {{"iff", "tree", "--json", "cut70.ilbm"},
         1,
         golden("tree-cut70.json"),
         "foundation iff tree: cut70.ilbm: unsound at offset 70: (9) partial IO\n"},
        {{"iff", "check", "big.ilbm"}, 1, golden("check-big.txt"), ""},
        {{"iff", "check", "tail.ilbm"}, 1, golden("check-tail.txt"), ""},
    });
}

TEST_F(FoundationTool, ReadsStandardInput) {
    // The path is handed to run() as the input, and "-" on the command line makes the tool read it
    // from standard input.
    const std::string input = fDir.file("sox-tone.aiff");
    const ProgramResult check = run({"iff", "check", "-"}, input);
    EXPECT_EQ(check.status, 0);
    // The summary names the input "standard input" instead of a file name.
    EXPECT_EQ(check.out, "standard input: sound: 1 group, 3 chunks, 168 bytes\n");
    const ProgramResult cat = run({"iff", "cat", "-", "FORM/COMM"}, input);
    EXPECT_EQ(cat.status, 0);
    // Element 1 is the second top-level chunk, COMM after COMT, and its bytes come from the
    // reference reader.
    EXPECT_EQ(cat.out, topChunks(source("sox-tone.aiff"))[1].second);
}

TEST_F(FoundationTool, CatGivesTheBytesOfEveryChunk) {
    for (const char* name : kIffFiles) {
        // Every top-level chunk of every sample file is fetched by its id and compared with the
        // bytes the reference reader finds.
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
    // The LIST size counts the 4-byte type TEST and four chunks. The first CHNK is 8 + 3 + 1 pad =
    // 12 bytes and the second is 8 + 6 = 14. Each FORM is 8 + its 14-byte body = 22. Total 4 + 12
    // + 14 + 22 + 22 = 74.
    b.chunk("LIST", 4 + 12 + 14 + 22 + 22).id("TEST");
    // The size is 3, so the fourth byte given is the pad byte. cat must leave it out and give
    // "one".
    b.chunk("CHNK", 3).bytes({'o', 'n', 'e', 0});
    b.chunk("CHNK", 6).bytes({'s', 'e', 'c', 'o', 'n', 'd'});
    // Size 14 covers the type SUBF (4), the BODY header (8), the one data byte and its pad.
    b.chunk("FORM", 14).id("SUBF").chunk("BODY", 1).bytes({'x', 0});
    b.chunk("FORM", 14).id("SUBG").chunk("BODY", 2).bytes({'y', 'z'});
    make("nested.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    // A bare id means its first match, and [n] counts from 1. ":TYPE" picks a group by its type. A
    // count beyond the matches or a type that matches nothing gives "no such chunk". Naming a
    // group as the target, or passing through a plain chunk, is a different error.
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

// Every prefix of the picture, from empty to whole, is checked with both commands.
TEST_F(FoundationTool, EveryCutCopyIsUnsoundAndStaysValidJson) {
    const std::string ilbm = source("netpbm-pattern.ilbm");
    // The bound includes the full length, so the last pass is the whole file and must be sound.
    for (size_t length = 0; length <= ilbm.size(); ++length) {
        SCOPED_TRACE(length);
        make("cut.ilbm", ilbm.substr(0, length));
        const ProgramResult check = run({"iff", "check", "cut.ilbm"});
        // Only the whole file may pass. Every shorter copy must make check exit 1.
        EXPECT_EQ(check.status, length == ilbm.size() ? 0 : 1) << check.out << check.err;
        const ProgramResult tree = run({"iff", "tree", "--json", "cut.ilbm"});
        EXPECT_TRUE(JsonCheck(tree.out).valid()) << tree.out;
        // Length 0 fails before any reading starts, so it is checked apart and skips the
        // comparisons below.
        if (length == 0) {
            // An empty file does not open: the object says so, as the message does.
            EXPECT_EQ(tree.out, "{\"chunks\": [], \"error\": {\"code\": 44, \"message\": \"empty "
                                "file\", \"offset\": null}}\n");
            EXPECT_EQ(tree.err, "foundation iff tree: cannot open cut.ilbm: empty file\n");
            continue;
        }
        // tree and check must agree on every non-empty prefix.
        EXPECT_EQ(tree.status, check.status);
        // A sound file is recognised by the JSON ending with a null error. Every cut copy must
        // carry an error object instead.
        const bool sound = tree.out.find("\"error\": null}") != std::string::npos;
        EXPECT_EQ(sound, length == ilbm.size());
    }
}

// The same empty bytes come as a named file and through standard input, and tree, check and cat
// must report them alike.
TEST_F(FoundationTool, EmptyInputIsReportedAlikeFromAFileAndStandardInput) {
    make("empty.iff", "");
    const std::string empty = fDir.file("empty.iff");
    for (const char* verb : {"tree", "check", "cat"}) {
        for (const bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(verb) + (fromStdin ? " -" : " empty.iff"));
            std::vector<std::string> args = {"iff", verb, fromStdin ? "-" : "empty.iff"};
            if (std::string_view(verb) == "cat")
                args.emplace_back("FORM/BODY");
            // On the standard-input runs the empty file is fed as input. On the file runs no input
            // is given, and the empty file is named on the command line.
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

// Standard output goes to /dev/full, where every write fails for lack of space. Each command must
// notice the failure and exit 1.
TEST_F(FoundationTool, FailedWritesToStandardOutputFail) {
    // Enough chunks that the listing is written out while the file is still being read.
    const int kChunks = 5000;
    Builder b;
    // Each empty chunk is only its 8-byte header, so the group is 4 + 8 × 5000 = 40004 bytes.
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
        // The small AIFF runs show that the failure is caught even when the whole output is
        // written at the end.
        const ProgramResult result = run(args, {}, "/dev/full");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write to standard output"), std::string::npos)
            << result.err;
    }
}

TEST_F(FoundationTool, JsonTreeEscapesOddBytesInTags) {
    Builder b;
    // Size 28 is the type TEST plus three empty chunks of 8 bytes each: two with odd ids and BODY.
    b.chunk("FORM", 4 + 8 + 8 + 8).id("TEST");
    b.word(0x225c0001).word(0); // '"', '\\', NUL, 0x01
    b.word(0xff7f2f20).word(0); // 0xff, DEL, '/', ' '
    b.chunk("BODY", 0);
    make("odd.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    // The odd bytes must not break the JSON, checked apart from the exact text below.
    const ProgramResult tree = run({"iff", "tree", "--json", "odd.iff"});
    EXPECT_TRUE(JsonCheck(tree.out).valid()) << tree.out;
    // The quote takes JSON's own escape. The backslash and the control bytes appear as \xNN text,
    // whose backslash is then escaped again for JSON.
    EXPECT_NE(tree.out.find(R"("id": "\"\\x5c\\x00\\x01")"), std::string::npos) << tree.out;
    // '/' and the space are printable and appear as they are. 0xff and DEL get the \xNN form.
    EXPECT_NE(tree.out.find(R"("id": "\\xff\\x7f/ ")"), std::string::npos) << tree.out;
    // The checker itself refuses what JSON does not allow.
    for (const char* bad : {R"("\x41")", R"("\u12")", R"("\)", "\"\x01\"", R"("\q")"})
        EXPECT_FALSE(JsonCheck(bad).valid()) << bad;
    // One string that uses every escape JSON has must pass the checker.
    EXPECT_TRUE(JsonCheck(R"(["\"\\\/\b\f\n\r\t\u00e9"])").valid());
}

TEST_F(FoundationTool, UsageAndOpenErrors) {
    TempDirectory::write(fDir.file("text.txt"), "plain text, not an IFF file\n");
    // An explicit length of 22 keeps the embedded NULs. The size 0x0e = 14 covers TEST (4), the
    // DATA header (8) and "ok" (2).
    make("shot:1.iff", std::string("FORM\0\0\0\x0eTESTDATA\0\0\0\2ok", 22));
    // The signatures are all the library looks at: a few bytes after each stand for the rest.
    make("tone.gz", std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
    make("tone.bz2", "BZh91AY&SY");
    // The string is split after "\xfd" because '7' is a hex digit and would otherwise be read into
    // the same escape.
    make("tone.xz", std::string("\xfd"
                                "7zXZ\0\0\x04",
                                8));
    // The length is given so that the NULs after the signature stay in the file.
    make("tone.zst", std::string("\x28\xb5\x2f\xfd\0\0", 6));
    // Usage mistakes exit with 2, and failures on a file or a value exit with 1. Several messages
    // are fixed only by their start, through errStart.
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
        // An option says one thing once: a repeat is a mistake, not a choice of the last.
        {{"iff", "tree", "--json", "--json", "x"},
         2,
         "",
         "foundation iff tree: option --json given twice\n"},
        {{"iff", "check", "--verbose", "x", "--verbose"},
         2,
         "",
         "foundation iff check: option --verbose given twice\n"},
        {{"version", "--", "--x"}, 1, "2147483647 --x\n", "foundation version: \"--x\" is not"},
        {{"time", "1", "s", "--frames", "25fps", "--frames", "24fps"},
         2,
         "",
         "foundation time: option --frames given twice\n"},
        {{"time", "1", "s", "--frame", "25fps"},
         2,
         "",
         "foundation time: unknown option --frame\n"},
        {{"help", "paint"}, 2, "", "foundation help: unknown command \"paint\"\n"},
        {{"help", "iff", "list"}, 2, "", "foundation iff: unknown command \"list\"\n"},
        {{"--version", "x"}, 2, "", "foundation --version: expected nothing after --version\n"},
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
         "foundation iff check: cannot open |cat sox-tone.aiff: (17) bad pipe command: the name "
         "was taken as a program to run (|COMMAND or pipe:COMMAND), which is refused "
         "(--allow-commands allows it)\n"},
        {{"iff", "check", "shot:1.iff"},
         1,
         "",
         "foundation iff check: cannot open shot:1.iff: (17) bad pipe command: the name was "
         "taken as a host path (\"shot\" before the ':' names a host) and reaching a host runs a "
         "command, which is refused; write \"./shot:1.iff\" for a file of that name "
         "(--allow-commands allows it)\n"},
        {{"iff", "cat", "./shot:1.iff", "FORM/DATA"}, 0, "ok", ""},
        {{"iff", "check", "tone.gz"},
         1,
         "",
         "foundation iff check: cannot open tone.gz: (17) bad pipe command: the file is "
         "compressed with gzip and reading it runs \"zcat\", which is refused (--allow-commands "
         "allows it)\n"},
        {{"iff", "check", "tone.bz2"},
         1,
         "",
         "foundation iff check: cannot open tone.bz2: (23) bad compression format: compressed "
         "with bzip2, not supported\n"},
        {{"iff", "check", "tone.xz"},
         1,
         "",
         "foundation iff check: cannot open tone.xz: (23) bad compression format: compressed "
         "with xz, not supported\n"},
        {{"iff", "check", "tone.zst"},
         1,
         "",
         "foundation iff check: cannot open tone.zst: (23) bad compression format: compressed "
         "with zstd, not supported\n"},
        {{"iff", "tree", "text.txt"},
         1,
         "",
         "foundation iff tree: text.txt: unsound at offset 8: (12) bad root block\n"},
    });
    // Commands are refused only by default: allowed, the pipe reads the file.
    const ProgramResult piped = run({"iff", "check", "--allow-commands", "|cat sox-tone.aiff"});
    // With --allow-commands the name is run as a pipe, and cat's output checks as the AIFF it
    // prints.
    EXPECT_EQ(piped.status, 0) << piped.err;
}

// A chunk of unknown length, as a writer on a pipe leaves it: its data end at the EOVC marker,
// after which the group goes on. The data come out alone, without the marker or what follows.
TEST_F(FoundationTool, CatEndsAChunkOfUnknownLengthAtItsMarker) {
    Builder b;
    b.chunk("FORM", 0x80000002u).id("TEST");
    b.chunk("TEXT", 0x80000002u).bytes({'u', 'n', 'k', 'n', 'o', 'w', 'n', '!'});
    b.chunk("EOVC", 0x80000000u);
    // NEXT follows the marker inside the same group, so a path can be checked to reach past the
    // chunk of unknown length.
    b.chunk("NEXT", 2).bytes({'x', 'y'}).chunk("GEND", 0);
    make("stream.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    // The same bytes are read from a file and from standard input and must give the same data.
    for (const char* name : {"stream.iff", "-"}) {
        SCOPED_TRACE(name);
        const ProgramResult text =
            run({"iff", "cat", name, "FORM/TEXT"}, name[0] == '-' ? fDir.file("stream.iff") : "");
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, "unknown!");
        EXPECT_EQ(text.err, "");
    }
    // The chunk after the marker is found by its path, so reading carries on past the end of the
    // unknown-length chunk.
    const ProgramResult next = run({"iff", "cat", "stream.iff", "FORM/NEXT"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "xy");
}

TEST_F(FoundationTool, VersionsUnitsAndTimes) {
    // The time runs fix the tick rate. 1.5 s is 9000 ticks, so 6000 ticks make a second. 100
    // frames at 30 fps are 3.33 s, or 20000 ticks, and 7 ticks are 0.001166 s. The largest count,
    // 2147483647 ticks, is about 357913.94 s, so 357913.9412 s fits and 357913.9413 s does not.
    // Unreadable values or units exit 2, and values out of range exit 1.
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
        // Each part at the top of its field still compares above the one below it.
        {{"version", "32767.63.127b127", "1.0.127ff127", "1.63"},
         0,
         "274877906303 32767.63.127b127\n8519167 1.0.127ff127\n16646784 1.63\n",
         ""},
        // A part wider than its field runs into the next: the number would mislead.
        {{"version", "1.0.128"},
         1,
         "8520320 1.0.128\n",
         "foundation version: \"1.0.128\": its patch number 128 is beyond its field (0 to 127), "
         "so its number does not compare correctly\n"},
        {{"version", "32768.0 final"},
         1,
         "-274877906304 32768.0 final\n",
         "foundation version: \"32768.0 final\": its major version 32768 is beyond its field (1 "
         "to 32767)"},
        {{"version", "1.64"},
         1,
         "8389248 1.64\n",
         "foundation version: \"1.64\": its minor version 64"},
        {{"version", "2.0b128"},
         1,
         "16777600 2.0b128\n",
         "foundation version: \"2.0b128\": its number after the letters 128"},
        {{"version", "0.9"},
         1,
         "1180288 0.9\n",
         "foundation version: \"0.9\": its major version 0 compares above the pre-releases"},
        {{"units", "convert", "1", "in", "cm"}, 0, "2.54 cm\n", ""},
        {{"units", "convert", "1", "mi", "km"}, 0, "1.609344 km\n", ""},
        {{"units", "convert", "-12", "inches", "feet"}, 0, "-1 ft\n", ""},
        {{"units", "convert", "180", "deg", "rad"}, 0, "3.141592653589793 rad\n", ""},
        // "--" ends the options that units does not have, before a negative value.
        {{"units", "convert", "--", "-5", "ft", "m"}, 0, "-1.524 m\n", ""},
        {{"units", "--", "convert", "-5", "ft", "m"}, 0, "-1.524 m\n", ""},
        {{"units", "convert", "+5", "in", "cm"}, 0, "12.7 cm\n", ""},
        // Subnormal values are numbers; hexadecimal is not a unit value.
        {{"units", "convert", "1e-320", "in", "mm"}, 0, "2.54e-319 mm\n", ""},
        {{"units", "convert", "0x10", "in", "mm"},
         2,
         "",
         "foundation units convert: \"0x10\" is not a number\n"},
        {{"units", "convert", "inf", "in", "mm"},
         2,
         "",
         "foundation units convert: \"inf\" is not a number\n"},
        {{"units", "convert", " 5", "in", "mm"},
         2,
         "",
         "foundation units convert: \" 5\" is not a number\n"},
        {{"units", "convert", "1e-400", "in", "mm"},
         2,
         "",
         "foundation units convert: \"1e-400\" is beyond the range of a double\n"},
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
    // Two assignments in one run. "EMPTY=" stores an empty value, which is not the same as leaving
    // it unset.
    const ProgramResult set = run({"settings", "set", "GREETING=hello world", "EMPTY="});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // The value went to the user's file in the sandbox, and a new process reads it back.
    const std::string file =
        TempDirectory::read(fDir.file("config/Zentrik/Quon/1.0Beta3.174/Settings.ini"));
    // The setting was written to the user's file under the sandbox's configuration directory, not
    // the real one.
    EXPECT_NE(file.find("GREETING"), std::string::npos) << file;
    // A separate process reads the value back, so the stored file is what answers, not memory.
    const ProgramResult get = run({"settings", "get", "GREETING", "EMPTY"});
    EXPECT_EQ(get.status, 0) << get.err;
    // Each name given gets one line, so the empty value shows as an empty line.
    EXPECT_EQ(get.out, "hello world\n\n");

    // get still prints the values it finds when another name is missing, and exits 1. A malformed
    // assignment or a missing name exits 2.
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
    // The machine file sits under XDG_CONFIG_DIRS at the same relative path as the user's file.
    std::filesystem::create_directories(fDir.path() / "xdg/Zentrik/Quon/1.0Beta3.174");
    TempDirectory::write(
        fDir.file("xdg/Zentrik/Quon/1.0Beta3.174/Settings.ini"),
        "[Settings]\nSHARED=machine\nMACHINE_ONLY=m\n[Settings.binary]\nBLOB=AAEC\n");
    // SHARED is set in the user part too, so the listing must show the user's value over the
    // machine's.
    ASSERT_EQ(run({"settings", "set", "SHARED=user", "USER_ONLY=u"}).status, 0);
    const ProgramResult list = run({"settings", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Compared with what get answers for each listed name, the store's own lookup.
    std::vector<std::string> names;
    std::vector<std::string> listed;
    // Splits the listing into lines and takes each name up to its first '='.
    for (size_t at = 0; at < list.out.size();) {
        const size_t end = list.out.find('\n', at);
        const std::string line = list.out.substr(at, end - at);
        names.push_back(line.substr(0, line.find('=')));
        listed.push_back(line);
        at = end + 1;
    }
    // The listing is sorted by name.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"MACHINE_ONLY", "SHARED", "USER_ONLY"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // BLOB comes from the file's binary section, and list leaves it out.
    EXPECT_EQ(std::find(names.begin(), names.end(), "BLOB"), names.end());
    std::vector<std::string> getArgs = {"settings", "get"};
    getArgs.insert(getArgs.end(), names.begin(), names.end());
    // One get with every listed name in listed order prints one line for each name.
    const ProgramResult values = run(getArgs);
    std::vector<std::string> got;
    // Pairs line i of get's output with name i to rebuild NAME=VALUE lines that can be compared
    // with the listing.
    for (size_t i = 0, at = 0; i < names.size() && at < values.out.size(); ++i) {
        const size_t end = values.out.find('\n', at);
        got.push_back(std::string(names[i]).append("=").append(values.out.substr(at, end - at)));
        at = end + 1;
    }
    // The listing must show for each name exactly what get answers.
    EXPECT_EQ(listed, got);
    // The user's value wins for a name set in both parts.
    EXPECT_NE(list.out.find("SHARED=user\n"), std::string::npos);
    // HOME is listed although no test set it, so the listing includes default values.
    EXPECT_NE(std::find(names.begin(), names.end(), "HOME"), names.end());
}

TEST_F(FoundationTool, SettingsGetHomeGivesTheStoredValueUnchecked) {
    // A home that does not exist: reading the setting must neither create it nor ask for another.
    const std::string home = fDir.file("nowhere/home");
    // The stored HOME points into a directory that was never made.
    ASSERT_EQ(run({"settings", "set", std::string("HOME=").append(home)}).status, 0);
    const ProgramResult get = run({"settings", "get", "HOME"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(home).append("\n"));
    EXPECT_EQ(get.err, "");
    // Reading the setting created none of the path it names.
    EXPECT_FALSE(std::filesystem::exists(fDir.path() / "nowhere"));
}

TEST_F(FoundationTool, SettingsListEscapesWhatWouldBreakItsLines) {
    // The first value holds a newline, a carriage return, a tab and a backslash. The second has
    // '=' inside its value, which must stay part of the value.
    ASSERT_EQ(run({"settings", "set", "ODD=one\nFAKE=two\r\tback\\slash=x", "PLAIN=a=b"}).status,
              0);
    const ProgramResult list = run({"settings", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Each character that could break a line comes out as a two-character escape, and the
    // backslash is doubled.
    EXPECT_NE(list.out.find("\nODD=one\\nFAKE=two\\r\\tback\\\\slash=x\n"), std::string::npos)
        << list.out;
    // No line may start with FAKE=, so the embedded newline did not give the listing a line of its
    // own.
    EXPECT_EQ(list.out.find("\nFAKE="), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nPLAIN=a=b\n"), std::string::npos) << list.out;
    // get escapes a value the same way, so that each name given has one line.
    const ProgramResult get = run({"settings", "get", "ODD", "NOPE", "PLAIN"});
    // The missing NOPE makes get exit 1, while ODD and PLAIN are still printed, escaped as in the
    // listing.
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.out, "one\\nFAKE=two\\r\\tback\\\\slash=x\na=b\n");
    EXPECT_EQ(get.err, "foundation settings get: NOPE is not set\n");
}

TEST_F(FoundationTool, ReadingSettingsWritesNothing) {
    // A fresh configuration: the defaults are shown, HOME is the user's own, and no file or
    // directory is made, not even the home.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"settings", "list"},
          std::vector<std::string>{"settings", "get", "HOME", "XBMLANGPATH", "USER"},
          std::vector<std::string>{"settings", "get", "NOPE"}}) {
        SCOPED_TRACE(args.back());
        // The status is not checked here, since NOPE fails. Only what each run leaves on disk
        // counts.
        run(args);
        EXPECT_FALSE(std::filesystem::exists(fDir.path() / "config"));
        EXPECT_FALSE(std::filesystem::exists(fDir.path() / "home"));
    }
    const ProgramResult get = run({"settings", "get", "HOME"});
    EXPECT_EQ(get.status, 0) << get.err;
    // With nothing stored, HOME is the sandbox's HOME variable.
    EXPECT_EQ(get.out, fDir.file("home") + "\n");
    const ProgramResult list = run({"settings", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // A newline is put in front so that a match on the listing's first line is found by the same
    // "\nNAME=" search as the others.
    const std::string lines = "\n" + list.out;
    EXPECT_NE(lines.find("\nHOME=" + fDir.file("home") + "\n"), std::string::npos) << list.out;
    EXPECT_NE(lines.find("\nXBMLANGPATH="), std::string::npos) << list.out;
    EXPECT_FALSE(std::filesystem::exists(fDir.path() / "config"));
}

// Each help text, whole or for one command, goes to standard output, exits 0 and mentions the exit
// status.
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

// When the input does not open, tree --json still prints a whole JSON object with no chunks and
// the error's code and message, next to the usual message on standard error.
TEST_F(FoundationTool, JsonTreeReportsAnInputThatDoesNotOpen) {
    make("empty.iff", "");
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string json;
        std::string err;
    } cases[] = {
        {{"iff", "tree", "--json", "missing.iff"},
         "",
         R"({"chunks": [], "error": {"code": 40, "message": "No such file or directory", )"
         R"("offset": null}})",
         "foundation iff tree: cannot open missing.iff: (40) No such file or directory\n"},
        {{"iff", "tree", "--json", "."},
         "",
         R"({"chunks": [], "error": {"code": 11, "message": "not a file", "offset": null}})",
         "foundation iff tree: cannot open .: (11) not a file\n"},
        {{"iff", "tree", "--json", "|cat sox-tone.aiff"},
         "",
         R"j({"chunks": [], "error": {"code": 17, "message": "bad pipe command: the name was )j"
         R"j(taken as a program to run (|COMMAND or pipe:COMMAND), which is refused )j"
         R"j((--allow-commands allows it)", "offset": null}})j",
         "foundation iff tree: cannot open |cat sox-tone.aiff: (17) bad pipe command: the name "
         "was taken as a program to run (|COMMAND or pipe:COMMAND), which is refused "
         "(--allow-commands allows it)\n"},
        {{"iff", "tree", "--json", "-"},
         fDir.file("empty.iff"),
         R"({"chunks": [], "error": {"code": 44, "message": "empty file", "offset": null}})",
         "foundation iff tree: cannot open standard input: empty file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult result = run(c.args, c.input);
        EXPECT_EQ(result.status, 1);
        // The object is followed by one newline.
        EXPECT_EQ(result.out, c.json + "\n");
        EXPECT_TRUE(JsonCheck(result.out).valid()) << result.out;
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(FoundationTool, UnitsPrintTheShortestTextThatReadsBack) {
    // The library's own conversion is the reference: the text must read back as exactly its
    // double, and no text with fewer significant digits may.
    const struct {
        const char* value;
        const char* from;
        const char* to;
    } cases[] = {{"1", "ft", "yd"},     {"1", "in", "cm"},     {"7", "mi", "km"},
                 {"1", "deg", "rad"},   {"0.1", "mm", "in"},   {"3", "cm", "ft"},
                 {"1e300", "in", "km"}, {"1e-310", "m", "in"}, {"-2.5", "yd", "mm"},
                 {"33", "rad", "deg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.from + " " + c.to);
        double expected = 0;
        // Both kinds of unit are declared. A name that is not a length unit is tried as an angle
        // unit.
        Tunit from, to;
        TangleUnit fromAngle, toAngle;
        if (TunitNames::setFromName(Tstring(c.from), from)) {
            ASSERT_TRUE(TunitNames::setFromName(Tstring(c.to), to));
            // The library converts the same value, and its double is the answer the tool's text
            // must give back.
            expected =
                Tlinear(std::strtod(c.value, nullptr), from.currentUnit()).value(to.currentUnit());
        } else {
            ASSERT_TRUE(TunitNames::setFromName(Tstring(c.from), fromAngle));
            ASSERT_TRUE(TunitNames::setFromName(Tstring(c.to), toAngle));
            expected = Tangle(std::strtod(c.value, nullptr), fromAngle.currentUnit())
                           .value(toAngle.currentUnit());
        }
        const ProgramResult result = run({"units", "convert", c.value, c.from, c.to});
        ASSERT_EQ(result.status, 0) << result.err;
        // The number is the text before the unit name.
        const std::string number = result.out.substr(0, result.out.find(' '));
        // The printed text must read back as exactly the library's double, with no rounding
        // allowed.
        EXPECT_EQ(std::strtod(number.c_str(), nullptr), expected) << number;
        // The significant digits written, against the fewest that read back.
        std::string mantissa = number.substr(0, number.find('e'));
        // Keeps the digits of the significand. "-1.524" becomes "1524", and for "2.54e-319" the
        // part before 'e' becomes "254".
        mantissa.erase(std::remove_if(mantissa.begin(), mantissa.end(),
                                      [](char ch) { return ch == '-' || ch == '.'; }),
                       mantissa.end());
        // Leading and trailing zeros are not significant digits. "0.05" keeps "5", and "3600"
        // keeps "36".
        mantissa.erase(0, mantissa.find_first_not_of('0'));
        mantissa.erase(mantissa.find_last_not_of('0') + 1);
        int fewest = 1;
        // Raises the precision until %g text reads back as the double. For 3600, %.1g gives 4e+03,
        // which fails, and %.2g gives 3.6e+03, which passes, so fewest is 2.
        for (char text[64];; ++fewest) {
            std::snprintf(text, sizeof text, "%.*g", fewest, expected);
            if (std::strtod(text, nullptr) == expected)
                break;
        }
        // The tool must use exactly the fewest significant digits that read back.
        EXPECT_EQ(static_cast<int>(mantissa.size()), fewest) << number;
    }
}

// The help for one command shows only that command. The help for a group or for everything shows
// all of its commands.
TEST_F(FoundationTool, HelpOfOneCommandAlone) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {{"iff", "tree", "--help"},
         {"usage: foundation iff tree [--json] [--allow-commands] FILE\n\ntree   lists",
          "FILE is a file name", "exit status: 0"},
         {"iff check", "iff cat", "cat    writes", "PATH names a chunk"}},
        {{"help", "iff", "tree"}, {"usage: foundation iff tree ["}, {"iff check", "iff cat"}},
        {{"iff", "cat", "x", "-h"},
         {"usage: foundation iff cat [--allow-commands] FILE PATH\n", "PATH names a chunk",
          "exit status: 0"},
         {"iff tree", "check  reads"}},
        {{"iff", "check", "--help"}, {"--verbose lists the chunks"}, {"iff tree", "PATH names"}},
        {{"settings", "list", "--help"},
         {"usage: foundation settings list\n\nlist   prints", "exit status: 0"},
         {"settings get", "get    prints", "set    stores"}},
        {{"help", "settings", "set"}, {"usage: foundation settings set NAME=VALUE"}, {"list   "}},
        {{"iff", "--help"}, {"iff tree", "iff check", "iff cat", "PATH names"}, {}},
        {{"help", "iff"}, {"iff tree", "iff check", "iff cat"}, {}},
        {{"help"}, {"usage: foundation COMMAND", "foundation help COMMAND"}, {}},
        {{"help", "units"}, {"usage: foundation units convert VALUE FROM TO", "lengths: "}, {}},
        {{"help", "version"}, {"MINOR 0 to 63", "PATCH 0 to 127"}, {}},
        {{"help", "time"}, {"usage: foundation time VALUE UNIT"}, {}},
    };
    // The present texts must all appear and the absent texts must not. An empty absent list checks
    // only that the present texts are there.
    for (const auto& c : cases) {
        std::string command = "foundation";
        for (const std::string& arg : c.args)
            command.append(" ").append(arg);
        SCOPED_TRACE(command);
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        for (const std::string& text : c.present)
            EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    // --version is the version command without texts.
    const ProgramResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // --version prints exactly what the version command prints with no arguments.
    EXPECT_EQ(version.out, run({"version"}).out);
}

TEST_F(FoundationTool, EveryCommandFailsWhenItsOutputIsLost) {
    // GREETING is stored first so that settings get has output to lose.
    ASSERT_EQ(run({"settings", "set", "GREETING=hello"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string command; ///< as the message names it
    } cases[] = {
        {{"version"}, "version"},
        {{"--version"}, "version"},
        {{"version", "1.0.1"}, "version"},
        {{"units", "convert", "1", "in", "mm"}, "units convert"},
        {{"time", "1.5", "s"}, "time"},
        {{"settings", "get", "GREETING"}, "settings get"},
        {{"settings", "list"}, "settings list"},
        {{"--help"}, "help"},
        {{"help", "iff", "tree"}, "iff tree"},
        {{"units", "--help"}, "units"},
        {{"iff", "check", "sox-tone.aiff"}, "iff check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Standard output goes to /dev/full, so the first write or flush of every command fails.
        const ProgramResult result = run(c.args, {}, "/dev/full");
        EXPECT_EQ(result.status, 1);
        // Said once.
        EXPECT_EQ(result.err, "foundation " + c.command + ": cannot write to standard output\n");
    }
    // A failure of its own is said beside the lost output.
    const ProgramResult both = run({"settings", "get", "GREETING", "MISSING"}, {}, "/dev/full");
    // The missing setting and the lost output are both reported, and the status is 1.
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("MISSING is not set"), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("cannot write to standard output"), std::string::npos) << both.err;
}

// The progress bar is drawn only when standard error is a terminal. It must never mix into the
// command's output, whether that output shares the terminal or goes to a file.
TEST_F(FoundationTool, ProgressShowsOnATerminalAndNeverInTheOutput) {
    // The one-second wait shortened to none, so that even this small file shows the bar.
    std::vector<std::string> environment = sandbox();
    // FOUNDATION_PROGRESS_DELAY_MS=0 sets the one-second wait to none.
    environment.emplace_back("FOUNDATION_PROGRESS_DELAY_MS=0");
    const std::string verdict = "sox-tone.aiff: sound: 1 group, 3 chunks, 168 bytes";

    // Standard error and output on one terminal: the bar is drawn, then taken away before the
    // verdict, which starts on a clean line.
    const ProgramResult shared =
        runOnTerminal(FOUNDATION_TOOL, {"iff", "check", "sox-tone.aiff"}, fDir.path(), environment);
    ASSERT_EQ(shared.status, 0) << shared.out;
    EXPECT_NE(shared.out.find("] 0% reading"), std::string::npos) << shared.out;
    // The terminal turns each newline into "\r\n". The '\r' before the verdict returns to the
    // line's start, where the bar was, so the verdict overwrites the bar.
    EXPECT_NE(shared.out.find("\r" + verdict + "\r\n"), std::string::npos) << shared.out;
    // The output ends with the verdict line, so nothing is drawn after it.
    EXPECT_EQ(shared.out.substr(shared.out.size() - verdict.size() - 2), verdict + "\r\n");

    // Standard output to a file: the bar still shows on the terminal, and the file holds the
    // verdict alone.
    const std::string file = fDir.file("verdict.txt");
    // The file is passed as standard output, and standard error stays on the terminal.
    const ProgramResult split = runOnTerminal(FOUNDATION_TOOL, {"iff", "check", "sox-tone.aiff"},
                                              fDir.path(), environment, file);
    ASSERT_EQ(split.status, 0) << split.out;
    EXPECT_NE(split.out.find("] 0% reading"), std::string::npos) << split.out;
    // The terminal shows the bar but not the verdict, which went to the file alone.
    EXPECT_EQ(split.out.find(verdict), std::string::npos) << split.out;
    EXPECT_EQ(TempDirectory::read(file), verdict + "\n");

    // The listing of tree with its bar on the same terminal: no bar inside a line of it.
    const ProgramResult tree =
        runOnTerminal(FOUNDATION_TOOL, {"iff", "tree", "sox-tone.aiff"}, fDir.path(), environment);
    ASSERT_EQ(tree.status, 0) << tree.out;
    // The first listing line follows a '\r' that ends the bar. Each later line starts on a line of
    // its own.
    EXPECT_NE(tree.out.find("\rFORM AIFF  offset 0  size 160\r\n  COMT  offset 12  size 26\r\n"),
              std::string::npos)
        << tree.out;

    // A listing long enough to be written while the file is read: every line the terminal
    // shows ends as a line of the listing, not inside the bar.
    const int kChunks = 5000;
    Builder b;
    b.chunk("FORM", 4 + 8 * kChunks).id("MANY");
    for (int i = 0; i < kChunks; ++i)
        b.chunk("NONE", 0);
    make("many.iff", std::string(b.fBytes.begin(), b.fBytes.end()));
    const ProgramResult many =
        runOnTerminal(FOUNDATION_TOOL, {"iff", "tree", "many.iff"}, fDir.path(), environment);
    ASSERT_EQ(many.status, 0) << many.err;
    int lines = 0;
    // Walks the terminal output line by line. Every line must end in "\r\n", so a bar left
    // unfinished at the end fails the check.
    for (size_t at = 0; at < many.out.size();) {
        const size_t end = many.out.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << many.out.substr(at);
        std::string line = many.out.substr(at, end - at);
        // Keeps only the text after the line's last '\r', which is what a terminal still shows
        // after the bar was drawn and returned over. That text must be a whole listing line.
        line.erase(0, line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
        EXPECT_TRUE(line.rfind("FORM MANY", 0) == 0 || line.rfind("  NONE  offset ", 0) == 0)
            << line;
        ++lines;
        at = end + 2;
    }
    // One line for the FORM header and one for each of the 5000 chunks: 5001 in all.
    EXPECT_EQ(lines, kChunks + 1);

    // Without a terminal nothing is drawn, however short the wait.
    const ProgramResult plain = foundation::testing::runProgram(
        FOUNDATION_TOOL, {"iff", "check", "sox-tone.aiff"}, fDir.path(), {}, environment);
    // Outside a terminal, runProgram captures plain pipes. No bar is drawn even with no wait, and
    // standard error stays empty.
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, verdict + "\n");
    EXPECT_EQ(plain.err, "");
}

} // namespace
