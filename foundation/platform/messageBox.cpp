// Default message box: there is no system dialog to show, so the caption and text go to the
// error stream where a user running the program will see them. Questions and the folder browser
// talk to the controlling terminal (/dev/tty, so that redirected standard streams do not swallow
// them); a program without one gets the answer that gives up, never a hang on a read.
#include "foundation/platform/messageBox.h"

#include "foundation/platform/standardError.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

namespace {
QuestionHandler theQuestionHandler = nullptr;
FolderBrowserHandler theFolderBrowser = nullptr;

QuestionAnswer givingUp(QuestionButtons buttons) {
    return buttons == QuestionButtons::yesNo ? QuestionAnswer::yes : QuestionAnswer::cancel;
}

// One line of input without its line end; false at the end of the input.
bool readLine(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return c != EOF || !line.empty();
}

// The controlling terminal opened for reading and writing, or null when there is none.
std::FILE* openTerminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* tty = ::fdopen(fd, "r+");
    if (!tty)
        ::close(fd);
    return tty;
}
} // namespace

QuestionAnswer askOnStreams(std::FILE* in, std::FILE* out, const char* caption, const char* text,
                            QuestionButtons buttons) {
    const bool yesNo = buttons == QuestionButtons::yesNo;
    std::fprintf(out, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::string line;
    for (;;) {
        std::fputs(yesNo ? "[y]es / [n]o? " : "[o]k / [c]ancel? ", out);
        std::fflush(out);
        if (!readLine(in, line))
            return givingUp(buttons);
        size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
            ++start;
        char c = start < line.size()
                     ? static_cast<char>(std::tolower(static_cast<unsigned char>(line[start])))
                     : '\0';
        if (yesNo && c == 'y')
            return QuestionAnswer::yes;
        if (yesNo && c == 'n')
            return QuestionAnswer::no;
        if (!yesNo && c == 'o')
            return QuestionAnswer::ok;
        if (!yesNo && c == 'c')
            return QuestionAnswer::cancel;
    }
}

std::optional<std::string> browseOnStreams(std::FILE* in, std::FILE* out, const char* title) {
    std::fprintf(out, "%s (empty to cancel): ", title ? title : "");
    std::fflush(out);
    std::string line;
    if (!readLine(in, line) || line.empty())
        return std::nullopt;
    return line;
}

QuestionAnswer askOnTerminal(const char* caption, const char* text, QuestionButtons buttons) {
    if (std::FILE* tty = openTerminal()) {
        QuestionAnswer answer = askOnStreams(tty, tty, caption, text, buttons);
        std::fclose(tty);
        return answer;
    }
    writeMessageBoxToErrorStream(caption, text);
    return givingUp(buttons);
}

std::optional<std::string> browseOnTerminal(const char* title) {
    if (std::FILE* tty = openTerminal()) {
        std::optional<std::string> folder = browseOnStreams(tty, tty, title);
        std::fclose(tty);
        return folder;
    }
    writeMessageBoxToErrorStream(title, "no terminal to ask on; cancelled");
    return std::nullopt;
}

QuestionAnswer askQuestion(const char* caption, const char* text, QuestionButtons buttons) {
    return (theQuestionHandler ? theQuestionHandler : askOnTerminal)(caption, text, buttons);
}

QuestionHandler setQuestionHandler(QuestionHandler handler) {
    QuestionHandler previous = theQuestionHandler ? theQuestionHandler : askOnTerminal;
    theQuestionHandler = handler;
    return previous;
}

std::optional<std::string> browseForFolder(const char* title) {
    return (theFolderBrowser ? theFolderBrowser : browseOnTerminal)(title);
}

FolderBrowserHandler setFolderBrowserHandler(FolderBrowserHandler handler) {
    FolderBrowserHandler previous = theFolderBrowser ? theFolderBrowser : browseOnTerminal;
    theFolderBrowser = handler;
    return previous;
}

} // namespace foundation::platform
