// The reporter that writes into a debug sink: the untitled and titled layouts of both report
// kinds, the fall-backs for missing texts, its answer, and its use behind the error handler and
// the assertion alert.
#include <foundation/diagnostics/TdebugReporter.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include <gtest/gtest.h>

#include "tests/testing/stringSink.h"
#include <sstream>
#include <string>

using foundation::testing::StringSink;

namespace {

// Counts the calls of countCallback; the alert check resets it first, so only the call from that
// one display is seen.
int theCallbacks = 0;
void countCallback() {
    ++theCallbacks;
}

} // namespace

TEST(TdebugReporter, LayoutsOfBothReportKinds) {
    Tstring message("disk full"), title("Saving"), fallback("something failed"), empty;
    struct Case {
        const char* label;
        bool error;
        Tstring* message;
        Tstring* title;
        Tstring* defaultMessage;
        int indent;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", false, &message, nullptr, nullptr, 0, "disk full\n"},
        {"plain titled", false, &message, &title, nullptr, 0, "Saving:\n   disk full\n"},
        {"plain default", false, nullptr, nullptr, &fallback, 0, "something failed\n"},
        {"plain nothing", false, nullptr, nullptr, nullptr, 0, "???\n"},
        {"plain titled nothing", false, nullptr, &title, nullptr, 0, "Saving:\n   ???\n"},
        {"plain empty", false, &empty, nullptr, &fallback, 0, "\n"},
        {"plain indented", false, &message, &title, nullptr, 2,
         "      Saving:\n         disk full\n"},
        {"error", true, &message, nullptr, nullptr, 0, "*** ERROR *** disk full\n"},
        {"error titled", true, &message, &title, nullptr, 0,
         "*** ERROR *** Saving:\n   disk full\n"},
        {"error default", true, nullptr, nullptr, &fallback, 0, "*** ERROR *** something failed\n"},
        {"error nothing", true, nullptr, nullptr, nullptr, 0, "*** ERROR *** ???\n"},
        {"error indented", true, &message, nullptr, nullptr, 1, "   *** ERROR *** disk full\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StringSink sink;
        // Each indent level is three spaces: level 2 puts the title at six spaces and the message
        // under it at nine.
        sink.out.setIndentAbsolute(c.indent);
        TdebugReporter reporter(sink.out, c.defaultMessage);
        const Treporter::response answer = c.error ? reporter.reportErrorMsg(c.message, c.title)
                                                   : reporter.reportMsg(c.message, c.title);
        EXPECT_EQ(answer, Treporter::kNoResponse);
        EXPECT_EQ(sink.take(), c.expected);
        // The reporter steps in one level for the message under a title, so it must put the sink's
        // level back afterwards.
        EXPECT_EQ(sink.out.indent(), c.indent) << "the indentation must be restored";
    }
}

// The percent sequences must come out verbatim, which shows that the texts are written as data and
// never used as a format.
TEST(TdebugReporter, TextsAreArgumentsNotFormats) {
    StringSink sink;
    TdebugReporter reporter(sink.out);
    Tstring message("100%s %d done"), title("%n%n");
    reporter.reportErrorMsg(&message, &title);
    EXPECT_EQ(sink.take(), "*** ERROR *** %n%n:\n   100%s %d done\n");
}

TEST(TdebugReporter, AMessageCutToTheBufferStillEndsItsLine) {
    std::ostringstream text;
    // A capacity of 8 keeps seven characters per line, and each cut line still ends with its
    // newline. In the titled error, the title line is cut inside the prefix, and the message line
    // still follows.
    TdebugOutput out(text, 8);
    TdebugReporter reporter(out);
    Tstring message("a rather long message"), title("long title");
    reporter.reportMsg(&message, nullptr);
    reporter.reportErrorMsg(&message, &title);
    EXPECT_EQ(text.str(), "a rathe\n*** ERR\n   a rathe\n");
}

TEST(TdebugReporter, ServesTheErrorHandlerAndTheAssertionAlert) {
    StringSink sink;
    {
        TerrorHandler handler;
        handler.setReporter(new TdebugReporter(sink.out)); // the handler owns it
        // An error takes the error layout and a warning the plain one. The handler deletes the
        // reporter when it leaves the scope, before the text is read.
        theErrorHandler->reportError(Tstring("bad input"));
        theErrorHandler->reportWarning(Tstring("odd input"));
    }
    EXPECT_EQ(sink.take(), "*** ERROR *** bad input\nodd input\n");

    // The reporter does not acknowledge, so the alert's callback runs after the report.
    TdebugReporter reporter(sink.out);
    // The alert keeps this pointer after the call, so it is cleared again while the local reporter
    // still exists.
    TassertAlert::setReporter(&reporter);
    theCallbacks = 0;
    TassertAlert::display("count is negative", "model.cpp", 42, countCallback);
    TassertAlert::setReporter(nullptr);
    EXPECT_EQ(theCallbacks, 1);
    // The file and line form the title, and the assertion text is the message.
    EXPECT_EQ(sink.take(), "*** ERROR *** File: model.cpp Line: 42:\n   count is negative\n");
}
