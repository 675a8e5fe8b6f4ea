// The shared command-line helpers: usage errors, help for one command, option splitting, checked
// output and the progress bar.
#include "cli.h"

#include <foundation/iff/chunkFile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace foundation::tool {
namespace {

// Whether a command has already said that its standard output failed, so that the final check
// does not say it twice.
bool theWriteFailureReported = false;

// The progress bar on the terminal now, for messages that must not land inside it.
std::atomic<Progress*> theActiveProgress{nullptr};
// Set in a thread by Progress::Silence.
thread_local bool theProgressSilenced = false;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// The runs of capitals (and underscores) of at least two characters in `text`: the operand
/// names of a usage line ("FILE", "NAME=VALUE" gives NAME and VALUE, "WIDTHxHEIGHT" WIDTH and
/// HEIGHT) and the names a paragraph mentions.
std::set<std::string> capitalWords(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if ((c >= 'A' && c <= 'Z') || (c == '_' && !word.empty())) {
            word += c;
        } else {
            if (word.size() >= 2)
                words.insert(word);
            word.clear();
        }
    }
    return words;
}

bool isVerb(const std::string& word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

/// The VERB a description line starts with: a verb in the first column followed by at least two
/// spaces (a sentence that merely starts with the word has one).
std::string describedVerb(const std::string& line, const std::set<std::string>& verbs) {
    const size_t end = line.find(' ');
    if (end == std::string::npos || line.compare(end, 2, "  ") != 0)
        return "";
    const std::string word = line.substr(0, end);
    return verbs.count(word) ? word : "";
}

} // namespace

bool wantsHelp(const Args& args) {
    for (const std::string& word : args) {
        if (word == "--")
            return false;
        if (word == "-h" || word == "--help")
            return true;
    }
    return false;
}

int printHelp(const std::string& usage, const Args& args) {
    const std::vector<std::string> lines = splitLines(usage);
    // The usage lines: "usage: foundation GROUP [VERB] ..." and their indented followers.
    struct Synopsis {
        std::string text; ///< from "foundation" on
        std::string verb; ///< empty for a group of one command without a verb
    };
    std::vector<Synopsis> synopses;
    std::string group;
    size_t at = 0;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
        const size_t start = lines[at].find("foundation ");
        if (start == std::string::npos)
            break;
        std::istringstream words(lines[at].substr(start));
        std::string program, groupWord, verb;
        words >> program >> groupWord >> verb;
        group = groupWord;
        synopses.push_back({lines[at].substr(start), isVerb(verb) ? verb : ""});
    }
    std::set<std::string> verbs;
    std::set<std::string> groupOperands;
    for (const Synopsis& synopsis : synopses) {
        if (!synopsis.verb.empty())
            verbs.insert(synopsis.verb);
        const std::set<std::string> operands = capitalWords(synopsis.text);
        groupOperands.insert(operands.begin(), operands.end());
    }
    std::string verb;
    if (!args.empty() && args[0][0] != '-' && verbs.size() > 1) {
        if (!verbs.count(args[0]))
            return usageError(group, join("unknown command \"", args[0], "\""));
        verb = args[0];
    }
    if (verb.empty()) {
        std::fputs(usage.c_str(), stdout);
        return kExitOk;
    }

    std::string out;
    std::set<std::string> operands;
    for (const Synopsis& synopsis : synopses) {
        if (synopsis.verb != verb)
            continue;
        out += join(out.empty() ? "usage: " : "       ", synopsis.text, "\n");
        const std::set<std::string> own = capitalWords(synopsis.text);
        operands.insert(own.begin(), own.end());
    }
    // The paragraphs after the usage lines.
    while (at < lines.size()) {
        while (at < lines.size() && lines[at].empty())
            ++at;
        std::vector<std::string> paragraph;
        for (; at < lines.size() && !lines[at].empty(); ++at)
            paragraph.push_back(lines[at]);
        if (paragraph.empty())
            break;
        bool describes = false;
        for (const std::string& line : paragraph)
            describes = describes || !describedVerb(line, verbs).empty();
        std::string kept;
        if (describes) {
            // Only the lines from this command's description line to the next line that
            // starts in the first column.
            bool inside = false;
            for (const std::string& line : paragraph) {
                if (line[0] != ' ')
                    inside = describedVerb(line, verbs) == verb;
                if (inside)
                    kept += join(line, "\n");
            }
        } else {
            std::set<std::string> mentioned;
            for (const std::string& line : paragraph) {
                const std::set<std::string> words = capitalWords(line);
                mentioned.insert(words.begin(), words.end());
            }
            const auto mentions = [&](const std::set<std::string>& names) {
                return std::any_of(mentioned.begin(), mentioned.end(),
                                   [&](const std::string& word) { return names.count(word); });
            };
            if (paragraph[0].rfind("exit status", 0) == 0 || !mentions(groupOperands) ||
                mentions(operands))
                for (const std::string& line : paragraph)
                    kept += join(line, "\n");
        }
        if (!kept.empty())
            out += join("\n", kept);
    }
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

