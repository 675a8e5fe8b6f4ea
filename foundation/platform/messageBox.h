// The modal message box of the reporters, the two-button questions and the folder browser of
// the settings store. Linux has no system dialog, so each is a hook that an application (or a
// test) replaces with its own; the default message box writes caption and text to the error
// stream, and the default question and folder browser ask on the controlling terminal, or,
// without one, write the question to the error stream and take the answer that gives up.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace foundation::platform {

/// Shows one modal message with an OK button only and returns when it is acknowledged.
using MessageBoxHandler = void (*)(const char* caption, const char* text);

/// Shows a message through the installed handler.
void showMessageBox(const char* caption, const char* text);

/// Installs `handler` (null restores the default) and returns the previous one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

/// The default handler: "caption: text" and a line end on the error stream.
void writeMessageBoxToErrorStream(const char* caption, const char* text);

/// The buttons of a question box.
enum class QuestionButtons { okCancel, yesNo };
/// The button chosen.
enum class QuestionAnswer { ok, cancel, yes, no };

/// Asks `text` under `caption` with the given buttons and returns the choice.
using QuestionHandler = QuestionAnswer (*)(const char* caption, const char* text,
                                           QuestionButtons buttons);
/// Asks for a folder under `title`; no value when the user cancels.
using FolderBrowserHandler = std::optional<std::string> (*)(const char* title);

/// Asks through the installed question handler.
QuestionAnswer askQuestion(const char* caption, const char* text, QuestionButtons buttons);
/// Installs `handler` (null restores the default) and returns the previous one.
QuestionHandler setQuestionHandler(QuestionHandler handler);

/// Asks for a folder through the installed folder browser.
std::optional<std::string> browseForFolder(const char* title);
/// Installs `handler` (null restores the default) and returns the previous one.
FolderBrowserHandler setFolderBrowserHandler(FolderBrowserHandler handler);

/// The default question: on the controlling terminal when there is one, otherwise the caption
/// and text go to the error stream and the answer is the one that gives up (Cancel, or Yes for a
/// Yes/No question, which is how the library asks whether to end the program).
QuestionAnswer askOnTerminal(const char* caption, const char* text, QuestionButtons buttons);
/// The default folder browser: a path typed on the controlling terminal; without a terminal the
/// title goes to the error stream and the browser is cancelled.
std::optional<std::string> browseOnTerminal(const char* title);

/// The terminal dialogue itself, over any pair of streams: writes the question to `out` and
/// reads answers from `in` until one is valid; the end of the input gives up as above.
QuestionAnswer askOnStreams(std::FILE* in, std::FILE* out, const char* caption, const char* text,
                            QuestionButtons buttons);
/// Writes the title to `out` and reads one line from `in`: the folder, or no value for an empty
/// line or the end of the input.
std::optional<std::string> browseOnStreams(std::FILE* in, std::FILE* out, const char* title);

} // namespace foundation::platform
