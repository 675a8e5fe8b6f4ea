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
    std::string command = "cd ";
    command.append(shellQuote(directory.string())).append(" && env");
    for (const std::string& assignment : environment)
        command.append(" ").append(shellQuote(assignment));
    command.append(" ").append(shellQuote(program));
    for (const std::string& arg : args)
        command.append(" ").append(shellQuote(arg));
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

} // namespace foundation::testing
