// The terminal dialogue behind questions and the folder browser, driven through streams, and the
// answers given when there is no terminal to ask on.
#include "foundation/platform/messageBox.h"

#include "tests/testing/captureErrorStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace foundation::platform;

namespace {

// A stream that reads `text`, and one that collects what is written.
struct Streams {
    // The input text is written to a temporary file and rewound, so the code under test reads it
    // from its first byte, while the output file starts empty.
    explicit Streams(const std::string& text) : in(std::tmpfile()), out(std::tmpfile()) {
        std::fputs(text.c_str(), in);
        std::rewind(in);
    }
    ~Streams() {
        std::fclose(in);
        std::fclose(out);
    }
    // Pending output is flushed first, then the output file is rewound and read byte by byte to
    // end of file, so everything the code under test wrote comes back.
    std::string written() {
        std::fflush(out);
        std::rewind(out);
        std::string s;
        for (int c; (c = std::fgetc(out)) != EOF;)
            s += static_cast<char>(c);
        return s;
    }
    std::FILE* in;
    std::FILE* out;
};

} // namespace

// When input ends before a reply fits, ok/cancel gives cancel and yes/no gives yes. Leading spaces
// and letter case do not matter: "  C" gives cancel and "N" gives no. A reply that fits no button,
// an empty line included, brings another prompt, so "\nmaybe\nN\n" is prompted three times.
TEST(TerminalQuestion, ReadsAnswersUntilOneFitsTheButtons) {
    struct Case {
        const char* input;
        QuestionButtons buttons;
        QuestionAnswer answer;
        int prompts;
    } cases[] = {
        {"ok\n", QuestionButtons::okCancel, QuestionAnswer::ok, 1},
        {"  C\n", QuestionButtons::okCancel, QuestionAnswer::cancel, 1},
        {"yes\n", QuestionButtons::okCancel, QuestionAnswer::cancel, 2}, // 'y' is no button here
        {"\nmaybe\nN\n", QuestionButtons::yesNo, QuestionAnswer::no, 3},
        {"y", QuestionButtons::yesNo, QuestionAnswer::yes, 1},
        {"", QuestionButtons::yesNo, QuestionAnswer::yes, 1}, // end of input gives up
        {"what\n", QuestionButtons::okCancel, QuestionAnswer::cancel, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Streams s(c.input);
        // The caption and message are the same for every case, so the header check below can be a
        // fixed string.
        EXPECT_EQ(askOnStreams(s.in, s.out, "WARNING", "text", c.buttons), c.answer);
        std::string out = s.written();
        // rfind with position 0 can only find the header at the very start, so this is a prefix
        // check: the header line comes before any prompt.
        EXPECT_EQ(out.rfind("WARNING: text\n", 0), 0u) << out;
        const char* prompt =
            c.buttons == QuestionButtons::yesNo ? "[y]es / [n]o? " : "[o]k / [c]ancel? ";
        int prompts = 0;
        // Each search starts one character past the last hit, so every occurrence of the prompt is
        // counted. For "yes\n" on ok/cancel there are two: the first prompt, and a second after
        // "yes" fits no button, before end of input gives cancel.
        for (size_t at = out.find(prompt); at != std::string::npos; at = out.find(prompt, at + 1))
            ++prompts;
        EXPECT_EQ(prompts, c.prompts);
    }
}

TEST(TerminalFolderBrowser, TakesOneLineAndAnEmptyOneCancels) {
    {
        // Only the first line is taken, and "ignored" stays unread. The prompt adds " (empty to
        // cancel): " and no newline.
        Streams s("/data/home\nignored\n");
        EXPECT_EQ(browseOnStreams(s.in, s.out, "Select a Writable Directory"), "/data/home");
        EXPECT_EQ(s.written(), "Select a Writable Directory (empty to cancel): ");
    }
    // An empty line, end of input and a line holding only a carriage return all count as
    // cancelling.
    for (const char* input : {"\n", "", "\r\n"}) {
        Streams s(input);
        EXPECT_FALSE(browseOnStreams(s.in, s.out, "t"));
    }
}

// EXPECT_EXIT runs the block in a child process and matches the child's error stream against the
// last argument. The child turns each wrong answer into a bit of its exit code: 1 for the first
// question, 2 for the second and 4 for the browser. Exit code 0 therefore means ok/cancel gave
// cancel, yes/no gave yes and the browser gave nothing, while each message still reached the error
// stream.
TEST(TerminalQuestion, WithoutATerminalTheMessageGoesToTheErrorStreamAndTheAnswerGivesUp) {
    // A child in a new session has no controlling terminal, whatever runs the tests.
    EXPECT_EXIT(
        {
            ::setsid();
            int code = 0;
            if (askQuestion("WARNING", "first", QuestionButtons::okCancel) !=
                QuestionAnswer::cancel)
                code |= 1;
            if (askQuestion("WARNING", "second", QuestionButtons::yesNo) != QuestionAnswer::yes)
                code |= 2;
            if (browseForFolder("Select a Writable Directory"))
                code |= 4;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0),
        "WARNING: first\nWARNING: second\nSelect a Writable Directory: no terminal");
}

namespace {
// Answers no to every question and ignores its arguments, so a no from a yes/no question shows
// which handler ran.
QuestionAnswer alwaysNo(const char*, const char*, QuestionButtons) {
    return QuestionAnswer::no;
}
// Returns the same folder whatever the title.
std::optional<std::string> fixedFolder(const char*) {
    return std::string("/chosen");
}
} // namespace

// Each setter returns the handler it replaces. Setting nullptr therefore gives back the handlers
// installed above, and the first values returned show what was installed before the test.
TEST(TerminalQuestion, HandlersCanBeReplacedAndRestored) {
    QuestionHandler before = setQuestionHandler(alwaysNo);
    FolderBrowserHandler browserBefore = setFolderBrowserHandler(fixedFolder);
    EXPECT_EQ(askQuestion("c", "t", QuestionButtons::yesNo), QuestionAnswer::no);
    EXPECT_EQ(browseForFolder("t"), "/chosen");
    EXPECT_EQ(setQuestionHandler(nullptr), alwaysNo);
    EXPECT_EQ(setFolderBrowserHandler(nullptr), fixedFolder);
    // This holds only while no earlier test in the process has left another handler installed.
    EXPECT_EQ(before, askOnTerminal);
    EXPECT_EQ(browserBefore, browseOnTerminal);
}
