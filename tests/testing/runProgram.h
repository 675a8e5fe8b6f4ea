// Runs a program as a separate process for tests of command-line tools: in a given directory,
// with its standard input from a file, its standard output and error collected, so that a test
// sees exactly what a user at a shell would.
#pragma once

#include "tests/testing/tempDirectory.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace foundation::testing {

/// What a finished program left: its exit status (-1 when it did not exit normally) and output.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// `text` quoted for the POSIX shell.
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

/// The shell command that runs `program` with `args` in `directory`, with the variables of
/// `environment` ("NAME=VALUE" each) set for it alone; no redirection.
inline std::string shellCommand(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& directory,
                                const std::vector<std::string>& environment) {
    std::string command = "cd ";
    command.append(shellQuote(directory.string())).append(" && env");
    for (const std::string& assignment : environment)
        command.append(" ").append(shellQuote(assignment));
    command.append(" ").append(shellQuote(program));
    for (const std::string& arg : args)
        command.append(" ").append(shellQuote(arg));
    return command;
}

/// Runs `program` with `args` in `directory` (which also receives the collected output files),
/// its standard input read from `input` (a path; /dev/null when empty), with the environment
/// variables of `environment` ("NAME=VALUE" each) set for it alone. `output`, when given, is
/// the path its standard output goes to instead of being collected (/dev/full, say, to see how
/// it meets a failing write).
inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& directory,
                                const std::string& input = {},
                                const std::vector<std::string>& environment = {},
                                const std::string& output = {}) {
    const std::string out = output.empty() ? (directory / ".program-out").string() : output;
    const std::string err = (directory / ".program-err").string();
    std::string command = shellCommand(program, args, directory, environment);
    command.append(" <").append(shellQuote(input.empty() ? "/dev/null" : input));
    command.append(" >").append(shellQuote(out)).append(" 2>").append(shellQuote(err));
    const int raw = std::system(command.c_str());
    ProgramResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (output.empty())
        result.out = TempDirectory::read(out);
    result.err = TempDirectory::read(err);
    return result;
}

/// Runs `program` as runProgram does, but with its standard error on a pseudo-terminal (made by
/// util-linux's `script`), and its standard output too unless `output` names the file it goes
/// to instead; its standard input is /dev/null. `out` is everything the terminal was sent,
/// carriage returns included, with the terminal's "\r\n" for each newline; `err` is empty.
inline ProgramResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& directory,
                                   const std::vector<std::string>& environment = {},
                                   const std::string& output = {}) {
    std::string inner = shellCommand(program, args, directory, environment);
    inner.append(" </dev/null");
    if (!output.empty())
        inner.append(" >").append(shellQuote(output));
    return runProgram("script", {"-qec", inner, "/dev/null"}, directory);
}

} // namespace foundation::testing
