// Reporters, the error handler, the low-level reporter and the alerts.
#include <foundation/core/Treporter.h>
#include <foundation/notify/Ttrigger.h>

#include "foundation/platform/messageBox.h"
#include "tests/testing/captureErrorStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using foundation::testing::CaptureErrorStream;

namespace {

// One entry in a RecordingReporter's log: kind says which override ran ("msg", "error", "logging
// on" or "logging off"), and message and title hold the texts passed in, or "(null)" for a null
// pointer.
struct Report {
    std::string kind, message, title;
};

// Records every call; answers with a chosen response.
class RecordingReporter : public Treporter {
public:
    // The log is only pointed to, so it must outlive the reporter; answer is what both report
    // overrides return, which lets a test pick the response TassertAlert sees.
    explicit RecordingReporter(std::vector<Report>* log, response answer = kAcknowledged,
                               Tstring* defaultMessage = nullptr)
        : Treporter(defaultMessage), fLog(log), fAnswer(answer) {}
    using Treporter::reportMsg;
    response reportMsg(Tstring* message, Tstring* title) override {
        // A null pointer is logged as "(null)" so a test can tell a missing text from an empty
        // one.
        fLog->push_back({"msg", message ? **message : "(null)", title ? **title : "(null)"});
        return fAnswer;
    }
    response reportErrorMsg(Tstring* message, Tstring* title) override {
        fLog->push_back({"error", message ? **message : "(null)", title ? **title : "(null)"});
        return fAnswer;
    }
    // Logs the switch and returns the previous setting, starting from true; TerrorHandler and
    // TlowLevelReporter hand this value back to their callers.
    bool setLogging(bool on) override {
        fLog->push_back({on ? "logging on" : "logging off", "", ""});
        bool previous = fLogging;
        fLogging = on;
        return previous;
    }

private:
    std::vector<Report>* fLog;
    response fAnswer;
    bool fLogging = true;
};

// Every message box shown while a BoxRecorder is alive, each stored as "caption|text".
std::vector<std::string> theBoxes;
void recordBox(const char* caption, const char* text) {
    theBoxes.push_back(std::string(caption) + "|" + text);
}

// Installs the recording message box for one test.
struct BoxRecorder {
    foundation::platform::MessageBoxHandler previous;
    // The destructor installs nullptr so later tests no longer record into theBoxes;
    // DefaultMessageBoxWritesToTheErrorStream depends on that.
    BoxRecorder() : previous(Treporter::setMessageBoxHandler(recordBox)) { theBoxes.clear(); }
    ~BoxRecorder() { Treporter::setMessageBoxHandler(nullptr); }
};

// How many times countCallback ran; tests set it to 0 before counting.
int theCallbacks = 0;
void countCallback() {
    ++theCallbacks;
}

} // namespace

// Title and message give "Save: disk full"; a message alone gives "disk full"; two nulls fall back
// to the default message; a reporter with no default writes nothing; a title alone gives "Save: "
// with no newline.
TEST(Treporter, ReportErrorMsgWritesTitleAndMessage) {
    CaptureErrorStream err;
    Tstring fallback("default text");
    Treporter reporter(&fallback);
    Tstring message("disk full"), title("Save");
    EXPECT_EQ(reporter.reportErrorMsg(&message, &title), Treporter::kAcknowledged);
    reporter.reportErrorMsg(&message, nullptr);
    reporter.reportErrorMsg(nullptr, nullptr); // the default message
    Treporter bare;
    bare.reportErrorMsg(nullptr, nullptr); // nothing at all
    bare.reportErrorMsg(nullptr, &title);  // the title alone
    EXPECT_EQ(err.text(), "Save: disk full\ndisk full\ndefault text\nSave: ");
    EXPECT_FALSE(reporter.setLogging(true));
}

// A missing title is shown with the caption "Error", two nulls show the fallback text, and a
// reporter with neither shows no box but still answers kAcknowledged.
TEST(Treporter, ReportMsgShowsAMessageBox) {
    BoxRecorder boxes;
    Tstring fallback("fallback");
    Treporter reporter(&fallback);
    Tstring message("hello"), title("Caption");
    EXPECT_EQ(reporter.reportMsg(&message, &title), Treporter::kAcknowledged);
    reporter.reportMsg(&message, nullptr);
    reporter.reportMsg(nullptr, nullptr);
    Treporter bare;
    EXPECT_EQ(bare.reportMsg(nullptr, nullptr), Treporter::kAcknowledged); // nothing shown
    reporter.reportMsg(TstringId(1720));
    std::vector<std::string> expected = {"Caption|hello", "Error|hello", "Error|fallback",
                                         "Error|m"};
    EXPECT_EQ(theBoxes, expected);
}

