// Reporters, the error handler and the alerts. Every path tolerates missing pieces (no handler,
// no reporter, null texts) because reporting runs when something has already gone wrong.
#include <foundation/core/Treporter.h>

#include <foundation/notify/Ttrigger.h>

#include "foundation/platform/messageBox.h"
#include "foundation/platform/standardError.h"
#include "foundation/string/TstringPrivate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Set by the most recently constructed TerrorHandler. Every reporting path checks it for null.
TerrorHandler* theErrorHandler = nullptr;
// fsQuiet silences every TlowLevelReporter at once, and fsPlayback silences them while its
// condition's state() is true.
bool TlowLevelReporter::fsQuiet = false;
Tcondition* TlowLevelReporter::fsPlayback = nullptr;
Treporter* TassertAlert::fReporter = nullptr;
Treporter* TmemoryAlert::fReporter = nullptr;
// When the suppress trigger is set, fIsSuppressed turns on after the first memory alert and stops
// the later ones.
bool TmemoryAlert::fIsSuppressTriggerSet = false;
bool TmemoryAlert::fIsSuppressed = false;

namespace {
const char kDefaultCaption[] = "Error";

// The text of a possibly null string pointer, falling back to `fallback`; null when neither.
const Tstring* pick(const Tstring* message, const Tstring* fallback) {
    return message ? message : fallback;
}
} // namespace

Treporter::~Treporter() = default;

// With neither a message nor a default message nothing is shown. Every path answers kAcknowledged,
// and a null title falls back to kDefaultCaption.
Treporter::response Treporter::reportMsg(Tstring* message, Tstring* title) {
    const Tstring* text = pick(message, fDefaultMessage);
    if (!text)
        return kAcknowledged;
    foundation::platform::showMessageBox(title ? **title : kDefaultCaption, **text);
    return kAcknowledged;
}

// Writes "title: message" to the platform error stream and flushes it at once, so the text does
// not wait in a buffer.
Treporter::response Treporter::reportErrorMsg(Tstring* message, Tstring* title) {
    const Tstring* text = pick(message, fDefaultMessage);
    std::FILE* out = foundation::platform::errorStream();
    if (title)
        std::fprintf(out, "%s: ", **title);
    if (text)
        std::fprintf(out, "%s\n", **text);
    std::fflush(out);
    return kAcknowledged;
}

// The base reporter keeps no log, so it reports logging as off whatever is asked.
bool Treporter::setLogging(bool) {
    return false;
}

// Resolves the id into a temporary string and shows it with the default caption.
Treporter::response Treporter::reportMsg(const TstringId& id) {
    Tstring text(id);
    return reportMsg(&text, nullptr);
}

// Returns the previous handler from the platform layer, so that a caller can restore it.
Treporter::MessageBoxHandler Treporter::setMessageBoxHandler(MessageBoxHandler handler) {
    return foundation::platform::setMessageBoxHandler(handler);
}

TerrorHandler::TerrorHandler() noexcept {
    theErrorHandler = this;
}

// The handler owns its reporter and deletes it here.
TerrorHandler::~TerrorHandler() {
    // A newer handler may have taken over; only withdraw ourselves.
    if (theErrorHandler == this)
        theErrorHandler = nullptr;
    delete fReporter;
}

// Errors go to reportErrorMsg and warnings to reportMsg. With no reporter, both are dropped.
void TerrorHandler::reportError(const Tstring& message) {
    if (fReporter)
        fReporter->reportErrorMsg(const_cast<Tstring*>(&message), nullptr);
}

void TerrorHandler::reportWarning(const Tstring& message) {
    if (fReporter)
        fReporter->reportMsg(const_cast<Tstring*>(&message), nullptr);
}

bool TerrorHandler::setLogging(bool on) {
    return fReporter ? fReporter->setLogging(on) : false;
}

TlowLevelReporter::~TlowLevelReporter() = default;

// Any one of three switches silences: this reporter's fQuiet, the class-wide fsQuiet, or a
// playback condition whose state() is true.
bool TlowLevelReporter::suppressed() const noexcept {
    return fQuiet || fsQuiet || (fsPlayback && fsPlayback->state());
}

namespace {

// Sends one report through the error handler with its logging turned off meanwhile.
void reportWithoutLogging(void (TerrorHandler::*send)(const Tstring&), const Tstring& message) {
    // Logging is switched off around the report and then set back to whatever setLogging(false)
    // returned. The handler is checked again afterwards because the report itself may have
    // withdrawn it.
    if (!theErrorHandler)
        return;
    bool previous = theErrorHandler->setLogging(false);
    (theErrorHandler->*send)(message);
    if (theErrorHandler)
        theErrorHandler->setLogging(previous);
}

} // namespace

