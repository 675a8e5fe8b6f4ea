// Trace objects and their registry: registration, matching, the status, output, listing and
// marker commands with their exact messages, shared ownership of outputs, and the command file
// with its errors, limits and destinations.
#include <foundation/diagnostics/TdbTrace.h>

#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/TdebugOutputFile.h>

#include "tests/testing/redirectStream.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using foundation::testing::ChangeDirectory;
using foundation::testing::RedirectStream;
using foundation::testing::TempDirectory;

namespace {

// A sink that keeps its text in memory, counts the sinks alive and made, and names itself.
class CountingSink : public TdebugOutput {
public:
    // The base is given a 1024-character buffer, so a message keeps at most 1023 characters. sMade
    // counts every construction and sLive counts constructions minus destructions, so a test can
    // tell whether a sink was destroyed exactly once.
    explicit CountingSink(std::string name = "counting") : TdebugOutput(1024), fName(name) {
        ++sLive;
        ++sMade;
    }
    ~CountingSink() override { --sLive; }
    using TdebugOutput::reportString;
    // Each write is appended to fText instead of going to a stream. The using declaration above
    // keeps the base's other reportString overloads visible next to this override.
    void reportString(const char* text) override { fText += text; }
    // snprintf writes at most kNameCapacity bytes, terminator included, so a longer name is cut.
    // The trace reports show this name, for example 'counting' or 'before'.
    void getName(char* name) const override {
        std::snprintf(name, kNameCapacity, "%s", fName.c_str());
    }
    // Hands back everything written since the last take and empties the text, so each check sees
    // only the output of the step before it.
    std::string take() {
        std::string s = fText;
        fText.clear();
        return s;
    }

    // Called from SetUp, so the counts cover one test only.
    static void resetCounts() { sLive = sMade = 0; }
    static int sLive;
    static int sMade;

private:
    std::string fName;
    std::string fText;
};

int CountingSink::sLive = 0;
int CountingSink::sMade = 0;

// Installed with sSetFileOutputMaker so that a "file" command builds a CountingSink named after
// the word it was given. A line such as "file trace.log 0 shared" then reports the destination as
// trace.log, and sMade counts how many sinks the commands asked for.
TdebugOutput* makeCountingSink(const char* name) {
    return new CountingSink(name);
}

// The registry pointer is null until a trace registers, and SetUp makes it null again, so that
// case counts as zero traces.
unsigned registered() {
    return TdbTrace::fsInfo ? TdbTrace::fsInfo->length() : 0;
}

// A bar of 76 is the trace marker's bar, and shorter bars appear in the centred marks.
std::string bar(size_t n) {
    return std::string(n, '=');
}

// Feeds the text through sReadCommands, the same reader that reads command files, so command lines
// can be tested without writing a file.
void readCommands(const std::string& text) {
    std::istringstream in(text);
    TdbTrace::sReadCommands(in);
}

// Every test starts with an empty registry and standard streams that it can read. The traces
// the library makes at load are set aside for the test and put back after it.
class TdbTraceTest : public ::testing::Test {
protected:
    // Taking the library's registry out and leaving null means the test's first trace must create
    // a fresh registry, which RegistryFollowsConstructionAndDestruction checks.
    void SetUp() override {
        fLibraryTraces = std::exchange(TdbTrace::fsInfo, nullptr);
        CountingSink::resetCounts();
    }
    // The maker is cleared so that later tests get real file sinks. The leak check has to run
    // before the test's registry is deleted, and the library's registry is then put back in its
    // place.
    void TearDown() override {
        TdbTrace::sSetFileOutputMaker(nullptr);
        EXPECT_EQ(registered(), 0u) << "a trace outlived its test";
        delete std::exchange(TdbTrace::fsInfo, fLibraryTraces);
    }

    // Holds the library's registry while the test runs.
    TdbTraceArray* fLibraryTraces = nullptr;

    // Both standard sinks write through std::cout and std::cerr, so every report and marker they
    // print can be read back from these two captures.
    RedirectStream fOut{std::cout};
    RedirectStream fErr{std::cerr};
};

} // namespace