// With no handler installed, a message box is written to the error stream as "title: message" and
// a newline.
TEST(Treporter, DefaultMessageBoxWritesToTheErrorStream) {
    CaptureErrorStream err;
    Treporter reporter;
    Tstring message("shown"), title("Note");
    reporter.reportMsg(&message, &title);
    EXPECT_EQ(err.text(), "Note: shown\n");
}

// The handler sets theErrorHandler to itself while it lives; before a reporter is set, reports are
// dropped and setLogging returns false. Once one is set, reportError reaches reportErrorMsg with a
// null title, reportWarning reaches reportMsg, and setLogging returns the reporter's previous
// value, true.
TEST(TerrorHandler, InstallsItselfAndForwards) {
    EXPECT_EQ(theErrorHandler, nullptr);
    std::vector<Report> log;
    {
        TerrorHandler handler;
        EXPECT_EQ(theErrorHandler, &handler);
        handler.reportError(Tstring("dropped")); // no reporter yet
        EXPECT_FALSE(handler.setLogging(true));
        handler.setReporter(new RecordingReporter(&log));
        handler.reportError(Tstring("bad"));
        handler.reportWarning(Tstring("careful"));
        EXPECT_TRUE(handler.setLogging(false)); // previous setting of the reporter
    }
    EXPECT_EQ(theErrorHandler, nullptr);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, "error");
    EXPECT_EQ(log[0].message, "bad");
    EXPECT_EQ(log[0].title, "(null)");
    EXPECT_EQ(log[1].kind, "msg");
    EXPECT_EQ(log[1].message, "careful");
}

// Deleting the older handler leaves theErrorHandler alone, because it already points at the newer
// one.
TEST(TerrorHandler, DestroyingAnOlderHandlerKeepsTheNewerOne) {
    auto* older = new TerrorHandler;
    TerrorHandler newer;
    delete older;
    EXPECT_EQ(theErrorHandler, &newer);
}

// Each report is wrapped in logging off, then the report, then logging on, so two reports make six
// entries: the error at index 1 and the warning at index 4. formatError formats printf-style, so
// "code %d" with 12 gives "code 12".
TEST(TlowLevelReporter, ReportsWithLoggingOffAndRestoresIt) {
    std::vector<Report> log;
    TerrorHandler handler;
    handler.setReporter(new RecordingReporter(&log));
    TlowLevelReporter reporter;
    reporter.formatError("code %d", 12);
    reporter.warningChar("watch out");
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].kind, "logging off");
    EXPECT_EQ(log[1].kind, "error");
    EXPECT_EQ(log[1].message, "code 12");
    EXPECT_EQ(log[2].kind, "logging on");
    EXPECT_EQ(log[4].kind, "msg");
    EXPECT_EQ(log[4].message, "watch out");
}

// Three things each stop a report: the instance's quiet flag, a playback condition that is true,
// and the static quiet flag that quietDuringBatch sets.
TEST(TlowLevelReporter, SuppressedWhenQuietBatchOrPlayback) {
    std::vector<Report> log;
    TerrorHandler handler;
    handler.setReporter(new RecordingReporter(&log));
    TlowLevelReporter quiet;
    quiet.setQuiet(true);
    quiet.error(Tstring("x"));
    quiet.formatWarning("%s", "y");

    TlowLevelReporter reporter;
    Tcondition playback("reporterTestPlayback", true);
    TlowLevelReporter::fsPlayback = &playback;
    reporter.errorChar("during playback");

    TlowLevelReporter::quietDuringBatch();
    reporter.formatError("batch %d", 1);
    reporter.warning(Tstring("batch"));
    // fsQuiet is static, so it is cleared here; otherwise every later test's reports would be
    // silenced.
    TlowLevelReporter::fsQuiet = false;
    EXPECT_TRUE(log.empty());

    // A playback condition that is off suppresses nothing.
    playback = false;
    reporter.errorChar("after playback");
    // fsPlayback points at a local condition, so it is reset before that condition goes out of
    // scope.
    TlowLevelReporter::fsPlayback = nullptr;
    // Three entries: logging off, the error, logging on.
    EXPECT_EQ(log.size(), 3u);

    reporter.error(Tstring("now"));
    EXPECT_EQ(log.size(), 6u);
}

// The formatted text is cut to 1023 characters; log[1] is the error, between the two logging
// entries.
TEST(TlowLevelReporter, LongFormatsAreCutTo1023Characters) {
    std::vector<Report> log;
    TerrorHandler handler;
    handler.setReporter(new RecordingReporter(&log));
    std::string longText(5000, 'z');
    TlowLevelReporter().formatError("%s", longText.c_str());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].message.size(), 1023u);
}

// This needs every earlier test's handler to be gone already; with no handler, reports just go
// nowhere.
TEST(TlowLevelReporter, WithoutAHandlerNothingHappens) {
    ASSERT_EQ(theErrorHandler, nullptr);
    TlowLevelReporter().error(Tstring("nobody listens"));
    TlowLevelReporter().formatWarning("%d", 1);
}