int usageError(const std::string& command, const std::string& message) {
    Progress::clearActive();
    // The first word names the group, whose help describes all of its commands.
    const std::string group = command.substr(0, command.find(' '));
    std::fprintf(stderr, "foundation %s: %s\nsee \"foundation %s --help\"\n", command.c_str(),
                 message.c_str(), group.c_str());
    return kExitUsage;
}

int failure(const std::string& command, const std::string& message) {
    Progress::clearActive();
    // Any message about standard output (the image layer's own wording included) has said it.
    if (message.find("standard output") != std::string::npos)
        theWriteFailureReported = true;
    std::fprintf(stderr, "foundation %s: %s\n", command.c_str(), message.c_str());
    return kExitFailed;
}

bool outputWritten() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int finishOutput(const std::string& command, int status) {
    if (outputWritten())
        return status;
    if (!theWriteFailureReported)
        failure(command, kWriteFailed);
    return kExitFailed;
}

bool splitOptions(const Args& args, const std::vector<std::string>& known, Args& options,
                  Args& operands, std::string& problem) {
    bool optionsEnded = false;
    for (const std::string& word : args) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            if (std::find(known.begin(), known.end(), word) == known.end()) {
                problem = join("unknown option ", word);
                return false;
            }
            // Last-one-wins would hide a mistake in a script; an option says one thing once.
            if (std::find(options.begin(), options.end(), word) != options.end()) {
                problem = join("option ", word, " given twice");
                return false;
            }
            options.push_back(word);
        } else {
            operands.push_back(word);
        }
    }
    return true;
}

bool takeValuedOptions(const Args& args, size_t first, std::vector<ValuedOption>& valued,
                       Args& rest, std::string& problem) {
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return true;
        }
        ValuedOption* option = nullptr;
        for (ValuedOption& candidate : valued) {
            const std::string name = candidate.name;
            if (word == name || word.rfind(name + "=", 0) == 0)
                option = &candidate;
        }
        if (!option) {
            rest.push_back(word);
            continue;
        }
        const std::string name = option->name;
        if (!option->allowed) {
            problem = join("unknown option ", name);
            return false;
        }
        if (!option->value.empty()) {
            problem = join("option ", name, " given twice");
            return false;
        }
        if (word == name && i + 1 >= args.size()) {
            problem = join(name, " needs ", option->needs);
            return false;
        }
        option->value = word == name ? args[++i] : word.substr(name.size() + 1);
        if (option->value.empty()) {
            problem = join(name, " needs ", option->needs);
            return false;
        }
    }
    return true;
}

// ---- progress ----

Progress::Progress()
    : fTerminal(!theProgressSilenced && CKistty("stderr") != 0),
      fStart(std::chrono::steady_clock::now()), fLastDraw(fStart) {
    if (!fTerminal)
        return;
    fSharesOutput = CKistty("stdout") != 0;
    fDelay = std::chrono::seconds(1);
    // Tests shorten the wait so that they need not make work last a second.
    if (const char* delay = std::getenv("FOUNDATION_PROGRESS_DELAY_MS"); delay && *delay)
        fDelay = std::chrono::milliseconds(std::atol(delay));
    theActiveProgress = this;
    // A phase that is one long library call gives no updates: the ticker keeps the bar moving.
    fTicker = std::thread([this] { run(); });
}

