// The modal message box of the reporters. Linux has no system dialog, so the box is a hook that
// an application replaces with its own dialog; the default writes caption and text to the error
// stream.
#pragma once

namespace foundation::platform {

/// Shows one modal message with an OK button only and returns when it is acknowledged.
using MessageBoxHandler = void (*)(const char* caption, const char* text);

/// Shows a message through the installed handler.
void showMessageBox(const char* caption, const char* text);

/// Installs `handler` (null restores the default) and returns the previous one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

/// The default handler: "caption: text" and a line end on the error stream.
void writeMessageBoxToErrorStream(const char* caption, const char* text);

} // namespace foundation::platform