// With no reporter, each alert writes "File: f Line: n: " and then its text. The (text, number)
// form adds ". 7", the label forms join with ": ", and only display with a callback runs it, so
// the count is 1.
TEST(TassertAlert, WithoutReporterWritesTheLocationAndRunsTheCallback) {
    CaptureErrorStream err;
    theCallbacks = 0;
    TassertAlert("index out of range", "array.cpp", 12);
    TassertAlert::display("with callback", "a.cpp", 3, countCallback);
    TassertAlert("count", 7, "b.cpp", 4);
    TassertAlert("Label", "message", "c.cpp", 5);
    TassertAlert("First", "Second", "message", "d.cpp", 6);
    EXPECT_EQ(theCallbacks, 1);
    EXPECT_EQ(err.text(), "File: array.cpp Line: 12: index out of range\n"
                          "File: a.cpp Line: 3: with callback\n"
                          "File: b.cpp Line: 4: count. 7\n"
                          "File: c.cpp Line: 5: Label: message\n"
                          "File: d.cpp Line: 6: First: Second: message\n");
}

// The base Treporter answers kAcknowledged, so the callback is skipped, and its default message
// box prints the location title and the message.
TEST(TassertAlert, AcknowledgingReporterSkipsTheCallback) {
    CaptureErrorStream err;
    Treporter reporter;
    TassertAlert::setReporter(&reporter);
    theCallbacks = 0;
    TassertAlert::display("through the reporter", "e.cpp", 8, countCallback);
    TassertAlert::setReporter(nullptr);
    EXPECT_EQ(theCallbacks, 0);
    EXPECT_EQ(err.text(), "File: e.cpp Line: 8: through the reporter\n");
}

// Any answer other than kAcknowledged runs the callback; the location becomes the title and
// "label: message" the message.
TEST(TassertAlert, OtherResponsesRunTheCallback) {
    std::vector<Report> log;
    RecordingReporter reporter(&log, Treporter::kNoResponse);
    TassertAlert::setReporter(&reporter);
    theCallbacks = 0;
    TassertAlert::display("L", "m", "f.cpp", 9, countCallback);
    TassertAlert::setReporter(nullptr);
    EXPECT_EQ(theCallbacks, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, "File: f.cpp Line: 9");
    EXPECT_EQ(log[0].message, "L: m");
}

// Each label form is cut to 255 characters, whether the length comes from the message or from the
// label.
TEST(TassertAlert, LabelFormIsCutTo255Characters) {
    std::vector<Report> log;
    RecordingReporter reporter(&log);
    TassertAlert::setReporter(&reporter);
    std::string longMessage(600, 'm');
    TassertAlert("Label", longMessage.c_str(), "g.cpp", 1);
    TassertAlert("One", "Two", longMessage.c_str(), "g.cpp", 2);
    TassertAlert(std::string(400, 'L').c_str(), "m", "g.cpp", 3);
    TassertAlert::setReporter(nullptr);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].message.size(), 255u);
    EXPECT_EQ(log[0].message.substr(0, 8), "Label: m");
    EXPECT_EQ(log[1].message.size(), 255u);
    EXPECT_EQ(log[1].message.substr(0, 10), "One: Two: ");
    EXPECT_EQ(log[2].message.size(), 255u);
}

// Constructing the alert registers its reporter for the static showAlert, which passes null texts.
// With the trigger set, only the first call shows until setting the trigger again re-arms it; with
// it cleared, every call shows; with no reporter, nothing shows.
TEST(TmemoryAlert, ShowsOnceWhileTheTriggerIsSet) {
    std::vector<Report> log;
    RecordingReporter reporter(&log);
    TmemoryAlert alert(&reporter);
    TmemoryAlert::setSuppressAlertTrigger(true);
    TmemoryAlert::showAlert();
    TmemoryAlert::showAlert();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "(null)");
    EXPECT_EQ(log[0].title, "(null)");
    TmemoryAlert::setSuppressAlertTrigger(true); // re-armed
    TmemoryAlert::showAlert();
    EXPECT_EQ(log.size(), 2u);
    TmemoryAlert::setSuppressAlertTrigger(false);
    TmemoryAlert::showAlert();
    TmemoryAlert::showAlert();
    EXPECT_EQ(log.size(), 4u);
    TmemoryAlert::setReporter(nullptr);
    TmemoryAlert::showAlert();
    EXPECT_EQ(log.size(), 4u);
}

// Null texts make the base reporter print its default message.
TEST(TmemoryAlert, DefaultReporterPrintsItsDefaultMessage) {
    CaptureErrorStream err;
    Tstring text("Out of memory");
    Treporter reporter(&text);
    TmemoryAlert::setReporter(&reporter);
    TmemoryAlert::setSuppressAlertTrigger(false);
    TmemoryAlert::showAlert();
    TmemoryAlert::setReporter(nullptr);
    EXPECT_EQ(err.text(), "Out of memory\n");
}