Progress::~Progress() {
    if (!fTerminal)
        return;
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fStopping = true;
        // Cleared so that the messages that follow start on a clean line.
        erase();
    }
    fWake.notify_all();
    fTicker.join();
    theActiveProgress = nullptr;
}

void Progress::phase(const char* name, int64_t total) {
    if (!fTerminal)
        return;
    const std::lock_guard<std::mutex> lock(fMutex);
    fPhase = name;
    fTotal = total;
    fDone = 0;
    const auto now = std::chrono::steady_clock::now();
    if (due(now))
        draw(now);
}

void Progress::update(int64_t done) {
    if (!fTerminal)
        return;
    const std::lock_guard<std::mutex> lock(fMutex);
    fDone = done;
    const auto now = std::chrono::steady_clock::now();
    if (due(now) && (fDrawn == 0 || now - fLastDraw >= std::chrono::milliseconds(100)))
        draw(now);
}

void Progress::finish() {
    if (!fTerminal)
        return;
    const std::lock_guard<std::mutex> lock(fMutex);
    fPhase.clear();
    erase();
}

void Progress::clearActive() {
    if (Progress* progress = theActiveProgress.load()) {
        const std::lock_guard<std::mutex> lock(progress->fMutex);
        progress->erase();
    }
}

Progress::Silence::Silence() : fPrevious(theProgressSilenced) {
    theProgressSilenced = true;
}

Progress::Silence::~Silence() {
    theProgressSilenced = fPrevious;
}

Progress::Pause::Pause(Progress& progress)
    : fProgress(progress), fHeld(progress.fTerminal && progress.fSharesOutput) {
    if (!fHeld)
        return;
    const std::lock_guard<std::mutex> lock(fProgress.fMutex);
    fProgress.erase();
    fProgress.fPaused = true;
}

Progress::Pause::~Pause() {
    if (!fHeld)
        return;
    // What was written reaches the terminal before the bar comes back.
    std::fflush(stdout);
    const std::lock_guard<std::mutex> lock(fProgress.fMutex);
    fProgress.fPaused = false;
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fStopping) {
        fWake.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        if (!fStopping && due(now) && now - fLastDraw >= std::chrono::milliseconds(100))
            draw(now);
    }
}

bool Progress::due(std::chrono::steady_clock::time_point now) const {
    return !fPhase.empty() && !fPaused && !fStopping && now - fStart >= fDelay;
}

void Progress::draw(std::chrono::steady_clock::time_point now) {
    constexpr int kWidth = 40;
    std::string bar(kWidth, ' ');
    std::string line;
    if (fTotal > 0) {
        const int64_t done = std::clamp<int64_t>(fDone, 0, fTotal);
        const auto filled = static_cast<size_t>(done * kWidth / fTotal);
        bar.replace(0, filled, filled, '#');
        line = join("[", bar, "] ", std::to_string(done * 100 / fTotal), "% ", fPhase);
    } else {
        // A block of eight that sweeps to and fro, once a second each way.
        constexpr int kBlock = 8;
        const auto tenths =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - fStart).count() / 100;
        const int span = kWidth - kBlock;
        const int step = static_cast<int>(tenths % (2 * 10)) * span / 10;
        const int left = step <= span ? step : 2 * span - step;
        bar.replace(static_cast<size_t>(left), kBlock, kBlock, '#');
        line = join("[", bar, "] ", fPhase);
    }
    // Padded over a longer bar drawn before.
    const size_t width = line.size();
    if (width < fDrawn)
        line.append(fDrawn - width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    fDrawn = std::max(fDrawn, width);
    fLastDraw = now;
}

void Progress::erase() {
    if (fDrawn == 0)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(fDrawn, ' ').c_str());
    std::fflush(stderr);
    fDrawn = 0;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace foundation::tool