TEST_F(TdbTraceTest, RegistryFollowsConstructionAndDestruction) {
    {
        TdbTrace a(1, "alpha");
        // The char pointer and Tstring constructors both register their trace.
        TdbTrace b(2, Tstring("beta"));
        ASSERT_NE(TdbTrace::fsInfo, nullptr);
        TdbTraceArray* const registry = TdbTrace::fsInfo;
        ASSERT_EQ(registered(), 2u);
        // Traces are appended in construction order.
        EXPECT_EQ((*registry)[0], &a);
        EXPECT_EQ((*registry)[1], &b);
        {
            TdbTrace c(3, "gamma");
            EXPECT_EQ(registered(), 3u);
            EXPECT_EQ((*registry)[2], &c);
        }
        // Destroying c removed only c, and b keeps its place at index 1.
        EXPECT_EQ(registered(), 2u);
        EXPECT_EQ((*registry)[1], &b);
        TdbTrace::sInitialize(); // once only
        // A registry that already exists is kept as it is.
        EXPECT_EQ(TdbTrace::fsInfo, registry);
    }
    EXPECT_EQ(registered(), 0u);
}

TEST_F(TdbTraceTest, MembersAndDefaults) {
    TdbTrace trace(4, "alpha");
    EXPECT_EQ(trace.level(), 4);
    EXPECT_EQ(trace.key(), "alpha");
    // With nothing stored, output() falls back to the process-wide standard error sink, while
    // storedOutput() stays null.
    EXPECT_EQ(trace.output(), &TdebugOutput::sCerr());
    EXPECT_EQ(trace.storedOutput(), nullptr);
    EXPECT_FALSE(trace.ownsOutput());
    EXPECT_FALSE(trace.status());
    EXPECT_FALSE(trace.on());
    EXPECT_EQ(trace.indent(), 0);

    trace.setLevel(-2);
    trace.setKey(Tstring("beta"));
    CountingSink sink;
    trace.setOutput(&sink, false);
    EXPECT_EQ(trace.level(), -2);
    EXPECT_EQ(trace.key(), "beta");
    EXPECT_EQ(trace.output(), &sink);
    // Level 0 matches traces of every level, so this turns on the one trace that now has the key
    // beta.
    TdbTrace::sSetStatus(0, "beta", true);
    EXPECT_TRUE(trace.status());
    EXPECT_FALSE(trace.on()) << "traces never report in this build";
    trace.setOutput(nullptr, false);
    // Setting a null output brings back the standard error fallback.
    EXPECT_EQ(trace.output(), &TdebugOutput::sCerr());
}

TEST_F(TdbTraceTest, ComparisonsByKeyThenLevel) {
    struct Case {
        short levelA;
        const char* keyA;
        short levelB;
        const char* keyB;
        bool equal, less;
    };
    // Traces are ordered by key first and by level only when the keys are equal. Keys compare as
    // unsigned bytes, a prefix sorts before the longer key, and the empty key sorts first.
    const Case cases[] = {
        {1, "alpha", 1, "alpha", true, false},
        {1, "alpha", 2, "alpha", false, true},
        {2, "alpha", 1, "alpha", false, false},
        {9, "alpha", 1, "beta", false, true}, // the key decides before the level
        {1, "beta", 9, "alpha", false, false},
        {1, "alph", 1, "alpha", false, true},
        {1, "z", 1, "\xE9", false, true}, // unsigned byte order
        {1, "", 1, "a", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyA) + "/" + std::to_string(c.levelA) + " vs " + c.keyB + "/" +
                     std::to_string(c.levelB));
        // Both traces are built and destroyed in each pass, so the registry is empty again by
        // TearDown.
        TdbTrace a(c.levelA, c.keyA);
        TdbTrace b(c.levelB, c.keyB);
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        EXPECT_EQ(a < b, c.less);
        EXPECT_EQ(a >= b, !c.less);
        // The six operators are checked against the two flags: greater means neither less nor
        // equal.
        EXPECT_EQ(a > b, !c.less && !c.equal);
        EXPECT_EQ(a <= b, c.less || c.equal);
    }
}

