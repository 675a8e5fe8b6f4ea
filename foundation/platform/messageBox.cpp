// Default message box: there is no system dialog to show, so the caption and text go to the
// error stream where a user running the program will see them.
#include "foundation/platform/messageBox.h"

#include "foundation/platform/standardError.h"

#include <cstdio>

namespace foundation::platform {
namespace {
MessageBoxHandler theHandler = nullptr;
}

void writeMessageBoxToErrorStream(const char* caption, const char* text) {
    std::FILE* out = errorStream();
    std::fprintf(out, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(out);
}

void showMessageBox(const char* caption, const char* text) {
    (theHandler ? theHandler : writeMessageBoxToErrorStream)(caption, text);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = theHandler ? theHandler : writeMessageBoxToErrorStream;
    theHandler = handler;
    return previous;
}

} // namespace foundation::platform
