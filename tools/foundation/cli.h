// What every command of the `foundation` tool shares: its exit codes, usage errors that name the
// command, and a progress bar. Each command receives the words after its own name and answers an
// exit code, so that commands stay plain functions that the dispatcher in main.cpp lists.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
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

/// The texts of `parts` one after the other. (Chains of std::string `+` make g++ 12 at -O3
/// warn falsely about overlapping copies.)
template <typename... Parts> std::string join(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

/// Whether `args` asks for help ("-h" or "--help" anywhere before a "--").
bool wantsHelp(const Args& args);

/// Prints "foundation CMD: MESSAGE" and where the usage is described to standard error;
/// answers kExitUsage.
int usageError(const std::string& command, const std::string& message);

/// Prints "foundation CMD: MESSAGE" to standard error; answers kExitFailed.
int failure(const char* command, const std::string& message);

/// Splits `args` into options (words starting with "--", or "-x" other than "-" itself) and
/// operands; a "--" ends the options. Answers false with the unknown option in `bad` when an
/// option is not one of `known`.
bool splitOptions(const Args& args, const std::vector<std::string>& known, Args& options,
                  Args& operands, std::string& bad);

/// A progress bar on standard error, shown only when standard error is a terminal, standard
/// output is not (output arriving on the terminal shows progress itself and would be torn by the
/// bar) and the work has lasted over a second, so that quick runs and scripts see nothing of it.
class Progress {
public:
    explicit Progress(int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Reports that `done` of the total is finished; redraws at most ten times a second.
    void update(int64_t done);

private:
    int64_t fTotal;
    bool fTerminal;
    bool fShown = false;
    std::chrono::steady_clock::time_point fStart;
    std::chrono::steady_clock::time_point fLastDraw;
};

} // namespace foundation::tool
