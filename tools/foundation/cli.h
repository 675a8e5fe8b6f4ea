// What every command of the `foundation` tool shares: its exit codes, usage errors that name the
// command, help texts cut down to one command, checked output, a progress bar, JSON strings and
// the collecting of the library's reports. Each command receives the words after its own name and
// answers an exit code, so that commands stay plain functions that the dispatcher in main.cpp
// lists.
#pragma once

#include <foundation/core/Treporter.h>
#include <foundation/string/Tstring.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace foundation::tool {

/// The exit status of every command.
enum ExitCode : int {
    kExitOk = 0,     ///< done; for a check, the file is sound
    kExitFailed = 1, ///< the work failed or the file is unsound
    kExitUsage = 2,  ///< the command line was wrong
};

/// The words of a command line after the command's name.
using Args = std::vector<std::string>;

/// The message of a lost standard output, the same from every command.
inline constexpr const char* kWriteFailed = "cannot write to standard output";

/// The texts of `parts` one after the other. (Chains of std::string `+` make g++ 12 at -O3
/// warn falsely about overlapping copies.)
template <typename... Parts> std::string join(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

/// Whether `args` asks for help ("-h" or "--help" anywhere before a "--").
bool wantsHelp(const Args& args);

/// Prints the help a command line asks for, from the usage text of its group. The usage texts
/// share one layout: "usage: foundation GROUP VERB ..." lines (one per command, the later ones
/// indented), a blank line, then paragraphs; a line starting in the first column with a VERB
/// describes that command up to the next such line. When `args` starts with a VERB of the group,
/// only that command's usage line, its description and the paragraphs that concern it (those
/// naming one of its operands, those naming none of the group's, and the exit status) are
/// printed; otherwise the whole text. Answers kExitOk, or a usage error for a word in a VERB's
/// place that names no command of a group that has several.
int printHelp(const std::string& usage, const Args& args);

/// Prints "foundation CMD: MESSAGE" and where the usage is described to standard error;
/// answers kExitUsage.
int usageError(const std::string& command, const std::string& message);

/// Prints "foundation CMD: MESSAGE" to standard error; answers kExitFailed.
int failure(const std::string& command, const std::string& message);

/// Collects the library's reports (an error handler's reporter) for the command's own messages.
class CollectingReporter : public Treporter {
public:
    explicit CollectingReporter(std::vector<std::string>* log) : fLog(log) {}
    response reportErrorMsg(Tstring* message, Tstring*) override {
        if (message)
            fLog->push_back(**message);
        return kAcknowledged;
    }
    response reportMsg(Tstring* message, Tstring* title) override {
        return reportErrorMsg(message, title);
    }

private:
    std::vector<std::string>* fLog;
};

/// `text` as a JSON string: quotes and backslashes escaped, control characters as \u00XX.
std::string jsonString(const std::string& text);

/// Whether everything written to standard output so far has reached it (flushed, no error).
bool outputWritten();

/// Checks standard output once a command has finished: kExitFailed after reporting kWriteFailed
/// for `command` (unless a failure message of the command already spoke of standard output)
/// when anything written was lost, else `status`.
int finishOutput(const std::string& command, int status);

/// Splits `args` into options (words starting with "--", or "-x" other than "-" itself) and
/// operands; a "--" ends the options. Answers false with the usage
/// error's message in `problem` when an option is not one of `known` or is given twice.
bool splitOptions(const Args& args, const std::vector<std::string>& known, Args& options,
                  Args& operands, std::string& problem);

/// An option that carries a value, written "--name VALUE" or "--name=VALUE".
struct ValuedOption {
    const char* name;  ///< "--format"
    const char* needs; ///< what the usage error says a missing value needs ("a FORMAT")
    bool allowed;      ///< whether the command at hand takes it ("unknown option" otherwise)
    std::string value; ///< the value given; empty when the option was not
};

/// Takes the options of `valued` out of args[first...]: each gets its value, and every other
/// word goes to `rest` in order (a "--" and what follows it untouched), ready for splitOptions.
/// Answers false with the usage error's message in `problem` for an option the command does not
/// take, a missing or empty value, or an option given twice.
bool takeValuedOptions(const Args& args, size_t first, std::vector<ValuedOption>& valued,
                       Args& rest, std::string& problem);

/// A progress bar on standard error, shown only when standard error is a terminal and the work
/// has lasted over a second, so that quick runs and scripts see nothing of it. The work is a
/// series of named phases; a phase whose size is known shows how much of it is done, one whose
/// size is not (a single library call) a moving block, kept moving by a thread of its own. The
/// bar never reaches standard output; when standard output is the terminal too, the bar is taken
/// away while output is written (see Pause) and before any message.
class Progress {
public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Starts the phase `name` ("reading", "writing"...), of `total` units; 0 when unknown.
    void phase(const char* name, int64_t total = 0);
    /// Reports that `done` of the phase's total is finished; redraws at most ten times a second.
    void update(int64_t done);
    /// Ends the work: the bar goes and does not come back until the next phase.
    void finish();

    /// Keeps the bar away while standard output is written to the terminal it shares.
    class Pause {
    public:
        explicit Pause(Progress& progress);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        Progress& fProgress;
        bool fHeld;
    };

    /// Takes the bar of the progress in use (if any) off the terminal, for a message.
    static void clearActive();

    /// While one lives, the progress made in its thread shows nothing: for work run in several
    /// threads at once, whose caller shows one bar for all of it.
    class Silence {
    public:
        Silence();
        ~Silence();
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;

    private:
        bool fPrevious;
    };

private:
    void run();
    bool due(std::chrono::steady_clock::time_point now) const;
    void draw(std::chrono::steady_clock::time_point now);
    void erase();

    bool fTerminal;
    bool fSharesOutput = false; ///< standard output is a terminal as well
    std::chrono::steady_clock::duration fDelay{};
    std::chrono::steady_clock::time_point fStart;
    std::chrono::steady_clock::time_point fLastDraw;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::thread fTicker;
    std::string fPhase;
    int64_t fTotal = 0;
    int64_t fDone = 0;
    size_t fDrawn = 0; ///< the width of the bar on the terminal; 0 when none is shown
    bool fPaused = false;
    bool fStopping = false;
};

} // namespace foundation::tool
