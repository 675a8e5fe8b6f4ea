// Message reporting: a replaceable Treporter receives the texts, the process-wide error handler
// routes reports to it, and the assertion and memory alerts use reporters of their own. With no
// handler or no reporter, reports are dropped: reporting never fails and never throws.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

class Tcondition;

/// Shows messages to the user. The default shows reportMsg in a message box and writes
/// reportErrorMsg to the standard error stream.
class FOUNDATION_API Treporter {
public:
    /// The answers a report can give; the library's reporters always acknowledge.
    enum response : int { kNoResponse = 0, kAcknowledged = 1 };

    /// Shows one message with an OK button. Linux has no system dialog: an application installs
    /// its own with setMessageBoxHandler; the default writes "caption: text" to standard error.
    using MessageBoxHandler = void (*)(const char* caption, const char* text);

    /// `defaultMessage` (not owned, may be null) stands in for a null message.
    explicit Treporter(Tstring* defaultMessage = nullptr) noexcept
        : fDefaultMessage(defaultMessage) {}
    virtual ~Treporter();

    /// Shows the message (or the default message) in a modal box captioned with the title (or
    /// "Error"); nothing when both texts are null. Returns kAcknowledged.
    virtual response reportMsg(Tstring* message, Tstring* title);
    /// Writes "title: " when a title is given, then the message (or the default message) and a
    /// line end to standard error; nothing when both texts are null. Returns kAcknowledged.
    virtual response reportErrorMsg(Tstring* message, Tstring* title);
    /// Turns logging on or off; the default does nothing and returns false.
    virtual bool setLogging(bool on);
    /// Shows a resource text through reportMsg with no title.
    response reportMsg(const TstringId& id);

    Tstring* defaultMessage() const noexcept { return fDefaultMessage; }

    /// Installs the message box shown by reportMsg (null restores the default) and returns the
    /// previous one.
    static MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

private:
    Tstring* fDefaultMessage;
};

/// The process-wide error handler: owns a reporter and forwards reports to it.
class FOUNDATION_API TerrorHandler {
public:
    /// Becomes theErrorHandler, with no reporter.
    TerrorHandler() noexcept;
    /// Stops being theErrorHandler, then destroys its reporter.
    ~TerrorHandler();
    TerrorHandler(const TerrorHandler&) = delete;
    TerrorHandler& operator=(const TerrorHandler&) = delete;

    /// Replaces the reporter; the previous one is not destroyed.
    void setReporter(Treporter* reporter) noexcept { fReporter = reporter; }
    Treporter* reporter() const noexcept { return fReporter; }
    /// reportErrorMsg of the reporter, with no title.
    void reportError(const Tstring& message);
    /// reportMsg of the reporter, with no title.
    void reportWarning(const Tstring& message);
    /// Forwards to the reporter; false when there is none.
    bool setLogging(bool on);

private:
    Treporter* fReporter = nullptr;
};

/// The installed error handler, or null.
FOUNDATION_API extern TerrorHandler* theErrorHandler;

/// Reports warnings and errors through theErrorHandler with logging turned off, unless it is
/// quiet, the process runs in batch, or recorded input is being played back.
class FOUNDATION_API TlowLevelReporter {
public:
    TlowLevelReporter() noexcept = default;
    virtual ~TlowLevelReporter();
    virtual void warning(const Tstring& message) const;
    virtual void error(const Tstring& message) const;
    void warningChar(const char* message) const;
    void errorChar(const char* message) const;
    /// Formats with printf rules into 1024 bytes, then warningChar.
    void formatWarning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    /// Formats with printf rules into 1024 bytes, then errorChar.
    void formatError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void setQuiet(bool quiet) noexcept { fQuiet = quiet; }
    bool isQuiet() const noexcept { return fQuiet; }
    /// Silences every low-level reporter (batch runs).
    static void quietDuringBatch() noexcept { fsQuiet = true; }

    static bool fsQuiet;
    /// A condition that is on while recorded input is played back; null when there is none.
    static Tcondition* fsPlayback;

protected:
    bool suppressed() const noexcept;

private:
    bool fQuiet = false;
};

/// Displays an assertion message with its source location as soon as it is constructed.
class FOUNDATION_API TassertAlert {
public:
    using Callback = void (*)();

    TassertAlert(const char* message, const char* file, int line);
    /// The text "message. value".
    TassertAlert(const char* message, int value, const char* file, int line);
    /// The text "label: message", cut to 255 characters in all.
    TassertAlert(const char* label, const char* message, const char* file, int line);
    /// The label "first: second", then as above.
    TassertAlert(const char* first, const char* second, const char* message, const char* file,
                 int line);

    /// Reports "File: <file> Line: <line>" and the message to fReporter (the callback is skipped
    /// when it acknowledges), or writes them to standard error and calls the callback.
    static void display(const char* message, const char* file, int line, Callback callback);
    static void display(const char* message, int value, const char* file, int line,
                        Callback callback);
    static void display(const char* label, const char* message, const char* file, int line,
                        Callback callback);
    static void display(const char* first, const char* second, const char* message,
                        const char* file, int line, Callback callback);
    static void setReporter(Treporter* reporter) noexcept { fReporter = reporter; }

    static Treporter* fReporter;
};

/// The out-of-memory alert; with the suppress trigger set it is shown once until re-armed.
class FOUNDATION_API TmemoryAlert {
public:
    explicit TmemoryAlert(Treporter* reporter) noexcept { fReporter = reporter; }
    virtual ~TmemoryAlert();
    static void setReporter(Treporter* reporter) noexcept { fReporter = reporter; }
    /// reportErrorMsg with neither message nor title, unless suppressed.
    static void showAlert();
    /// Sets the trigger and re-arms the alert.
    static void setSuppressAlertTrigger(bool on) noexcept {
        fIsSuppressTriggerSet = on;
        fIsSuppressed = false;
    }

    static Treporter* fReporter;
    static bool fIsSuppressTriggerSet;
    static bool fIsSuppressed;
};
