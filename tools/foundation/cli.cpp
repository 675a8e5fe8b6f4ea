// The shared command-line helpers: usage errors, option splitting and the progress bar.
#include "cli.h"

#include <foundation/iff/chunkFile.h>

#include <algorithm>
#include <cstdio>

namespace foundation::tool {

bool wantsHelp(const Args& args) {
    for (const std::string& word : args) {
        if (word == "--")
            return false;
        if (word == "-h" || word == "--help")
            return true;
    }
    return false;
}

int usageError(const std::string& command, const std::string& message) {
    // The first word names the group, whose help describes all of its commands.
    const std::string group = command.substr(0, command.find(' '));
    std::fprintf(stderr, "foundation %s: %s\nsee \"foundation %s --help\"\n", command.c_str(),
                 message.c_str(), group.c_str());
    return kExitUsage;
}

int failure(const char* command, const std::string& message) {
    std::fprintf(stderr, "foundation %s: %s\n", command, message.c_str());
    return kExitFailed;
}

bool splitOptions(const Args& args, const std::vector<std::string>& known, Args& options,
                  Args& operands, std::string& bad) {
    bool optionsEnded = false;
    for (const std::string& word : args) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            if (std::find(known.begin(), known.end(), word) == known.end()) {
                bad = word;
                return false;
            }
            options.push_back(word);
        } else {
            operands.push_back(word);
        }
    }
    return true;
}

Progress::Progress(int64_t total)
    : fTotal(total), fTerminal(CKistty("stderr") != 0 && CKistty("stdout") == 0),
      fStart(std::chrono::steady_clock::now()), fLastDraw(fStart) {}

Progress::~Progress() {
    if (fShown) {
        // Clear the bar so that the messages that follow start on a clean line.
        std::fprintf(stderr, "\r%60s\r", "");
        std::fflush(stderr);
    }
}

void Progress::update(int64_t done) {
    if (!fTerminal || fTotal <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - fStart < std::chrono::seconds(1) ||
        (fShown && now - fLastDraw < std::chrono::milliseconds(100)))
        return;
    fShown = true;
    fLastDraw = now;
    constexpr int kWidth = 40;
    const int64_t clamped = std::clamp<int64_t>(done, 0, fTotal);
    const int filled = static_cast<int>(clamped * kWidth / fTotal);
    const int percent = static_cast<int>(clamped * 100 / fTotal);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

} // namespace foundation::tool