TEST_F(TdbTraceTest, GetMatchesByLevelAndKey) {
    TdbTrace a1(1, "alpha"), a3(3, "alpha"), b2(2, "beta"), b5(5, "beta"), aNeg(-1, "alpha");
    struct Case {
        short level;
        const char* key;
        std::vector<TdbTrace*> expected;
    };
    // The cases give the matching rule. A level of zero or below matches every level, and a
    // positive level n matches traces at level n or lower, negative ones included. An empty key
    // matches every key, and any other key must match exactly. For example, (2, "") gives a1, b2
    // and aNeg, while (1, "beta") gives nothing because b2 is at level 2. Matches come in
    // registration order.
    const Case cases[] = {
        {0, "", {&a1, &a3, &b2, &b5, &aNeg}},
        {-7, "", {&a1, &a3, &b2, &b5, &aNeg}},
        {2, "", {&a1, &b2, &aNeg}},
        {3, "alpha", {&a1, &a3, &aNeg}},
        {-5, "beta", {&b2, &b5}},
        {1, "beta", {}},
        {1, "gamma", {}},
        {32767, "alph", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " '" + c.key + "'");
        TdbTraceArray result;
        result.addLast(nullptr); // matches are appended to what is there
        TdbTrace::sGetMatches(result, c.level, Tstring(c.key));
        // The result is copied into a vector so that the whole sequence, leading null included,
        // can be compared in one step.
        std::vector<TdbTrace*> got(result.begin(), result.end());
        std::vector<TdbTrace*> expected = {nullptr};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(TdbTraceTest, SetStatusReportsEachChange) {
    TdbTrace a1(1, "alpha"), a2(2, "alpha"), b2(2, "beta");
    // One line goes to standard output for each matching trace, in registration order, and b2 is
    // left out by its key.
    TdbTrace::sSetStatus(0, "alpha", true);
    EXPECT_EQ(fOut.take(), "Changed status of alpha, 1 from FALSE to TRUE\n"
                           "Changed status of alpha, 2 from FALSE to TRUE\n");
    EXPECT_TRUE(a1.status() && a2.status());
    EXPECT_FALSE(b2.status());

    TdbTrace::sSetStatus(0, Tstring("alpha"), true);
    EXPECT_EQ(fOut.take(), "") << "no change, no report";

    // Level 1 with an empty key matches a1 only: a2 and b2 are at level 2.
    TdbTrace::sSetStatus(1, Tstring(), false);
    EXPECT_EQ(fOut.take(), "Changed status of alpha, 1 from TRUE to FALSE\n");
    EXPECT_FALSE(a1.status());
    EXPECT_TRUE(a2.status());
    EXPECT_EQ(fErr.text(), "");
}

TEST_F(TdbTraceTest, SetOutputReportsOldAndNewNames) {
    TdbTrace a1(1, "alpha"), a2(2, "alpha", &TdebugOutput::sCout());
    CountingSink mine("mine");
    TdbTrace::sSetOutput(0, "alpha", &mine, false);
    // The old name is quoted and the new one is not.
    EXPECT_EQ(fOut.take(), "Changed output of alpha, 1 from 'stderr' to mine\n"
                           "Changed output of alpha, 2 from 'stdout' to mine\n");
    EXPECT_EQ(a1.output(), &mine);
    EXPECT_FALSE(a1.ownsOutput());

    TdbTrace::sSetOutput(0, "alpha", &mine, false);
    EXPECT_EQ(fOut.take(), "") << "no change, no report";

    // A file sink is listed with its whole name, however long.
    const std::string longName = "/var/tmp/a/long/directory/name/for/the/trace/file.log";
    // Unlike getName, which cuts at kNameCapacity, the report shows the file's whole path.
    TdebugOutputFile file(longName.c_str());
    // Level 2 reaches both alpha traces, which both held 'mine' at this point.
    TdbTrace::sSetOutput(2, "alpha", &file, false);
    EXPECT_EQ(fOut.take(), "Changed output of alpha, 1 from 'mine' to " + longName +
                               "\nChanged output of alpha, 2 from 'mine' to " + longName + "\n");
    TdbTrace::sSetOutput(1, "alpha", &TdebugOutput::sCerr(), false);
    EXPECT_EQ(fOut.take(), "Changed output of alpha, 1 from '" + longName + "' to stderr\n");
    // Assigning a file sink and reporting its name never opened the file: nothing was written to
    // it.
    EXPECT_EQ(file.openState(), TdebugOutputFile::kNeverOpened);
}

TEST_F(TdbTraceTest, AnOutputOwnedBySeveralTracesIsDestroyedOnce) {
    {
        TdbTrace a(1, "shared"), b(2, "shared");
        // One sink is handed as owned to both matching traces, which then share it.
        TdbTrace::sSetOutput(0, "shared", new CountingSink, true);
        EXPECT_EQ(CountingSink::sLive, 1);
        EXPECT_EQ(a.storedOutput(), b.storedOutput());
        EXPECT_TRUE(a.ownsOutput() && b.ownsOutput());
        a.setOutput(nullptr, false); // b still holds it
        EXPECT_EQ(CountingSink::sLive, 1);
        EXPECT_FALSE(a.ownsOutput());
    }
    // The sink lived until the second owner went away and was destroyed exactly once.
    EXPECT_EQ(CountingSink::sLive, 0);
    EXPECT_EQ(CountingSink::sMade, 1);

    // Owned through the constructor; setting the same output again keeps it alive.
    {
        // The constructor with the owning flag makes t the sink's owner.
        TdbTrace t(1, "x", new CountingSink, true);
        // Handing back the same owned pointer must not free it.
        t.setOutput(t.storedOutput(), true);
        EXPECT_EQ(CountingSink::sLive, 1);
        t.setOutput(t.storedOutput(), false); // gives up its share: the last one
        EXPECT_EQ(CountingSink::sLive, 0);
        // t is left on the default output before it is destroyed, so nothing points at the sink
        // that has just gone.
        t.setOutput(nullptr, false);
    }

    // An owned output that no trace takes is destroyed at once.
    TdbTrace other(1, "other");
    // No trace has the key nobody, so nothing reports and the sink is destroyed at once.
    TdbTrace::sSetOutput(0, "nobody", new CountingSink, true);
    EXPECT_EQ(CountingSink::sLive, 0);
    // Only sSetOutput reports changes. The member setOutput calls and the line that matched
    // nothing added no text.
    EXPECT_EQ(fOut.text(), "Changed output of shared, 1 from 'stderr' to counting\n"
                           "Changed output of shared, 2 from 'stderr' to counting\n");
}

TEST_F(TdbTraceTest, StandardSinksAreNeverOwned) {
    {
        // The owning flag is ignored for the process-wide sinks.
        TdbTrace err(1, "x", &TdebugOutput::sCerr(), true);
        TdbTrace out(1, "y");
        out.setOutput(&TdebugOutput::sCout(), true);
        EXPECT_FALSE(err.ownsOutput());
        EXPECT_FALSE(out.ownsOutput());
    }
    // Both process-wide sinks are still alive and writing.
    TdebugOutput::sCerr().print("still here\n");
    // Writing through both standard sinks after their traces are gone shows they were not
    // destroyed.
    TdebugOutput::sCout().print("and here\n");
    EXPECT_EQ(fErr.text(), "still here\n");
    EXPECT_EQ(fOut.text(), "and here\n");
}

TEST_F(TdbTraceTest, ShowStatusListsTheMatches) {
    TdebugOutputFile file("trace.log"); // never written, so never created
    TdbTrace a3(3, "alpha"), b1(1, "beta", &TdebugOutput::sCout()), a2(2, "alpha", &file);
    TdbTrace::sSetStatus(0, "alpha", true);
    // Throws away the status reports, so only the listing is checked below.
    fOut.take();

    TdbTrace::sShowStatus(0, Tstring(), true);
    // The header gives the matches out of all registered traces, with the level and key asked for.
    // Each row shows a tab, the level, the output name and the key. Even though alpha's status is
    // TRUE, every trace is listed under Turned Off, just as on() stays false in
    // MembersAndDefaults. Each bar is one character shorter than its title.
    EXPECT_EQ(fOut.take(), "3 trace objects of 3 matching (0, '')\n"
                           "Traces Turned On\n"
                           "===============\n"
                           "{\n"
                           "}\n"
                           "Traces Turned Off\n"
                           "================\n"
                           "{\n"
                           "\t3\tstderr\talpha\n"
                           "\t1\tstdout\tbeta\n"
                           "\t2\ttrace.log\talpha\n"
                           "}\n");

    // Only a2 matches level 2 with key alpha, and false leaves out the Turned Off list.
    TdbTrace::sShowStatus(2, Tstring("alpha"), false);
    EXPECT_EQ(fOut.take(), "1 trace objects of 3 matching (2, 'alpha')\n"
                           "Traces Turned On\n"
                           "===============\n"
                           "{\n"
                           "}\n");

    // With no matches, both lists are still printed, empty.
    TdbTrace::sShowStatus(7, Tstring("gamma"), true);
    EXPECT_EQ(fOut.take(), "0 trace objects of 3 matching (7, 'gamma')\n"
                           "Traces Turned On\n===============\n{\n}\n"
                           "Traces Turned Off\n================\n{\n}\n");
}

TEST_F(TdbTraceTest, PrintMarkerWritesOnTheOutputOfEveryMatch) {
    CountingSink shared, indented;
    // Indent 1 gives a 3-space prefix. The marker is written as one print, so only its first line
    // is prefixed.
    indented.setIndent(1);
    TdbTrace a(1, "k", &shared), b(2, "k", &shared), c(3, "k", &indented), d(4, "k");
    // The %s comes out as written, so the marker text is not used as a format.
    const std::string marker = bar(76) + "\nstep 5%s done\n" + bar(76) + "\n";
    TdbTrace::sPrintMarker(0, Tstring("k"), Tstring("step 5%s done"));
    EXPECT_EQ(shared.take(), marker + marker) << "once per matching trace";
    EXPECT_EQ(indented.take(), "   " + marker);
    EXPECT_EQ(fErr.take(), marker) << "the default output is the standard error sink";

    // Level 1 matches only a.
    TdbTrace::sPrintMarker(1, Tstring("k"), Tstring("only one"));
    EXPECT_EQ(shared.take(), bar(76) + "\nonly one\n" + bar(76) + "\n");
    EXPECT_EQ(indented.take(), "");

    // A text longer than the buffer is cut, and the closing bar still follows on its own line.
    CountingSink small;
    TdbTrace e(1, "small", &small);
    TdbTrace::sPrintMarker(0, Tstring("small"), Tstring(std::string(2000, 'x').c_str()));
    // Of 2000 characters, 1023 are kept, one fewer than CountingSink's buffer of 1024.
    EXPECT_EQ(small.take(), bar(76) + "\n" + std::string(1023, 'x') + "\n" + bar(76) + "\n");
}

TEST_F(TdbTraceTest, ShowMarkOncePerDistinctOutput) {
    CountingSink first, second;
    // a and c share second, and d is on the default standard error sink.
    TdbTrace a(1, "k", &second), b(2, "k", &first), c(3, "k", &second), d(4, "k");
    TdbTrace::sShowMark(0, Tstring("k"), "abcdefg");
    // Each distinct output gets one mark: 35 + 9 + 35 = 79 characters. second is marked once even
    // though two traces hold it.
    const std::string mark = bar(35) + " abcdefg " + bar(35) + "\n";
    EXPECT_EQ(first.take(), mark);
    EXPECT_EQ(second.take(), mark);
    EXPECT_EQ(fErr.text(), "") << "a trace on the standard error sink by default gets no mark";

    TdbTrace::sShowMark(2, Tstring("k"), nullptr);
    // A null text gives a plain bar of 78. Level 2 matches a and b, one on each sink.
    EXPECT_EQ(first.take(), bar(78) + "\n");
    EXPECT_EQ(second.take(), bar(78) + "\n");
}

// ---- the command file ----

TEST_F(TdbTraceTest, AMissingCommandFileIsReported) {
    TempDirectory dir("debugCmdMissing");
    TdbTrace alpha(1, "alpha");
    const std::string path = dir.file("none.cmd");
    // A missing file returns -1 and is reported on standard output, not on standard error.
    EXPECT_EQ(TdbTrace::sApplyCommandFile(path.c_str()), -1);
    EXPECT_EQ(fOut.take(), "File " + path + " does not exist\n");
    EXPECT_EQ(TdbTrace::sApplyCommandFile(nullptr), -1);
    // A null path is reported with an empty name.
    EXPECT_EQ(fOut.take(), "File  does not exist\n");
    {
        ChangeDirectory into(dir.path());
        // The handler reads debug.cmd from the current directory. ChangeDirectory restores the old
        // directory when the block ends.
        TdbTrace::sSignalHandler();
    }
    EXPECT_EQ(fOut.take(), "File debug.cmd does not exist\n");
    EXPECT_FALSE(alpha.status());
    EXPECT_EQ(fErr.text(), "");
}

TEST_F(TdbTraceTest, SignalHandlerAppliesDebugCmdInTheCurrentDirectory) {
    TempDirectory dir("debugCmdSignal");
    // A line reads as keyword, then the destination for "file", then the level and the key.
    TempDirectory::write(dir.file("debug.cmd"), "on 0 alpha\nfile stdout 2 beta\n");
    TdbTrace alpha(1, "alpha"), beta(2, "beta");
    {
        ChangeDirectory into(dir.path());
        TdbTrace::sSignalHandler();
    }
    EXPECT_TRUE(alpha.status());
    EXPECT_EQ(beta.output(), &TdebugOutput::sCout());
    EXPECT_EQ(fOut.take(), "Changed status of alpha, 1 from FALSE to TRUE\n"
                           "Changed output of beta, 2 from 'stderr' to stdout\n");

    // The same file named by its path from elsewhere.
    TempDirectory::write(dir.file("other.cmd"), "off 1 alpha");
    // Success returns 0, and a last line with no line end is still applied.
    EXPECT_EQ(TdbTrace::sApplyCommandFile(dir.file("other.cmd").c_str()), 0);
    EXPECT_FALSE(alpha.status());
    EXPECT_EQ(fOut.take(), "Changed status of alpha, 1 from TRUE to FALSE\n");
}

TEST_F(TdbTraceTest, CommandLines) {
    // 600 characters, far longer than the 499 a command line keeps.
    const std::string longKey(600, 'k');
    // Each case reads its input into three fresh traces. It expects their statuses as a T/F string
    // and the exact standard output and standard error text.
    struct Case {
        const char* label;
        std::string input;
        const char* statuses; // of alpha 1, alpha 2, beta 3
        std::string out, err;
    };
    const std::string alpha1 = "Changed status of alpha, 1 from FALSE to TRUE\n";
    const std::string alpha2 = "Changed status of alpha, 2 from FALSE to TRUE\n";
    const std::string beta3 = "Changed status of beta, 3 from FALSE to TRUE\n";
    // A line keeps 499 characters. 489 blanks plus the 10 of "on 0 alpha" make exactly 499, so the
    // line applies. One more blank cuts the key to "alph", which matches nothing. The rest of a
    // cut line is dropped rather than read as a new line. In the NUL case, 9 + 1 + 5 + 1 and 5 + 1
    // + 1 + 1 give the 24 bytes, and text after a NUL is ignored.
    const Case cases[] = {
        {"on every level", "on 0 alpha\n", "TTF", alpha1 + alpha2, ""},
        {"last line without line end", "on 1 alpha", "TFF", alpha1, ""},
        {"carriage return", "on 2 alpha\r\n", "TTF", alpha1 + alpha2, ""},
        {"off changes nothing new", "off 0 alpha\n", "FFF", "", ""},
        {"on then off", "on 0 alpha\noff 1 alpha\n", "FTF",
         alpha1 + alpha2 + "Changed status of alpha, 1 from TRUE to FALSE\n", ""},
        {"no key", "on 3\n", "FFF", "", ""},
        {"no level", "on\n", "FFF", "", ""},
        {"file without key", "file cout 3\n", "FFF", "", ""},
        {"level not a number", "on x alpha\non 3x alpha\non - alpha\non +-1 alpha\n", "FFF", "",
         ""},
        {"unknown keyword", "bogus 1 alpha\nON 1 alpha\n", "FFF", "",
         "Unrecognized debug keyword 'bogus'\nUnrecognized debug keyword 'ON'\n"},
        {"keyword alone", "#\n", "FFF", "", "Unrecognized debug keyword '#'\n"},
        {"blank lines", "\n\n   \t\n\r\n", "FFF", "", ""},
        {"blanks and tabs between words", "\t on \t 0 \t beta  extra words\n", "FFT", beta3, ""},
        {"negative level is every level", "on -5 beta\n", "FFT", beta3, ""},
        {"signed level", "on +3 beta\n", "FFT", beta3, ""},
        {"huge level is clamped", "on 99999999999999999999 beta\n", "FFT", beta3, ""},
        {"NUL ends the line", std::string("on 0 beta\0 junk\nbogus\0x\n", 24), "FFT", beta3,
         "Unrecognized debug keyword 'bogus'\n"},
        {"long line is cut, its rest dropped", "on 0 " + longKey + "\non 0 beta\n", "FFT", beta3,
         ""},
        {"key ends at the limit", std::string(489, ' ') + "on 0 alpha\n", "TTF", alpha1 + alpha2,
         ""},
        {"key crosses the limit", std::string(490, ' ') + "on 0 alpha\n", "FFF", "", ""},
        {"unknown keyword past the limit", std::string(499, ' ') + "bogus\n", "FFF", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh traces in each pass start FALSE and are unregistered when the pass ends.
        TdbTrace a1(1, "alpha"), a2(2, "alpha"), b3(3, "beta");
        // Unknown keywords go to standard error. Keywords are case-sensitive, '#' is not a
        // comment, and a line without a usable level or key is skipped silently.
        readCommands(c.input);
        const std::string statuses = {a1.status() ? 'T' : 'F', a2.status() ? 'T' : 'F',
                                      b3.status() ? 'T' : 'F'};
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(fOut.take(), c.out);
        EXPECT_EQ(fErr.take(), c.err);
    }
}

TEST_F(TdbTraceTest, StandardDestinations) {
    struct Case {
        const char* word;
        TdebugOutput* expected;
        const char* name;
    };
    // Two words name each process-wide sink, and each is reported by the sink's own name.
    const Case cases[] = {
        {"stderr", &TdebugOutput::sCerr(), "stderr"},
        {"cerr", &TdebugOutput::sCerr(), "stderr"},
        {"stdout", &TdebugOutput::sCout(), "stdout"},
        {"cout", &TdebugOutput::sCout(), "stdout"},
    };
    // With the maker installed, only a word that is not a standard destination would build a
    // CountingSink.
    TdbTrace::sSetFileOutputMaker(makeCountingSink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Each pass makes one owned "before" sink, so the four passes account for sMade being 4.
        TdbTrace trace(1, "alpha", new CountingSink("before"), true);
        readCommands(std::string("file ") + c.word + " 1 alpha\n");
        EXPECT_EQ(trace.storedOutput(), c.expected);
        EXPECT_FALSE(trace.ownsOutput());
        // The traces never own a standard sink, and the owned sink it replaced is destroyed.
        EXPECT_EQ(CountingSink::sLive, 0) << "the replaced owned output is destroyed";
        EXPECT_EQ(fOut.take(),
                  std::string("Changed output of alpha, 1 from 'before' to ") + c.name + "\n");
    }
    EXPECT_EQ(CountingSink::sMade, 4) << "no sink made for a standard destination";
}

TEST_F(TdbTraceTest, AFileDestinationSharedByTwoTracesIsDestroyedOnce) {
    // With counting sinks: made once, alive while any trace holds it.
    TdbTrace::sSetFileOutputMaker(makeCountingSink);
    {
        // c's key does not match, so its stored output stays null.
        TdbTrace a(1, "shared"), b(2, "shared"), c(3, "other");
        readCommands("file trace.log 0 shared\n");
        // The two matching traces share one sink built from the file name.
        EXPECT_EQ(CountingSink::sMade, 1);
        EXPECT_EQ(CountingSink::sLive, 1);
        ASSERT_NE(a.storedOutput(), nullptr);
        EXPECT_EQ(a.storedOutput(), b.storedOutput());
        EXPECT_EQ(c.storedOutput(), nullptr);
        EXPECT_EQ(fOut.take(), "Changed output of shared, 1 from 'stderr' to trace.log\n"
                               "Changed output of shared, 2 from 'stderr' to trace.log\n");
        {
            TdbTrace late(1, "late");
            // A second line naming the same file hands over the same sink rather than opening
            // the file twice.
            readCommands("file trace.log 0 late\n");
            EXPECT_EQ(late.storedOutput(), a.storedOutput());
            EXPECT_EQ(CountingSink::sMade, 1);
            EXPECT_EQ(fOut.take(), "Changed output of late, 1 from 'stderr' to trace.log\n");
        }
        // b still holds the sink, so it stays alive. late has already given up its share by going
        // out of scope.
        a.setOutput(nullptr, false);
        EXPECT_EQ(CountingSink::sLive, 1);
    }
    EXPECT_EQ(CountingSink::sLive, 0);

    // A line that matches no trace leaves nothing behind.
    readCommands("file unused.log 0 nobody\n");
    // The maker is still called for a line that matches nothing, but the sink it makes is
    // destroyed at once, and nothing is reported.
    EXPECT_EQ(CountingSink::sMade, 2);
    EXPECT_EQ(CountingSink::sLive, 0);
    EXPECT_EQ(fOut.take(), "");
}

TEST_F(TdbTraceTest, OneFileUnderSeveralSpellingsHasOneSink) {
    // Lines that name one file differently hand over one sink, so neither opening truncates what
    // the other wrote: while the file does not exist yet (same full path) and once it does (same
    // device and inode, through a link too).
    TempDirectory dir("debugCmdSpellings");
    // The file does not exist yet, so the first two lines can only be matched by path.
    const std::string path = dir.file("one.log");
    // sub must exist so that the sub/.. spelling leads back to the directory.
    std::filesystem::create_directory(dir.file("sub"));
    TdbTrace first(1, "first"), second(1, "second"), third(1, "third"), fourth(1, "fourth");
    readCommands("file " + path + " 0 first\n");
    readCommands("file " + dir.path().string() + "/./sub/../one.log 0 second\n");
    EXPECT_EQ(second.storedOutput(), first.storedOutput()) << "the same file before it exists";
    TdbTrace::sPrintMarker(0, Tstring("first"), Tstring("one"));
    TdbTrace::sPrintMarker(0, Tstring("second"), Tstring("two"));
    // The link is made after the markers have created the file, so this case is matched through
    // the file itself.
    std::filesystem::create_symlink(path, dir.file("link.log"));
    readCommands("file " + dir.file("link.log") + " 0 third\n");
    EXPECT_EQ(third.storedOutput(), first.storedOutput()) << "a link to the file";
    TdbTrace::sPrintMarker(0, Tstring("third"), Tstring("three"));
    // Another file stays apart.
    readCommands("file " + dir.file("two.log") + " 0 fourth\n");
    // A different file gets its own sink.
    EXPECT_NE(fourth.storedOutput(), first.storedOutput());
    // Discards the change reports, which are not checked here.
    fOut.take();
    // Giving up every share releases the sinks before the file is read.
    first.setOutput(nullptr, false);
    second.setOutput(nullptr, false);
    third.setOutput(nullptr, false);
    fourth.setOutput(nullptr, false);
    const auto marker = [](const char* text) {
        return bar(76) + "\n" + text + "\n" + bar(76) + "\n";
    };
    // All three markers are there in order, so no opening truncated text written through another
    // spelling.
    EXPECT_EQ(TempDirectory::read(path), marker("one") + marker("two") + marker("three"));
}

TEST_F(TdbTraceTest, AFileDestinationWritesToItsFile) {
    TempDirectory dir("debugCmdFile");
    const std::string path = dir.file("shared.log");
    {
        TdbTrace a(1, "shared"), b(2, "shared");
        // The maker was cleared in TearDown, so a real file sink is built for this path.
        readCommands("file " + path + " 0 shared\n");
        auto* file = dynamic_cast<TdebugOutputFile*>(a.storedOutput());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file->fileName()), path);
        EXPECT_EQ(b.storedOutput(), file);
        EXPECT_EQ(fOut.take(), "Changed output of shared, 1 from 'stderr' to " + path +
                                   "\nChanged output of shared, 2 from 'stderr' to " + path + "\n");
        // A level-0 mark reaches the shared file once: 36 + 6 + 36 = 78 characters.
        TdbTrace::sShowMark(0, Tstring("shared"), "mark");
        // Level 2 matches both a and b, so the marker is written twice to the one file.
        TdbTrace::sPrintMarker(2, Tstring("shared"), Tstring("two"));
        readCommands("file cerr 1 shared\n"); // a lets go; b keeps the file open
        // Now only b holds the file, so the end mark is the last text it gets.
        TdbTrace::sShowMark(0, Tstring("shared"), "end");
    }
    const std::string marker = bar(76) + "\ntwo\n" + bar(76) + "\n";
    // The file holds the mark, two markers and the end mark, 37 + 5 + 37 = 79, in the order they
    // were written.
    EXPECT_EQ(TempDirectory::read(path), bar(36) + " mark " + bar(36) + "\n" + marker + marker +
                                             bar(37) + " end " + bar(37) + "\n");
}