void TlowLevelReporter::warning(const Tstring& message) const {
    if (!suppressed())
        reportWithoutLogging(&TerrorHandler::reportWarning, message);
}

void TlowLevelReporter::error(const Tstring& message) const {
    if (!suppressed())
        reportWithoutLogging(&TerrorHandler::reportError, message);
}

void TlowLevelReporter::warningChar(const char* message) const {
    if (suppressed())
        return;
    // Each thread reuses its own string for the conversion instead of sharing one with other
    // threads.
    thread_local Tstring text; // the conversion buffer of this thread
    text.set(message);
    warning(text);
}

void TlowLevelReporter::errorChar(const char* message) const {
    if (suppressed())
        return;
    thread_local Tstring text; // the conversion buffer of this thread
    text.set(message);
    error(text);
}

void TlowLevelReporter::formatWarning(const char* format, ...) const {
    if (suppressed() || !format)
        return;
    // Text longer than 1023 characters is cut by vsnprintf, which still terminates the buffer.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    warningChar(buffer);
}

void TlowLevelReporter::formatError(const char* format, ...) const {
    if (suppressed() || !format)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    errorChar(buffer);
}

namespace {

// "label: message" cut to 255 characters in all.
void labelled(char (&buffer)[256], const char* label, const char* message) {
    // Example: label "Range" and message "bad" give "Range: bad". If the label alone fills the
    // buffer, only its cut prefix is kept.
    int n = std::snprintf(buffer, sizeof buffer, "%s: ", label ? label : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer - 1)
        return;
    std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%s", message ? message : "");
}

} // namespace

// The location line reads like "File: shape.cpp Line: 12". An answer of kAcknowledged from the
// reporter ends the alert. Any other answer, or no reporter at all (the text then goes to the
// error stream), lets the callback run.
void TassertAlert::display(const char* message, const char* file, int line, Callback callback) {
    char location[512];
    std::snprintf(location, sizeof location, "File: %s Line: %d", file ? file : "", line);
    if (fReporter) {
        Tstring text(message);
        Tstring title(location);
        if (fReporter->reportErrorMsg(&text, &title) == Treporter::kAcknowledged)
            return;
    } else {
        std::FILE* out = foundation::platform::errorStream();
        std::fprintf(out, "%s: %s\n", location, message ? message : "");
        std::fflush(out);
    }
    if (callback)
        callback();
}

// The value follows a period: message "Index" with value 7 gives "Index. 7".
void TassertAlert::display(const char* message, int value, const char* file, int line,
                           Callback callback) {
    Tstring text(message);
    foundation::detail::appendPrintf(text, ". %d", value);
    display(*text, file, line, callback);
}

void TassertAlert::display(const char* label, const char* message, const char* file, int line,
                           Callback callback) {
    char buffer[256];
    labelled(buffer, label, message);
    display(buffer, file, line, callback);
}

// Joins first and second as "first: second". labelled() then puts that before the message, cut to
// 255 characters in all.
void TassertAlert::display(const char* first, const char* second, const char* message,
                           const char* file, int line, Callback callback) {
    Tstring label(first);
    label.append(": ").append(second);
    display(*label, message, file, line, callback);
}

// The constructors only display the alert; no callback runs from them.
TassertAlert::TassertAlert(const char* message, const char* file, int line) {
    display(message, file, line, nullptr);
}

TassertAlert::TassertAlert(const char* message, int value, const char* file, int line) {
    display(message, value, file, line, nullptr);
}

TassertAlert::TassertAlert(const char* label, const char* message, const char* file, int line) {
    display(label, message, file, line, nullptr);
}

TassertAlert::TassertAlert(const char* first, const char* second, const char* message,
                           const char* file, int line) {
    display(first, second, message, file, line, nullptr);
}

TmemoryAlert::~TmemoryAlert() = default;

// A null message makes a base Treporter fall back to its default message. Once fIsSuppressed is
// set, later calls return before reporting.
void TmemoryAlert::showAlert() {
    if (!fReporter || fIsSuppressed)
        return;
    fReporter->reportErrorMsg(nullptr, nullptr);
    if (fIsSuppressTriggerSet)
        fIsSuppressed = true;
}
